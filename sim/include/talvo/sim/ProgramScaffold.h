#pragma once
// What the simulator programs share: their argument numbers and their run until SIGINT or SIGTERM.
#include <string>

namespace talvo::sim {

// `text` as a whole decimal number no larger than `max`.
bool ParseNumber(const char* text, unsigned long max, unsigned long& out);

// Catches SIGINT and SIGTERM from construction on and holds them back until Wait, so that one
// arriving before the wait is not missed.
class CStopSignals {
public:
    CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;
    // Returns once SIGINT or SIGTERM has come.
    void Wait();
};

// Flushes standard output: 0 when all got out, 1 when it could not be written.
int FlushedExit();

} // namespace talvo::sim
