#include "ipc/WindowTarget.h"

#include "ipc/IPCMessage.h"

CWindowTarget::CWindowTarget(CEventLoop& loop) : loop_(loop) {}

CWindowTarget::~CWindowTarget() {
    CloseWindow();
    DetachFromLoops();
}

bool CWindowTarget::OpenWindow() {
    owner_ = std::this_thread::get_id();
    open_ = true;
    return loop_.SetTimer(this, TIMER_POLL, IPC_POLL_MS);
}

void CWindowTarget::CloseWindow() {
    if (!open_) return;
    loop_.KillTimer(this, TIMER_POLL);
    loop_.RemoveTarget(this);
    // Left true, this flag would make PostDeliver return early after the window is opened again.
    deliverPosted_ = false;
    toSend_.clear();
    open_ = false;
}

void CWindowTarget::PostSendAndDelete(std::unique_ptr<IPCMessage> message) {
    if (!open_ || !message) return;
    toSend_.push_back(std::move(message));
    loop_.PostMessage(this, IPC_WM_SEND_AND_DELETE, 0, 0);
}

void CWindowTarget::PostDeliver() {
    if (!open_ || deliverPosted_) return;
    deliverPosted_ = loop_.PostMessage(this, IPC_WM_DELIVER, 0, 0);
}

LRESULT CWindowTarget::OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TIMER:
        if (wParam != TIMER_POLL) return HandleWindowMessage(msg, wParam, lParam);
        if (client_) client_->DeliverIncoming();
        return 0;
    case IPC_WM_DELIVER:
        deliverPosted_ = false;
        if (client_) client_->DeliverIncoming();
        return 0;
    case IPC_WM_SEND_AND_DELETE: {
        if (toSend_.empty()) return 0;
        // Owned here from now on, so clearing the queue during the send cannot destroy the
        // message.
        std::unique_ptr<IPCMessage> message = std::move(toSend_.front());
        toSend_.pop_front();
        if (client_) client_->SendSyncMessage(*message);
        return 0;
    }
    default: return HandleWindowMessage(msg, wParam, lParam);
    }
}

LRESULT CWindowTarget::HandleWindowMessage(uint32_t, WPARAM, LPARAM) { return 0; }
