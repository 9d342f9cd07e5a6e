/*
 * Starts programs without a shell, waits for them and reads this process's own arguments.
 * Functions that can fail return 0 or an errno value, and a started child must be waited for with
 * WaitProcess, as RunProcess does.
 */
#include "platform/Process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>

extern char** environ;

int StartProcess(const std::string& program, const std::vector<std::string>& args, pid_t* pid) {
    if (program.empty() || pid == nullptr) return EINVAL;
    std::vector<char*> argv;
    // Room for the program name in front and the null pointer that ends the list.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawnp searches PATH only for a name without a slash, as a shell would, but runs no shell.
    return posix_spawnp(pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
}

int WaitProcess(pid_t pid, CProcessResult* result) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    if (result != nullptr) {
        result->exited = WIFEXITED(status);
        // Without a normal exit the code is the signal number, so exited must be read first:
        // exit(9) gives true and 9, a kill by SIGKILL gives false and 9.
        result->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    return 0;
}

int RunProcess(const std::string& program, const std::vector<std::string>& args, CProcessResult* result) {
    pid_t pid = 0;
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
