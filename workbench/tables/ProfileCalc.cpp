#include "tables/ProfileCalc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace talvo {

namespace {

// Steps in a row that share one pulse period, hence one pulse count and one duration: step j of
// the run starts at elapsed time e0 + j * duration.
struct RampRun {
    uint64_t e0;
    uint32_t duration;
    uint32_t pulses;
    uint32_t count;
};

// The frequency of the step that starts `elapsed` us into the ramp.
// (Elapsed times stay far below 2^63, where the signed conversion gives the same double.)
inline int64_t RampFreq(uint16_t from, double rate, uint64_t elapsed) {
    const double x = rate * double(int64_t(elapsed));
    return int64_t(from) + (x > -9.2e18 && x < 9.2e18 ? int64_t(x) : TruncToI64(x));
}

// Largest j >= 0 for which holds(j) is true, holds(0) being true and holds being true up to some
// j and false after it; guess is where the search starts.
template <class Holds>
uint64_t LastTrue(uint64_t guess, Holds holds) {
    uint64_t lo, hi; // holds(lo), !holds(hi)
    if (holds(guess)) {
        lo = guess;
        for (uint64_t step = 1;; step *= 2) {
            hi = lo + step;
            if (!holds(hi)) break;
            lo = hi;
        }
    } else {
        hi = guess;
        for (uint64_t step = 1;; step *= 2) {
            lo = hi > step ? hi - step : 0;
            if (holds(lo)) break;
            hi = lo;
        }
    }
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (holds(mid) ? lo : hi) = mid;
    }
    return lo;
}

// Expected length of a run of equally long steps from which on the run is searched for rather
// than walked step by step.
constexpr double RUN_SEARCH_MIN_STEPS = 6.0;

// Walks the ramp: f = from + trunc(rate * E) at the start of each step, E advancing by each
// step's duration, until f reaches the target. Steps at frequencies with the same pulse period
// last equally long, so where such a run is long it is taken at once: within the run the step
// frequencies are a monotone function of the step number, and the last step of the run (the
// last before the period changes or the target is reached) is found by search from where the
// frequency line crosses the run's limit. Elsewhere the steps are walked one by one. Every step frequency is still computed from its own start time
// exactly as step-by-step walking computes it. The walk also ends once the pulses counted reach
// pulseCap (the caller then knows only that the ramp needs at least that many).
template <class OnRun>
bool WalkLinearRamp(uint16_t from, uint16_t to, double rate, RampCount& result, OnRun onRun,
                    uint64_t pulseCap = UINT64_MAX) {
    result = RampCount{};
    if (from == to) return true; // the first step would already be at the target
    const bool rising = from < to;
    if (!(rising ? rate > 0 : rate < 0)) return false; // also refuses NaN
    if (rising && from == 0) return false;             // a 0 Hz step never ends
    if (std::fabs(double(int(to) - int(from))) / std::fabs(rate) > RAMP_MAX_DURATION_US) return false;
    const StepTiming* table = StepTimingTable();
    const double invRate = 1.0 / rate; // only for first guesses, each checked exactly
    // A run is searched for only where it is likely to be long: the frequencies of one period
    // span about f^2 / 1e6 Hz, and a step moves the frequency by about |rate| * duration.
    const double longRun = RUN_SEARCH_MIN_STEPS * 1e6 * std::fabs(rate);
    auto reached = [&](int64_t f) { return rising ? f >= to : f <= to; };
    uint64_t elapsed = 0, pulses = 0;
    int64_t f = RampFreq(from, rate, 0);
    if (reached(f)) return true;
    for (;;) {
        uint32_t period, n;
        if (f >= int64_t(STEP_TABLE_MIN_FREQ)) {
            period = table[f].period;
            n = table[f].pulses;
        } else {
            period = StepPeriodUs(uint32_t(f));
            n = StepPulses(uint32_t(f));
        }
        const uint32_t duration = n * period;
        uint64_t count = 1;
        int64_t next;
        if (double(f) * double(f) >= longRun * double(duration)) {
            // The frequencies sharing the period p are those with 1e6/(p+1) < f <= 1e6/p.
            const int64_t limit = rising ? std::min<int64_t>(to - 1, int64_t(1000000u / period))
                                         : std::max<int64_t>(to + 1, int64_t(1000000u / (period + 1u)) + 1);
            auto inRun = [&](uint64_t j) {
                const int64_t fj = RampFreq(from, rate, elapsed + j * duration);
                return rising ? fj <= limit : fj >= limit;
            };
            // Where the frequency line crosses the run's limit, as a first guess.
            const double edge = (double(limit - from) + (rising ? 1.0 : -1.0)) * invRate;
            const double guess = (edge - double(elapsed)) / double(duration);
            count = LastTrue(guess > 1 && guess < 4e9 ? uint64_t(guess) : 0, inRun) + 1;
        }
        next = RampFreq(from, rate, elapsed + count * duration);
        onRun(RampRun{elapsed, duration, n, uint32_t(count)});
        pulses += count * n;
        result.steps += uint32_t(count);
        elapsed += count * duration;
        if (reached(next) || pulses >= pulseCap) break;
        f = next;
    }
    result.pulses = uint32_t(pulses);
    return true;
}

