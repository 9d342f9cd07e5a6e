#include "tables/StepTiming.h"

namespace talvo {

int64_t TruncToI64(double x) {
    if (!(x > -9.2e18 && x < 9.2e18)) return x > 0 ? INT64_MAX : (x < 0 ? INT64_MIN : 0);
    return int64_t(x);
}

namespace {
// Built at compile time so that no calculation pays for it. Walking down from the top the period
// only grows and the pulse count only falls, so both are advanced instead of divided for; at
// low frequencies the period jumps too far for that and is divided.
struct StepTimingArray {
    StepTiming t[65536];
};
constexpr StepTimingArray MakeStepTimingTable() {
    StepTimingArray a{};
    uint32_t period = (2000000u / 65535u) / 2u, pulses = 4000u / period;
    for (uint32_t f = 65535; f >= STEP_TABLE_MIN_FREQ; --f) {
        if (f < 2000)
            period = (2000000u / f) / 2u;
        else
            while ((period + 1) * f <= 1000000u) ++period;
        while (pulses > 1 && pulses * period > 4000u) --pulses;
        a.t[f] = StepTiming{uint16_t(period), uint16_t(pulses)};
    }
    return a;
}
constexpr StepTimingArray STEP_TIMING = MakeStepTimingTable();
} // namespace

const StepTiming* StepTimingTable() { return STEP_TIMING.t; }

} // namespace talvo
