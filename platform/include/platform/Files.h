#pragma once
// Writing an output file safely, whatever the path names.
//
// - A regular file, or a path that does not exist yet, is written atomically: the bytes go to an
//   unnamed temporary file in the target's folder (O_TMPFILE), which is flushed and only then
//   given a name, so a failure or a killed process never leaves a half-written target or a
//   temporary file behind. Where the file system has no unnamed files, a hidden named temporary
//   file ".talvo-XXXXXX" takes its place (a process killed while writing leaves that one behind).
//   An existing file keeps its permissions; a read-only one is refused (EACCES).
// - A symbolic link is followed: the file it names is replaced, and a dangling link gets its
//   target created; the link itself stays. The path is walked one name at a time from folders held
//   open, and in a sticky folder that everyone may write (as /tmp) the kernel's rule holds whatever
//   the system's settings: another user's link is not followed, another user's FIFO or file is not
//   written (EACCES), unless the folder is theirs.
// - A character device (a terminal, /dev/null, /dev/full), a FIFO, or an open file named through
//   /proc/<pid>/fd (/dev/stdout) is written directly, never replaced (a FIFO or device opened with
//   O_CREAT, so that the kernel's protection of FIFOs applies too); a FIFO or pipe whose reader has
//   gone fails with EPIPE (no SIGPIPE).
// - A directory (EISDIR), a socket or a block device (EOPNOTSUPP) is refused: writing a file's
//   bytes there makes no sense.
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvo {
// Returns 0 on success, otherwise the errno of the step that failed (the target is untouched,
// except a device or FIFO that took part of the bytes).
TALVO_PLATFORM_API int WriteFileAtomic(const std::string& path, const void* data, size_t size);
// Reads up to `max` bytes; returns false when the file cannot be opened or read.
TALVO_PLATFORM_API bool ReadFilePrefix(const std::string& path, std::string& out, size_t max);

// What a path names and what this process may do with it, as a command asks before it touches a
// file (the answers are a snapshot: the file may change after).
// DEVICE is a character device (a terminal, /dev/null); a block device is OTHER.
enum class EPathKind { MISSING, REGULAR, DIRECTORY, DEVICE, FIFO, OTHER };
struct CPathInfo {
    EPathKind kind = EPathKind::MISSING; // a symbolic link is followed
    int64_t size = 0;                    // bytes of a regular file
    int error = 0;                       // why it could not be looked at (ENOENT for a missing one)
    uint32_t owner = 0;                  // the owner's user id
    uint32_t mode = 0;                   // the permission bits (07777)
};
TALVO_PLATFORM_API CPathInfo PathInfo(const std::string& path);
// The file itself, opened without following a link (ELOOP when the path is one), so that what is
// described is what was opened.
TALVO_PLATFORM_API CPathInfo OpenedPathInfo(const std::string& path);
// Permission bits of CPathInfo::mode: the group or others may write; the folder is sticky (only an
// entry's owner may rename or remove it, as in /tmp).
inline constexpr uint32_t PATH_MODE_OTHERS_WRITE = 0022;
inline constexpr uint32_t PATH_MODE_STICKY = 01000;
// The user this process acts for, and a user's name as "name (uid N)" ("uid N" without one).
TALVO_PLATFORM_API uint32_t CurrentUserId();
TALVO_PLATFORM_API std::string UserNameOf(uint32_t uid);
// The absolute path without links, "." or ".."; empty with errno set when it cannot be resolved.
TALVO_PLATFORM_API std::string CanonicalPath(const std::string& path);
// Makes one folder with the permission bits `mode`; 0, or the errno (EEXIST when one is there).
TALVO_PLATFORM_API int MakeFolder(const std::string& path, uint32_t mode);
// Sets the mask of permission bits that new files and folders do not get; the previous mask.
TALVO_PLATFORM_API uint32_t SetFileCreationMask(uint32_t mask);
// 0 when this process may read (and write, run or enter, as asked) what the path names, else the
// errno that says why not.
TALVO_PLATFORM_API int CheckAccess(const std::string& path, bool read, bool write, bool execute = false);
// A regular file this process may run.
TALVO_PLATFORM_API bool IsExecutableFile(const std::string& path);
// Whether the descriptor (0 input, 1 output, 2 error) is a terminal.
TALVO_PLATFORM_API bool IsTerminal(int fd);
// Creates a new empty file of this user alone in `folder`, named `prefix` and six random
// characters; its path, or empty with the errno in `error`.
TALVO_PLATFORM_API std::string CreateTemporaryFile(const std::string& folder, const std::string& prefix, int& error);

// A file that grows while the program runs (a protocol trace, a recording): opened once, each line
// appended as it comes. What is there stays: a regular file is appended to (or, opened to replace,
// emptied first), a missing one is created (the path is walked as by the writer above: a link is
// followed, but not another user's link in a folder open to all, EACCES); a terminal, FIFO or open
// descriptor is written directly; a FIFO without a reader is refused (ENXIO) instead of waiting for
// one; a directory (EISDIR), a socket or a block device (EOPNOTSUPP) is refused. A reader that goes
// away gives EPIPE, never SIGPIPE.
class TALVO_PLATFORM_API CLogFile {
public:
    CLogFile() = default;
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // 0, or the errno of the step that failed. `replace`: a regular file starts empty.
    int Open(const std::string& path, bool replace = false);
    // Writes the bytes whole; 0 or the errno.
    int Append(const void* data, size_t size);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Test seams: `observer` is called after each chunk written to a temporary file (with the bytes
// written so far); `namedOnly` makes the writer use the named temporary file, as on a file system
// without unnamed files. Both are process-wide; pass nullptr / false to restore.
namespace atomic_file_testing {
TALVO_PLATFORM_API void SetChunkObserver(void (*observer)(size_t written));
TALVO_PLATFORM_API void SetNamedTemporaryOnly(bool namedOnly);
} // namespace atomic_file_testing
} // namespace talvo
