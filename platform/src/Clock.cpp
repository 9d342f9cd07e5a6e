#include "platform/Clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

IClock::~IClock() = default;

int64_t CSystemClock::MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double CSystemClock::HighResMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int64_t CSystemClock::WallSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

int64_t CSystemClock::WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void CSystemClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

IClock& SystemClock() {
    static CSystemClock clock;
    return clock;
}

CManualClock::CManualClock(int64_t startUs, int64_t wallEpochSeconds)
    : nowUs_(startUs < 0 ? 0 : startUs), wallEpochSeconds_(wallEpochSeconds) {}

// fetch_add returns the value before the step: with an auto-advance of 500 from 0, three reads
// give 0, 500 and 1000.
int64_t CManualClock::Read() { return nowUs_.fetch_add(autoAdvanceUs_.load()); }

int64_t CManualClock::MonotonicMs() { return Read() / 1000; }

double CManualClock::HighResMs() { return static_cast<double>(Read()) / 1000.0; }

int64_t CManualClock::WallSeconds() { return wallEpochSeconds_ + Read() / 1'000'000; }

int64_t CManualClock::WallMs() { return wallEpochSeconds_ * 1000 + Read() / 1000; }

void CManualClock::Sleep(uint32_t ms) {
    sleepCount_.fetch_add(1);
    sleptMs_.fetch_add(ms);
    // Widened before multiplying, since 32-bit arithmetic would wrap above 4294967 ms.
    nowUs_.fetch_add(static_cast<int64_t>(ms) * 1000);
}

void CManualClock::Advance(int64_t ms) {
    if (ms > 0) nowUs_.fetch_add(ms * 1000);
}

void CManualClock::AdvanceUs(int64_t us) {
    if (us > 0) nowUs_.fetch_add(us);
}

void CManualClock::SetAutoAdvanceUs(int64_t us) { autoAdvanceUs_.store(us > 0 ? us : 0); }

std::string IsoUtcTime(int64_t unixMs) {
    int64_t ms = unixMs % 1000, seconds = unixMs / 1000;
    if (ms < 0) ms += 1000, --seconds;
    const time_t t = time_t(seconds);
    tm utc{};
    gmtime_r(&t, &utc);
    char text[96]; // room for any int the fields can hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms));
    return text;
}
