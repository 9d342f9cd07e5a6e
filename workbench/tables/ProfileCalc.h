#pragma once
// Entry-table calculation of pulse profiles: the module's step timing, linear ramp counting and
// the trapezoid solver. The S-curve solvers are in SCurve.h; the ramp replay in RampStepper.h.
#include <array>
#include <cstdint>

#include "tables/PulseProfile.h"

namespace talvo {

// A computed table before it is handed to the profile: solvers fill it and the profile takes it
// only when the calculation succeeds, so a failed calculation leaves the old table in place.
struct ProfileTable {
    std::array<ProfileEntry, PROFILE_MAX_ENTRIES> entries{};
    int32_t constEntryIndex = -1;
    int passes = 0; // positioning frequencies tried (trapezoid) or passes made (S-curves)
};

// One step of the pulse output at f Hz (f >= 1): the pulse period in microseconds, the pulses
// of the step (about 4 ms worth, at least one) and the step's duration in microseconds.
inline uint32_t StepPeriodUs(uint32_t f) { return (2000000u / f) / 2u; }
inline uint32_t StepPulses(uint32_t f) {
    const uint32_t period = StepPeriodUs(f);
    const uint32_t n = 4000u / period;
    return n < 1u ? 1u : n;
}
inline uint32_t StepDurationUs(uint32_t f) { return StepPulses(f) * StepPeriodUs(f); }

// The same period and pulse count looked up in a table built on first use, for f >= 16 (where
// the period fits 16 bits); the ramp walks take them from here instead of dividing per step.
struct StepTiming {
    uint16_t period;
    uint16_t pulses;
};
inline constexpr uint32_t STEP_TABLE_MIN_FREQ = 16;
const StepTiming* StepTimingTable(); // indexed by f, 0..65535

// Longest ramp the module's 32-bit microsecond counters can replay.
inline constexpr double RAMP_MAX_DURATION_US = 4294967295.0;

struct RampCount {
    uint32_t steps = 0;
    uint32_t pulses = 0;
};

// Steps and pulses of a linear ramp from `from` to `to` Hz at `rate` Hz/us; a step whose
// frequency reaches the target is not emitted. Returns false (and counts nothing) when the ramp
// can never reach its target: a zero start, a rate of the wrong sign, or a ramp too slow to end
// within the module's 32-bit microsecond time.
bool CountLinearRamp(uint16_t from, uint16_t to, double rate, RampCount& result);

// Upper bound on the positioning frequencies the trapezoid search evaluates. The search ends on
// its own well before this (the climb is limited to 37 evaluations and the halving stops at the
// start or end frequency); the bound only guards against a rounding cycle.
inline constexpr int TRAPEZOID_MAX_EVALUATIONS = 2048;

// The trapezoid table for the profile's frequencies and times, totalPulses being the total pulse
// count (all ones for a trapezoid with limits). Returns 3, or -1 when no positioning frequency
// above both the start and the end frequency lets the ramps fit.
int SolveTrapezoid(const CPulseProfile& profile, uint32_t totalPulses, ProfileTable& out);

// Truncation toward zero that stays defined for values outside the 64-bit range (NaN gives 0);
// used where entry data of unknown origin is replayed.
int64_t TruncToI64(double x);

} // namespace talvo
