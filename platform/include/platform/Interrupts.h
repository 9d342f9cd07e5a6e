#pragma once
// SIGINT and SIGTERM for a program that must not end inside an exchange with a module: the first
// one is noted (the program ends between two requests), a second one ends the program at once.
#include "platform/Export.h"

namespace talvo {

// Blocks both signals in every thread and waits for them on a thread of its own, which writes
// `firstText` to standard error on the first one, and `againText` on a second before it ends the
// program with `exitCode`. Call before any other thread starts; calling again does nothing. The
// texts must live as long as the program.
TALVO_PLATFORM_API void CatchInterrupts(const char* firstText, const char* againText, int exitCode);
// Whether SIGINT or SIGTERM arrived since CatchInterrupts.
TALVO_PLATFORM_API bool Interrupted();
// For tests in-process: as if a signal arrived (or not).
TALVO_PLATFORM_API void SetInterrupted(bool interrupted);
// In a worker process forked after CatchInterrupts: the signals stay blocked there (the waiting
// thread was not forked along), so Interrupted() also looks at the signals pending.
TALVO_PLATFORM_API void WatchInterruptsInWorker();

} // namespace talvo
