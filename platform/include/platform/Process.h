#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Starting programs (posix_spawn, never through a shell: the arguments reach the program as they
// are), waiting for them, worker processes that are copies of this one, and the running process's
// own command line. Nothing here throws.
//
// Results: 0 = success, otherwise an operating-system error number (errno).

// A process id of the system; 0 is "none".
using ProcessId = int32_t;

struct CProcessResult {
    bool exited = false; // ended by exit (else by a signal)
    int exitCode = -1;   // exit status, or the signal number when !exited
};

struct CStartOptions {
    bool newSession = false;  // detached from our terminal and its signals (a server of its own)
    bool quiet = false;       // standard input, output and error on /dev/null
    bool closeOthers = false; // none of our other open files goes along
};

// Starts `program` (a path; without a slash it is searched in PATH) with `args` (argv[1..]);
// `pid` receives its process id.
TALVO_PLATFORM_API int StartProcess(const std::string& program, const std::vector<std::string>& args, ProcessId* pid,
                                    const CStartOptions& options = {});

// Waits until the process ends.
TALVO_PLATFORM_API int WaitProcess(ProcessId pid, CProcessResult* result);

// Whether a process this one started has ended, without waiting (an ended one is reaped).
TALVO_PLATFORM_API bool ProcessEnded(ProcessId pid, CProcessResult* result = nullptr);

// Asks a process this one started to end (SIGTERM); when it has not ended within `graceMs`, ends
// it (SIGKILL). It is reaped either way.
TALVO_PLATFORM_API void StopProcess(ProcessId pid, int graceMs);

// StartProcess and WaitProcess in one.
TALVO_PLATFORM_API int RunProcess(const std::string& program, const std::vector<std::string>& args,
                                  CProcessResult* result);

// The arguments of the running process, argv[0] first (from /proc/self/cmdline); empty when it
// cannot be read.
TALVO_PLATFORM_API std::vector<std::string> OwnCommandLine();

// A worker: a copy of this process (fork) that runs a function and writes to the parent through a
// pipe. The worker does not outlive the parent (it is killed when the parent ends), and the pipes
// of the parent's other workers are not open in it. Movable, not copyable; the destructor closes
// the parent's end (the worker is reaped by ReadSome when its end closes, or by Wait).
class TALVO_PLATFORM_API CWorkerProcess {
public:
    // The worker's work: writes to `out` (WriteAllTo), returns the worker's exit code.
    using Work = std::function<int(int out)>;

    CWorkerProcess() = default;
    ~CWorkerProcess();
    CWorkerProcess(CWorkerProcess&& other) noexcept;
    CWorkerProcess& operator=(CWorkerProcess&& other) noexcept;
    CWorkerProcess(const CWorkerProcess&) = delete;
    CWorkerProcess& operator=(const CWorkerProcess&) = delete;

    // Starts the worker; `closeInWorker` lists further descriptors the worker closes first.
    // 0 or the errno of the pipe or the fork.
    int Start(const Work& work, const std::vector<int>& closeInWorker = {});
    // The parent's end of the pipe (to wait on with WaitReadable); -1 when there is none.
    int Fd() const { return fd_; }
    bool Running() const { return fd_ >= 0; }
    ProcessId Id() const { return pid_; }
    // Appends what the worker has written (waits for the first byte). False once the worker's end
    // is closed: the parent's end is closed and the worker reaped (`result`, when given).
    bool ReadSome(std::string& out, CProcessResult* result = nullptr);
    // Asks the worker to end (SIGTERM).
    void Terminate();
    // Closes the parent's end and waits for the worker to end.
    void Wait(CProcessResult* result = nullptr);

private:
    ProcessId pid_ = 0;
    int fd_ = -1;
};

// Waits until one of `fds` (-1 entries are skipped) can be read or has been closed, at most `ms`
// (-1: no limit). `ready[i]` tells which; false when none became ready in time.
TALVO_PLATFORM_API bool WaitReadable(const std::vector<int>& fds, int ms, std::vector<bool>& ready);

// Writes the whole text to the descriptor (a worker's pipe); false when it could not.
TALVO_PLATFORM_API bool WriteAllTo(int fd, const std::string& text);
