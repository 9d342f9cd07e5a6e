/*
 * Decides by version whether a file should be copied into an installation, copies it, and answers
 * questions about installations in a Wine prefix. Paths arrive in Windows or Linux spelling and
 * become Linux paths through the prefix just before a file is touched. Ordinary files are compared
 * by their version resource, firmware by four bytes of its header; both then go through CopyByName
 * to CopyFileReplacing. A failed copy shows a warning box and does not change the returned 0. The
 * root search checks a settings file first and searches the drives only when that entry looks
 * right.
 */
#include "InstallerFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "InstallationSearch.h"
#include "PeVersion.h"
#include "ProfileFile.h"
#include "platform/UiHost.h"

namespace insttlv {

namespace {

// The version of a file; both words 0 when it is missing or has no version information.
CFileVersion VersionOf(const CWinePrefix& prefix, std::string_view path) {
    std::optional<std::string> lin = prefix.Resolve(path);
    if (!lin) return {};
    return ReadFileVersion(*lin).value_or(CFileVersion{});
}

// Compares the most-significant word first and the least-significant word only on a tie. Equal
// versions count as not newer, so a file of the same version is copied again. A missing file reads
// as 0/0 and is therefore not newer than any source.
bool NotNewer(const CFileVersion& target, const CFileVersion& source) {
    return target.ms < source.ms || (target.ms == source.ms && target.ls <= source.ls);
}

// Loops because write may take only part of the data. An interrupted call is repeated; a result of
// 0 counts as failure, so the loop cannot spin without progress.
bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// The firmware version of a .ceb file, when its header can be read.
std::optional<uint32_t> FirmwareVersion(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    const std::optional<std::string> header = ReadRegularFile(*path, FIRMWARE_HEADER_SIZE);
    // A file shorter than the header gives a short string, so this test keeps the four version
    // bytes within the data.
    if (!header || header->size() != FIRMWARE_HEADER_SIZE) return std::nullopt;
    const auto* v = reinterpret_cast<const unsigned char*>(header->data()) + FIRMWARE_VERSION_OFFSET;
    // Packs major, minor and build so that a plain unsigned comparison orders versions. The bytes
    // 2, 5, 0x10, 0x01 give 0x02050110: the build is 0x0110 because its low byte comes first.
    return (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | uint32_t(v[2]) | (uint32_t(v[3]) << 8);
}

void ShowCopyWarning(IUiHost& ui, std::string_view fileName, std::string_view source, std::string_view target) {
    ui.MessageBox(nullptr, CopyWarningText(fileName, source, target), SETUP_WARNING_TITLE, MB_OK | MB_ICONINFORMATION);
}

// Copies a file named by Windows or Linux paths; the target's folder must exist.
bool CopyByName(const CWinePrefix& prefix, std::string_view source, std::string_view target) {
    std::optional<std::string> from = prefix.Resolve(source);
    // The target file itself may be missing here; its folder may not.
    std::optional<std::string> to = prefix.ResolveForWrite(target);
    return from && to && CopyFileReplacing(*from, *to);
}

} // namespace

std::string CopyWarningText(std::string_view fileName, std::string_view source, std::string_view target) {
    std::string text = "\nWARNING:  An error occurred while attempting to copy the file:\n\n";
    text.append(fileName).append("\n\nFROM:  ").append(source).append("\n\nTO:  ").append(target);
    return text;
}

bool CopyFileReplacing(const std::string& source, const std::string& target) {
    const int in = OpenRegularFile(source);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return false;
    }
    // A folder at the target is refused before any temporary file is made. A missing target is
    // fine, so a failing stat is no error.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
        ::close(in);
        return false;
    }
    // The temporary file goes into the target's own folder because rename cannot move a file
    // between file systems.
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    // A dot-file, so that a search running meanwhile takes it for hidden.
    std::random_device rd;
    std::string temp;
    int out = -1;
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "%08x", unsigned(rd()));
        temp = folder + "/.talvo-copy-" + suffix;
        // O_EXCL makes the open fail on an existing name, so no other file is overwritten. Mode
        // 0600 keeps the half-written copy private until the source's mode is applied.
        out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a name collision is worth another random suffix; other errors, such as a missing
        // folder, would just repeat.
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!WriteAll(out, buffer, size_t(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // Carries over the source's permissions without the set-user and set-group bits: 04755 becomes
    // 0755. It runs before the rename, so the target appears with its final mode.
    ok = ok && ::fchmod(out, st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)) == 0;
    // The close stands first in the expression so that it also runs after an earlier failure. Its
    // result counts, since a file system may report a write error only here.
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    // Also reached when the rename fails, so the temporary file does not stay behind.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// The source version is read once and compared with the copy in each root. A source without a
// version counts as 0/0 and so replaces only targets that are missing or also read as 0/0. A root
// found twice is handled twice, which repeats the copy when the versions are then equal.
int32_t CopyFileToAllInstalled(const CWinePrefix& prefix, IUiHost& ui, std::string_view sourceFolder,
                               std::string_view fileName, std::string_view subFolder) {
    const std::string source = JoinPath(sourceFolder, fileName);
    const CFileVersion sourceVersion = VersionOf(prefix, source);
    const std::vector<std::string> roots = FindInstallations(prefix);
    // The root found last is handled first.
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
        std::string folder = JoinPath(*root, subFolder);
        folder += PathSeparator(folder);
        const std::string target = folder + std::string(fileName);
        // A missing target does not skip the root: the copy creates the file if the subfolder
        // exists, and otherwise the warning appears.
        if (!NotNewer(VersionOf(prefix, target), sourceVersion)) continue;
        if (!CopyByName(prefix, source, target)) ShowCopyWarning(ui, fileName, source, target);
    }
    return 0;
}

