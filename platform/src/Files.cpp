#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace talvo {
namespace {

constexpr size_t CHUNK = size_t(1) << 20;
constexpr int MAX_LINKS = 40; // as the kernel's limit of links followed in one lookup

void (*g_chunkObserver)(size_t) = nullptr;
bool g_namedOnly = false;

int LastError(int fallback = EIO) { return errno != 0 ? errno : fallback; }

bool AllDigits(const std::string& text, size_t from = 0, size_t to = std::string::npos) {
    to = std::min(to, text.size());
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Whether `folder` (a canonical path) is the descriptor folder of a process, "/proc/<pid>/fd" or
// "/proc/<pid>/task/<tid>/fd"; `own` tells whether the process is this one.
bool IsDescriptorFolder(const std::string& folder, bool& own) {
    const std::string prefix = "/proc/";
    if (folder.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t pidEnd = folder.find('/', prefix.size());
    if (pidEnd == std::string::npos || !AllDigits(folder, prefix.size(), pidEnd)) return false;
    std::string rest = folder.substr(pidEnd);
    if (rest.compare(0, 6, "/task/") == 0) {
        const size_t tidEnd = rest.find('/', 6);
        if (tidEnd == std::string::npos || !AllDigits(rest, 6, tidEnd)) return false;
        rest = rest.substr(tidEnd);
    }
    if (rest != "/fd") return false;
    own = std::atol(folder.substr(prefix.size(), pidEnd - prefix.size()).c_str()) == long(getpid());
    return true;
}

// Writes every byte to `fd`; 0 or the errno of the failure.
int WriteAll(int fd, const void* data, size_t size, bool observed) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        errno = 0;
        const ssize_t n = write(fd, p + done, std::min(size - done, CHUNK));
        if (n < 0) {
            if (errno == EINTR) continue;
            return LastError();
        }
        if (n == 0) return EIO;
        done += size_t(n);
        if (observed && g_chunkObserver != nullptr) g_chunkObserver(done);
    }
    return 0;
}

enum class TargetKind {
    REPLACE, // an existing regular file
    CREATE,  // nothing there yet
    DIRECT,  // a device or FIFO, or an open file named through a descriptor folder
    OWN_FD,  // an open file of this process, named by its descriptor
};

// What a path finally names: a name in a folder held open, so that every later step works on the
// folder that was checked, whatever is renamed meanwhile.
struct CTarget {
    TargetKind kind = TargetKind::CREATE;
    int folder = -1;  // O_PATH descriptor of the folder, owned
    std::string name; // in that folder
    mode_t mode = 0;  // of the file replaced
    int fd = -1;      // OWN_FD
    bool throughDescriptorFolder = false;

    CTarget() = default;
    CTarget(const CTarget&) = delete;
    CTarget& operator=(const CTarget&) = delete;
    ~CTarget() {
        if (folder >= 0) close(folder);
    }
};

// The kernel's rule for folders that everyone may write and that are sticky (as /tmp is; the
// protected_symlinks, protected_fifos and protected_regular settings): a link is followed, and a
// FIFO or an existing file opened, only when it belongs to this user or to the folder's owner.
// Another user's link there must not lead our output into a file of ours. Applied here whatever
// the settings say, because the writer reads the links itself.
bool ForeignInOpenStickyFolder(int folder, const struct stat& entry) {
    struct stat dir;
    if (fstat(folder, &dir) != 0) return true;
    const mode_t openSticky = S_ISVTX | S_IWOTH;
    return (dir.st_mode & openSticky) == openSticky && entry.st_uid != geteuid() && entry.st_uid != dir.st_uid;
}

// The path of an open folder, for recognising descriptor folders; empty without /proc.
std::string PathOfFolder(int folder) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink(self, buffer.data(), buffer.size());
    if (n <= 0 || size_t(n) >= buffer.size()) return {};
    return std::string(buffer.data(), size_t(n));
}

// Puts the names of `path` in front of `names`; an empty last name stands for a closing '/'.
void PushNames(const std::string& path, std::vector<std::string>& names) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t slash = path.find('/', pos);
        const std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (slash == std::string::npos) {
            parts.push_back(part); // kept when empty: the path ends in '/'
            break;
        }
        if (!part.empty()) parts.push_back(part);
        pos = slash + 1;
    }
    // `names` is a stack: the next name is its back.
    names.insert(names.end(), parts.rbegin(), parts.rend());
}

int OpenAt(int at, const char* name, int flags) {
    errno = 0;
    const int fd = openat(at, name, flags | O_CLOEXEC);
    return fd >= 0 ? fd : -LastError(ENOENT);
}

