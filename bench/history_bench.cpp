// talvo backup --history against a plain backup, on a simulated plant of 16 controllers with 3
// modules each (every module holding a full 255-block configuration of its own).
//   - Plain: the backup as talvo backup runs it (discovery, a worker per controller, files, manifest).
//   - HistoryFirst: into a new folder: the repository made, the backup, every module's JSON export
//     and the first commit.
//   - HistoryUnchanged: again into the same folder, nothing changed: no commit (the usual case).
//   - HistoryOneChange: one module changed before each run: a commit naming its field.
// Counters: wall_s, record_s (the history's own work after the backup) and ratio = wall / plain
// wall (goal <= 1.2).
//   - Record3000/first, /unchanged, /one_change: the history's own work alone for a plant of 1,000
//     controllers with 3,000 modules (the files and manifest a backup leaves, made here without a
//     network), to set against the backup's own time at that size.
// Run: build/bin/history_bench   (Release build)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "History.h"
#include "PlantOperations.h"
#include "config/IOConfigBlock.h"
#include "core/ConfigFile.h"
#include "platform/Files.h"
#include "testkit/PlantScenario.h"
#include "testkit/TransferPlant.h"

namespace {

constexpr int DEVICES = 16, MODULES = 3;

std::array<uint8_t, CFG_IMAGE_SIZE> FullImage(const std::string& description) {
    CConfigStore full;
    transfer::FillToCapacity(full);
    full.IOConfig()->description = description;
    full.ClearImage();
    full.Encode();
    std::array<uint8_t, CFG_IMAGE_SIZE> image{};
    std::memcpy(image.data(), full.Image(), image.size());
    return image;
}

struct CPlant {
    talvo::sim::CSimulator sim{plant::Plant(DEVICES, MODULES)};
    std::string subnet = transfer::UniqueSubnet();
    std::vector<std::string> ips;
    std::filesystem::path root;
    double plainWall = 0;
    int changes = 0;

    CPlant() {
        talvo::sim::SSimOptions options;
        options.subnet = subnet;
        std::string error;
        if (!sim.Start(options, error)) std::abort();
        setenv("ZEI_BROADCAST_ADDR", sim.BroadcastAddress().c_str(), 1);
        setenv("TALVO_HISTORY_AUTHOR", "Bench <bench@localhost>", 1);
        for (int d = 0; d < DEVICES; ++d) {
            ips.push_back(subnet + "." + std::to_string(10 + d));
            for (int m = 0; m < MODULES; ++m) {
                const auto image = FullImage("device " + std::to_string(d) + " module " + std::to_string(m));
                sim.WithModule(plant::Mac(d), 0, plant::Slot(m),
                               [&](talvo::sim::CTalvoModule& mod) { mod.SetStoredImage(image); });
            }
        }
        root = std::filesystem::temp_directory_path() / ("talvo-history-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
    }
    ~CPlant() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        sim.Stop();
    }
    void ChangeOne() {
        const auto image = FullImage("changed " + std::to_string(++changes));
        sim.WithModule(plant::Mac(changes % DEVICES), 0, plant::Slot(changes % MODULES),
                       [&](talvo::sim::CTalvoModule& mod) { mod.SetStoredImage(image); });
    }
};

CPlant& Plant() {
    static CPlant plant;
    return plant;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One backup into `dir`, with or without the history; the seconds of the history's own work.
double RunBackup(const std::filesystem::path& dir, bool history, benchmark::State& state) {
    CPlant& p = Plant();
    talvo::cli::SPlantOptions options;
    options.dir = dir.string();
    options.devices = p.ips;
    std::string error;
    if (history && !talvo::cli::PrepareHistory(dir.string(), error)) state.SkipWithError(error.c_str());
    std::vector<talvo::cli::SDeviceResult> results;
    if (!talvo::cli::RunPlant(options, results, error)) state.SkipWithError(error.c_str());
    int ok = 0;
    for (const auto& r : results)
        for (const auto& m : r.modules) ok += m.ok ? 1 : 0;
    state.counters["modules_read"] = ok;
    if (!history) return 0;
    const auto start = std::chrono::steady_clock::now();
    talvo::cli::SHistoryRecord record;
    if (!talvo::cli::RecordBackup(dir.string(), record, error)) state.SkipWithError(error.c_str());
    state.counters["committed"] = record.committed ? 1 : 0;
    return Seconds(start);
}

void Report(benchmark::State& state, double wall, double record) {
    state.SetIterationTime(wall);
    state.counters["wall_s"] = wall;
    state.counters["record_s"] = record;
    if (Plant().plainWall > 0) state.counters["ratio"] = wall / Plant().plainWall;
}

void Plain(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RunBackup(Plant().root / "plain", false, state);
        const double wall = Seconds(start);
        total += wall;
        Report(state, wall, 0);
    }
    Plant().plainWall = total / double(state.iterations());
}

void HistoryFirst(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        const auto dir = Plant().root / ("first-" + std::to_string(n++));
        const auto start = std::chrono::steady_clock::now();
        const double record = RunBackup(dir, true, state);
        Report(state, Seconds(start), record);
    }
}

