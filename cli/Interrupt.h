#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the commands that talk to a module: the first one is noted and
// the command ends between two requests (never inside one) and says what state the module was left
// in; a second one ends the program at once.
namespace talvo::cli {

// Blocks both signals in every thread and waits for them on a thread of its own. Call before any
// other thread starts; calling again does nothing.
void CatchInterrupts();
// Whether SIGINT or SIGTERM arrived since CatchInterrupts.
bool Interrupted();
// For tests of the command in-process: as if a signal arrived (or not).
void SetInterrupted(bool interrupted);
// In a worker process forked after CatchInterrupts: the signals stay blocked there (the waiting
// thread was not forked along), so Interrupted() also looks at the signals pending.
void WatchInterruptsInWorker();

// Exit status of a command that ended on a signal.
inline constexpr int EXIT_INTERRUPTED = 130;

} // namespace talvo::cli
