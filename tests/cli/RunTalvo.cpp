#include "RunTalvo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {
// The process id keeps parallel test processes apart, the counter the calls within one process.
std::string TempName(const char* tag) {
    static int counter = 0;
    return "/tmp/talvo-cli-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + tag;
}
} // namespace

CTalvoRun RunTalvo(const std::vector<std::string>& args, const std::string& input, const std::string& stdoutPath) {
    const std::string inPath = TempName("in"), outPath = TempName("out"), errPath = TempName("err");
    WriteFileBytes(inPath, input);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = stdoutPath.empty() ? open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                     : open(stdoutPath.c_str(), O_WRONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string program = TALVO_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CTalvoRun run;
    // A child ended by a signal gets the shell's form of status: signal 11 gives 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFileBytes(outPath);
    run.err = ReadFileBytes(errPath);
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

CBackgroundTalvo::CBackgroundTalvo(const std::vector<std::string>& args, const std::string& errPath)
    : errPath_(errPath) {
    pid_ = fork();
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open((errPath + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> copy = args;
        std::string program = TALVO_PROGRAM;
        std::vector<char*> argv{program.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

CBackgroundTalvo::~CBackgroundTalvo() {
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
}

bool CBackgroundTalvo::WaitFor(const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadFileBytes(errPath_).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void CBackgroundTalvo::Signal(int signal) { kill(pid_, signal); }

int CBackgroundTalvo::Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

std::string CBackgroundTalvo::Err() const { return ReadFileBytes(errPath_); }
std::string CBackgroundTalvo::Out() const { return ReadFileBytes(errPath_ + ".out"); }
