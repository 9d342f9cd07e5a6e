#include "PlantFolderTrust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PlantOperations.h"
#include "platform/Files.h"

namespace talvo::cli {

namespace {

constexpr uint32_t NEW_FOLDER_MODE = 0700;

std::string ModeText(uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

bool OwnedByUserOrRoot(uint32_t owner) { return owner == CurrentUserId() || owner == 0; }

// The folders above `canonical` must not let another user rename or replace it.
bool CheckFoldersAbove(const std::string& dir, const std::string& canonical, std::string& error) {
    std::filesystem::path folder = std::filesystem::path(canonical).parent_path();
    for (;;) {
        const CPathInfo st = PathInfo(folder.string());
        if (st.error != 0) {
            error = dir + ": its folder " + folder.string() + " cannot be inspected: " + std::strerror(st.error);
            return false;
        }
        if (!OwnedByUserOrRoot(st.owner)) {
            error = dir + ": it lies in " + folder.string() + ", which belongs to " + UserNameOf(st.owner) +
                ", who could put another folder in its place; use a plant folder under your home (~/plant)";
            return false;
        }
        if ((st.mode & PATH_MODE_OTHERS_WRITE) != 0 && (st.mode & PATH_MODE_STICKY) == 0) {
            error = dir + ": it lies in " + folder.string() + " (mode " + ModeText(st.mode) +
                "), where other users could put another folder in its place; use a plant folder under your "
                "home (~/plant)";
            return false;
        }
        if (folder == folder.root_path() || folder.empty()) return true;
        folder = folder.parent_path();
    }
}

// The folder itself: a folder of the user (`rootToo`: or of root) that nobody else may write.
bool CheckFolder(const std::string& dir, bool rootToo, std::string& error) {
    const std::string canonical = CanonicalPath(dir);
    const int resolved = canonical.empty() ? errno : 0;
    const CPathInfo st = canonical.empty() ? CPathInfo{} : PathInfo(canonical);
    if (canonical.empty() || st.error != 0) {
        error = dir + ": " + std::strerror(canonical.empty() ? (resolved != 0 ? resolved : ENOENT) : st.error);
        return false;
    }
    if (st.kind != EPathKind::DIRECTORY) {
        error = dir + ": not a folder";
        return false;
    }
    if (st.owner != CurrentUserId() && !(rootToo && st.owner == 0)) {
        error = dir + ": the folder belongs to " + UserNameOf(st.owner) +
            ", not to you; a plant folder that another user can change could carry their configuration onto "
            "the modules. Use a folder of your own (mkdir -m 700 ~/plant)";
        return false;
    }
    if ((st.mode & PATH_MODE_OTHERS_WRITE) != 0) {
        // A sticky folder open to all (/tmp) is shared on purpose: it must not be closed, only left.
        const bool shared = (st.mode & PATH_MODE_STICKY) != 0;
        error = dir + ": the folder can be written by other users (mode " + ModeText(st.mode) +
            "), who could change its files; " +
            (shared ? std::string("it is a folder shared by all users: use a folder of your own in it or in your "
                                  "home (mkdir -m 700 ~/plant)")
                    : "make it yours alone with: chmod go-w " + dir);
        return false;
    }
    return CheckFoldersAbove(dir, canonical, error);
}

// Makes the missing folders of `dir`, each only for the user.
bool MakeFolders(const std::string& dir, std::string& error) {
    std::filesystem::path path = std::filesystem::path(dir).lexically_normal();
    std::filesystem::path made;
    for (const auto& part : path) {
        made /= part;
        if (part == made.root_path() || part.empty() || part == "." || part == "..") continue;
        const int rc = MakeFolder(made.string(), NEW_FOLDER_MODE);
        if (rc == 0 || rc == EEXIST) continue;
        error = dir + ": not a folder that can be made (" + made.string() + ": " + std::strerror(rc) + ")";
        return false;
    }
    return true;
}

} // namespace

bool PrepareBackupFolder(const std::string& dir, std::string& error) {
    if (dir.empty()) {
        error = "no plant folder given";
        return false;
    }
    if (!MakeFolders(dir, error)) return false;
    return CheckFolder(dir, false, error);
}

bool CheckPlantFolder(const std::string& dir, std::string& error) {
    if (!CheckFolder(dir, true, error)) return false;
    const std::string manifest = (std::filesystem::path(dir) / MANIFEST_NAME).string();
    if (OpenedPathInfo(manifest).error == ENOENT) return true;
    if (std::string problem; !CheckPlantFile(manifest, problem)) {
        error = manifest + ": " + problem;
        return false;
    }
    return true;
}

bool CheckPlantFile(const std::string& path, std::string& problem) {
    const CPathInfo st = OpenedPathInfo(path);
    if (st.error != 0) {
        problem = st.error == ELOOP ? "is a link; a plant folder holds the files themselves"
                                    : std::string("cannot be read: ") + std::strerror(st.error);
        return false;
    }
    if (st.kind != EPathKind::REGULAR) {
        problem = "not a regular file";
        return false;
    }
    if (!OwnedByUserOrRoot(st.owner)) {
        problem = "belongs to " + UserNameOf(st.owner) + ", not to you; it is not the file of your backup";
        return false;
    }
    if ((st.mode & PATH_MODE_OTHERS_WRITE) != 0) {
        problem = "can be written by other users (mode " + ModeText(st.mode) +
            "), so it may not be the file of your backup; make it yours alone with: chmod go-w " + path;
        return false;
    }
    return true;
}

CPlantFileMask::CPlantFileMask() : previous_(SetFileCreationMask(0)) {
    SetFileCreationMask(previous_ | PATH_MODE_OTHERS_WRITE);
}

CPlantFileMask::~CPlantFileMask() { SetFileCreationMask(previous_); }

} // namespace talvo::cli
