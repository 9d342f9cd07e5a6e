#pragma once
// Runs the built talvo program and collects its exit status and output.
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
