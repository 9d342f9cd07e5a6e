#pragma once
// The link's IPC client: it owns the window through which the server's messages arrive, hands them
// to the link, and starts the comm server's program when the endpoint cannot be reached.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "ipc/IPCClient.h"
#include "ipc/WindowTarget.h"
#include "platform/UiHost.h"

// How long the start of the comm server's program may take until its endpoint answers.
inline constexpr int COMM_SERVER_START_WAIT_MS = 60000;
inline constexpr int COMM_SERVER_LOOK_MS = 100;

class CCommServerClient : public IPCClient {
public:
    CCommServerClient(CEventLoop& loop, IUiHost& ui);
    ~CCommServerClient() override;

    CWindowTarget& Window() { return window_; }
    // Connects to the comm server's endpoint; `notifyWindow` is kept for the link's notices.
    int Connect(CMessageTarget* notifyWindow);
    CMessageTarget* NotifyWindow() const { return notifyWindow_; }

    // Called when the connection to the server ends without our asking (the server closed it, or
    // sent what cannot be read).
    void SetLostHandler(std::function<void()> handler) { lost_ = std::move(handler); }

    // Where the server's own messages go (on the window's thread).
    void SetMessageHandler(std::function<void(const uint8_t*, size_t)> handler) { handler_ = std::move(handler); }

    // The program started when the endpoint is unreachable: the setting TALVO_COMMSERVER_PROGRAM,
    // else talvo-commserver in ../bin beside this library, else talvo-commserver on the PATH.
    void SetServerProgram(std::string program) { program_ = std::move(program); }
    const std::string& ServerProgram() const { return program_; }
    void SetStartWait(int limitMs, int lookMs) {
        startWaitMs_ = limitMs;
        lookMs_ = lookMs;
    }
    // The process started by the last start, or 0.
    pid_t StartedPid() const { return startedPid_; }

    static std::string DefaultServerProgram();

protected:
    void OnReceivedMessage(const uint8_t* bytes, size_t length) override;
    int OnStartServer() override;
    void OnDisconnect() override {
        if (lost_) lost_();
    }

private:
    CEventLoop& loop_;
    IUiHost& ui_;
    CWindowTarget window_;
    CMessageTarget* notifyWindow_ = nullptr;
    std::function<void(const uint8_t*, size_t)> handler_;
    std::function<void()> lost_;
    std::string program_;
    int startWaitMs_ = COMM_SERVER_START_WAIT_MS;
    int lookMs_ = COMM_SERVER_LOOK_MS;
    pid_t startedPid_ = 0;
};
