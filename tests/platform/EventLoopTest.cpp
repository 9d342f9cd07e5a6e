/*
 * Drives the message loop with a manual clock, so that each delivery has an exact time, and
 * compares the order of deliveries with a text log. Recorders append a line to the shared log and
 * then run the test's reaction, which may post, pump, kill timers or quit from inside the handler.
 * Sending calls the handler directly, while posted messages and ticks go through the loop, posted
 * ones first. When the loop waits, the manual clock jumps ahead; only the last test waits in real
 * time.
 */
#include "platform/EventLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t WM_PING = WM_APP + 1;

// Records every message as "name:msg/wParam@ms" and runs an optional reaction inside the handler.
class CRecorder : public CMessageTarget {
public:
    CRecorder(std::string name, std::vector<std::string>& log, IClock& clock)
        : name_(std::move(name)), log_(log), clock_(clock) {}

    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override {
        // Logged before the reaction runs, so a message stands ahead of those its handler causes.
        // WM_APP is subtracted, which makes WM_PING show as 1.
        log_.push_back(name_ + ":" + (msg == WM_TIMER ? "T" : std::to_string(msg - WM_APP)) + "/" +
                       std::to_string(wParam) + "@" + std::to_string(clock_.MonotonicMs()));
        if (onMessage) onMessage(msg, wParam);
        // Lets a sender check both the argument and the result: 41 goes in, 42 comes back.
        return lParam + 1;
    }

    std::function<void(uint32_t, WPARAM)> onMessage;

private:
    std::string name_;
    std::vector<std::string>& log_;
    IClock& clock_;
};

class EventLoopTest : public testing::Test {
protected:
    CManualClock clock;
    CEventLoop loop{clock};
    std::vector<std::string> log;
    // Recorders hold references to the log and the clock, so they are declared after both and
    // destroyed before them.
    CRecorder a{"a", log, clock};
    CRecorder b{"b", log, clock};
};

TEST_F(EventLoopTest, SentRunsAtOncePostedRunsLaterInOrderBeforeTimers) {
    loop.SetTimer(&a, 7, 10);
    clock.Advance(10); // the timer is due, yet posted messages go first
    loop.PostMessage(&a, WM_PING, 1);
    loop.PostMessage(&b, WM_PING, 2);
    EXPECT_EQ(CEventLoop::SendMessage(&b, WM_PING, 3, 41), 42);
    EXPECT_EQ(SendMessage(nullptr, WM_PING), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"b:1/3@10"}));

    // Two posted messages and one tick; the sent message never went through the queue and is not
    // counted.
    EXPECT_EQ(loop.PumpMessages(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"b:1/3@10", "a:1/1@10", "b:1/2@10", "a:T/7@10"}));
    EXPECT_FALSE(loop.PostMessage(nullptr, WM_PING));
}

TEST_F(EventLoopTest, ManualClockFiresTimersAtTheirTimesInOrder) {
    loop.SetTimer(&a, 1, 50);
    loop.SetTimer(&b, 2, 120);
    int ticks = 0;
    a.onMessage = b.onMessage = [&](uint32_t, WPARAM) {
        // The fifth tick falls at 200 ms and ends Run with code 3. The timers stay set, which is
        // what RunFor continues with.
        if (++ticks == 5) loop.Quit(3);
    };
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"a:T/1@50", "a:T/1@100", "b:T/2@120", "a:T/1@150", "a:T/1@200"}));

    // RunFor lets exactly its time pass and delivers what falls in it.
    log.clear();
    EXPECT_EQ(loop.RunFor(60), 2u);
    EXPECT_EQ(clock.MonotonicMs(), 260);
    EXPECT_EQ(log, (std::vector<std::string>{"b:T/2@240", "a:T/1@250"}));
}

TEST_F(EventLoopTest, LateTimerTicksOnceAndSetTimerRestarts) {
    loop.SetTimer(&a, 1, 50);
    clock.Advance(500);
    // Ten periods have gone by, but they give one tick, not ten; the next one comes at 550.
    EXPECT_EQ(loop.PumpMessages(), 1u);
    EXPECT_EQ(loop.PumpMessages(), 0u);
    loop.RunOnce();
    EXPECT_EQ(clock.MonotonicMs(), 550);

    loop.SetTimer(&a, 1, 200); // same id: replaced, counted from now
    EXPECT_EQ(loop.TimerCount(), 1u);
    log.clear();
    loop.RunOnce();
    // Restarted at 550 with 200 ms, so the tick is due at 750 and the old 600 is forgotten.
    EXPECT_EQ(log, (std::vector<std::string>{"a:T/1@750"}));
}

