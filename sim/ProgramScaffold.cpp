/*
 * Gives command line programs strict number parsing, a wait for SIGINT or SIGTERM and an exit code
 * that reports failed output. A CStopSignals must exist before Wait is called, as its constructor
 * installs the handler, blocks both signals and prepares the mask for the wait. A signal that
 * comes between the test of g_stop and sigsuspend stays pending and then ends the sleep, so it is
 * not lost.
 */
#include "talvo/sim/ProgramScaffold.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace talvo::sim {

namespace {

volatile std::sig_atomic_t g_stop = 0;
sigset_t g_waitMask;

void OnSignal(int) { g_stop = 1; }

} // namespace

// strtoul would skip spaces and accept a sign, so the first character must be a digit: "-1" and "
// 5" are refused.
bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && out <= max;
}

CStopSignals::CStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &g_waitMask);
    sigdelset(&g_waitMask, SIGINT);
    sigdelset(&g_waitMask, SIGTERM);
}

void CStopSignals::Wait() {
    while (!g_stop) sigsuspend(&g_waitMask);
}

int FlushedExit() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

} // namespace talvo::sim
