#include "tables/ProfileCalc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tables/RampStepper.h"
#include "tables/SCurve.h"

namespace talvo {

int64_t TruncToI64(double x) {
    if (!(x > -9.2e18 && x < 9.2e18)) return x > 0 ? INT64_MAX : (x < 0 ? INT64_MIN : 0);
    return int64_t(x);
}

namespace {

// Walks the ramp step by step; onStep sees each emitted step's frequency and pulses.
template <class OnStep>
bool WalkLinearRamp(uint16_t from, uint16_t to, double rate, RampCount& result, OnStep onStep) {
    result = RampCount{};
    if (from == to) return true; // the first step would already be at the target
    const bool rising = from < to;
    if (!(rising ? rate > 0 : rate < 0)) return false; // also refuses NaN
    if (rising && from == 0) return false;              // a 0 Hz step never ends
    if (std::fabs(double(int(to) - int(from))) / std::fabs(rate) > RAMP_MAX_DURATION_US) return false;
    uint64_t elapsed = 0;
    for (;;) {
        const int32_t f = int32_t(from) + int32_t(rate * double(elapsed));
        if (rising ? f >= int32_t(to) : f <= int32_t(to)) break;
        const uint32_t n = StepPulses(uint32_t(f));
        onStep(uint16_t(f), n);
        result.steps += 1;
        result.pulses += n;
        elapsed += uint64_t(n) * StepPeriodUs(uint32_t(f));
    }
    return true;
}

// Every acceleration ramp of the trapezoid search starts at S with the same rate, so its steps
// are the same whatever positioning frequency V it heads for; only where it stops differs. The
// steps are walked once up to L, and each V is answered from the prefix of steps below V (the
// step frequencies never fall, so that prefix is found by bisection).
class CAccelPrefix {
public:
    bool Build(uint16_t from, uint16_t to, double rate) {
        RampCount total;
        pulsesBefore_.assign(1, 0);
        return WalkLinearRamp(from, to, rate, total, [this](uint16_t f, uint32_t n) {
            freqs_.push_back(f);
            pulsesBefore_.push_back(pulsesBefore_.back() + n);
        });
    }
    RampCount Count(uint16_t target) const {
        const size_t i = size_t(std::lower_bound(freqs_.begin(), freqs_.end(), target) - freqs_.begin());
        return RampCount{uint32_t(i), pulsesBefore_[i]};
    }

private:
    std::vector<uint16_t> freqs_;
    std::vector<uint32_t> pulsesBefore_;
};

} // namespace

bool CountLinearRamp(uint16_t from, uint16_t to, double rate, RampCount& result) {
    return WalkLinearRamp(from, to, rate, result, [](uint16_t, uint32_t) {});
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
    // walked once.
    std::vector<std::pair<uint16_t, RampCount>> decelSeen;
    auto decelFor = [&](uint16_t v, RampCount& d) {
        for (const auto& [seenV, seen] : decelSeen)
            if (seenV == v) {
                d = seen;
                return true;
            }
        if (!CountLinearRamp(v, N, rateD, d)) return false;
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
        if (!decelFor(V, d)) return -1;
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

using namespace talvo;

int CPulseProfile::Calculate() {
    ProfileTable table;
    int result;
    switch (profileType) {
    case PROFILE_TRAPEZOID: result = SolveTrapezoid(*this, pulsesOrRate, table); break;
    case PROFILE_TRAPEZOID_WITH_LIMITS: result = SolveTrapezoid(*this, UINT32_MAX, table); break;
    case PROFILE_SCURVE: result = SolveSCurve(*this, table); break;
    case PROFILE_SYMMETRICAL_SCURVE: result = SolveSymmetricalSCurve(*this, table); break;
    case PROFILE_DYNAMIC_POSITIONING:
        // Passed on as entered: the module ramps from the rate itself.
        entries[0] = ProfileEntry{pulsesOrRate, startFreq, posFreq};
        entryCount = 1;
        return 1;
    default: return 0;
    }
    if (result <= 0) return result;
    entries = table.entries;
    constEntryIndex = table.constEntryIndex;
    entryCount = result;
    return result;
}

ProfileStats CPulseProfile::ComputeStats() const {
    ProfileStats s;
    const int n = std::clamp(entryCount, 0, PROFILE_MAX_ENTRIES);
    auto entryTime = [](const ProfileEntry& e) { return e.freq ? double(e.count) / double(e.freq) : 0.0; };
    switch (profileType) {
    case PROFILE_TRAPEZOID:
    case PROFILE_TRAPEZOID_WITH_LIMITS: {
        if (n != 3 || constEntryIndex != 1) break;
        CRampStepper stepper(*this);
        s.peakFreq = entries[1].freq;
        RampStep step;
        while (stepper.NextAccel(step)) {
            s.accelTime += step.seconds;
            s.accelPulses += step.pulses;
            s.peakFreq = std::max(s.peakFreq, double(step.freq));
        }
        while (stepper.NextDecel(step)) {
            s.decelTime += step.seconds;
            s.decelPulses += step.pulses;
            s.peakFreq = std::max(s.peakFreq, double(step.freq));
        }
        s.constTime = entryTime(entries[1]);
        s.totalTime = s.accelTime + s.constTime + s.decelTime;
        break;
    }
    case PROFILE_SCURVE:
    case PROFILE_SYMMETRICAL_SCURVE: {
        const int c = constEntryIndex;
        if (c < 0 || c >= n) break;
        double all = 0;
        for (int i = 0; i < n; ++i) {
            const ProfileEntry& e = entries[size_t(i)];
            const double t = entryTime(e);
            all += t;
            s.peakFreq = std::max(s.peakFreq, double(e.freq));
            if (i < c) {
                s.accelTime += t;
                s.accelPulses += e.count;
            } else if (i > c) {
                s.decelTime += t;
                s.decelPulses += e.count;
            }
        }
        s.constTime = entryTime(entries[size_t(c)]);
        if (profileType == PROFILE_SCURVE) {
            s.totalTime = all;
        } else {
            // Only the acceleration is stored; the deceleration is its mirror.
            s.decelTime = s.accelTime;
            s.decelPulses = s.accelPulses;
            s.totalTime = 2 * all - s.constTime;
        }
        break;
    }
    default: break; // dynamic positioning has no figures
    }
    return s;
}