TEST_F(EventLoopTest, NoTickInsideAnotherHandlerOrHold) {
    loop.SetTimer(&b, 9, 10);
    // A posted message whose handler pumps: the posted message queued behind it arrives, the tick
    // that falls due meanwhile does not.
    a.onMessage = [&](uint32_t msg, WPARAM wParam) {
        if (msg == WM_PING && wParam == 1) {
            clock.Advance(30);
            EXPECT_FALSE(loop.TimersDeliverable());
            EXPECT_EQ(loop.PumpMessages(), 1u);
            // Even when told to wait it returns false at once: no tick can be delivered in here,
            // so waiting would never end.
            EXPECT_FALSE(loop.RunOnce(true));
            // Time still passes though nothing is delivered: 30 plus 100 ms, which is why the held
            // tick finally shows at 130.
            EXPECT_EQ(loop.RunFor(100), 0u);
        }
    };
    loop.PostMessage(&a, WM_PING, 1);
    loop.PostMessage(&a, WM_PING, 2);
    EXPECT_TRUE(loop.RunOnce());
    EXPECT_EQ(log, (std::vector<std::string>{"a:1/1@0", "a:1/2@30"}));

    {
        CEventLoop::CTimerHold hold(loop);
        EXPECT_EQ(loop.PumpMessages(), 0u);
        // An empty value means there is nothing to wait for while the hold lasts; the 0 after it
        // means a tick is already overdue.
        EXPECT_FALSE(loop.MsUntilNextEvent().has_value());
    }
    EXPECT_EQ(loop.MsUntilNextEvent(), 0);
    EXPECT_EQ(loop.PumpMessages(), 1u);
    EXPECT_EQ(log.back(), "b:T/9@130");
}

TEST_F(EventLoopTest, TickHandlerThatPumpsIsNeverReentered) {
    loop.SetTimer(&a, 1, 10);
    loop.SetTimer(&b, 2, 10);
    int depth = 0, maxDepth = 0;
    auto tick = [&](uint32_t msg, WPARAM) {
        if (msg != WM_TIMER) return;
        // Would reach 2 if the pump below delivered a tick inside this one.
        maxDepth = std::max(maxDepth, ++depth);
        clock.Advance(50); // a long operation that keeps the windows alive
        loop.PostMessage(&b, WM_PING, 5);
        loop.PumpMessages();
        --depth;
    };
    a.onMessage = tick;
    b.onMessage = tick;
    loop.RunFor(200);
    EXPECT_EQ(maxDepth, 1);
    // Guards against an empty success: enough must have been delivered for the depth check to mean
    // something.
    EXPECT_GT(log.size(), 4u);
}

TEST_F(EventLoopTest, KillTimerInAHandlerStopsItsTicks) {
    loop.SetTimer(&a, 1, 10);
    loop.SetTimer(&b, 2, 10);
    loop.SetTimer(&b, 3, 20);
    // a's tick kills b's timer 2 that is due in the same pump, and its own.
    a.onMessage = [&](uint32_t msg, WPARAM) {
        if (msg == WM_TIMER) {
            EXPECT_TRUE(loop.KillTimer(&b, 2));
            EXPECT_TRUE(loop.KillTimer(&a, 1));
        }
    };
    clock.Advance(20);
    // All three timers are due at 20 ms, but timer 2 is killed before its turn, leaving a's tick
    // and timer 3.
    EXPECT_EQ(loop.PumpMessages(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"a:T/1@20", "b:T/3@20"}));
    EXPECT_FALSE(loop.HasTimer(&a, 1));
    EXPECT_FALSE(loop.KillTimer(&a, 1));

    // A tick that kills its own timer and quits nothing leaves the loop with nothing to wait for.
    b.onMessage = [&](uint32_t msg, WPARAM id) {
        if (msg == WM_TIMER) loop.KillTimer(&b, id);
    };
    EXPECT_EQ(loop.Run(), CEventLoop::RUN_NOTHING_LEFT);
    EXPECT_EQ(log.back(), "b:T/3@40");
    EXPECT_EQ(loop.TimerCount(), 0u);
}

