// Full 255-block configuration transfers through CWorkbenchDlg::ReadModuleConfig and
// WriteModuleConfig against the simulated plant (loopback UDP, the plant in its own thread).
//   - ReadModule255 / WriteModule255: a module that answers at once. Counters: the floor the
//     protocol sets (6 ms pause per piece read — Write Module reads every piece back too — plus
//     the requests the sequence makes times the measured round trip), wall / floor, requests per
//     transfer.
//   - ...Late5ms: every reply leaves 5 ms late; cpu_pct is the CPU time of the workbench's
//     thread (the plant runs in another) as a share of the wall time.
// Run: build/bin/transfer_bench   (Release build; goals: wall <= 1.05 x floor, cpu_pct < 5)
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>

#include "testkit/TransferPlant.h"

namespace {

constexpr int PIECES = 128;           // 255 blocks: piece 0 and 127 further pieces of two blocks
constexpr double READ_PAUSE_MS = 6.0; // after each read command

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One round trip as the transfer sequences make them: the median over groups of the requests of
// one piece (a 128-byte window access, the command byte written, read back, and the mode read),
// per request. Measured with the plant's reply delay in force, so the floor carries the plant's
// real answer time and the ratio shows what the workbench adds.
double RoundTripMs(transfer::CTransferPlant& plant) {
    std::vector<double> t;
    uint8_t window[SR_PIECE_SIZE] = {};
    uint8_t b = 0;
    CZeiEthernetLink& link = plant.Link();
    for (int i = 0; i < 60; ++i) {
        const double s = NowMs();
        link.ReadSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, window);
        link.WriteSharedRAM(SR_DATA_WINDOW + 1, 1, &b); // a harmless byte of the window, no command
        link.ReadSharedRAM(SR_COMMAND, 1, &b);
        link.ReadSharedRAM(SR_MODE, 1, &b);
        t.push_back((NowMs() - s) / 4);
    }
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
}

void Transfer(benchmark::State& state, bool read, uint32_t replyDelayMs) {
    transfer::CTransferPlant plant(0);
    std::string error;
    if (!plant.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CWorkbenchDlg& w = plant.Window();
    transfer::FillToCapacity(w.Store());
    if (w.Store().TotalBlocks() != 255) {
        state.SkipWithError("configuration is not 255 blocks");
        return;
    }
    const uint16_t wanted = w.Store().EncodeAndFingerprint();
    w.WriteModuleConfig();
    if (plant.ModuleFingerprint() != wanted) {
        state.SkipWithError("setup write failed");
        return;
    }
    talvo::sim::SDeviceFaults late;
    late.replyDelayMs = replyDelayMs;
    plant.SetFaults(late);
    const double rtt = RoundTripMs(plant);

    double wall = 0, cpu = 0;
    uint32_t requests = 0;
    for (auto _ : state) {
        const uint32_t before = plant.Stats().requests;
        plant.ui.messages.clear();
        const double c0 = ThreadCpuMs(), t0 = NowMs();
        if (read)
            w.ReadModuleConfig();
        else
            w.WriteModuleConfig();
        const double t = NowMs() - t0;
        cpu += ThreadCpuMs() - c0;
        wall += t;
        requests = plant.Stats().requests - before;
        state.SetIterationTime(t / 1e3);
        if (!plant.ui.messages.empty() || plant.ModuleFingerprint() != wanted ||
            (read && w.Store().EncodeAndFingerprint() != wanted)) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    const double n = double(state.iterations());
    // Both sequences read the 128 pieces once: Read Module to take them, Write Module to check them.
    const double floor = PIECES * READ_PAUSE_MS + requests * rtt;
    state.counters["wall_ms"] = wall / n;
    state.counters["floor_ms"] = floor;
    state.counters["wall_per_floor"] = (wall / n) / floor;
    state.counters["requests"] = requests;
    state.counters["rtt_us"] = rtt * 1e3; // with the plant's reply delay
    state.counters["cpu_ms"] = cpu / n;
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
}

void ReadModule255(benchmark::State& s) { Transfer(s, true, 0); }
void WriteModule255(benchmark::State& s) { Transfer(s, false, 0); }
void ReadModule255Late5ms(benchmark::State& s) { Transfer(s, true, 5); }
void WriteModule255Late5ms(benchmark::State& s) { Transfer(s, false, 5); }

} // namespace

BENCHMARK(ReadModule255)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(WriteModule255)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ReadModule255Late5ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WriteModule255Late5ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
