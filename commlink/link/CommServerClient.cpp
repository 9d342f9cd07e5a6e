#include "link/CommServerClient.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "ipc/ZephTime.h"
#include "messages/CommMessages.h"
#include "platform/DynamicLibrary.h"

extern char** environ;

namespace {

// The folder of the shared object that holds this code, with its trailing '/'.
std::string OwnFolder() {
    const std::string own = ModulePathOf(reinterpret_cast<const void*>(&OwnFolder));
    return own.empty() ? std::string() : FolderOf(own) + "/";
}

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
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
    // A server we started and that has ended since is reaped; a running one goes on serving.
    if (startedPid_ > 0) waitpid(startedPid_, nullptr, WNOHANG);
}

std::string CCommServerClient::DefaultServerProgram() {
    if (const char* p = std::getenv("TALVO_COMMSERVER_PROGRAM"); p != nullptr && *p != '\0') return p;
    const std::string folder = OwnFolder();
    if (!folder.empty()) {
        const std::string beside = folder + "../bin/talvo-commserver";
        if (IsExecutable(beside)) return beside;
    }
    return "talvo-commserver";
}

int CCommServerClient::Connect(CMessageTarget* notifyWindow) {
    notifyWindow_ = notifyWindow;
    return ConnectLocal(IPC_COMM_SERVER_ENDPOINT);
}

void CCommServerClient::OnReceivedMessage(const uint8_t* bytes, size_t length) {
    if (handler_) handler_(bytes, length);
}

int CCommServerClient::OnStartServer() {
    if (program_.empty()) return 0;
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
    const bool bare = program_.find('/') == std::string::npos;
    const int rc = bare ? posix_spawnp(&pid, program_.c_str(), &files, &attr, argv.data(), environ)
                        : posix_spawn(&pid, program_.c_str(), &files, &attr, argv.data(), environ);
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