TEST_F(EventLoopTest, DestroyedOrRemovedTargetReceivesNothing) {
    auto gone = std::make_unique<CRecorder>("gone", log, clock);
    loop.PostMessage(gone.get(), WM_PING, 1);
    loop.SetTimer(gone.get(), 1, 10);
    // Destroyed with a message and a timer outstanding; both must vanish with it.
    gone.reset();
    // A new target at possibly the same address must not inherit the old one's messages.
    auto fresh = std::make_unique<CRecorder>("fresh", log, clock);
    loop.PostMessage(&a, WM_PING, 2);
    loop.SetTimer(&b, 4, 5);
    loop.PostMessage(&b, WM_PING, 3);
    loop.RemoveTarget(&b);
    clock.Advance(20);
    EXPECT_EQ(loop.PumpMessages(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1/2@20"}));
    // Returns straight away, so no timer of the destroyed or the removed target is left either.
    EXPECT_EQ(loop.Run(), CEventLoop::RUN_NOTHING_LEFT);

    a.DetachFromLoops();
    EXPECT_FALSE(loop.PostMessage(&a, WM_PING));
    EXPECT_FALSE(loop.SetTimer(&a, 1, 10));
    EXPECT_EQ(SendMessage(&a, WM_PING, 0, 1), 2); // sending is still a direct call
}

TEST_F(EventLoopTest, QuitEndsTheInnermostRunAndStopsAPump) {
    loop.PostMessage(&a, WM_PING, 1);
    a.onMessage = [&](uint32_t, WPARAM wParam) {
        if (wParam == 1) {
            loop.PostMessage(&b, WM_PING, 2);
            loop.PostMessage(&a, WM_PING, 3);
            // Quit(5) from message 3 ends this inner Run alone. The handler then goes on and posts
            // message 4, whose Quit(6) ends the outer one.
            EXPECT_EQ(loop.Run(), 5); // a nested (modal) loop
            loop.PostMessage(&a, WM_PING, 4);
        } else if (wParam == 3) {
            loop.Quit(5);
        } else if (wParam == 4) {
            loop.Quit(6);
        }
    };
    EXPECT_EQ(loop.Run(), 6);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1/1@0", "b:1/2@0", "a:1/3@0", "a:1/4@0"}));

    loop.PostMessage(&a, WM_PING, 4);
    loop.PostMessage(&b, WM_PING, 7);
    EXPECT_EQ(loop.PumpMessages(), 1u);
    EXPECT_TRUE(loop.QuitRequested());
    // The quit asked for during the pump is still standing, so Run returns its code before
    // delivering message 7.
    EXPECT_EQ(loop.Run(), 6);
    EXPECT_EQ(loop.PendingMessageCount(), 1u);
}

TEST_F(EventLoopTest, PumpDoesNotChaseMessagesPostedWhilePumping) {
    // Each delivery posts a successor, so a pump that took new arrivals too would never return.
    a.onMessage = [&](uint32_t, WPARAM n) { loop.PostMessage(&a, WM_PING, n + 1); };
    loop.PostMessage(&a, WM_PING, 0);
    EXPECT_EQ(loop.PumpMessages(), 1u);
    EXPECT_EQ(loop.PendingMessageCount(), 1u);
}

TEST_F(EventLoopTest, WakeHandlerAndCurrentLoop) {
    int wakes = 0;
    loop.SetWakeHandler([&] { ++wakes; });
    loop.PostMessage(&a, WM_PING);
    loop.SetTimer(&a, 1, 10);
    // One wake for the posted message and one for the new timer.
    EXPECT_EQ(wakes, 2);

    EXPECT_EQ(CEventLoop::Current(), nullptr);
    {
        CEventLoop::CScope scope(loop);
        EXPECT_EQ(CEventLoop::Current(), &loop);
        // Constructing a loop does not make it current; only a scope does, and leaving the scope
        // brings back the one before.
        CEventLoop inner(clock);
        {
            CEventLoop::CScope innerScope(inner);
            EXPECT_EQ(CEventLoop::Current(), &inner);
        }
        EXPECT_EQ(CEventLoop::Current(), &loop);
    }
    EXPECT_EQ(CEventLoop::Current(), nullptr);
}

TEST(EventLoopSystemClockTest, RunOnceWaitsForTheTimer) {
    CEventLoop loop; // real clock
    std::vector<std::string> log;
    CRecorder a("a", log, loop.Clock());
    // Read the clock before setting the timer: a millisecond may turn over between the two.
    const int64_t start = loop.Clock().MonotonicMs();
    loop.SetTimer(&a, 1, 5);
    EXPECT_TRUE(loop.RunOnce(true));
    EXPECT_GE(loop.Clock().MonotonicMs() - start, 5);
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