// Walks the path one name at a time, each from the folder held open before, following links (at
// most MAX_LINKS, as the kernel) under the rule above, to the folder and name it finally names.
int Resolve(const std::string& requested, CTarget& target) {
    if (requested.empty()) return ENOENT;
    std::vector<std::string> names;
    PushNames(requested, names);
    int links = 0;
    auto restart = [&](const std::string& path) {
        const int at = OpenAt(AT_FDCWD, path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY);
        if (at < 0) return -at;
        close(target.folder);
        target.folder = at;
        return 0;
    };
    if (const int err = restart(requested)) return err;
    while (!names.empty()) {
        const std::string name = names.back();
        names.pop_back();
        const bool last = names.empty();
        if (!last && (name.empty() || name == ".")) continue;
        if (last && (name.empty() || name == "." || name == "..")) return EISDIR;
        if (last) {
            bool own = false;
            if (IsDescriptorFolder(PathOfFolder(target.folder), own)) {
                target.name = name;
                target.kind = own && AllDigits(name) ? TargetKind::OWN_FD : TargetKind::DIRECT;
                target.throughDescriptorFolder = true;
                if (target.kind == TargetKind::OWN_FD) target.fd = std::atoi(name.c_str());
                return 0;
            }
        }
        if (name == "..") {
            const int up = OpenAt(target.folder, "..", O_PATH | O_DIRECTORY);
            if (up < 0) return -up;
            close(target.folder);
            target.folder = up;
            continue;
        }
        struct stat st;
        errno = 0;
        if (fstatat(target.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return LastError(ENOENT);
            target.name = name;
            target.kind = TargetKind::CREATE;
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MAX_LINKS) return ELOOP;
            if (ForeignInOpenStickyFolder(target.folder, st)) return EACCES;
            std::vector<char> buffer(PATH_MAX + 1);
            errno = 0;
            const ssize_t n = readlinkat(target.folder, name.c_str(), buffer.data(), buffer.size());
            if (n < 0) return LastError();
            if (n == 0) return ENOENT;
            if (size_t(n) >= buffer.size()) return ENAMETOOLONG;
            const std::string link(buffer.data(), size_t(n));
            if (link[0] == '/')
                if (const int err = restart(link)) return err;
            PushNames(link, names);
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            const int next = OpenAt(target.folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
            if (next < 0) return -next;
            close(target.folder);
            target.folder = next;
            continue;
        }
        target.name = name;
        if (S_ISREG(st.st_mode)) {
            if (ForeignInOpenStickyFolder(target.folder, st)) return EACCES;
            target.kind = TargetKind::REPLACE;
            target.mode = st.st_mode & 07777;
            return 0;
        }
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (S_ISFIFO(st.st_mode) && ForeignInOpenStickyFolder(target.folder, st)) return EACCES;
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            target.kind = TargetKind::DIRECT;
            return 0;
        }
        return EOPNOTSUPP; // a socket or a block device
    }
    return ENOENT;
}

// The kinds of open file that are written as they are; others are refused.
int CheckWritable(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return LastError();
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISBLK(st.st_mode)) return EOPNOTSUPP;
    return 0;
}

