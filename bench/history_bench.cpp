// talvo backup --history against a plain backup, on a simulated plant of 16 controllers with 3
// modules each (every module holding a full 255-block configuration of its own).
//   - Plain: the backup as talvo backup runs it (discovery, a worker per controller, files, manifest).
//   - HistoryFirst: into a new folder: the repository made, the backup, every module's JSON export
//     and the first commit.
//   - HistoryUnchanged: again into the same folder, nothing changed: no commit (the usual case).
//   - HistoryOneChange: one module changed before each run: a commit naming its field.
// Counters: wall_s, record_s (the history's own work after the backup) and ratio = wall / plain
// wall (goal <= 1.2).
// Run: build/bin/history_bench   (Release build)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "History.h"
#include "PlantOperations.h"
#include "config/IOConfigBlock.h"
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

BENCHMARK(Plain)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(HistoryFirst)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(HistoryUnchanged)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(HistoryOneChange)->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
