#pragma once
// S-curve pulse profiles: the shape table, the division of a ramp into entries and the solvers
// that fit the acceleration and deceleration ramps into the total pulse count.
#include <array>
#include <cstdint>
#include <span>

#include "tables/ProfileCalc.h"

namespace talvo {

inline constexpr int SCURVE_POINTS = 102;

// Ramp fraction 0..1 at each hundredth of the ramp time (and one point past the end).
struct SCurveTable {
    std::array<double, SCURVE_POINTS> points{};
};

// The shape table for shape factor x. Returns false when x gives no curve (x = 1: every
// increment of the table is 0).
bool BuildSCurveTable(uint16_t x, SCurveTable& table);

// The fraction of the frequency change reached after `elapsed` of a ramp of `rampTime` (both in
// seconds, elapsed < rampTime): the table interpolated linearly.
double SCurveFraction(const SCurveTable& table, double elapsed, double rampTime);

struct RampEntries {
    int written = 0;     // entries written to the output
    uint64_t pulses = 0; // their pulse counts added up
};

// Divides a ramp from f0 to f1 Hz over rampTime seconds into entries, written to `out` from its
// start: a new entry begins when the frequency has moved by more than minRatio (and by more
// than spreads the remaining entry budget evenly) and the current entry has lasted longer than
// minEntryTime seconds. At most `budget` entries and never more than out.size(). shaped follows
// the S-curve table; otherwise the ramp is linear.
RampEntries BuildRampEntries(std::span<ProfileEntry> out, const SCurveTable& table, double f0, double f1,
                             double rampTime, int budget, double minRatio, double minEntryTime, bool shaped = true);

// Number of passes an S-curve solver makes, lowering the positioning frequency after each pass
// whose ramps do not fit, before it gives up with -1.
inline constexpr int SCURVE_MAX_PASSES = 32;

// The S-curve table (acceleration entries, constant entry, deceleration entries). Returns the
// entry count, or -1 when no table fits the total pulse count.
int SolveSCurve(const CPulseProfile& profile, ProfileTable& out);

// The symmetrical S-curve table (acceleration entries and the constant entry; the deceleration
// is the acceleration's mirror). Returns the entry count or -1.
int SolveSymmetricalSCurve(const CPulseProfile& profile, ProfileTable& out);

} // namespace talvo
