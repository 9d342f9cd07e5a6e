/*
 * Checks that the hand-moved clock keeps its millisecond, wall-second and tick readings in step,
 * that reading it moves time only while auto-advance is on, and that the system clock's Sleep
 * lasts at least as long as asked.
 */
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

} // namespace
