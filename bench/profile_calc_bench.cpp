// One Calculate() per profile type: the defaults and the slowest cases found within the
// editor's ranges (frequencies 20..25000 Hz, times 10..30000 ms).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "tables/ProfileCalc.h"
#include "tables/PulseProfile.h"
#include "tables/SCurve.h"
#include "testkit/ProfileCases.h"

namespace {

void BM_Calculate(benchmark::State& state, const CProfileCase* c) {
    CPulseProfile p;
    SetUpProfile(p, *c);
    // Keeps the last Calculate() result for use after the loop: zero or less marks the run as
    // failed, a positive value becomes the "entries" counter.
    int result = 0;
    for (auto _ : state) {
        result = p.Calculate();
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    if (result <= 0) state.SkipWithError("no table");
    // The matching solver runs once more outside the timed loop, just to read its pass count from
    // a table of its own, so this extra solve adds nothing to the measured time. A profile type
    // without a branch below reports 0 passes.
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

// This initializer runs during static initialization, so the cases are registered before the
// main() of BENCHMARK_MAIN looks for them. The loop variable must stay a reference: &c then points
// into PROFILE_CASES, not at a loop copy that would be gone when the benchmark runs.
const int registered = [] {
    for (const CProfileCase& c : PROFILE_CASES)
        benchmark::RegisterBenchmark(c.name, BM_Calculate, &c)->Unit(benchmark::kMicrosecond);
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
