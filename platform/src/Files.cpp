#include "platform/Files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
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

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

struct CTarget {
    TargetKind kind = TargetKind::CREATE;
    std::string folder; // canonical
    std::string path;   // folder + name
    mode_t mode = 0;    // of the file replaced
    int fd = -1;        // OWN_FD
};

// Follows the path's symbolic links to what they finally name.
int Resolve(const std::string& requested, CTarget& target) {
    if (requested.empty()) return ENOENT;
    std::string path = requested;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        const std::string name = NameOf(path);
        if (name.empty() || name == "." || name == "..") return EISDIR;
        errno = 0;
        char* real = realpath(FolderOf(path).c_str(), nullptr);
        if (real == nullptr) return LastError(ENOENT);
        target.folder = real;
        std::free(real);
        target.path = (target.folder == "/" ? "" : target.folder) + "/" + name;
        bool own = false;
        if (IsDescriptorFolder(target.folder, own)) {
            target.kind = own && AllDigits(name) ? TargetKind::OWN_FD : TargetKind::DIRECT;
            if (target.kind == TargetKind::OWN_FD) target.fd = std::atoi(name.c_str());
            return 0;
        }
        struct stat st;
        errno = 0;
        if (lstat(target.path.c_str(), &st) != 0) {
            if (errno != ENOENT) return LastError();
            target.kind = TargetKind::CREATE;
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> buffer(PATH_MAX + 1);
            errno = 0;
            const ssize_t n = readlink(target.path.c_str(), buffer.data(), buffer.size());
            if (n < 0) return LastError();
            if (size_t(n) >= buffer.size()) return ENAMETOOLONG;
            const std::string link(buffer.data(), size_t(n));
            path = link[0] == '/' ? link : target.folder + "/" + link;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            target.kind = TargetKind::REPLACE;
            target.mode = st.st_mode & 07777;
            return 0;
        }
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            target.kind = TargetKind::DIRECT;
            return 0;
        }
        return EOPNOTSUPP; // a socket or a block device
    }
    return ELOOP;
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

int WriteDirect(const std::string& path, const void* data, size_t size) {
    errno = 0;
    // O_TRUNC matters only for a regular file reached through a descriptor folder; FIFOs and
    // terminals ignore it.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_TRUNC);
    if (fd < 0) return LastError();
    int err = WriteOpenFile(fd, data, size);
    errno = 0;
    if (close(fd) != 0 && !err) err = LastError();
    return err;
}

// Gives the unnamed file `fd` the name `path` (which must not exist).
int LinkUnnamed(int fd, const std::string& path) {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    errno = 0;
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    int err = LastError();
    if (err == ENOENT && access("/proc/self/fd", F_OK) != 0) {
        errno = 0;
        if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
        err = LastError();
    }
    return err;
}

// A name for a temporary file beside the target that is unlikely to be taken.
std::string TemporaryName(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char name[64];
    std::snprintf(name, sizeof name, "/.talvo-%ld-%u-%lx", long(getpid()), counter++, long(now.tv_nsec));
    return folder + name;
}

void SyncFolder(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (replace && ((target.mode & 0222) == 0 || access(target.path.c_str(), W_OK) != 0))
        return EACCES; // the rename would replace it regardless of the protection its owner set
    int fd = -1;
    if (!g_namedOnly) {
        errno = 0;
        fd = open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // Without unnamed files the kernel or file system answers one of these.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastError();
    }
    const bool unnamed = fd >= 0;
    std::string temporary;
    if (!unnamed) {
        std::string pattern = target.folder + "/.talvo-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        errno = 0;
        fd = mkstemp(name.data());
        if (fd < 0) return LastError();
        temporary = name.data();
    }
    int err = WriteAll(fd, data, size, true);
    // Keep the permissions of the file replaced; a new file gets the usual 0666 less umask (an
    // unnamed one has them from open already).
    if (!err && (replace || !unnamed) && fchmod(fd, replace ? target.mode : NewFileMode()) != 0) err = LastError();
    if (!err && fsync(fd) != 0) err = LastError();
    if (unnamed) {
        if (!err && !replace) {
            err = LinkUnnamed(fd, target.path);
            if (err == EEXIST) { // created meanwhile: replaced like any existing file
                err = 0;
                replace = true;
            }
        }
        if (!err && replace) {
            // There is no "link over": the file gets a temporary name, which the rename takes
            // away at once.
            for (int attempt = 0; attempt < 100; ++attempt) {
                temporary = TemporaryName(target.folder);
                err = LinkUnnamed(fd, temporary);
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
        if (rename(temporary.c_str(), target.path.c_str()) != 0) err = LastError();
    }
    if (err && !temporary.empty()) unlink(temporary.c_str());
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
    case TargetKind::DIRECT: return WriteDirect(target.path, data, size);
    case TargetKind::REPLACE:
    case TargetKind::CREATE: return WriteReplacing(target, data, size);
    }
    return EINVAL;
}

bool ReadFilePrefix(const std::string& path, std::string& out, size_t max) {
    out.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.resize(max);
    size_t n = std::fread(out.data(), 1, max, f);
    bool ok = !std::ferror(f);
    std::fclose(f);
    out.resize(n);
    return ok;
}

CLogFile::~CLogFile() { Close(); }

int CLogFile::Open(const std::string& path) {
    Close();
    errno = 0;
    // Non-blocking for the open only: a FIFO nobody reads fails at once instead of hanging.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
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
