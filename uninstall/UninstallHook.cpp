#include "UninstallHook.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/UiHost.h"

namespace untalvo {

const char* const HOST_PROGRAM_PLACES[3] = {"./", "../bin/", "../../bin/"};

namespace {

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

} // namespace

std::string ProcessCommandLine() {
    std::string line;
    for (const std::string& arg : OwnCommandLine()) {
        if (!line.empty()) line += ' ';
        if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
            line.append(1, '"').append(arg).append(1, '"');
        else
            line.append(arg);
    }
    return line;
}

std::optional<std::string> HookFolder(std::string_view commandLine, std::string_view libraryFolder) {
    // The cut comes before the search, so an option that starts beyond the first 1023 characters
    // counts as absent.
    const std::string_view copy = commandLine.substr(0, COMMAND_LINE_MAX);
    // Upper changes only a to z and keeps the length, so an offset found in its result is valid in
    // the original text too.
    const size_t option = Upper(copy).find(" -C");
    if (option == std::string::npos) return std::nullopt;
    // The path keeps its spelling: Linux names are case-sensitive.
    std::string_view text = copy.substr(option + 3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        // Without a closing quote, find gives npos and substr keeps the whole rest.
        text = text.substr(0, text.find('"'));
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string path(text.substr(0, HOOK_PATH_MAX));
    const std::string upper = Upper(path);
    for (const char* name : {"LIBUNTALVO.SO", "UNTALVO.DLL"}) {
        const size_t at = upper.find(name);
        if (at != std::string::npos) {
            // Everything from the name onwards goes: "/opt/t/libUnTALVO.so" becomes "/opt/t/",
            // while a bare library name leaves nothing and so falls back to libraryFolder.
            path.resize(at);
            break;
        }
    }
    if (path.empty()) path = libraryFolder;
    if (path.empty()) return std::nullopt;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    return path;
}

bool StartAndWait(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    // The first place that holds the program, else the name alone (looked up in PATH).
    std::string program = args[0];
    for (const char* place : HOST_PROGRAM_PLACES) {
        const std::string path = std::string(place) + args[0];
        if (talvo::IsExecutableFile(path)) {
            program = path;
            break;
        }
    }
    ProcessId pid = 0;
    if (StartProcess(program, std::vector<std::string>(args.begin() + 1, args.end()), &pid) != 0) return false;
    // The exit code is not used: the uninstaller is never told how the clean-up went.
    WaitProcess(pid, nullptr);
    return true;
}

int RunUninstallHook(std::string_view commandLine, std::string_view libraryFolder, IUiHost& ui) {
    const std::optional<std::string> folder = HookFolder(commandLine, libraryFolder);
    if (!folder) return 0;
    std::string previous;
    // With a null buffer getcwd allocates the text itself, hence the free. If it fails, previous
    // stays empty and the directory is not restored.
    if (char* cwd = ::getcwd(nullptr, 0)) {
        previous = cwd;
        std::free(cwd);
    }
    // A folder that cannot be entered ends the hook silently, before anything is started.
    if (::chdir(folder->c_str()) != 0) return 0;
    const std::vector<std::string> args = {HOST_PROGRAM, HOST_SWITCH};
    if (StartAndWait(args)) {
        if (!previous.empty() && ::chdir(previous.c_str()) != 0) {
            // The hook's folder stays current; nothing else depends on it.
        }
        return 0;
    }
    const std::string commandText = std::string(HOST_PROGRAM) + ' ' + HOST_SWITCH;
    char text[512];
    std::snprintf(text, sizeof(text), LAUNCH_ERROR_FORMAT, commandText.c_str());
    ui.MessageBox(nullptr, text, LAUNCH_ERROR_TITLE, MB_OK | MB_ICONERROR);
    return 0;
}

} // namespace untalvo