void HistoryUnchanged(benchmark::State& state) {
    const auto dir = Plant().root / "steady";
    RunBackup(dir, true, state); // the first commit, not timed
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double record = RunBackup(dir, true, state);
        Report(state, Seconds(start), record);
    }
}

void HistoryOneChange(benchmark::State& state) {
    const auto dir = Plant().root / "steady";
    for (auto _ : state) {
        state.PauseTiming();
        Plant().ChangeOne();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double record = RunBackup(dir, true, state);
        Report(state, Seconds(start), record);
    }
}

// A folder as a backup of 1,000 controllers with 3 modules each leaves it.
struct CLargeFolder {
    static constexpr int CONTROLLERS = 1000;
    std::filesystem::path dir = Plant().root / "large";
    int changes = 0;

    CLargeFolder() {
        std::filesystem::create_directories(dir);
        std::string error;
        if (!talvo::cli::PrepareHistory(dir.string(), error)) std::abort();
        talvo::cli::Json modules = talvo::cli::Json::array();
        for (int d = 0; d < CONTROLLERS; ++d)
            for (int m = 0; m < MODULES; ++m) {
                talvo::cli::SPlantModule e;
                char mac[24];
                std::snprintf(mac, sizeof mac, "00:E0:62:%02X:%02X:%02X", (d >> 16) & 0xFF, (d >> 8) & 0xFF, d & 0xFF);
                e.mac = mac;
                e.ip = "127.1." + std::to_string(d / 250) + "." + std::to_string(10 + d % 250);
                e.address = uint16_t(m + 1);
                e.name = "L" + std::to_string(d + 1) + "M" + std::to_string(m + 1);
                e.osVersion = "1.4.12";
                e.file = Name(d, m);
                e.time = "2027-01-05T00:00:00Z";
                Write(d, m, "device " + std::to_string(d) + " module " + std::to_string(m), e.fingerprint);
                modules.push_back(talvo::cli::ManifestLine(e));
            }
        WriteManifest(modules);
    }
    static std::string Name(int d, int m) {
        char name[40];
        std::snprintf(name, sizeof name, "00E062%02X%02X%02X_0-%d.twb", (d >> 16) & 0xFF, (d >> 8) & 0xFF, d & 0xFF,
                      m + 1);
        return name;
    }
    void Write(int d, int m, const std::string& description, int& fingerprint) {
        CConfigStore full;
        transfer::FillToCapacity(full);
        full.IOConfig()->description = description;
        fingerprint = full.EncodeAndFingerprint();
        if (WriteTwbFile((dir / Name(d, m)).string(), full) != 0) std::abort();
    }
    void WriteManifest(const talvo::cli::Json& modules) {
        const std::string text = talvo::cli::Json{{"created", "2027-01-05T00:00:00Z"}, {"modules", modules}}.dump(2);
        if (talvo::WriteFileAtomic((dir / "manifest.json").string(), text.data(), text.size()) != 0) std::abort();
    }
    // One module gets another configuration, as a backup that found it changed writes it.
    void ChangeOne() {
        ++changes;
        std::vector<talvo::cli::SPlantModule> entries;
        std::string error;
        if (!talvo::cli::ReadManifest(dir.string(), entries, error)) std::abort();
        talvo::cli::Json modules = talvo::cli::Json::array();
        for (auto& e : entries) {
            if (e.file == Name(changes % CONTROLLERS, changes % MODULES))
                Write(changes % CONTROLLERS, changes % MODULES, "changed " + std::to_string(changes), e.fingerprint);
            modules.push_back(talvo::cli::ManifestLine(e));
        }
        WriteManifest(modules);
    }
};

void Record3000(benchmark::State& state) {
    static CLargeFolder folder;
    const int kind = int(state.range(0)); // 0 first commit, 1 unchanged, 2 one change
    for (auto _ : state) {
        if (kind == 2) {
            state.PauseTiming();
            folder.ChangeOne();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        talvo::cli::SHistoryRecord record;
        std::string error;
        if (!talvo::cli::RecordBackup(folder.dir.string(), record, error)) state.SkipWithError(error.c_str());
        const double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        state.counters["record_s"] = seconds;
        state.counters["committed"] = record.committed ? 1 : 0;
        state.counters["modules"] = record.added + record.changed + record.unchanged;
    }
}

BENCHMARK(Plain)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(HistoryFirst)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(HistoryUnchanged)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(HistoryOneChange)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Record3000)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Record3000)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Record3000)->Arg(2)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
