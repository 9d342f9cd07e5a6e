// CPulseProfile's calculation and figures: the solver of its profile type fills the entry table,
// the entries (or the replayed trapezoid ramps) give the times and pulse counts.
#include <algorithm>

#include "tables/ProfileCalc.h"
#include "tables/PulseProfile.h"
#include "tables/RampStepper.h"
#include "tables/SCurve.h"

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
