// One Calculate() per profile type: the defaults and the slowest cases found within the
// editor's ranges (frequencies 20..25000 Hz, times 10..30000 ms).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "tables/ProfileCalc.h"
#include "tables/PulseProfile.h"
#include "tables/SCurve.h"

namespace {

struct Case {
    const char* name;
    uint8_t type;
    uint32_t pulses;
    uint16_t start, pos, end, accelMs, decelMs;
    uint8_t minFreqChange = 30, minEntryTimeMs = 10;
};

const Case CASES[] = {
    {"Trapezoid/defaults", PROFILE_TRAPEZOID, 10000, 40, 1000, 40, 1000, 1000},
    {"Trapezoid/search_P100", PROFILE_TRAPEZOID, 100, 40, 1000, 40, 1000, 1000},
    // 45 positioning frequencies tried on 30 s ramps up to 25 kHz.
    {"Trapezoid/longest_search", PROFILE_TRAPEZOID, 723994, 1061, 25000, 145, 30000, 30000},
    {"TrapezoidWithLimits/defaults", PROFILE_TRAPEZOID_WITH_LIMITS, 10000, 40, 1000, 40, 1000, 1000},
    {"TrapezoidWithLimits/30s_25kHz", PROFILE_TRAPEZOID_WITH_LIMITS, 10000, 20, 25000, 20, 30000, 30000},
    {"SCurve/defaults", PROFILE_SCURVE, 10000, 40, 1000, 40, 1000, 1000},
    {"SCurve/shrink_P500", PROFILE_SCURVE, 500, 40, 1000, 40, 1000, 1000},
    {"SCurve/255_entries", PROFILE_SCURVE, 4000000000u, 20, 25000, 20, 30000, 30000, 10, 1},
    {"SCurve/255_entries_6_passes", PROFILE_SCURVE, 467085, 2089, 25000, 4968, 30000, 30000, 10, 1},
    {"SymmetricalSCurve/defaults", PROFILE_SYMMETRICAL_SCURVE, 10000, 40, 1000, 40, 1000, 1000},
    {"SymmetricalSCurve/256_entries", PROFILE_SYMMETRICAL_SCURVE, 4000000000u, 20, 25000, 20, 30000, 30000, 10, 1},
    {"SymmetricalSCurve/256_entries_9_passes", PROFILE_SYMMETRICAL_SCURVE, 261095, 912, 25000, 277, 30000, 30000, 10,
     16},
    {"DynamicPositioning/defaults", PROFILE_DYNAMIC_POSITIONING, 0, 40, 1000, 40, 1000, 1000},
};

void SetUp(CPulseProfile& p, const Case& c) {
    p.profileType = c.type;
    p.pulsesOrRate = c.pulses;
    if (c.type == PROFILE_DYNAMIC_POSITIONING) p.SetAccelRate(0.001f);
    p.startFreq = c.start;
    p.posFreq = c.pos;
    p.endFreq = c.end;
    p.accelTimeMs = c.accelMs;
    p.decelTimeMs = c.decelMs;
    p.minFreqChange = c.minFreqChange;
    p.minEntryTimeMs = c.minEntryTimeMs;
}

void BM_Calculate(benchmark::State& state, const Case* c) {
    CPulseProfile p;
    SetUp(p, *c);
    int result = 0;
    for (auto _ : state) {
        result = p.Calculate();
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result <= 0) state.SkipWithError("no table");
    talvo::ProfileTable table;
    int passes = 0;
    if (c->type == PROFILE_TRAPEZOID)
        talvo::SolveTrapezoid(p, p.pulsesOrRate, table), passes = table.passes;
    else if (c->type == PROFILE_TRAPEZOID_WITH_LIMITS)
        talvo::SolveTrapezoid(p, UINT32_MAX, table), passes = table.passes;
    else if (c->type == PROFILE_SCURVE)
        talvo::SolveSCurve(p, table), passes = table.passes;
    else if (c->type == PROFILE_SYMMETRICAL_SCURVE)
        talvo::SolveSymmetricalSCurve(p, table), passes = table.passes;
    state.counters["entries"] = result;
    state.counters["passes"] = passes;
}

const int registered = [] {
    for (const Case& c : CASES) benchmark::RegisterBenchmark(c.name, BM_Calculate, &c)->Unit(benchmark::kMicrosecond);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
