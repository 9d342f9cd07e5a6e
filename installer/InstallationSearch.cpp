#include "InstallationSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "ProfileFile.h"

namespace insttlv {

const char* const INSTALLATION_EXECUTABLES[10] = {"OXP3x.EXE",    "OXP2x.EXE",    "OXP21.EXE",    "OXP20.EXE",
                                                  "PRAXRUN.EXE",  "OXPOEM3x.EXE", "OXPOEM2x.EXE", "OXPOEM21.EXE",
                                                  "OXPOEM20.EXE", "PRAXOEM.EXE"};
const char* const SETTINGS_FILES[3] = {"OX300.INI", "OX200.INI", "OMBRIXPG.INI"};
const char* const STANDARD_FOLDERS[2] = {"\\OMBRIX32\\BIN", "\\OMBRIXPG\\BIN"};

namespace {

// Returns an empty string when the path cannot be resolved, for example for a dangling link.
// Callers treat that as "skip".
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string result = real;
    std::free(real);
    return result;
}

struct CEntry {
    std::string name;
    std::string key; // upper-cased, for the listing order
    unsigned char type;
};

// One walk serves one start folder. Its visited_ set covers only that walk, so a later search step
// may enter the same folder again.
class CFolderWalk {
public:
    CFolderWalk(const CWinePrefix& prefix, std::string startReal, ISearchVisitor& visitor)
        : prefix_(prefix), startReal_(std::move(startReal)), visitor_(visitor) {}

