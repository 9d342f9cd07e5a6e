#include "WinePrefix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace insttlv {

namespace {

// One slot for each letter; the tables are indexed by the upper-case letter minus 'A', so C: is at
// 2.
constexpr int DRIVE_COUNT = 26;
// The prefix's registry file with the drive settings; read only up to this size.
constexpr const char* REGISTRY_FILE = "system.reg";
// This is 64 MiB. A larger registry file is not refused; the part within the limit is parsed.
constexpr size_t REGISTRY_MAX_BYTES = 64 << 20;
// DOS attribute bit of a hidden entry.
constexpr unsigned long DOS_ATTR_HIDDEN = 0x2;

// Changes ASCII letters only and does not depend on the locale. Bytes of UTF-8 characters stay as
// they are, so names with other letters must match exactly in those.
char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Follows symbolic links, which the drive links under dosdevices rely on.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the entry itself, so a symbolic link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Child(const std::string& folder, std::string_view name) {
    std::string p = folder;
    if (p.empty() || p.back() != '/') p += '/';
    p.append(name);
    return p;
}

// The entry of `folder` named `name`: as spelled when it exists, else the first (in byte order)
// whose name matches without regard to case.
std::optional<std::string> FindEntry(const std::string& folder, std::string_view name) {
    // An exact match wins over other spellings and saves reading the folder.
    if (Exists(Child(folder, name))) return std::string(name);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view entry = e->d_name;
        // Keeping the smallest name makes the choice independent of the order in which readdir
        // lists entries.
        if (SameNameNoCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
    }
    ::closedir(dir);
    return best;
}

// Returns empty text when the path cannot be resolved. The buffer realpath allocates is copied and
// then freed here.
std::string ReadRealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result = real;
    std::free(real);
    return result;
}

// A registry text in double quotes starting at `text[pos]`, with \" and \\ escapes; `pos` ends
// after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view text, size_t& pos) {
    if (pos >= text.size() || text[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        // A backslash makes the next character literal, so an escaped quote does not end the text.
        // Text without a closing quote gives nothing.
        if (c == '\\' && pos + 1 < text.size()) c = text[++pos];
        out += c;
    }
    return std::nullopt;
}

} // namespace

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperChar(c);
    return out;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

// Compares whole path components: "/a/b/c" is inside "/a/b", but "/a/bc" is not. A path is inside
// itself. An empty outer path contains nothing, which covers a prefix whose real path could not be
// found.
bool PathIsInside(std::string_view inner, std::string_view outer) {
    if (outer.empty()) return false;
    if (outer == "/") return !inner.empty() && inner.front() == '/';
    if (inner.size() < outer.size() || inner.substr(0, outer.size()) != outer) return false;
    return inner.size() == outer.size() || inner[outer.size()] == '/';
}

// Accepts both separators and drops empty names, so doubled and closing separators have no effect.
// For example, "c:\A\..\B/x" gives drive C with the names B and x.
CPathParts CPathParts::Parse(std::string_view path) {
    CPathParts parts;
    size_t pos = 0;
    if (!path.empty() && path.front() == '/') {
        parts.isLinux = true;
    } else if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
        parts.drive = UpperChar(path[0]);
        pos = 2;
    }
    // Without a drive or root the path starts in the current folder, which is C:\ here.
    while (pos <= path.size()) {
        size_t end = path.find_first_of("\\/", pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view name = path.substr(pos, end - pos);
        // Removes the name before it by text alone, without looking at links on disk. At the root
        // there is nothing to remove and the part is ignored, as on Windows.
        if (name == "..") {
            if (!parts.names.empty()) parts.names.pop_back();
        } else if (!name.empty() && name != ".") {
            parts.names.emplace_back(name);
        }
        // When the last name ends at the end of the text, this moves past its size and ends the
        // loop.
        pos = end + 1;
    }
    return parts;
}

// A root keeps its separator, as in "C:\"; a longer path has none at its end.
std::string CPathParts::Format() const {
    const char sep = Separator();
    std::string out = isLinux ? std::string() : std::string(1, drive) + ':';
    if (names.empty()) return out + sep;
    for (const std::string& n : names) out.append(1, sep).append(n);
    return out;
}

char PathSeparator(std::string_view path) { return !path.empty() && path.front() == '/' ? '/' : '\\'; }

