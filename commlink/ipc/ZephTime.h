#pragma once
// A time stamp on a millisecond clock; Diff gives the milliseconds between two stamps.
#include <cstdint>

#include "platform/Clock.h"

class CZephTime {
public:
    explicit CZephTime(IClock& clock = SystemClock()) : ms_(clock.MonotonicMs()) {}
    // Milliseconds from `earlier` to this stamp (negative when `earlier` is later).
    int64_t Diff(const CZephTime& earlier) const { return ms_ - earlier.ms_; }
    int64_t Ms() const { return ms_; }

private:
    int64_t ms_;
};