// A FIFO or pipe whose reader has gone answers EPIPE here instead of raising SIGPIPE, which would
// end the whole program (a desktop host included): the signal is blocked for the write, and one it
// raised is taken back.
int WriteWithoutSigpipe(int fd, const void* data, size_t size) {
    sigset_t pipeOnly, previous, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigemptyset(&pending);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const int err = WriteAll(fd, data, size, false);
    if (err == EPIPE && !alreadyPending) {
        const struct timespec noWait {};
        sigtimedwait(&pipeOnly, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return err;
}

int WriteOpenFile(int fd, const void* data, size_t size) {
    int err = CheckWritable(fd);
    if (!err) err = WriteWithoutSigpipe(fd, data, size);
    struct stat st;
    if (!err && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) err = LastError();
    return err;
}

int WriteDirect(const CTarget& target, const void* data, size_t size) {
    // A FIFO or device is opened with O_CREAT, so that the kernel's protection of FIFOs in sticky
    // folders applies too, and without following a link put there since it was looked at. O_TRUNC
    // matters only for a regular file reached through a descriptor folder, whose names are links
    // by nature; FIFOs and terminals ignore it.
    const int flags =
        target.throughDescriptorFolder ? O_WRONLY | O_NOCTTY | O_TRUNC : O_WRONLY | O_NOCTTY | O_CREAT | O_NOFOLLOW;
    errno = 0;
    const int fd = openat(target.folder, target.name.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return LastError();
    int err = WriteOpenFile(fd, data, size);
    errno = 0;
    if (close(fd) != 0 && !err) err = LastError();
    return err;
}

// Gives the unnamed file `fd` the name `name` in `folder` (which must not exist).
int LinkUnnamed(int fd, int folder, const std::string& name) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    errno = 0;
    if (linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    int err = LastError();
    if (err == ENOENT && access("/proc/self/fd", F_OK) != 0) {
        errno = 0;
        if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        err = LastError();
    }
    return err;
}

// A name for a temporary file beside the target that is unlikely to be taken.
std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char name[64];
    std::snprintf(name, sizeof name, ".talvo-%ld-%u-%lx", long(getpid()), counter++, long(now.tv_nsec));
    return name;
}

void SyncFolder(int folder) {
    const int dir = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    fsync(dir); // the new name reaches the disk too; a failure here changes nothing written
    close(dir);
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes a new file in the target's folder and puts it in place of (or at) the target.
int WriteReplacing(const CTarget& target, const void* data, size_t size) {
    bool replace = target.kind == TargetKind::REPLACE;
    if (replace && ((target.mode & 0222) == 0 || faccessat(target.folder, target.name.c_str(), W_OK, 0) != 0))
        return EACCES; // the rename would replace it regardless of the protection its owner set
    int fd = -1;
    if (!g_namedOnly) {
        errno = 0;
        fd = openat(target.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Without unnamed files the kernel or file system answers one of these.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
    }
    const bool unnamed = fd >= 0;
    std::string temporary;
    if (!unnamed) {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = TemporaryName();
            errno = 0;
            fd = openat(target.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST) return LastError();
        }
        if (fd < 0) return EEXIST;
    }
    int err = WriteAll(fd, data, size, true);
    // Keep the permissions of the file replaced; a new file gets the usual 0666 less umask (an
    // unnamed one has them from open already).
    if (!err && (replace || !unnamed) && fchmod(fd, replace ? target.mode : NewFileMode()) != 0) err = LastError();
    if (!err && fsync(fd) != 0) err = LastError();
    if (unnamed) {
        if (!err && !replace) {
            err = LinkUnnamed(fd, target.folder, target.name);
            if (err == EEXIST) { // created meanwhile: replaced like any existing file
                err = 0;
                replace = true;
            }
        }
        if (!err && replace) {
            // There is no "link over": the file gets a temporary name, which the rename takes
            // away at once.
            for (int attempt = 0; attempt < 100; ++attempt) {
                temporary = TemporaryName();
                err = LinkUnnamed(fd, target.folder, temporary);
                if (err != EEXIST) break;
            }
            if (err) temporary.clear();
        }
        errno = 0;
        if (close(fd) != 0 && !err) err = LastError();
    } else {
        errno = 0;
        if (close(fd) != 0 && !err) err = LastError();
        replace = true; // the named temporary file always goes by rename
    }
    if (!err && replace) {
        errno = 0;
        if (renameat(target.folder, temporary.c_str(), target.folder, target.name.c_str()) != 0) err = LastError();
    }
    if (err && !temporary.empty()) unlinkat(target.folder, temporary.c_str(), 0);
    if (!err) SyncFolder(target.folder);
    return err;
}

} // namespace

int WriteFileAtomic(const std::string& requested, const void* data, size_t size) {
    CTarget target;
    int err = Resolve(requested, target);
    if (err) return err;
    switch (target.kind) {
    case TargetKind::OWN_FD: return WriteOpenFile(target.fd, data, size);
    case TargetKind::DIRECT: return WriteDirect(target, data, size);
    case TargetKind::REPLACE:
    case TargetKind::CREATE: return WriteReplacing(target, data, size);
    }
    return EINVAL;
}

bool ReadFilePrefix(const std::string& path, std::string& out, size_t max) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // Grows with what the file holds, so a large `max` costs nothing for a small file.
    size_t n = 0;
    while (n < max) {
        out.resize(std::min(max, std::max<size_t>(n * 2, 64 * 1024)));
        const size_t got = std::fread(out.data() + n, 1, out.size() - n, f);
        n += got;
        if (got == 0 || n < out.size()) break;
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    out.resize(n);
    return ok;
}

namespace {
CPathInfo DescribeStat(const struct stat& st) {
    CPathInfo info;
    info.kind = S_ISREG(st.st_mode) ? EPathKind::REGULAR
        : S_ISDIR(st.st_mode)       ? EPathKind::DIRECTORY
        : S_ISCHR(st.st_mode)       ? EPathKind::DEVICE
        : S_ISFIFO(st.st_mode)      ? EPathKind::FIFO
                                    : EPathKind::OTHER;
    info.size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    info.owner = uint32_t(st.st_uid);
    info.mode = uint32_t(st.st_mode & 07777);
    return info;
}
} // namespace

CPathInfo PathInfo(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        CPathInfo info;
        info.error = LastError(ENOENT);
        return info;
    }
    return DescribeStat(st);
}

CPathInfo OpenedPathInfo(const std::string& path) {
    CPathInfo info;
    // Non-blocking: a FIFO is described, never waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        info.error = LastError(ENOENT);
        return info;
    }
    struct stat st;
    if (fstat(fd, &st) == 0)
        info = DescribeStat(st);
    else
        info.error = LastError();
    close(fd);
    return info;
}

