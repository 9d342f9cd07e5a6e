/*
 * Delivers posted messages and timer ticks to targets through OnMessage, with posted messages
 * going first. Run, RunFor and PumpMessages all end up in DeliverOnePosted and DeliverTick, which
 * check the target's weak life token before they touch its raw pointer. Messages and timers draw
 * on one sequence counter, which settles ties and shows when a timer was set anew. A quit request
 * stays set until Run takes it.
 */
#include "platform/EventLoop.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

thread_local CEventLoop* g_currentLoop = nullptr;

// Counts a delivery in progress for the time of one handler call, also when the handler throws.
class CDispatchGuard {
public:
    explicit CDispatchGuard(int& depth) : depth_(depth) { ++depth_; }
    ~CDispatchGuard() { --depth_; }
    CDispatchGuard(const CDispatchGuard&) = delete;
    CDispatchGuard& operator=(const CDispatchGuard&) = delete;

private:
    int& depth_;
};

uint32_t ClampSleep(int64_t ms) {
    // A due time already past gives no sleep; cast straight to unsigned, -5 would become a wait of
    // weeks.
    if (ms <= 0) return 0;
    return static_cast<uint32_t>(std::min<int64_t>(ms, std::numeric_limits<uint32_t>::max()));
}

} // namespace

CEventLoop::CEventLoop(IClock& clock) : clock_(clock) {}

CEventLoop::~CEventLoop() {
    // Keeps Current() from returning a pointer to a loop that has been destroyed.
    if (g_currentLoop == this) g_currentLoop = nullptr;
}

bool CEventLoop::PostMessage(CMessageTarget* target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (target == nullptr) return false;
    // The entry holds only a weak token, so a waiting message does not keep its target alive.
    std::weak_ptr<void> token = target->LifeToken();
    if (token.expired()) return false;
    queue_.push_back(CPosted{std::move(token), target, msg, wParam, lParam, nextSeq_++});
    Wake();
    return true;
}

bool CEventLoop::SetTimer(CMessageTarget* target, uintptr_t id, uint32_t ms) {
    if (target == nullptr) return false;
    std::weak_ptr<void> token = target->LifeToken();
    if (token.expired()) return false;
    // At least 1 ms, so that each tick moves the due time forward.
    const int64_t interval = std::max<int64_t>(ms, 1);
    // Setting the same target and id again replaces the timer: its interval starts over and it
    // gets a new seq, by which PumpMessages notices the reset.
    timers_[TimerKey{target, id}] =
        CTimer{std::move(token), target, id, interval, clock_.MonotonicMs() + interval, nextSeq_++};
    Wake();
    return true;
}

bool CEventLoop::KillTimer(CMessageTarget* target, uintptr_t id) { return timers_.erase(TimerKey{target, id}) > 0; }

bool CEventLoop::HasTimer(const CMessageTarget* target, uintptr_t id) const {
    auto it = timers_.find(TimerKey{target, id});
    return it != timers_.end() && !it->second.token.expired();
}

void CEventLoop::RemoveTarget(const CMessageTarget* target) {
    std::erase_if(queue_, [target](const CPosted& p) { return p.target == target; });
    std::erase_if(timers_, [target](const auto& entry) { return entry.first.first == target; });
}

bool CEventLoop::DeliverOnePosted() {
    while (!queue_.empty()) {
        CPosted posted = std::move(queue_.front());
        // The entry leaves the queue before its handler runs, so the handler may post, remove
        // targets or run the loop again without disturbing this delivery.
        queue_.pop_front();
        if (posted.token.expired()) continue; // the target is gone
        CDispatchGuard guard(dispatchDepth_);
        posted.target->OnMessage(posted.msg, posted.wParam, posted.lParam);
        return true;
    }
    return false;
}

std::optional<CEventLoop::TimerKey> CEventLoop::EarliestTimer() const {
    const CTimer* best = nullptr;
    for (const auto& [key, timer] : timers_) {
        // Of two timers due at the same moment the one set first wins: with both due at 100, seq 4
        // goes before seq 7.
        if (best == nullptr || timer.dueMs < best->dueMs || (timer.dueMs == best->dueMs && timer.seq < best->seq))
            best = &timer;
    }
    if (best == nullptr) return std::nullopt;
    return TimerKey{best->target, best->id};
}

// Counts the next tick from the delivery and not from the missed due time, so late ticks are not
// made up for. With an interval of 100, a tick due at 1000 but delivered at 1250 is next due at
// 1350.
bool CEventLoop::DeliverTick(const TimerKey& key, int64_t nowMs) {
    auto it = timers_.find(key);
    if (it == timers_.end()) return false;
    CTimer& timer = it->second;
    if (timer.token.expired()) {
        timers_.erase(it);
        return false;
    }
    // Schedule the next tick before the handler runs, so that the handler may kill or reset it.
    timer.dueMs = nowMs + timer.intervalMs;
    // Copied out because the handler may erase the timer, which would leave the reference
    // dangling.
    CMessageTarget* target = timer.target;
    const uintptr_t id = timer.id;
    CDispatchGuard guard(dispatchDepth_);
    target->OnMessage(WM_TIMER, id, 0);
    return true;
}

