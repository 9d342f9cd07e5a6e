#include "PlantFolderTrust.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "PlantOperations.h"

namespace talvo::cli {

namespace {

constexpr mode_t NEW_FOLDER_MODE = 0700;

std::string UserName(uid_t uid) {
    if (const passwd* pw = getpwuid(uid); pw != nullptr && pw->pw_name != nullptr)
        return std::string(pw->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

bool OwnedByUserOrRoot(uid_t owner) { return owner == geteuid() || owner == 0; }

std::string Canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string text = real;
    std::free(real);
    return text;
}

// The folders above `canonical` must not let another user rename or replace it.
bool CheckFoldersAbove(const std::string& dir, const std::string& canonical, std::string& error) {
    std::filesystem::path folder = std::filesystem::path(canonical).parent_path();
    for (;;) {
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) {
            error = dir + ": its folder " + folder.string() + " cannot be inspected: " + std::strerror(errno);
            return false;
        }
        if (!OwnedByUserOrRoot(st.st_uid)) {
            error = dir + ": it lies in " + folder.string() + ", which belongs to " + UserName(st.st_uid) +
                ", who could put another folder in its place; use a plant folder under your home (~/plant)";
            return false;
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
            error = dir + ": it lies in " + folder.string() + " (mode " + ModeText(st.st_mode) +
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
    const std::string canonical = Canonical(dir);
    struct stat st {};
    if (canonical.empty() || stat(canonical.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + ": not a folder";
        return false;
    }
    if (st.st_uid != geteuid() && !(rootToo && st.st_uid == 0)) {
        error = dir + ": the folder belongs to " + UserName(st.st_uid) +
            ", not to you; a plant folder that another user can change could carry their configuration onto "
            "the modules. Use a folder of your own (mkdir -m 700 ~/plant)";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // A sticky folder open to all (/tmp) is shared on purpose: it must not be closed, only left.
        const bool shared = (st.st_mode & S_ISVTX) != 0;
        error = dir + ": the folder can be written by other users (mode " + ModeText(st.st_mode) +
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
        if (mkdir(made.c_str(), NEW_FOLDER_MODE) == 0 || errno == EEXIST) continue;
        error = dir + ": not a folder that can be made (" + made.string() + ": " + std::strerror(errno) + ")";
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
    struct stat st {};
    if (lstat(manifest.c_str(), &st) != 0 && errno == ENOENT) return true;
    if (std::string problem; !CheckPlantFile(manifest, problem)) {
        error = manifest + ": " + problem;
        return false;
    }
    return true;
}

bool CheckPlantFile(const std::string& path, std::string& problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = errno == ELOOP ? "is a link; a plant folder holds the files themselves"
                                 : std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool inspected = fstat(fd, &st) == 0;
    close(fd);
    if (!inspected || !S_ISREG(st.st_mode)) {
        problem = "not a regular file";
        return false;
    }
    if (!OwnedByUserOrRoot(st.st_uid)) {
        problem = "belongs to " + UserName(st.st_uid) + ", not to you; it is not the file of your backup";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = "can be written by other users (mode " + ModeText(st.st_mode) +
            "), so it may not be the file of your backup; make it yours alone with: chmod go-w " + path;
        return false;
    }
    return true;
}

CPlantFileMask::CPlantFileMask() : previous_(umask(0)) { umask(mode_t(previous_) | S_IWGRP | S_IWOTH); }

CPlantFileMask::~CPlantFileMask() { umask(mode_t(previous_)); }

} // namespace talvo::cli
