/*
 * Runs the program in a forked child whose three standard streams are files, then waits for it and
 * reads those files back. Files instead of pipes mean that a child with much output cannot block
 * on a parent that is not reading yet. The temporary files are removed before the result is
 * returned.
 */
#include "RunTalvo.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