// Adds a separator only when the folder does not end in one, in the style of the folder. An empty
// folder gives a leading backslash, which Parse reads as a path from the root of C:.
std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += PathSeparator(folder);
    out.append(name);
    return out;
}

// Finds the leftmost folder named BIN and returns the position of the separator before it. Five
// characters are needed, so "C:\APP\BIN" without a closing separator does not match. In
// "C:\BIN\APP\BIN\X" the result is 2, not 10.
std::optional<size_t> FindBinPart(std::string_view path) {
    for (size_t i = 0; i + 5 <= path.size(); ++i) {
        const auto sep = [](char c) { return c == '\\' || c == '/'; };
        if (sep(path[i]) && sep(path[i + 4]) && SameNameNoCase(path.substr(i + 1, 3), "BIN")) return i;
    }
    return std::nullopt;
}

// Walks the registry text line by line and collects values only while inside the drives key. The
// line "d:"="cdrom" stores "cdrom" at index 3; letters without an entry keep empty text, and a
// later entry for the same letter replaces the earlier one.
std::vector<std::string> ParseDriveTypes(std::string_view text) {
    std::vector<std::string> types(DRIVE_COUNT);
    bool inDrives = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            // "[Software\\Wine\\Drives] 1703000000": the key name with its backslashes doubled.
            const size_t close = line.find(']');
            std::string key;
            if (close != std::string_view::npos) {
                std::string_view raw = line.substr(1, close - 1);
                for (size_t i = 0; i < raw.size(); ++i) {
                    // Skips the first of two backslashes, so the key can be compared with its
                    // plain spelling.
                    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
                    key += raw[i];
                }
            }
            // Set again at each key header, so the values of the next key are no longer collected.
            inDrives = SameNameNoCase(key, "Software\\Wine\\Drives");
            continue;
        }
        if (!inDrives || line.empty() || line.front() != '"') continue;
        size_t at = 0;
        std::optional<std::string> name = ReadQuoted(line, at);
        if (!name || at >= line.size() || line[at] != '=') continue;
        ++at;
        std::optional<std::string> value = ReadQuoted(line, at);
        if (!value || name->size() != 2 || !IsDriveLetter((*name)[0]) || (*name)[1] != ':') continue;
        types[size_t(UpperChar((*name)[0]) - 'A')] = *value;
    }
    return types;
}

int OpenRegularFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is checked on the open descriptor, so
    // it belongs to the very file that will be read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns at most maxBytes and does not tell whether the file went on; a caller that must know
// asks for one byte more than it accepts. A read error gives nothing, not the part read so far.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return std::nullopt;
    std::string text(maxBytes, '\0');
    size_t done = 0;
    while (done < maxBytes) {
        const ssize_t n = ::read(fd, text.data() + done, maxBytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    ::close(fd);
    // Cuts the text to the bytes really read, since it was created at full size.
    text.resize(done);
    return text;
}

bool IsHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Reads the attribute as text in hexadecimal: "0x22" has bit 0x2 set and is hidden, "0x20" is not.
// A missing attribute makes fgetxattr return -1, which the length test turns into false.
bool HasHiddenAttribute(int fd) {
    if (fd < 0) return false;
    char value[64] = {};
    const ssize_t n = ::fgetxattr(fd, "user.DOSATTRIB", value, sizeof(value) - 1);
    if (n < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return false;
    // The read is limited to one byte less than the buffer, so there is room for this NUL, which
    // strtoul needs.
    value[n] = '\0';
    char* end = nullptr;
    const unsigned long attributes = std::strtoul(value + 2, &end, 16);
    // When no digit was read, end still points at the start and the value does not count.
    return end != value + 2 && (attributes & DOS_ATTR_HIDDEN) != 0;
}

// An empty variable is treated like an unset one. Without WINEPREFIX the folder is ".wine" in the
// home folder, taken from HOME, then from the user database, and as a last resort from "/".
CWinePrefix CWinePrefix::FromEnvironment() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0')
        return CWinePrefix(prefix);
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    }
    return CWinePrefix(Child(home.empty() ? std::string("/") : home, ".wine"));
}

