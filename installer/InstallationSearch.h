#pragma once
// Finding installations of the programming software in a Wine prefix: the folder search (a walk
// of a folder and everything below it) and the installation search over the settings files, the
// standard folders and whole drives.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WinePrefix.h"

namespace insttlv {

// The installation list holds at most this many roots.
constexpr size_t MAX_INSTALLATIONS = 16;

// Executables that mark an installation (compared without regard to case).
extern const char* const INSTALLATION_EXECUTABLES[10];
// The settings files with a project path, in the order they are read.
extern const char* const SETTINGS_FILES[3];
// The standard folders tried on every fixed drive.
extern const char* const STANDARD_FOLDERS[2];

// What a folder search looks for.
class ISearchVisitor {
public:
    enum class EFile { Next, SkipFolderFiles, Stop };
    virtual ~ISearchVisitor() = default;
    // Checked before every entry: true stops the search.
    virtual bool Full() const = 0;
    // Whether a file of this name is one looked for (the name alone, before anything is read).
    virtual bool Wants(std::string_view name) const = 0;
    // A file looked for that is not hidden: its Windows path as the search spells it.
    virtual EFile OnFile(const std::string& windowsPath) = 0;
};

// Walks `windowsFolder` and every folder below it, in the order Windows lists names (upper-cased
// byte order), skipping hidden entries and names longer than a Windows path can be. A symbolic
// link to a folder is followed only when it stays inside the prefix or inside the folder the
// search started in; no folder is entered twice. False when the folder does not exist.
bool SearchFolder(const CWinePrefix& prefix, const std::string& windowsFolder, ISearchVisitor& visitor);

// The folder "BIN" beside the project path of a settings file (PATHS / PROJECT PATH, then "..",
// then "BIN"), when each of the three exists.
std::optional<std::string> ProjectBinFolder(const CWinePrefix& prefix, std::string_view settingsFile);

// The installation roots (each with its closing separator), at most MAX_INSTALLATIONS, in the
// order they were found; the same root may appear more than once.
std::vector<std::string> FindInstallations(const CWinePrefix& prefix);

// The full Windows path of the first file named `fileName` below the project path of OX300.INI,
// else the standard folders of each fixed drive, else each fixed drive as a whole.
std::optional<std::string> FindInstalledFile(const CWinePrefix& prefix, std::string_view fileName);

} // namespace insttlv
