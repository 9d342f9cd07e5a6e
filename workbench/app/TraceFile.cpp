#include "app/TraceFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CTraceFile::~CTraceFile() {
    trace_.reset(); // uninstalls before the file closes
}

bool CTraceFile::StartFromEnvironment(std::string& error) {
    const char* path = std::getenv(TRACE_ENVIRONMENT);
    if (path == nullptr || *path == 0 || trace_) return true;
    ZEITraceHandler installed = nullptr;
    if (ZEIGetTraceHandler(&installed, nullptr) == 0 && installed != nullptr) return true;
    if (const int err = file_.Open(path); err != 0) {
        error = std::string(TRACE_ENVIRONMENT) + ": the trace file " + path + " cannot be written (" +
            std::strerror(err) + ")";
        return false;
    }
    path_ = path;
    trace_ = std::make_unique<CZeiTrace>([this](const std::string& line) { Write(line); });
    trace_->Install();
    return true;
}

// A write that fails (a full disk, a reader that went away) is said once on standard error; the
// program goes on without its trace.
void CTraceFile::Write(const std::string& line) {
    if (failed_) return;
    if (const int err = file_.Append(line.data(), line.size()); err != 0) {
        failed_ = true;
        std::fprintf(stderr, "%s: writing the trace file %s failed (%s); the trace stops here\n", TRACE_ENVIRONMENT,
                     path_.c_str(), std::strerror(err));
    }
}