CWinePrefix::CWinePrefix(std::string folder)
    : folder_(std::move(folder)), driveRoots_(DRIVE_COUNT), driveTypes_(DRIVE_COUNT) {
    realFolder_ = ReadRealPath(folder_);
    if (realFolder_.empty()) return;
    realDriveC_ = ReadRealPath(Child(folder_, "drive_c"));
    const std::string devices = Child(folder_, "dosdevices");
    if (DIR* dir = ::opendir(devices.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name.size() != 2 || !IsDriveLetter(name[0]) || name[1] != ':') continue;
            const std::string link = Child(devices, name);
            std::string& root = driveRoots_[size_t(UpperChar(name[0]) - 'A')];
            // Both "c:" and "C:" may exist; the lower-case one, as Wine makes it, wins.
            if (IsDirectory(link) && (root.empty() || name[0] >= 'a')) root = link;
        }
        ::closedir(dir);
    }
    if (std::optional<std::string> reg = ReadRegularFile(Child(folder_, REGISTRY_FILE), REGISTRY_MAX_BYTES))
        driveTypes_ = ParseDriveTypes(*reg);
}

// Returns a reference into the table, or to a shared empty text for anything that is not a letter.
// Empty text also means that the prefix has no such drive.
const std::string& CWinePrefix::DriveRoot(char letter) const {
    static const std::string none;
    const char l = UpperChar(letter);
    if (l < 'A' || l > 'Z') return none;
    return driveRoots_[size_t(l - 'A')];
}

bool CWinePrefix::IsFixedDrive(char letter) const {
    if (DriveRoot(letter).empty()) return false;
    // The index is valid because DriveRoot has already returned empty text for anything but a
    // letter.
    const std::string& type = driveTypes_[size_t(UpperChar(letter) - 'A')];
    // Wine's types: "hd", "network", "floppy", "cdrom", "ramdisk". Only the last four are not
    // fixed; a drive without a type (or of a type Wine does not know) counts as fixed.
    for (const char* removable : {"network", "floppy", "cdrom", "ramdisk"})
        if (SameNameNoCase(type, removable)) return false;
    return true;
}

// Follows the first count names from the root; the caller leaves out the last one when it may not
// exist yet. Whether the result is a file or a folder is left to the caller.
std::optional<std::string> CWinePrefix::ResolveParts(const CPathParts& parts, size_t count) const {
    std::string path = parts.isLinux ? std::string("/") : DriveRoot(parts.drive);
    if (path.empty()) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        // Each name after the first needs a folder to be looked up in, so a path that continues
        // below a file ends here.
        if (i > 0 && !IsDirectory(path)) return std::nullopt;
        std::optional<std::string> entry = FindEntry(path, parts.names[i]);
        if (!entry) return std::nullopt;
        path = Child(path, *entry);
    }
    return path;
}

std::optional<std::string> CWinePrefix::Resolve(std::string_view path) const {
    const CPathParts parts = CPathParts::Parse(path);
    std::optional<std::string> linuxPath = ResolveParts(parts, parts.names.size());
    // A path without names has not been looked up yet, so this is where a root that has since
    // disappeared is noticed.
    if (!linuxPath || !Exists(*linuxPath)) return std::nullopt;
    return linuxPath;
}

std::optional<std::string> CWinePrefix::ResolveFolder(std::string_view path) const {
    std::optional<std::string> linuxPath = Resolve(path);
    if (!linuxPath || !IsDirectory(*linuxPath)) return std::nullopt;
    return linuxPath;
}

std::optional<std::string> CWinePrefix::ResolveForWrite(std::string_view path) const {
    const CPathParts parts = CPathParts::Parse(path);
    // A bare root names no file that could be written.
    if (parts.names.empty()) return std::nullopt;
    std::optional<std::string> folder = ResolveParts(parts, parts.names.size() - 1);
    if (!folder || !IsDirectory(*folder)) return std::nullopt;
    const std::string& name = parts.names.back();
    // Uses the spelling already on disk when there is one, so writing "FILE.DLL" replaces an
    // existing "file.dll" instead of adding a second file beside it.
    return Child(*folder, FindEntry(*folder, name).value_or(name));
}

// Compares text only, so the argument must already be free of links, just as realFolder_ is.
bool CWinePrefix::Contains(std::string_view realPath) const { return PathIsInside(realPath, realFolder_); }

} // namespace insttlv