bool CEventLoop::RunOnce(bool wait) {
    if (DeliverOnePosted()) return true;
    if (!TimersDeliverable()) return false;
    // Drop timers of targets that are gone so they neither wait nor count.
    std::erase_if(timers_, [](const auto& entry) { return entry.second.token.expired(); });
    std::optional<TimerKey> key = EarliestTimer();
    if (!key) return false;
    int64_t now = clock_.MonotonicMs();
    const int64_t due = timers_.at(*key).dueMs;
    if (due > now) {
        if (!wait) return false;
        clock_.Sleep(ClampSleep(due - now));
        // A sleep that ends a little early still counts as reaching the due time: due 500 with the
        // clock at 498 gives 500, and the following tick keeps its distance.
        now = std::max(clock_.MonotonicMs(), due);
    }
    return DeliverTick(*key, now);
}

int CEventLoop::Run() {
    for (;;) {
        // Checked before anything is delivered, so a quit requested ahead of Run returns at once.
        // Clearing the flag lets the loop be run again.
        if (quitRequested_) {
            quitRequested_ = false;
            return quitCode_;
        }
        if (!RunOnce(true)) return RUN_NOTHING_LEFT;
    }
}

void CEventLoop::Quit(int code) {
    quitRequested_ = true;
    quitCode_ = code;
    Wake();
}

std::size_t CEventLoop::PumpMessages() {
    std::size_t delivered = 0;
    // Only what was posted before the pump began, so a handler that posts again cannot keep it busy.
    const uint64_t limit = nextSeq_;
    while (!quitRequested_ && !queue_.empty() && queue_.front().seq < limit) {
        if (DeliverOnePosted()) ++delivered;
    }
    if (quitRequested_ || !TimersDeliverable()) return delivered;
    const int64_t now = clock_.MonotonicMs();
    struct CDue {
        TimerKey key;
        int64_t dueMs;
        uint64_t seq;
    };
    // The due timers are collected first, since handlers may change timers_ while it would be
    // iterated. Each timer gets at most one tick from this list.
    std::vector<CDue> due;
    for (const auto& [key, timer] : timers_) {
        if (timer.dueMs <= now) due.push_back(CDue{key, timer.dueMs, timer.seq});
    }
    std::sort(due.begin(), due.end(),
              [](const CDue& a, const CDue& b) { return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.seq < b.seq; });
    for (const CDue& d : due) {
        if (quitRequested_ || !TimersDeliverable()) break;
        // A handler before this one may have killed or reset the timer.
        auto it = timers_.find(d.key);
        // A different seq means the timer was set anew; a due time after now means that a nested
        // loop has already delivered this tick.
        if (it == timers_.end() || it->second.seq != d.seq || it->second.dueMs > now) continue;
        if (DeliverTick(d.key, now)) ++delivered;
    }
    return delivered;
}

// Delivers what falls within ms, a tick due exactly at the end included. Starting at 1000 for 250
// ms with a new timer of 100, it ticks at 1100 and 1200, finds 1300 too late and sleeps the last
// 50.
std::size_t CEventLoop::RunFor(uint32_t ms) {
    std::size_t delivered = 0;
    const int64_t end = clock_.MonotonicMs() + ms;
    while (!quitRequested_) {
        if (DeliverOnePosted()) {
            ++delivered;
            continue;
        }
        int64_t now = clock_.MonotonicMs();
        std::optional<TimerKey> key;
        if (TimersDeliverable()) {
            std::erase_if(timers_, [](const auto& entry) { return entry.second.token.expired(); });
            key = EarliestTimer();
        }
        if (!key || timers_.at(*key).dueMs > end) {
            if (now < end) clock_.Sleep(ClampSleep(end - now));
            break;
        }
        const int64_t due = timers_.at(*key).dueMs;
        if (due > now) {
            clock_.Sleep(ClampSleep(due - now));
            now = std::max(clock_.MonotonicMs(), due);
        }
        if (DeliverTick(*key, now)) ++delivered;
    }
    return delivered;
}

// Tells a host how long it may wait: 0 means there is work now, and no value means that no timer
// limits the wait. An overdue timer gives 0, not a negative time.
std::optional<int64_t> CEventLoop::MsUntilNextEvent() {
    if (!queue_.empty() || quitRequested_) return 0;
    if (!TimersDeliverable()) return std::nullopt;
    std::optional<TimerKey> key = EarliestTimer();
    if (!key) return std::nullopt;
    return std::max<int64_t>(timers_.at(*key).dueMs - clock_.MonotonicMs(), 0);
}

void CEventLoop::Wake() {
    if (wakeHandler_) wakeHandler_();
}

CEventLoop::CTimerHold::CTimerHold(CEventLoop& loop) : loop_(loop) { ++loop_.holdCount_; }

CEventLoop::CTimerHold::~CTimerHold() {
    // Holds add up, so nested ones end with the last. The count drops before the wake, so that the
    // wake handler sees the new state.
    --loop_.holdCount_;
    loop_.Wake();
}

CEventLoop* CEventLoop::Current() { return g_currentLoop; }

// Scopes on one thread must end in the reverse order of their start, because each puts back the
// loop it found.
CEventLoop::CScope::CScope(CEventLoop& loop) : previous_(g_currentLoop) { g_currentLoop = &loop; }

CEventLoop::CScope::~CScope() { g_currentLoop = previous_; }
