#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <memory>

// Message parameter and result types of a message target.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Message numbers used by the platform layer itself. Application messages start at WM_APP.
constexpr uint32_t WM_TIMER = 0x0113; // wParam = timer id, lParam = 0
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;

// A receiver of messages: what a window handle points to. Messages are sent (a direct, synchronous
// call of OnMessage) or posted (queued on a CEventLoop and delivered later on the same thread).
//
// Each target carries a life token. The event loop holds only weak references to it, so messages
// posted to a target and timers set for it are dropped silently once the target is destroyed.
class TALVO_PLATFORM_API CMessageTarget {
public:
    CMessageTarget();
    // A copy is a new receiver: it gets its own token and none of the original's timers or messages.
    CMessageTarget(const CMessageTarget&);
    CMessageTarget& operator=(const CMessageTarget&);
    virtual ~CMessageTarget();

    virtual LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) = 0;

    // Stops delivery of everything already posted or set on any event loop for this target, and of
    // anything posted or set later. Sending still works (it is a direct call). Useful in a derived
    // destructor that must not receive anything while it tears down.
    void DetachFromLoops();

    // The weak life token, as held by event loops.
    std::weak_ptr<void> LifeToken() const { return lifeToken_; }

private:
    std::shared_ptr<void> lifeToken_;
};

// Sends a message: calls the target's OnMessage at once and returns its result. A null target
// receives nothing and yields 0.
inline LRESULT SendMessage(CMessageTarget* target, uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return target != nullptr ? target->OnMessage(msg, wParam, lParam) : 0;
}