uint32_t CurrentUserId() { return uint32_t(geteuid()); }

std::string UserNameOf(uint32_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string CanonicalPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string text = real;
    std::free(real);
    return text;
}

int MakeFolder(const std::string& path, uint32_t mode) {
    return mkdir(path.c_str(), mode_t(mode)) == 0 ? 0 : LastError();
}

uint32_t SetFileCreationMask(uint32_t mask) { return uint32_t(umask(mode_t(mask & 0777))); }

int CheckAccess(const std::string& path, bool read, bool write, bool execute) {
    const int mode = (read ? R_OK : 0) | (write ? W_OK : 0) | (execute ? X_OK : 0);
    errno = 0;
    return access(path.c_str(), mode == 0 ? F_OK : mode) == 0 ? 0 : LastError();
}

bool IsExecutableFile(const std::string& path) {
    return PathInfo(path).kind == EPathKind::REGULAR && CheckAccess(path, false, false, true) == 0;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

std::string CreateTemporaryFile(const std::string& folder, const std::string& prefix, int& error) {
    std::string name = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + prefix + "XXXXXX";
    errno = 0;
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = LastError();
        return {};
    }
    if (close(fd) != 0) {
        error = LastError();
        unlink(name.c_str());
        return {};
    }
    error = 0;
    return name;
}

CLogFile::~CLogFile() { Close(); }

int CLogFile::Open(const std::string& path, bool replace) {
    Close();
    // The path is walked as the writer walks it (a link another user put in a folder open to all is
    // not followed); the file is opened for appending (emptied first when opened to replace), never
    // renamed over. Non-blocking for the open only: a FIFO nobody reads fails at once instead of
    // hanging.
    CTarget target;
    if (const int err = Resolve(path, target)) return err;
    const int append = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    errno = 0;
    switch (target.kind) {
    case TargetKind::OWN_FD: fd = fcntl(target.fd, F_DUPFD_CLOEXEC, 0); break;
    case TargetKind::DIRECT:
        // With O_CREAT, as the writer opens them, so that the kernel's protection of FIFOs in
        // sticky folders applies too.
        fd = openat(target.folder, target.name.c_str(),
                    (target.throughDescriptorFolder ? append : append | O_CREAT | O_NOFOLLOW) | O_CLOEXEC, 0666);
        break;
    case TargetKind::REPLACE:
        // Opened to replace (a recording), an existing file is emptied first, never renamed over.
        fd = openat(target.folder, target.name.c_str(), append | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : 0));
        break;
    case TargetKind::CREATE:
        fd = openat(target.folder, target.name.c_str(), append | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        break;
    }
    if (fd < 0) return LastError();
    struct stat st;
    int err = fstat(fd, &st) != 0 ? LastError() : 0;
    if (!err && S_ISSOCK(st.st_mode)) err = EOPNOTSUPP;
    if (!err) err = CheckWritable(fd);
    if (!err) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) err = LastError();
    }
    if (err) {
        close(fd);
        return err;
    }
    fd_ = fd;
    return 0;
}

int CLogFile::Append(const void* data, size_t size) {
    if (fd_ < 0) return EBADF;
    return WriteWithoutSigpipe(fd_, data, size);
}

void CLogFile::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

namespace atomic_file_testing {
void SetChunkObserver(void (*observer)(size_t written)) { g_chunkObserver = observer; }
void SetNamedTemporaryOnly(bool namedOnly) { g_namedOnly = namedOnly; }
} // namespace atomic_file_testing

} // namespace talvo
