#pragma once
// The steps of the uninstall hook, over a given command line and UI host.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IUiHost;

namespace untalvo {

constexpr size_t COMMAND_LINE_MAX = 1023;
constexpr size_t HOOK_PATH_MAX = 259;
// The host program and its switch; the ".EXE" of the Windows name has no counterpart here.
constexpr const char* HOST_PROGRAM = "TALVOwbD";
constexpr const char* HOST_SWITCH = "/Uninstall";
constexpr const char* LAUNCH_ERROR_FORMAT = "Unable to launch TALVOwbD.EXE to uninstall itself:  %s";
constexpr const char* LAUNCH_ERROR_TITLE = "UnInstall TALVO Workbench Error";

// The process's command line as one text: its arguments (from /proc/self/cmdline) separated by
// spaces, an argument that is empty or holds a blank in double quotes.
std::string ProcessCommandLine();

// The folder named after " -C" (any case) on the command line, with its closing separator:
// blanks after the option are skipped, a path in double quotes ends at the closing quote, a
// library name (libUnTALVO.so, UnTALVO.dll) at its end is cut off. An empty path gives
// `libraryFolder`. Nothing when the command line has no " -C".
std::optional<std::string> HookFolder(std::string_view commandLine, std::string_view libraryFolder);

// Where the host program is taken from, relative to the hook's folder: the folder itself, then
// the programs' folder beside the libraries' (build tree: bin/ beside lib/; installed:
// <prefix>/bin beside <prefix>/lib/talvo-workbench); otherwise the program is looked up in PATH.
extern const char* const HOST_PROGRAM_PLACES[3];

// Starts the program args[0], looked up as above, with the other arguments (no shell) and waits
// until it ends. False when it could not be started.
bool StartAndWait(const std::vector<std::string>& args);

// UninstInitialize over this command line: change to the hook folder, start the host program
// with /Uninstall and wait for it, restore the current directory; a failed start is shown in a
// message box (and leaves the hook folder current). Always 0.
int RunUninstallHook(std::string_view commandLine, std::string_view libraryFolder, IUiHost& ui);

} // namespace untalvo
