#pragma once
// The link's IPC client: it owns the window through which the server's messages arrive, hands them
// to the link, and starts the comm server's program when the endpoint cannot be reached.
#include <functional>
#include <memory>
#include <string>

#include "ipc/IPCClient.h"
#include "ipc/WindowTarget.h"
#include "platform/Process.h"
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

    // The program started when the endpoint is unreachable: only one the settings name by its
    // absolute path (DefaultServerProgram), never one looked for on the PATH or in the current
    // folder. With none (or a name that is not absolute) nothing is started, and the user is told
    // once what is missing and how to name it. A server started here is ended with the client.
    void SetServerProgram(std::string program) { program_ = std::move(program); }
    const std::string& ServerProgram() const { return program_; }
    void SetStartWait(int limitMs, int lookMs) {
        startWaitMs_ = limitMs;
        lookMs_ = lookMs;
    }
    // The process started by the last start, or 0.
    ProcessId StartedPid() const { return startedPid_; }

    // The setting TALVO_COMMSERVER_PROGRAM, else "program" in section [commServer] of the user's
    // configuration file (UserConfigFile); empty when neither names one.
    static std::string DefaultServerProgram();
    // $XDG_CONFIG_HOME/TALVO/TALVOwbD.conf (~/.config/TALVO/TALVOwbD.conf without it), the
    // desktop's settings file.
    static std::string UserConfigFile();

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
    ProcessId startedPid_ = 0;
    bool missingSaid_ = false;
};

// What the user is told when the comm server must be started and no program is named.
inline constexpr const char* COMM_SERVER_PROGRAM_MISSING =
    "The comm server is not running, and no comm server program is named to start it.\n\n"
    "Name the program by its absolute path with the setting TALVO_COMMSERVER_PROGRAM, or with "
    "program=/path/to/program in section [commServer] of ~/.config/TALVO/TALVOwbD.conf.\n"
    "TALVOwbD --demo --comm-server 1 starts the simulated comm server instead.";
