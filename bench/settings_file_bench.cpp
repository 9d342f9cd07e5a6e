// Reading a settings file of the installer helpers: 1 MiB of sections with a key each (Arg: the
// number of sections, about 95,000 fill the largest file read), and one of a few long lines.
// Run: build/bin/settings_file_bench
#include <benchmark/benchmark.h>

#include <string>

#include "ProfileFile.h"

namespace {

std::string ManySections(int64_t count) {
    std::string text;
    for (int64_t i = 0; i < count && text.size() < insttlv::PROFILE_MAX_BYTES - 32; ++i)
        text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    return text;
}

void BM_ParseManySections(benchmark::State& state) {
    const std::string text = ManySections(state.range(0));
    for (auto _ : state) {
        const insttlv::CProfileFile file = insttlv::CProfileFile::Parse(text);
        benchmark::DoNotOptimize(file.GetString("S1", "k", ""));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseManySections)->Arg(1000)->Arg(10000)->Arg(95325)->Unit(benchmark::kMillisecond);

void BM_ParseLongLines(benchmark::State& state) {
    std::string text = "[PATHS]\n";
    for (int i = 0; i < 200; ++i) text += "Path" + std::to_string(i) + "=C:\\" + std::string(4000, 'p') + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(insttlv::CProfileFile::Parse(text).GetString("PATHS", "Path0", ""));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseLongLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
