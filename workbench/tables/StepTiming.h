#pragma once
// The module's timing of one step of the pulse output, shared by the solvers and the ramp replay.
#include <cstdint>

namespace talvo {

// One step of the pulse output at f Hz (f >= 1): the pulse period in microseconds, the pulses
// of the step (about 4 ms worth, at least one) and the step's duration in microseconds.
inline uint32_t StepPeriodUs(uint32_t f) { return (2000000u / f) / 2u; }
inline uint32_t StepPulses(uint32_t f) {
    const uint32_t period = StepPeriodUs(f);
    const uint32_t n = 4000u / period;
    return n < 1u ? 1u : n;
}
inline uint32_t StepDurationUs(uint32_t f) { return StepPulses(f) * StepPeriodUs(f); }

// The same period and pulse count looked up in a table built at compile time, for f >= 16 (where
// the period fits 16 bits); the ramp walks take them from here instead of dividing per step.
struct StepTiming {
    uint16_t period;
    uint16_t pulses;
};
inline constexpr uint32_t STEP_TABLE_MIN_FREQ = 16;
const StepTiming* StepTimingTable(); // indexed by f, 0..65535

// Truncation toward zero that stays defined for values outside the 64-bit range (NaN gives 0);
// used where entry data of unknown origin is replayed.
int64_t TruncToI64(double x);

} // namespace talvo
