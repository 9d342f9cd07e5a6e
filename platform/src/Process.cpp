#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

static_assert(sizeof(ProcessId) >= sizeof(pid_t), "a process id fits");

namespace {

CProcessResult ResultOf(int status) {
    CProcessResult r;
    r.exited = WIFEXITED(status);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    return r;
}

} // namespace

int StartProcess(const std::string& program, const std::vector<std::string>& args, ProcessId* pid,
                 const CStartOptions& options) {
    if (program.empty() || pid == nullptr) return EINVAL;
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (options.closeOthers) posix_spawn_file_actions_addclosefrom_np(&files, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t started = 0;
    // posix_spawnp searches PATH only for a name without a slash, as a shell would, but runs no shell.
    const int rc = posix_spawnp(&started, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc == 0) *pid = started;
    return rc;
}

int WaitProcess(ProcessId pid, CProcessResult* result) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    if (result != nullptr) *result = ResultOf(status);
    return 0;
}

bool ProcessEnded(ProcessId pid, CProcessResult* result) {
    if (pid <= 0) return true;
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid && result != nullptr) *result = ResultOf(status);
    return r == pid || (r < 0 && errno == ECHILD);
}

void StopProcess(ProcessId pid, int graceMs) {
    if (pid <= 0 || ProcessEnded(pid)) return;
    kill(pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!ProcessEnded(pid)) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            WaitProcess(pid, nullptr);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int RunProcess(const std::string& program, const std::vector<std::string>& args, CProcessResult* result) {
    ProcessId pid = 0;
    const int r = StartProcess(program, args, &pid);
    if (r != 0) return r;
    return WaitProcess(pid, result);
}

std::vector<std::string> OwnCommandLine() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return args;
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\0', start);
        // Arguments end in a zero byte and empty ones are kept: "a", zero, zero, "b", zero gives
        // "a", "" and "b".
        const size_t stop = end == std::string::npos ? all.size() : end;
        args.push_back(all.substr(start, stop - start));
        start = stop + 1;
    }
    return args;
}

CWorkerProcess::~CWorkerProcess() {
    if (fd_ >= 0) close(fd_);
}

CWorkerProcess::CWorkerProcess(CWorkerProcess&& other) noexcept : pid_(other.pid_), fd_(other.fd_) {
    other.pid_ = 0;
    other.fd_ = -1;
}

CWorkerProcess& CWorkerProcess::operator=(CWorkerProcess&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        pid_ = other.pid_;
        fd_ = other.fd_;
        other.pid_ = 0;
        other.fd_ = -1;
    }
    return *this;
}

int CWorkerProcess::Start(const Work& work, const std::vector<int>& closeInWorker) {
    if (fd_ >= 0) return EBUSY;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        return err;
    }
    if (pid == 0) {
        close(fds[0]);
        for (int fd : closeInWorker)
            if (fd >= 0) close(fd);
        // The worker does not outlive the parent (a second Ctrl-C ends the parent at once).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        int code = 1;
        try {
            code = work(fds[1]);
        } catch (...) {
            code = 1;
        }
        close(fds[1]);
        _exit(code);
    }
    close(fds[1]);
    pid_ = pid;
    fd_ = fds[0];
    return 0;
}

bool CWorkerProcess::ReadSome(std::string& out, CProcessResult* result) {
    if (fd_ < 0) return false;
    char chunk[4096];
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n > 0) {
        out.append(chunk, size_t(n));
        return true;
    }
    Wait(result);
    return false;
}

void CWorkerProcess::Terminate() {
    if (pid_ > 0 && fd_ >= 0) kill(pid_, SIGTERM);
}

void CWorkerProcess::Wait(CProcessResult* result) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ > 0) WaitProcess(pid_, result);
    pid_ = 0;
}

bool WaitReadable(const std::vector<int>& fds, int ms, std::vector<bool>& ready) {
    ready.assign(fds.size(), false);
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    for (size_t i = 0; i < fds.size(); ++i)
        if (fds[i] >= 0) {
            polls.push_back({fds[i], POLLIN, 0});
            which.push_back(i);
        }
    if (polls.empty()) return false;
    if (poll(polls.data(), polls.size(), ms) <= 0) return false;
    bool any = false;
    for (size_t k = 0; k < polls.size(); ++k)
        if (polls[k].revents != 0) ready[which[k]] = any = true;
    return any;
}

bool WriteAllTo(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}