int32_t InstallFirmwareFile(const CWinePrefix& prefix, IUiHost& ui, std::string_view sourceFolder,
                            std::string_view destinationRoot) {
    const std::string source = JoinPath(sourceFolder, FIRMWARE_FILE);
    std::string target(destinationRoot);
    const char sep = PathSeparator(target);
    target.append(1, sep).append(FIRMWARE_FOLDER).append(1, sep).append(FIRMWARE_FILE);
    const std::optional<uint32_t> sourceVersion = FirmwareVersion(prefix.Resolve(source));
    const std::optional<uint32_t> targetVersion = FirmwareVersion(prefix.Resolve(target));
    // The copy is skipped only when both versions are known and the target's is higher. An
    // unreadable header on either side leads to a copy attempt.
    if (sourceVersion && targetVersion && *sourceVersion < *targetVersion) return 0;
    if (!CopyByName(prefix, source, target)) ShowCopyWarning(ui, FIRMWARE_FILE, source, target);
    return 0;
}

std::optional<std::string> FindInstallationRoot(const CWinePrefix& prefix) {
    std::optional<std::string> settings = prefix.Resolve(JoinPath(CWinePrefix::SETTINGS_FOLDER, SETTINGS_FILES[0]));
    std::optional<CProfileFile> file = settings ? CProfileFile::Load(*settings) : std::nullopt;
    // A missing settings file becomes an empty profile, so the default "EMPTY" comes back below
    // and ends the search.
    const CProfileFile ini = file.value_or(CProfileFile{});
    const std::string firstKey = ini.FirstKeyName("APPLETS", "EMPTY");
    if (SameNameNoCase(firstKey, "EMPTY")) return std::nullopt;
    const std::string value = UpperAscii(ini.GetString("APPLETS", firstKey, "EMPTY"));
    if (value == "EMPTY") return std::nullopt;
    // The entries read number,NAME.EXE.
    const size_t exe = value.find(".EXE");
    // The comma must come before ".EXE". In "1,KOMHUB.EXE" the comma is at 1 and ".EXE" at 8, so
    // it passes. Without a comma, find gives npos, which is larger than any position, and the
    // entry is rejected.
    if (exe == std::string::npos || value.find(',') >= exe) return std::nullopt;
    std::optional<std::string> found = FindInstalledFile(prefix, INSTALLATION_MARKER_FILE);
    if (!found) return std::nullopt;
    std::string path = found->substr(0, ROOT_BUFFER_SIZE - 1);
    // The root ends with the separator before the folder BIN.
    std::optional<size_t> bin = FindBinPart(path);
    if (!bin) return std::nullopt;
    // For "C:\APP\BIN\X.DLL" the part is found at 6, and the first 7 characters give "C:\APP\".
    return path.substr(0, *bin + 1);
}

bool CommServerIsRecent(const CWinePrefix& prefix, std::string_view installationRoot) {
    // Names are matched without regard to case, so the root is used as spelled.
    std::string folder = JoinPath(installationRoot, "BIN");
    const CFileVersion v = VersionOf(prefix, JoinPath(folder, COMM_SERVER_FILE));
    // The comparison is strict: 3.0 with low word 70 fails and 71 passes. A missing file reads as
    // 0/0 and gives false.
    return v.ms > COMM_SERVER_MIN_MS || (v.ms == COMM_SERVER_MIN_MS && v.ls > COMM_SERVER_MIN_LS);
}

} // namespace insttlv
