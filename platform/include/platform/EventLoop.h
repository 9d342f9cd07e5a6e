#pragma once

#include "platform/Clock.h"
#include "platform/Export.h"
#include "platform/MessageTarget.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// The message loop of the windows' thread: posted messages and window timers.
//
// Single-threaded: every member is called on the thread that runs the loop.
//
// Delivery rules:
// - SendMessage is a direct call; it never touches the queue.
// - Posted messages are delivered in posting order, before any timer tick.
// - A timer tick (WM_TIMER, wParam = timer id) is delivered only when the loop is idle: no posted
//   message is waiting, no message or tick that this loop delivered is still being handled, and no
//   CTimerHold is alive. So a tick never runs inside another handler or inside a link operation,
//   even when that handler pumps messages itself; posted messages are still delivered there.
// - A due timer yields one tick however late it is (ticks do not pile up); its next tick is due
//   one interval after the tick was delivered.
// - Posted messages and timers of a destroyed (or detached) target are dropped without a call.
class TALVO_PLATFORM_API CEventLoop {
public:
    // Result of Run when nothing is left that could ever be delivered (no messages, no deliverable
    // timers) before Quit was called.
    static constexpr int RUN_NOTHING_LEFT = -1;

    explicit CEventLoop(IClock& clock = SystemClock());
    ~CEventLoop();
    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    IClock& Clock() const { return clock_; }

    // Direct, synchronous call (same as the free SendMessage).
    static LRESULT SendMessage(CMessageTarget* target, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessage(target, msg, wParam, lParam);
    }
    // Queues a message for later delivery. False for a null or detached target.
    bool PostMessage(CMessageTarget* target, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

    // Starts (or restarts, with the new interval) timer `id` of `target`: a tick every `ms`
    // milliseconds (at least 1), the first one `ms` from now. False for a null or detached target.
    bool SetTimer(CMessageTarget* target, uintptr_t id, uint32_t ms);
    // Stops the timer; a tick of it that was due but not yet delivered is not delivered. False when
    // there was no such timer.
    bool KillTimer(CMessageTarget* target, uintptr_t id);
    bool HasTimer(const CMessageTarget* target, uintptr_t id) const;
    // Drops everything queued or set for `target` (its messages and timers).
    void RemoveTarget(const CMessageTarget* target);

    // Delivers one posted message, or else one due timer tick. With `wait`, when nothing is due
    // but a deliverable timer exists, sleeps on the clock until it is due and delivers it.
    // Returns whether something was delivered.
    bool RunOnce(bool wait = true);
    // Runs until Quit, then returns its code (and clears the request, so an outer Run goes on).
    // Returns RUN_NOTHING_LEFT when nothing is left to deliver; inside a handler, where no tick is
    // deliverable, that is as soon as the queue is empty.
    int Run();
    void Quit(int code = 0);
    bool QuitRequested() const { return quitRequested_; }

    // For long operations that must keep the windows responsive: delivers the messages posted so
    // far and one tick of each timer that is due now, without waiting. Stops early once Quit is
    // requested. Returns the number of deliveries.
    std::size_t PumpMessages();
    // Lets `ms` milliseconds of the clock pass while delivering everything in order: each message
    // as soon as possible, each timer tick at its due time (on a CManualClock, exactly there).
    // Stops early once Quit is requested. Returns the number of deliveries.
    std::size_t RunFor(uint32_t ms);

    // Whether a timer tick could be delivered now (see the delivery rules).
    bool TimersDeliverable() const { return dispatchDepth_ == 0 && holdCount_ == 0; }

    // While alive, no timer tick is delivered by this loop.
    class TALVO_PLATFORM_API CTimerHold {
    public:
        explicit CTimerHold(CEventLoop& loop);
        ~CTimerHold();
        CTimerHold(const CTimerHold&) = delete;
        CTimerHold& operator=(const CTimerHold&) = delete;

    private:
        CEventLoop& loop_;
    };

    // For driving the loop from a foreign event loop (the GUI toolkit's): milliseconds until the
    // next delivery could happen (0 = now), or nothing when nothing is waiting.
    std::optional<int64_t> MsUntilNextEvent();
    // Called after a message was posted or a timer set, so a foreign loop can schedule PumpMessages.
    void SetWakeHandler(std::function<void()> handler) { wakeHandler_ = std::move(handler); }

    std::size_t PendingMessageCount() const { return queue_.size(); }
    std::size_t TimerCount() const { return timers_.size(); }

    // The loop registered for the calling thread with CScope, or null.
    static CEventLoop* Current();
    class TALVO_PLATFORM_API CScope {
    public:
        explicit CScope(CEventLoop& loop);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CEventLoop* previous_;
    };

private:
    struct CPosted {
        std::weak_ptr<void> token;
        CMessageTarget* target;
        uint32_t msg;
        WPARAM wParam;
        LPARAM lParam;
        uint64_t seq;
    };
    struct CTimer {
        std::weak_ptr<void> token;
        CMessageTarget* target;
        uintptr_t id;
        int64_t intervalMs;
        int64_t dueMs;
        uint64_t seq;
    };
    using TimerKey = std::pair<const CMessageTarget*, uintptr_t>;

    bool DeliverOnePosted();
    // The due timer that comes first (earliest due time, then earliest set), or nothing.
    std::optional<TimerKey> EarliestTimer() const;
    bool DeliverTick(const TimerKey& key, int64_t nowMs);
    void Wake();

    IClock& clock_;
    std::deque<CPosted> queue_;
    std::map<TimerKey, CTimer> timers_;
    uint64_t nextSeq_ = 0;
    int dispatchDepth_ = 0;
    int holdCount_ = 0;
    bool quitRequested_ = false;
    int quitCode_ = 0;
    std::function<void()> wakeHandler_;
};
