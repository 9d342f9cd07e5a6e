#pragma once
// Entry-table calculation of pulse profiles: the module's step timing, linear ramp counting and
// the trapezoid solver. The step timing is in StepTiming.h, the S-curve solvers in SCurve.h, the
// ramp replay in RampStepper.h; CPulseProfile's calculation that picks among them in
// PulseProfileCalc.cpp.
#include <array>
#include <cstdint>

#include "tables/PulseProfile.h"
#include "tables/StepTiming.h"

namespace talvo {

// A computed table before it is handed to the profile: solvers fill it and the profile takes it
// only when the calculation succeeds, so a failed calculation leaves the old table in place.
struct ProfileTable {
    std::array<ProfileEntry, PROFILE_MAX_ENTRIES> entries{};
    int32_t constEntryIndex = -1;
    int passes = 0; // positioning frequencies tried (trapezoid) or passes made (S-curves)
};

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

} // namespace talvo
