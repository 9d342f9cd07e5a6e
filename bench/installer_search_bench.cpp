// The installation search over a Wine prefix whose drive C: holds a tree of folders and files
// like an installed system (Arg: thousands of files; 40 files a folder, 10 folders a level), with
// two installations, hidden folders and a link out of the prefix that must not be followed.
// Run: build/bin/installer_search_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "InstallationSearch.h"

namespace fs = std::filesystem;

namespace {

class CBenchPrefix {
public:
    explicit CBenchPrefix(int thousands) {
        root_ = fs::temp_directory_path() /
            ("talvo-search-bench-" + std::to_string(::getpid()) + "-" + std::to_string(thousands));
        fs::remove_all(root_);
        const fs::path c = root_ / "prefix/drive_c";
        fs::create_directories(root_ / "prefix/dosdevices");
        fs::create_directory_symlink("../drive_c", root_ / "prefix/dosdevices/c:");
        int files = 0;
        for (int a = 0; files < thousands * 1000; ++a)
            for (int b = 0; b < 10 && files < thousands * 1000; ++b) {
                const fs::path dir = c / ("Folder" + std::to_string(a)) / ("sub" + std::to_string(b));
                fs::create_directories(dir);
                for (int f = 0; f < 40; ++f, ++files) std::ofstream(dir / ("file" + std::to_string(f) + ".dll"));
            }
        for (const char* p : {"OMBRIX32/BIN", "Apps/Ombrix/bin"}) {
            fs::create_directories(c / p);
            std::ofstream(c / p / "OXP3x.EXE");
        }
        fs::create_directories(c / ".cache/BIN");
        std::ofstream(c / ".cache/BIN/OXP3x.EXE");
        fs::create_directory_symlink("/usr", c / "usr-link");
        prefix_ = root_ / "prefix";
    }
    ~CBenchPrefix() { fs::remove_all(root_); }
    std::string Prefix() const { return prefix_.string(); }

private:
    fs::path root_, prefix_;
};

void BM_FindInstallations(benchmark::State& state) {
    CBenchPrefix tree(int(state.range(0)));
    const insttlv::CWinePrefix prefix(tree.Prefix());
    size_t found = 0;
    for (auto _ : state) {
        found = insttlv::FindInstallations(prefix).size();
        benchmark::DoNotOptimize(found);
    }
    if (found != 3) state.SkipWithError("unexpected number of installations");
    state.counters["files"] = double(state.range(0) * 1000);
    state.counters["files/s"] =
        benchmark::Counter(double(state.range(0) * 1000) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindInstallations)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
