#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ManualClockTest, CountersMoveTogetherOnlyWhenAdvanced) {
    CManualClock clock(999'000, 1000); // 1 ms before a wall-second boundary
    EXPECT_EQ(clock.MonotonicMs(), 999);
    EXPECT_EQ(clock.WallSeconds(), 1000);
    clock.AdvanceUs(1'500);
    EXPECT_DOUBLE_EQ(clock.HighResMs(), 1000.5);
    EXPECT_EQ(clock.WallSeconds(), 1001);
    clock.Advance(-5); // never backwards
    clock.AdvanceUs(-5);
    EXPECT_EQ(clock.NowUs(), 1'000'500);

    clock.Sleep(250);
    clock.Sleep(0);
    // 1000.5 ms plus 250 is 1250.5, cut to whole milliseconds; Sleep(0) still counts as a call.
    EXPECT_EQ(clock.MonotonicMs(), 1250);
    EXPECT_EQ(clock.SleptMs(), 250);
    EXPECT_EQ(clock.SleepCount(), 2);
}

TEST(ManualClockTest, AutoAdvanceLetsABusyPollReachItsLimit) {
    CManualClock clock;
    clock.SetAutoAdvanceUs(100'000);
    const int64_t start = clock.WallSeconds();
    int reads = 0;
    while (clock.WallSeconds() - start < 5) ++reads;
    EXPECT_EQ(reads, 49); // readings at 0.1 s .. 4.9 s are below the limit
    clock.SetAutoAdvanceUs(0);
    const int64_t now = clock.NowUs();
    clock.MonotonicMs();
    EXPECT_EQ(clock.NowUs(), now);
}

TEST(ManualClockTest, TickCountWrapsLikeA32BitCounter) {
    // Starts 5 ms short of 2^32 ms: ten more take the count from 4294967291 to 5, and unsigned
    // subtraction still gives 10.
    CManualClock clock((int64_t{1} << 32) * 1000 - 5'000);
    const uint32_t before = clock.TickCount();
    clock.Advance(10);
    EXPECT_LT(clock.TickCount(), before);
    EXPECT_EQ(static_cast<uint32_t>(clock.TickCount() - before), 10u);
}

TEST(SystemClockTest, SleepAdvancesMonotonicTime) {
    IClock& clock = SystemClock();
    const double start = clock.HighResMs();
    clock.Sleep(2);
    EXPECT_GE(clock.HighResMs() - start, 2.0);
    EXPECT_GT(clock.WallSeconds(), 1'600'000'000);
}

TEST(ClockTest, IsoUtcTimeAndWallMilliseconds) {
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1'700'000'000'123, "2023-11-14T22:13:20.123Z"},
        {951'782'400'000, "2000-02-29T00:00:00.000Z"}, // a leap day of a century year
        {-1, "1969-12-31T23:59:59.999Z"},
        {4'102'444'799'999, "2099-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(IsoUtcTime(c.ms), c.text) << c.ms;
    CManualClock manual(1'500'000, 1'700'000'000);
    EXPECT_EQ(manual.WallMs(), 1'700'000'001'500);
    const int64_t now = SystemClock().WallMs();
    EXPECT_LE(now / 1000 - SystemClock().WallSeconds(), 0);
    EXPECT_GT(now, int64_t{1'600'000'000'000});
}

} // namespace