// Every acceleration ramp of the trapezoid search starts at S with the same rate, so its steps
// are the same whatever positioning frequency V it heads for; only where it stops differs. The
// ramp is walked once up to L, and each V is answered from the steps below V (the step
// frequencies never fall, so they are found by bisection).
class CAccelPrefix {
public:
    bool Build(uint16_t from, uint16_t to, double rate) {
        from_ = from;
        rate_ = rate;
        RampCount total;
        return WalkLinearRamp(from, to, rate, total, [this](const RampRun& run) {
            const RampCount before = runs_.empty() ? RampCount{} : runs_.back().after;
            runs_.push_back(
                Run{run, before, RampCount{before.steps + run.count, before.pulses + run.count * run.pulses}});
        });
    }
    RampCount Count(uint16_t target) const {
        // The first run whose first step is not below the target; the steps below it end in the
        // run before.
        const auto it = std::partition_point(runs_.begin(), runs_.end(),
                                             [&](const Run& r) { return RampFreq(from_, rate_, r.run.e0) < target; });
        if (it == runs_.begin()) return RampCount{};
        const Run& r = *(it - 1);
        const uint64_t last = LastTrue(0, [&](uint64_t j) {
            return j < r.run.count && RampFreq(from_, rate_, r.run.e0 + j * r.run.duration) < target;
        });
        const uint32_t steps = uint32_t(last + 1);
        return RampCount{r.before.steps + steps, r.before.pulses + steps * r.run.pulses};
    }

private:
    struct Run {
        RampRun run;
        RampCount before, after;
    };
    uint16_t from_ = 0;
    double rate_ = 0;
    std::vector<Run> runs_;
};

} // namespace

bool CountLinearRamp(uint16_t from, uint16_t to, double rate, RampCount& result) {
    return WalkLinearRamp(from, to, rate, result, [](const RampRun&) {});
}

int SolveTrapezoid(const CPulseProfile& profile, uint32_t totalPulses, ProfileTable& out) {
    const uint16_t S = profile.startFreq, L = profile.posFreq, N = profile.endFreq;
    // The ramps must rise to the positioning frequency and fall from it; zero times have no rate.
    if (S == 0 || L <= S || L <= N || profile.accelTimeMs == 0 || profile.decelTimeMs == 0) return -1;
    const double rateA = (double(L) - double(S)) / (double(profile.accelTimeMs) * 1000.0);
    const double rateD = (double(N) - double(L)) / (double(profile.decelTimeMs) * 1000.0);

    CAccelPrefix accel;
    if (!accel.Build(S, L, rateA)) return -1;
    // The halving revisits the same V many times as it closes in; each deceleration ramp is
    // walked once. A ramp is walked only until it needs more than the pulses left by the
    // acceleration: then the ramps do not fit, and how far they miss plays no part (the search
    // depends only on whether they fit, and the exact count whenever they do).
    std::vector<std::pair<uint16_t, RampCount>> decelSeen;
    auto decelFor = [&](uint16_t v, uint32_t accelPulses, RampCount& d) {
        for (const auto& [seenV, seen] : decelSeen)
            if (seenV == v) {
                d = seen;
                return true;
            }
        const uint64_t left = accelPulses < totalPulses ? totalPulses - accelPulses : 0;
        if (!WalkLinearRamp(
                v, N, rateD, d, [](const RampRun&) {}, left))
            return false;
        decelSeen.emplace_back(v, d);
        return true;
    };

    double g = 1.0, h = 0.0;
    int k = 0;
    uint16_t V = L;
    RampCount a, d;
    uint32_t constPulses = 0;
    for (;;) {
        if (++k > TRAPEZOID_MAX_EVALUATIONS) return -1;
        a = accel.Count(V);
        if (!decelFor(V, a.pulses, d)) return -1;
        const uint64_t rampPulses = uint64_t(a.pulses) + d.pulses;
        double next;
        if (rampPulses >= totalPulses) {
            g = (g + h) / 2;
            next = double(L) * g;
        } else {
            constPulses = uint32_t(totalPulses - rampPulses);
            if (g != 1.0 && double(constPulses) / double(V) >= 0.005 && constPulses >= 3 && k <= 37) {
                h = g;
                g = (g + 1) / 2;
                next = double(L) * g;
            } else {
                break;
            }
        }
        // Below the start or end frequency a ramp would never reach its target.
        const int64_t v = TruncToI64(next);
        if (v <= S || v <= N) return -1;
        V = uint16_t(v);
    }

    out = ProfileTable{};
    ProfileEntry& e0 = out.entries[0];
    ProfileEntry& e1 = out.entries[1];
    ProfileEntry& e2 = out.entries[2];
    e0.count = a.steps;
    CPulseProfile::SetEntryRate(e0, float(rateA));
    e1.count = profile.profileType == PROFILE_TRAPEZOID_WITH_LIMITS ? uint32_t(N) : constPulses;
    e1.freq = V;
    e1.aux = S;
    e2.count = d.steps;
    CPulseProfile::SetEntryRate(e2, float(rateD));
    out.constEntryIndex = 1;
    out.passes = k;
    return 3;
}

} // namespace talvo
