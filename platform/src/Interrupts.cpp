#include "platform/Interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace talvo {

namespace {

std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_catching{false};
std::atomic<bool> g_worker{false};

void WriteText(const char* text) {
    const ssize_t n = write(2, text, std::strlen(text));
    (void)n;
}

} // namespace

void CatchInterrupts(const char* firstText, const char* againText, int exitCode) {
    if (g_catching.exchange(true)) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, firstText, againText, exitCode] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) continue;
            if (!g_interrupted.exchange(true)) {
                WriteText(firstText);
                continue;
            }
            WriteText(againText);
            _exit(exitCode);
        }
    }).detach();
}

bool Interrupted() {
    if (g_interrupted.load()) return true;
    if (!g_worker.load()) return false;
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    if (sigismember(&pending, SIGINT) != 1 && sigismember(&pending, SIGTERM) != 1) return false;
    g_interrupted = true;
    return true;
}

void WatchInterruptsInWorker() { g_worker = g_catching.load(); }

void SetInterrupted(bool interrupted) { g_interrupted = interrupted; }

} // namespace talvo
