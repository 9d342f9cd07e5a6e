#pragma once
// Replays the steps of a trapezoid profile from its three stored entries, the way the module
// generates them: for the statistics and for the profile graph.
#include <cstdint>

#include "tables/PulseProfile.h"

// One step: its frequency, its pulses and its duration (pulses / frequency).
struct RampStep {
    uint16_t freq = 0;
    uint32_t pulses = 0;
    double seconds = 0;
};

class CRampStepper {
public:
    // From entries 0 (acceleration), 1 (constant) and 2 (deceleration) of a trapezoid table.
    CRampStepper(const ProfileEntry& accel, const ProfileEntry& constant, const ProfileEntry& decel);
    explicit CRampStepper(const CPulseProfile& profile)
        : CRampStepper(profile.entries[0], profile.entries[1], profile.entries[2]) {}

    // The next acceleration or deceleration step; false (and a zero step) once the stored number
    // of steps is out, or when a step would be at 0 Hz (a table that is not a trapezoid's).
    bool NextAccel(RampStep& step);
    bool NextDecel(RampStep& step);
    // The run at the positioning frequency.
    RampStep Constant() const;

    uint32_t AccelSteps() const { return accelSteps_; }
    uint32_t DecelSteps() const { return decelSteps_; }

private:
    bool Next(uint16_t base, float rate, uint32_t steps, uint32_t& done, uint32_t& elapsedUs, RampStep& step);

    uint16_t start_, pos_;
    float accelRate_, decelRate_;
    uint32_t accelSteps_, decelSteps_, constPulses_;
    uint32_t accelDone_ = 0, decelDone_ = 0;
    uint32_t accelElapsedUs_ = 0, decelElapsedUs_ = 0;
};
