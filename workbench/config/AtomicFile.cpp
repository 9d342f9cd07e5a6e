#include "config/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvo {

static std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int WriteFileAtomic(const std::string& requested, const void* data, size_t size) {
    // Through a symbolic link the file it names is replaced, not the link itself.
    std::string path = requested;
    if (char* real = realpath(requested.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // A read-only target stays as it is: the rename below would replace it regardless of its
    // mode, which would defeat the protection its owner set (root included).
    struct stat target;
    if (stat(path.c_str(), &target) == 0 && ((target.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0))
        return EACCES;
    std::string pattern = FolderOf(path) + "/.talvo-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return errno ? errno : EIO;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    int err = 0;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // Keep the permissions of an existing target; a new file gets the usual 0666 less umask.
    if (!err) {
        struct stat st;
        mode_t mode;
        if (stat(path.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(fd, mode) != 0) err = errno;
    }
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(name.data(), path.c_str()) != 0) err = errno;
    if (err) unlink(name.data());
    return err;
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

} // namespace talvo