    // Walks the open folder `fd` (closed here); true when the visitor stopped the search.
    bool Walk(int fd, const std::string& win, const std::string& lin) {
        struct stat st {};
        // Device and inode identify a folder whatever path led to it. A link back to a parent
        // therefore ends here instead of recursing forever.
        if (::fstat(fd, &st) != 0 || !visited_.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return false;
        }
        // On success the DIR owns fd and closedir releases it; only on failure must fd be closed
        // directly.
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return false;
        }
        std::vector<CEntry> entries;
        while (const dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            // Dot-files are hidden (so are "." and ".."); nothing longer than a Windows path fits.
            if (IsHiddenName(name) || win.size() + 1 + name.size() > WIN_MAX_PATH) continue;
            entries.push_back({std::string(name), UpperAscii(name), e->d_type});
        }
        // readdir promises no order, so sorting makes the first hit repeatable. Names that differ
        // only in case, such as "bin" and "BIN", fall back to the exact name.
        std::sort(entries.begin(), entries.end(),
                  [](const CEntry& a, const CEntry& b) { return a.key != b.key ? a.key < b.key : a.name < b.name; });
        // The folder stays open during the recursion because its entries are opened relative to
        // this descriptor. Each level of depth thus holds one open.
        const bool stopped = WalkEntries(::dirfd(dir), entries, win, lin);
        ::closedir(dir);
        return stopped;
    }

private:
    bool WalkEntries(int dfd, const std::vector<CEntry>& entries, const std::string& win, const std::string& lin) {
        bool folderFilesDone = false;
        for (const CEntry& e : entries) {
            if (visitor_.Full()) return true;
            unsigned char type = e.type;
            struct stat st {};
            // Some file systems do not report the entry type in readdir, so it is looked up here
            // without following links.
            if (type == DT_UNKNOWN) {
                if (::fstatat(dfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR
                    : S_ISREG(st.st_mode)  ? DT_REG
                    : S_ISLNK(st.st_mode)  ? DT_LNK
                                           : DT_UNKNOWN;
            }
            const std::string childWin = JoinPath(win, e.name);
            const std::string childLin = lin + (lin.back() == '/' ? "" : "/") + e.name;
            // With O_NOFOLLOW the open fails if the entry has become a link since it was listed.
            // Only a link whose target passes the check below has the flag removed.
            int openFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
            if (type == DT_LNK) {
                if (::fstatat(dfd, e.name.c_str(), &st, 0) != 0) continue;
                if (S_ISREG(st.st_mode)) {
                    type = DT_REG;
                } else if (S_ISDIR(st.st_mode)) {
                    const std::string target = RealPath(childLin);
                    // Linked folders are followed only into the prefix or the start folder, which
                    // keeps the walk from wandering over the rest of the Linux file system.
                    if (target.empty() || !(prefix_.Contains(target) || PathIsInside(target, startReal_))) continue;
                    type = DT_DIR;
                    openFlags &= ~O_NOFOLLOW;
                } else {
                    continue;
                }
            }
            if (type == DT_DIR) {
                const int fd = ::openat(dfd, e.name.c_str(), openFlags);
                if (fd < 0) continue;
                if (HasHiddenAttribute(fd)) {
                    ::close(fd);
                    continue;
                }
                if (Walk(fd, childWin, childLin)) return true;
            } else if (type == DT_REG && !folderFilesDone && visitor_.Wants(e.name)) {
                // The file is opened only to read its hidden attribute. O_NONBLOCK keeps the open
                // from waiting should the entry turn out to be a pipe.
                const int fd = ::openat(dfd, e.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
                const bool hidden = HasHiddenAttribute(fd);
                if (fd >= 0) ::close(fd);
                if (hidden) continue;
                const ISearchVisitor::EFile r = visitor_.OnFile(childWin);
                if (r == ISearchVisitor::EFile::Stop) return true;
                // Ends the file checks for this folder only; its remaining subfolders are still
                // walked.
                if (r == ISearchVisitor::EFile::SkipFolderFiles) folderFilesDone = true;
            }
        }
        return false;
    }

    const CWinePrefix& prefix_;
    std::string startReal_;
    ISearchVisitor& visitor_;
    std::set<std::pair<dev_t, ino_t>> visited_;
};

class CInstallationVisitor final : public ISearchVisitor {
public:
    explicit CInstallationVisitor(std::vector<std::string>& roots) : roots_(roots) {}
    bool Full() const override { return roots_.size() >= MAX_INSTALLATIONS; }
    bool Wants(std::string_view name) const override {
        return std::any_of(std::begin(INSTALLATION_EXECUTABLES), std::end(INSTALLATION_EXECUTABLES),
                           [&](const char* exe) { return SameNameNoCase(name, exe); });
    }
    // For "C:\OMBRIX32\BIN\OXP3x.EXE" the separator before BIN is at index 11, so the first 12
    // characters, "C:\OMBRIX32\", are stored. Skipping the folder's other files keeps a second
    // matching executable there from adding the same root again.
    EFile OnFile(const std::string& windowsPath) override {
        // The root is the path up to and including the separator before BIN.
        if (std::optional<size_t> bin = FindBinPart(windowsPath)) roots_.push_back(windowsPath.substr(0, *bin + 1));
        return EFile::SkipFolderFiles;
    }

private:
    std::vector<std::string>& roots_;
};

// Once found is set, Full() also ends the loops in SearchAll, so the earliest search step wins.
class CFileVisitor final : public ISearchVisitor {
public:
    explicit CFileVisitor(std::string_view name) : name_(name) {}
    bool Full() const override { return found.has_value(); }
    bool Wants(std::string_view name) const override { return SameNameNoCase(name, name_); }
    EFile OnFile(const std::string& windowsPath) override {
        found = windowsPath;
        return EFile::Stop;
    }
    std::optional<std::string> found;

private:
    std::string name_;
};

// The whole of a fixed drive, when its root lies inside the prefix or is the prefix's own drive_c
// wherever that lies (Wine's drive for the Linux root, and any other drive that leads out of the
// prefix, is only looked into by folder name).
void SearchDrive(const CWinePrefix& prefix, char letter, ISearchVisitor& visitor) {
    const std::string real = RealPath(prefix.DriveRoot(letter));
    const bool ownDriveC = !real.empty() && real == prefix.RealDriveC() && real != "/";
    if (real.empty() || !(prefix.Contains(real) || ownDriveC)) return;
    SearchFolder(prefix, std::string(1, letter) + ":\\", visitor);
}

// Step by step as the programming software's own search: settings files, standard folders of
// each fixed drive, then each fixed drive as a whole.
void SearchAll(const CWinePrefix& prefix, ISearchVisitor& visitor, size_t settingsFiles) {
    for (size_t i = 0; i < settingsFiles && !visitor.Full(); ++i)
        if (std::optional<std::string> bin = ProjectBinFolder(prefix, SETTINGS_FILES[i]))
            SearchFolder(prefix, *bin, visitor);
    for (char letter = 'A'; letter <= 'Z' && !visitor.Full(); ++letter) {
        if (!prefix.IsFixedDrive(letter)) continue;
        for (const char* folder : STANDARD_FOLDERS)
            if (!visitor.Full()) SearchFolder(prefix, std::string(1, letter) + ':' + folder, visitor);
    }
    for (char letter = 'A'; letter <= 'Z' && !visitor.Full(); ++letter)
        if (prefix.IsFixedDrive(letter)) SearchDrive(prefix, letter, visitor);
}

} // namespace

// The result tells whether the folder could be opened, not whether something was found; hits are
// kept by the visitor. Walk takes over fd and closes it.
bool SearchFolder(const CWinePrefix& prefix, const std::string& windowsFolder, ISearchVisitor& visitor) {
    std::optional<std::string> lin = prefix.ResolveFolder(windowsFolder);
    if (!lin) return false;
    const int fd = ::open(lin->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string win = CPathParts::Parse(windowsFolder).Format();
    CFolderWalk(prefix, RealPath(*lin), visitor).Walk(fd, win, *lin);
    return true;
}

// Replaces the last part of the project path with BIN: "C:\OMBRIX32\PROJECTS" gives
// "C:\OMBRIX32\BIN". The project folder, its parent and the BIN folder must all exist, otherwise
// there is no result.
std::optional<std::string> ProjectBinFolder(const CWinePrefix& prefix, std::string_view settingsFile) {
    std::optional<std::string> file = prefix.Resolve(JoinPath(CWinePrefix::SETTINGS_FOLDER, settingsFile));
    if (!file) return std::nullopt;
    std::optional<CProfileFile> settings = CProfileFile::Load(*file);
    if (!settings) return std::nullopt;
    const std::string projectPath = settings->GetString("PATHS", "PROJECT PATH", "");
    if (projectPath.empty()) return std::nullopt;
    CPathParts parts = CPathParts::Parse(projectPath);
    if (!prefix.ResolveFolder(parts.Format())) return std::nullopt;
    // A path that is just a drive root has no part to remove, so BIN is then looked for directly
    // below the root.
    if (!parts.names.empty()) parts.names.pop_back();
    if (!prefix.ResolveFolder(parts.Format())) return std::nullopt;
    parts.names.emplace_back("BIN");
    if (!prefix.ResolveFolder(parts.Format())) return std::nullopt;
    return parts.Format();
}

std::vector<std::string> FindInstallations(const CWinePrefix& prefix) {
    std::vector<std::string> roots;
    // The visitor writes into roots by reference, so roots must be declared first and outlive it.
    CInstallationVisitor visitor(roots);
    SearchAll(prefix, visitor, std::size(SETTINGS_FILES));
    return roots;
}

std::optional<std::string> FindInstalledFile(const CWinePrefix& prefix, std::string_view fileName) {
    CFileVisitor visitor(fileName);
    SearchAll(prefix, visitor, 1); // only OX300.INI's project path
    return visitor.found;
}

} // namespace insttlv
