#include "platform/Clock.h"

#include <chrono>
#include <cstdio>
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

int64_t CManualClock::Read() { return nowUs_.fetch_add(autoAdvanceUs_.load()); }

int64_t CManualClock::MonotonicMs() { return Read() / 1000; }

double CManualClock::HighResMs() { return static_cast<double>(Read()) / 1000.0; }

int64_t CManualClock::WallSeconds() { return wallEpochSeconds_ + Read() / 1'000'000; }

int64_t CManualClock::WallMs() { return wallEpochSeconds_ * 1000 + Read() / 1000; }

void CManualClock::Sleep(uint32_t ms) {
    sleepCount_.fetch_add(1);
    sleptMs_.fetch_add(ms);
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
    // The civil date of a day number (days since 1970-01-01) in the proleptic Gregorian calendar.
    int64_t ms = unixMs % 1000, seconds = unixMs / 1000;
    if (ms < 0) ms += 1000, --seconds;
    int64_t days = seconds / 86400, secondOfDay = seconds % 86400;
    if (secondOfDay < 0) secondOfDay += 86400, --days;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", (long long)year,
                  (long long)month, (long long)day, (long long)(secondOfDay / 3600), (long long)(secondOfDay / 60 % 60),
                  (long long)(secondOfDay % 60), (long long)ms);
    return text;
}
