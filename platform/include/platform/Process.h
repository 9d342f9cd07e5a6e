#pragma once

#include "platform/Export.h"

#include <sys/types.h>
#include <string>
#include <vector>

// Starting programs (posix_spawn, never through a shell: the arguments reach the program as they
// are), waiting for them, and the running process's own command line. Nothing here throws.
//
// Results: 0 = success, otherwise an operating-system error number (errno).

struct CProcessResult {
    bool exited = false; // ended by exit (else by a signal)
    int exitCode = -1;   // exit status, or the signal number when !exited
};

// Starts `program` (a path; without a slash it is searched in PATH) with `args` (argv[1..]);
// `pid` receives its process id.
TALVO_PLATFORM_API int StartProcess(const std::string& program, const std::vector<std::string>& args, pid_t* pid);

// Waits until the process ends.
TALVO_PLATFORM_API int WaitProcess(pid_t pid, CProcessResult* result);

// StartProcess and WaitProcess in one.
TALVO_PLATFORM_API int RunProcess(const std::string& program, const std::vector<std::string>& args,
                                  CProcessResult* result);

// The arguments of the running process, argv[0] first (from /proc/self/cmdline); empty when it
// cannot be read.
TALVO_PLATFORM_API std::vector<std::string> OwnCommandLine();
