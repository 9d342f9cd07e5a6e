#pragma once
// The Windows file system of a Wine prefix as the installer helpers see it: drive letters A to Z
// (the prefix's dosdevices links), which of them are fixed drives (the prefix's drive settings),
// Windows paths mapped onto Linux paths with every name matched without regard to case, and which
// entries Windows would hide.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace insttlv {

// Windows cannot name a path longer than this (MAX_PATH less the closing NUL).
constexpr size_t WIN_MAX_PATH = 259;

// A path split into its parts. Windows paths ("C:\OMBRIX32\BIN", "\OMBRIX32", "BIN") are taken
// relative to the current folder C:\ when they lack a drive or root; a path that starts with '/'
// is a Linux path. Both separators are accepted; "." and empty parts are dropped and ".." removes
// the part before it (never the drive or the root), the way Windows reads a path.
struct CPathParts {
    bool isLinux = false;
    char drive = 'C'; // upper case; unused for Linux paths
    std::vector<std::string> names;

    static CPathParts Parse(std::string_view path);
    // "C:\A\B" ("C:\" for the root) or "/a/b" ("/" for the root).
    std::string Format() const;
    char Separator() const { return isLinux ? '/' : '\\'; }
};

// The separator a path of this spelling uses: '/' for a Linux path, else the backslash.
char PathSeparator(std::string_view path);
// `folder`, a separator when it does not end in one, and `name`.
std::string JoinPath(std::string_view folder, std::string_view name);
// Whether the path holds "\BIN\" (either separator, any case); the offset of its first separator.
std::optional<size_t> FindBinPart(std::string_view path);

// Drive types of the prefix's registry (system.reg, key Software\Wine\Drives: "d:"="cdrom").
// Index 0..25 = A..Z; an empty text means the drive has no type set.
std::vector<std::string> ParseDriveTypes(std::string_view registryText);

// Whether Windows hides the entry: a dot-file, or the DOS hidden attribute that Wine keeps in the
// extended attribute user.DOSATTRIB ("0x22" and the like). `fd` is an open descriptor of the entry
// (-1: only the name is checked).
bool IsHiddenName(std::string_view name);
bool HasHiddenAttribute(int fd);

class CWinePrefix {
public:
    // The prefix named by WINEPREFIX, else ~/.wine.
    static CWinePrefix FromEnvironment();
    explicit CWinePrefix(std::string folder);

    // The prefix folder as given, and its real path (empty when it does not exist).
    const std::string& Folder() const { return folder_; }
    const std::string& RealFolder() const { return realFolder_; }

    // The Linux folder of the drive ('A'..'Z'): its dosdevices link; empty when the drive is
    // missing or its link leads nowhere.
    const std::string& DriveRoot(char letter) const;
    // A present drive whose type is "hd" or unset.
    bool IsFixedDrive(char letter) const;

    // The Linux path of an existing entry named by a Windows or Linux path; each name is taken as
    // spelled when it exists, else the first entry that matches it without regard to case.
    std::optional<std::string> Resolve(std::string_view path) const;
    // Resolve for an existing folder.
    std::optional<std::string> ResolveFolder(std::string_view path) const;
    // The Linux path at which a file of this name is written: its folder must exist; an existing
    // entry that matches the name without regard to case is reused, else the name as spelled.
    std::optional<std::string> ResolveForWrite(std::string_view path) const;

    // Whether a real (symlink-free) Linux path lies inside the prefix.
    bool Contains(std::string_view realPath) const;
    // The real path of the prefix's own drive_c folder, wherever it lies (drive_c is often a link
    // to another disk); empty when there is none.
    const std::string& RealDriveC() const { return realDriveC_; }

    // The folder of the system's settings files: the prefix's Windows folder.
    static constexpr const char* SETTINGS_FOLDER = "C:\\WINDOWS";

private:
    std::optional<std::string> ResolveParts(const CPathParts& parts, size_t count) const;

    std::string folder_;
    std::string realFolder_;
    std::string realDriveC_;
    std::vector<std::string> driveRoots_; // 26
    std::vector<std::string> driveTypes_; // 26
};

// The first `maxBytes` bytes of the regular file at a Linux path (nothing when it is missing, not
// a regular file or unreadable; a pipe or device of that name is never waited on).
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes);
// Opens a regular file for reading without waiting on a pipe or device of that name; -1 otherwise.
int OpenRegularFile(const std::string& path);

// True when `inner` is `outer` or lies below it (both real paths).
bool PathIsInside(std::string_view inner, std::string_view outer);
// Names compared the Windows way: ASCII letters without regard to case.
bool SameNameNoCase(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);

} // namespace insttlv
