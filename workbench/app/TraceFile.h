#pragma once
// The ZEI protocol trace of the desktop: when the environment variable TALVO_TRACE names a file,
// every frame sent and received is appended to it, one line each (links/ZeiTrace.h).
#include <memory>
#include <string>

#include "links/ZeiTrace.h"
#include "platform/Files.h"

inline constexpr const char* TRACE_ENVIRONMENT = "TALVO_TRACE";

class CTraceFile {
public:
    CTraceFile() = default;
    ~CTraceFile();
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;

    // Opens the file TALVO_TRACE names and installs the trace. Does nothing (and succeeds) when the
    // variable is unset or empty, or when a trace is already installed (the program's own, started
    // before the entry function). False, with the file and the reason in `error`, when the file
    // cannot be opened.
    bool StartFromEnvironment(std::string& error);
    bool Active() const { return trace_ != nullptr; }

private:
    void Write(const std::string& line);

    talvo::CLogFile file_;
    std::string path_;
    std::unique_ptr<CZeiTrace> trace_;
    bool failed_ = false;
};
