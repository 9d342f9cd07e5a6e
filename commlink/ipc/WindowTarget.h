#pragma once
// The hidden window through which the IPC library hands work to the thread that owns it: incoming
// messages of a client are delivered by it on that thread (never inside another handler of the
// event loop, since it reads the connection on a timer tick or a posted message), and message
// IPC_WM_SEND_AND_DELETE sends a queued message synchronously and then deletes it.
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>

#include "ipc/IPCClient.h"
#include "platform/EventLoop.h"

class IPCMessage;

inline constexpr uint32_t IPC_WM_SEND_AND_DELETE = 2118; // send the next queued message, delete it
inline constexpr uint32_t IPC_WM_DELIVER = 2119;         // deliver what the client has received
inline constexpr uint32_t IPC_POLL_MS = 10;              // how often an open window looks for input

class CWindowTarget : public CMessageTarget, public IIPCDeliveryWindow {
public:
    explicit CWindowTarget(CEventLoop& loop);
    ~CWindowTarget() override;

    // Opening binds the window to the calling thread and starts looking for input of the client.
    bool OpenWindow();
    void CloseWindow();
    bool IsOpen() const { return open_; }
    bool OnOwnerThread() const { return open_ && std::this_thread::get_id() == owner_; }

    void SetClient(IPCClient* client) override { client_ = client; }
    CEventLoop& Loop() const { return loop_; }

    // Queues `message` to be sent synchronously by `client` from the event loop, then deleted.
    void PostSendAndDelete(std::unique_ptr<IPCMessage> message);
    // Asks for a delivery of the client's received messages as soon as the loop runs.
    void PostDeliver() override;

    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;
    // Every other message of the window.
    virtual LRESULT HandleWindowMessage(uint32_t msg, WPARAM wParam, LPARAM lParam);

private:
    enum : uintptr_t { TIMER_POLL = 1 };
    CEventLoop& loop_;
    IPCClient* client_ = nullptr;
    bool open_ = false;
    bool deliverPosted_ = false;
    std::thread::id owner_;
    std::deque<std::unique_ptr<IPCMessage>> toSend_;
};
