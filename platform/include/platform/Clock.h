#pragma once

#include "platform/Export.h"

#include <atomic>
#include <cstdint>
#include <string>

// The clocks the system reads: a millisecond tick count, the wall clock in whole seconds, a
// high-resolution millisecond counter, and sleeping. Injected wherever time matters, so that tests
// run on a CManualClock without waiting.
class TALVO_PLATFORM_API IClock {
public:
    virtual ~IClock();

    // Milliseconds since an arbitrary start; never goes back.
    virtual int64_t MonotonicMs() = 0;
    // High-resolution milliseconds since the same start (fractions of a millisecond).
    virtual double HighResMs() = 0;
    // Wall-clock time in whole seconds since 1970-01-01 UTC.
    virtual int64_t WallSeconds() = 0;
    // Wall-clock time in milliseconds since 1970-01-01 UTC (whole seconds where a clock has no more).
    virtual int64_t WallMs() { return WallSeconds() * 1000; }
    // Blocks the calling thread for `ms` milliseconds.
    virtual void Sleep(uint32_t ms) = 0;

    // The 32-bit millisecond tick count; it wraps after about 49.7 days, so compare tick counts
    // by unsigned difference.
    uint32_t TickCount() { return static_cast<uint32_t>(MonotonicMs()); }
};

// The real clocks of the machine: steady clock for the counters, the system clock for wall time.
class TALVO_PLATFORM_API CSystemClock final : public IClock {
public:
    int64_t MonotonicMs() override;
    double HighResMs() override;
    int64_t WallSeconds() override;
    int64_t WallMs() override;
    void Sleep(uint32_t ms) override;
};

// The process's one system clock.
TALVO_PLATFORM_API IClock& SystemClock();

// A clock that moves only when told to. Sleep advances it at once instead of waiting, so an event
// loop running on it fires its timers in order of the manual time. Time is kept in microseconds;
// the wall clock is `wallEpochSeconds` plus the whole seconds elapsed, so a start of e.g. 999000 us
// puts the next wall-second boundary 1 ms ahead.
//
// SetAutoAdvanceUs makes every reading of the time (not NowUs) move the clock on afterwards, so
// that code which busy-polls the clock for a limit reaches it without real waiting.
//
// All members may be called from any thread.
class TALVO_PLATFORM_API CManualClock final : public IClock {
public:
    explicit CManualClock(int64_t startUs = 0, int64_t wallEpochSeconds = 1'700'000'000);

    int64_t MonotonicMs() override;
    double HighResMs() override;
    int64_t WallSeconds() override;
    int64_t WallMs() override;
    void Sleep(uint32_t ms) override;

    // Moves the clock forward; negative amounts are ignored (time never goes back).
    void Advance(int64_t ms);
    void AdvanceUs(int64_t us);
    void SetAutoAdvanceUs(int64_t us);

    // The current time in microseconds, without auto-advance.
    int64_t NowUs() const { return nowUs_.load(); }
    // Milliseconds and number of calls spent in Sleep so far.
    int64_t SleptMs() const { return sleptMs_.load(); }
    int64_t SleepCount() const { return sleepCount_.load(); }

private:
    int64_t Read();

    std::atomic<int64_t> nowUs_;
    std::atomic<int64_t> autoAdvanceUs_{0};
    std::atomic<int64_t> sleptMs_{0};
    std::atomic<int64_t> sleepCount_{0};
    const int64_t wallEpochSeconds_;
};

// A wall-clock time (milliseconds since 1970-01-01 UTC) in ISO 8601 form, UTC, to the millisecond:
// "2027-01-05T00:49:20.123Z".
TALVO_PLATFORM_API std::string IsoUtcTime(int64_t unixMs);
