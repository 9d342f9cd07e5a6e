#include "link/CommServerClient.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "ipc/ZephTime.h"
#include "messages/CommMessages.h"

extern char** environ;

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
    if (startedPid_ > 0 && waitpid(startedPid_, nullptr, WNOHANG) == 0) {
        kill(startedPid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(SERVER_END_WAIT_MS);
        while (waitpid(startedPid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(startedPid_, SIGKILL);
                waitpid(startedPid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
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
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&files, 3); // nothing else of the host goes along
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> args = {program_, "--endpoint-dir", EndpointDir()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program_.c_str(), &files, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return 0;
    startedPid_ = pid;
    // Until its endpoint answers, at most the start limit; a program that ends ends the wait.
    IClock& clock = loop_.Clock();
    const CZephTime start(clock);
    for (;;) {
        if (EndpointReachable(EndpointDir(), IPC_COMM_SERVER_ENDPOINT)) return 1;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            startedPid_ = 0;
            return 0;
        }
        if (CZephTime(clock).Diff(start) >= startWaitMs_) return 0;
        clock.Sleep(uint32_t(lookMs_));
    }
}
