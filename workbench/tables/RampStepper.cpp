#include "tables/RampStepper.h"

#include "tables/StepTiming.h"

using namespace talvo;

CRampStepper::CRampStepper(const ProfileEntry& accel, const ProfileEntry& constant, const ProfileEntry& decel)
    : start_(constant.aux), pos_(constant.freq), accelRate_(CPulseProfile::EntryRate(accel)),
      decelRate_(CPulseProfile::EntryRate(decel)), accelSteps_(accel.count), decelSteps_(decel.count),
      constPulses_(constant.count) {}

bool CRampStepper::Next(uint16_t base, float rate, uint32_t steps, uint32_t& done, uint32_t& elapsedUs,
                        RampStep& step) {
    step = RampStep{};
    // A negative rate wraps in 64 bits and comes out right in the low 16: base 1000 at -0.001
    // Hz/us after 500000 us gives 500.
    if (done >= steps) return false;
    // The elapsed time times the stored single-precision rate, in double as the module does.
    const uint16_t f = uint16_t(uint64_t(base) + uint64_t(TruncToI64(double(elapsedUs) * double(rate))));
    // Guards the division below; done stays put, so further calls fail too.
    if (f == 0) return false;
    const uint32_t n = StepPulses(f);
    elapsedUs += n * StepPeriodUs(f);
    ++done;
    step = RampStep{f, n, double(n) / double(f)};
    return true;
}

bool CRampStepper::NextAccel(RampStep& step) {
    return Next(start_, accelRate_, accelSteps_, accelDone_, accelElapsedUs_, step);
}

bool CRampStepper::NextDecel(RampStep& step) {
    return Next(pos_, decelRate_, decelSteps_, decelDone_, decelElapsedUs_, step);
}

RampStep CRampStepper::Constant() const {
    return RampStep{pos_, constPulses_, pos_ ? double(constPulses_) / double(pos_) : 0.0};
}
