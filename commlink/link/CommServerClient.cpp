#include "link/CommServerClient.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "ipc/ZephTime.h"
#include "messages/CommMessages.h"
#include "platform/Process.h"

namespace {

constexpr int SERVER_END_WAIT_MS = 3000; // how long a server we started may take to end

std::string Trimmed(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos) return {};
    return text.substr(from, text.find_last_not_of(" \t\r") - from + 1);
}

// The value of `key` in `section` of a settings file of the desktop (QSettings' INI form).
std::string SettingOf(const std::string& file, const std::string& section, const std::string& key) {
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
        } else if (current == section && line.compare(0, key.size(), key) == 0) {
            const std::string rest = Trimmed(line.substr(key.size()));
            if (rest.empty() || rest[0] != '=') continue;
            std::string value = Trimmed(rest.substr(1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

} // namespace

CCommServerClient::CCommServerClient(CEventLoop& loop, IUiHost& ui)
    : loop_(loop), ui_(ui), window_(loop), program_(DefaultServerProgram()) {
    SetWindowTarget(&window_);
}

CCommServerClient::~CCommServerClient() {
    Disconnect();
    window_.CloseWindow();
    SetWindowTarget(nullptr);
    // A server this workbench started ends with it; one that was running already goes on.
    if (startedPid_ > 0) StopProcess(startedPid_, SERVER_END_WAIT_MS);
}

std::string CCommServerClient::UserConfigFile() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
        return std::string(config) + "/TALVO/TALVOwbD.conf";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/TALVO/TALVOwbD.conf";
}

std::string CCommServerClient::DefaultServerProgram() {
    if (const char* p = std::getenv("TALVO_COMMSERVER_PROGRAM"); p != nullptr && *p != '\0') return p;
    return SettingOf(UserConfigFile(), "commServer", "program");
}

int CCommServerClient::Connect(CMessageTarget* notifyWindow) {
    notifyWindow_ = notifyWindow;
    return ConnectLocal(IPC_COMM_SERVER_ENDPOINT);
}

void CCommServerClient::OnReceivedMessage(const uint8_t* bytes, size_t length) {
    if (handler_) handler_(bytes, length);
}

int CCommServerClient::OnStartServer() {
    if (program_.empty() || program_[0] != '/') {
        if (!missingSaid_) {
            missingSaid_ = true;
            const std::string text = program_.empty() ? std::string(COMM_SERVER_PROGRAM_MISSING)
                                                      : "The comm server program \"" + program_ +
                    "\" is not named by its absolute path, so it is not started (a program is never looked "
                    "for on the PATH or in the current folder).";
            ui_.MessageBox(nullptr, text, "Error!", MB_OK | MB_ICONEXCLAMATION);
        }
        return 0;
    }
    CWaitCursor wait(ui_);
    // Started directly (never through a shell), detached from our terminal, with no input or output.
    // Nothing else of the host goes along.
    ProcessId pid = 0;
    if (const int err = StartProcess(program_, {"--endpoint-dir", EndpointDir()}, &pid, {true, true, true}); err != 0) {
        if (!missingSaid_) {
            missingSaid_ = true;
            ui_.MessageBox(nullptr,
                           "The comm server program \"" + program_ + "\" could not be started: " + std::strerror(err),
                           "Error!", MB_OK | MB_ICONEXCLAMATION);
        }
        return 0;
    }
    startedPid_ = pid;
    // Until its endpoint answers, at most the start limit; a program that ends ends the wait.
    IClock& clock = loop_.Clock();
    const CZephTime start(clock);
    for (;;) {
        if (EndpointReachable(EndpointDir(), IPC_COMM_SERVER_ENDPOINT)) return 1;
        if (ProcessEnded(pid)) {
            startedPid_ = 0;
            return 0;
        }
        if (CZephTime(clock).Diff(start) >= startWaitMs_) return 0;
        clock.Sleep(uint32_t(lookMs_));
    }
}
