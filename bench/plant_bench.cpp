// talvo backup of a simulated plant of 16 controllers with 3 modules each (every module holding a
// full 255-block configuration), against reading the same modules one after the other.
//   - Sequential: every device's modules read in turn in this process (RunOnDevice, one link at a
//     time). Counters: total, and slowest_device_s, the slowest device's own modules.
//   - Backup: the whole backup as talvo backup runs it (discovery, a worker process per device,
//     files and manifest). Counters: wall_s and ratio = wall / slowest device (goal <= 1.3).
// Run: build/bin/plant_bench   (Release build)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PlantOperations.h"
#include "testkit/PlantScenario.h"
#include "testkit/TransferPlant.h"

namespace {

constexpr int DEVICES = 16, MODULES = 3;

struct CPlant {
    talvo::sim::CSimulator sim{plant::Plant(DEVICES, MODULES)};
    std::string subnet = transfer::UniqueSubnet();
    std::vector<std::string> ips;
    std::filesystem::path dir;
    double slowestDevice = 0;

    CPlant() {
        talvo::sim::SSimOptions options;
        options.subnet = subnet;
        std::string error;
        if (!sim.Start(options, error)) std::abort();
        setenv("ZEI_BROADCAST_ADDR", sim.BroadcastAddress().c_str(), 1);
        CConfigStore full;
        transfer::FillToCapacity(full);
        full.Encode();
        std::array<uint8_t, CFG_IMAGE_SIZE> image{};
        std::memcpy(image.data(), full.Image(), image.size());
        for (int d = 0; d < DEVICES; ++d) {
            ips.push_back(subnet + "." + std::to_string(10 + d));
            for (int m = 0; m < MODULES; ++m)
                sim.WithModule(plant::Mac(d), 0, plant::Slot(m),
                               [&](talvo::sim::CTalvoModule& mod) { mod.SetStoredImage(image); });
        }
        dir = std::filesystem::temp_directory_path() / ("talvo-plant-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    ~CPlant() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        sim.Stop();
    }
};

CPlant& Plant() {
    static CPlant plant;
    return plant;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Sequential(benchmark::State& state) {
    CPlant& p = Plant();
    talvo::cli::SPlantOptions options;
    options.dir = p.dir.string();
    for (auto _ : state) {
        ZEIOpen(ZEI_API_VERSION);
        ZEITransportRec transport{};
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr);
        ZEISetQueryTimeout(500);
        std::vector<ZEIDeviceRec> found(64);
        uint16_t count = uint16_t(found.size());
        ZEIQueryDevices(&transport, found.data(), &count, ZEI_API_VERSION);
        found.resize(count);
        const auto start = std::chrono::steady_clock::now();
        double slowest = 0;
        int ok = 0;
        for (const auto& d : found) {
            const auto r = talvo::cli::RunOnDevice(transport, d, options, {}, nullptr);
            slowest = std::max(slowest, r.seconds);
            for (const auto& m : r.modules) ok += m.ok ? 1 : 0;
        }
        state.SetIterationTime(Seconds(start));
        ZEICloseTransport(&transport);
        ZEIClose();
        p.slowestDevice = slowest;
        state.counters["devices"] = double(found.size());
        state.counters["modules_read"] = ok;
        state.counters["slowest_device_s"] = slowest;
    }
}

void Backup(benchmark::State& state) {
    CPlant& p = Plant();
    talvo::cli::SPlantOptions options;
    options.dir = p.dir.string();
    options.devices = p.ips;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<talvo::cli::SDeviceResult> results;
        std::string error;
        talvo::cli::RunPlant(options, results, error);
        const double wall = Seconds(start);
        state.SetIterationTime(wall);
        int ok = 0;
        for (const auto& r : results)
            for (const auto& m : r.modules) ok += m.ok ? 1 : 0;
        state.counters["modules_read"] = ok;
        state.counters["wall_s"] = wall;
        if (p.slowestDevice > 0) state.counters["ratio"] = wall / p.slowestDevice;
    }
}

BENCHMARK(Sequential)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(Backup)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
