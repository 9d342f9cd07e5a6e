#pragma once
// Runs the built talvo program and collects its exit status and output.
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/Fixtures.h" // ReadFileBytes, WriteFileBytes

struct CTalvoRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `args` are passed as separate arguments (no shell); `input` becomes standard input. With
// `stdoutPath`, standard output is that file (opened for writing, e.g. /dev/full) and `out` stays
// empty.
CTalvoRun RunTalvo(const std::vector<std::string>& args, const std::string& input = {},
                   const std::string& stdoutPath = {});

// A talvo run in the background, so that a signal can reach it in the middle of its work; standard
// error goes to `errPath`, standard output to `errPath` + ".out".
class CBackgroundTalvo {
public:
    CBackgroundTalvo(const std::vector<std::string>& args, const std::string& errPath);
    ~CBackgroundTalvo();
    // Waits until standard error holds `text`; false after `seconds`.
    bool WaitFor(const std::string& text, double seconds);
    void Signal(int signal);
    // The exit status (128 + the signal when one ended it).
    int Wait();
    std::string Err() const;
    std::string Out() const;

private:
    std::string errPath_;
    pid_t pid_ = -1;
    int status_ = -1;
};
