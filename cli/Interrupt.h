#pragma once
// Ctrl-C (SIGINT) and SIGTERM for the commands that talk to a module: the first one is noted and
// the command ends between two requests (never inside one) and says what state the module was left
// in; a second one ends the program at once.
#include "platform/Interrupts.h"

namespace talvo::cli {

// Exit status of a command that ended on a signal.
inline constexpr int EXIT_INTERRUPTED = 130;

// Blocks both signals in every thread and waits for them on a thread of its own. Call before any
// other thread starts; calling again does nothing.
inline void CatchInterrupts() {
    talvo::CatchInterrupts("\ntalvo: interrupted; stopping after the request under way (again to stop at once)\n",
                           "\ntalvo: stopped at once; the module may be in the middle of a transfer\n",
                           EXIT_INTERRUPTED);
}
using talvo::Interrupted;
using talvo::SetInterrupted;
using talvo::WatchInterruptsInWorker;

} // namespace talvo::cli
