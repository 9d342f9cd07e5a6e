// Output files: replaced atomically when they are regular files or new, written directly when the
// path names a device, a FIFO or an open file, refused where writing makes no sense, and never a
// temporary file left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "support/Fixtures.h"

namespace fs = std::filesystem;
using talvo::WriteFileAtomic;

namespace {

// The names in `dir` that are not in `expected` (a temporary file left behind shows here).
std::vector<std::string> Extra(const fs::path& dir, const std::vector<std::string>& expected) {
    std::vector<std::string> extra;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Reports surplus names only. An expected name that is absent goes unnoticed here and has
        // to be checked separately.
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
    }
    return extra;
}

// Does not follow links, so a link that was replaced by a regular file is noticed.
fs::file_type TypeOf(const fs::path& p) { return fs::symlink_status(p).type(); }

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    // Drops the file type bits and keeps the permissions. A path that cannot be read gives 0,
    // since the structure starts zeroed.
    return st.st_mode & 07777;
}

mode_t Umask() {
    // The mask can only be read by setting it, so it is 0 for a moment and then put back. It
    // belongs to the whole process, so no other thread should create files meanwhile.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Reads everything from `fd` until the writer closes it.
std::string Drain(int fd) {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, size_t(n));
    return got;
}

// The reader gives a file whole up to `max` and its first `max` bytes beyond, whatever the sizes
// of the steps it reads in.
TEST(ReadFilePrefixTest, AFileIsReadWholeOrCutAtTheLimit) {
    CTempDir dir;
    const struct {
        size_t size, max;
    } cases[] = {{0, 10}, {5, 10}, {10, 10}, {11, 10}, {200'000, 1 << 20}, {200'000, 65'537}, {131'072, 131'072}};
    for (const auto& c : cases) {
        std::string bytes(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) bytes[i] = char(i * 7 + i / 251);
        const std::string path = dir.File("f").string();
        ASSERT_EQ(talvo::WriteFileAtomic(path, bytes.data(), bytes.size()), 0);
        std::string got = "stale";
        ASSERT_TRUE(talvo::ReadFilePrefix(path, got, c.max)) << c.size;
        EXPECT_EQ(got, bytes.substr(0, c.max)) << c.size << " of " << c.max;
    }
    std::string got = "stale";
    EXPECT_FALSE(talvo::ReadFilePrefix(dir.File("missing").string(), got, 10));
    EXPECT_TRUE(got.empty());
}

class AtomicFile : public ::testing::TestWithParam<bool> {
protected:
    // Every case runs with the unnamed temporary file and with the named one of file systems
    // that have no unnamed files.
    void SetUp() override { talvo::atomic_file_testing::SetNamedTemporaryOnly(GetParam()); }
    // The switch is global, so it is reset for the tests that run afterwards.
    void TearDown() override { talvo::atomic_file_testing::SetNamedTemporaryOnly(false); }
    fs::path File(const std::string& name) const { return dir.File(name); }
    CTempDir dir;
};

TEST_P(AtomicFile, RegularAndNewFilesAndLinksToThemGetTheBytes) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare; // in the test folder
        const char* written;                          // the path written
        const char* holder;                           // the file that must hold the bytes
        std::vector<std::string> names;               // what the folder holds afterwards
    } cases[] = {
        {"new file", nullptr, "out.twb", "out.twb", {"out.twb"}},
        {"existing file",
         [](const fs::path& d) { WriteFileBytes(d / "out.twb", "previous, longer than the new bytes"); },
         "out.twb",
         "out.twb",
         {"out.twb"}},
        {"link to a file",
         [](const fs::path& d) {
             WriteFileBytes(d / "real.twb", "previous");
             fs::create_symlink(d / "real.twb", d / "link.twb");
         },
         "link.twb",
         "real.twb",
         {"real.twb", "link.twb"}},
        {"dangling absolute link",
         [](const fs::path& d) { fs::create_symlink(d / "made.twb", d / "link.twb"); },
         "link.twb",
         "made.twb",
         {"made.twb", "link.twb"}},
        {"dangling relative link into a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             // A relative target counts from the folder of the link, not from the working
             // directory, so the new file belongs in sub.
             fs::create_symlink("sub/made.twb", d / "link.twb");
         },
         "link.twb",
         "sub/made.twb",
         {"sub", "link.twb"}},
        {"chain of links, the last dangling",
         [](const fs::path& d) {
             fs::create_symlink("second", d / "first");
             fs::create_symlink("made.twb", d / "second");
         },
         "first",
         "made.twb",
         {"first", "second", "made.twb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so the names of one case cannot show up as extras in the
        // next.
        CTempDir here;
        if (c.prepare) c.prepare(here.Path());
        // The bytes differ from case to case and from the old contents, so a stale file cannot
        // pass.
        const std::string bytes = std::string("bytes of ") + c.name;
        ASSERT_EQ(WriteFileAtomic((here.Path() / c.written).string(), bytes.data(), bytes.size()), 0);
        EXPECT_EQ(ReadFileBytes(here.Path() / c.holder), bytes);
        EXPECT_EQ(TypeOf(here.Path() / c.holder), fs::file_type::regular);
        // When the path written is a link, the link itself must survive and only its target
        // change.
        if (std::string(c.written) != c.holder) {
            EXPECT_EQ(TypeOf(here.Path() / c.written), fs::file_type::symlink);
        }
        EXPECT_EQ(Extra(here.Path(), c.names), std::vector<std::string>{});
        // A temporary file made beside the link's target would be left in this folder, not in the
        // one above.
        if (fs::exists(here.Path() / "sub")) {
            EXPECT_EQ(Extra(here.Path() / "sub", {"made.twb"}), std::vector<std::string>{});
        }
    }
}

TEST_P(AtomicFile, NewFilesGetTheUsualModeAndReplacedFilesKeepTheirs) {
    const std::string bytes = "x";
    ASSERT_EQ(WriteFileAtomic(File("new.twb").string(), bytes.data(), bytes.size()), 0);
    // With a umask of 022, for example, this is 0644.
    EXPECT_EQ(ModeOf(File("new.twb")), 0666 & ~Umask());
    WriteFileBytes(File("old.twb"), "old");
    // Set with chmod because that ignores the umask, so the mode is exactly 0640.
    chmod(File("old.twb").c_str(), 0640);
    ASSERT_EQ(WriteFileAtomic(File("old.twb").string(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(ModeOf(File("old.twb")), 0640u);
}

TEST_P(AtomicFile, AFailedWriteLeavesThePreviousFileAndNoTemporary) {
    WriteFileBytes(File("out.twb"), "previous");
    // A file size limit below the bytes: the write fails part-way (EFBIG).
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    // Only the soft limit is lowered, to 64 KiB against 1 MiB of data, so it can be raised again
    // without privileges.
    limit.rlim_cur = 64 * 1024;
    // By default this signal would end the process; when it is ignored, the write reports EFBIG
    // instead.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::string bytes(1 << 20, 'b');
    const int err = WriteFileAtomic(File("out.twb").string(), bytes.data(), bytes.size());
    // The limit and the signal are restored before the checks, so a failing check cannot leave
    // them in force for other tests.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(ReadFileBytes(File("out.twb")), "previous");
    EXPECT_EQ(Extra(dir.Path(), {"out.twb"}), std::vector<std::string>{});
}

// Runs each AtomicFile test twice, once for each kind of temporary file.
INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Named" : "Unnamed"; });

class AtomicFileTarget : public ::testing::Test {
protected:
    fs::path File(const std::string& name) const { return dir.File(name); }
    CTempDir dir;
};

TEST_F(AtomicFileTarget, AFifoIsWrittenNotReplaced) {
    ASSERT_EQ(mkfifo(File("pipe").c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for reading waits for a writer and the other way round, so the two ends need
    // separate threads.
    std::thread reader([&] {
        const int fd = open(File("pipe").c_str(), O_RDONLY);
        got = Drain(fd);
        close(fd);
    });
    const std::string bytes(100000, 'f'); // more than the pipe holds at once
    EXPECT_EQ(WriteFileAtomic(File("pipe").string(), bytes.data(), bytes.size()), 0);
    // Only after the join may this thread read what the reader collected.
    reader.join();
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(TypeOf(File("pipe")), fs::file_type::fifo);
    EXPECT_EQ(Extra(dir.Path(), {"pipe"}), std::vector<std::string>{});
}

TEST_F(AtomicFileTarget, AFifoWhoseReaderLeavesFailsTheWriteAndNothingElse) {
    ASSERT_EQ(mkfifo(File("pipe").c_str(), 0600), 0);
    // Opens the FIFO just long enough to let the writer in, then closes it.
    std::thread reader([&] { close(open(File("pipe").c_str(), O_RDONLY)); });
    const std::string bytes(1 << 20, 'p'); // more than the pipe holds: the write outlives the reader
    EXPECT_EQ(WriteFileAtomic(File("pipe").string(), bytes.data(), bytes.size()), EPIPE);
    reader.join();
    // The process is still here (no SIGPIPE), and none is left pending.
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was merely blocked during the write would still be waiting here.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_EQ(TypeOf(File("pipe")), fs::file_type::fifo);
}

// In a sticky folder that everyone may write (as /tmp), the kernel's rule holds whatever the
// system's settings: another user's link is not followed, and another user's FIFO or file is not
// written, unless the folder is theirs; the file of ours a link points at stays as it was.
TEST_F(AtomicFileTarget, AnotherUsersLinkFifoOrFileInAnOpenStickyFolderIsRefused_AsRootWithASecondUid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t OTHER = 54321; // no user of the test machine
    struct Case {
        const char* name;
        mode_t folderMode;
        bool folderIsTheirs;
        std::function<void(const fs::path&)> plant; // makes "out" in the folder
        bool theirs;                                // "out" (the link, FIFO or file) belongs to OTHER
        int err;
    } cases[] = {
        {"their link to our file", 01777, false,
         [&](const fs::path& d) { fs::create_symlink(File("ours.twb"), d / "out"); }, true, EACCES},
        {"their link to a folder of ours on the way", 01777, false,
         [&](const fs::path& d) {
             fs::create_symlink(dir.Path(), d / "via");
             fs::create_symlink("via/ours.twb", d / "out");
             lchown((d / "via").c_str(), OTHER, OTHER);
         },
         false, EACCES},
        {"their FIFO", 01777, false, [](const fs::path& d) { mkfifo((d / "out").c_str(), 0666); }, true, EACCES},
        {"their file", 01777, false, [](const fs::path& d) { WriteFileBytes(d / "out", "theirs"); }, true, EACCES},
        {"our own link", 01777, false, [&](const fs::path& d) { fs::create_symlink(File("ours.twb"), d / "out"); },
         false, 0},
        {"their link in their own sticky folder", 01777, true,
         [&](const fs::path& d) { fs::create_symlink(File("ours.twb"), d / "out"); }, true, 0},
        {"their link in a folder that is not sticky", 0777, false,
         [&](const fs::path& d) { fs::create_symlink(File("ours.twb"), d / "out"); }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(File("ours.twb"), "ours");
        const fs::path shared = File("shared");
        fs::remove_all(shared);
        fs::create_directory(shared);
        c.plant(shared);
        if (c.theirs) {
            ASSERT_EQ(lchown((shared / "out").c_str(), OTHER, OTHER), 0);
        }
        if (c.folderIsTheirs) {
            ASSERT_EQ(chown(shared.c_str(), OTHER, OTHER), 0);
        }
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        const std::string bytes = "new bytes";
        EXPECT_EQ(WriteFileAtomic((shared / "out").string(), bytes.data(), bytes.size()), c.err);
        EXPECT_EQ(ReadFileBytes(File("ours.twb")), c.err ? "ours" : bytes);
        EXPECT_EQ(Extra(shared, {"out", "via"}), std::vector<std::string>{}) << "no temporary file left";
    }
}

TEST_F(AtomicFileTarget, ALinkToAnOpenDescriptorWritesThatFile) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // /dev/stdout is such a link; here one to the pipe's writing end.
    fs::create_symlink("/proc/self/fd/" + std::to_string(fds[1]), File("out"));
    const std::string bytes = "through the descriptor\n";
    EXPECT_EQ(WriteFileAtomic(File("out").string(), bytes.data(), bytes.size()), 0);
    // Without this close Drain would never see the end of the data. The text is short enough for
    // the pipe to hold it before anyone reads.
    close(fds[1]);
    EXPECT_EQ(Drain(fds[0]), bytes);
    close(fds[0]);
    EXPECT_EQ(TypeOf(File("out")), fs::file_type::symlink);
    EXPECT_EQ(Extra(dir.Path(), {"out"}), std::vector<std::string>{});
}

TEST_F(AtomicFileTarget, AnOpenRegularFileNamedByItsDescriptorKeepsWhatItHolds) {
    // As `>> log` gives it: written at its end, not replaced.
    const int fd = open(File("log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "first\n", 6), 6);
    const std::string bytes = "second\n";
    EXPECT_EQ(WriteFileAtomic("/proc/self/fd/" + std::to_string(fd), bytes.data(), bytes.size()), 0);
    close(fd);
    // Starting at offset 0 would leave just the 7 bytes of the second line, as they cover the 6 of
    // the first.
    EXPECT_EQ(ReadFileBytes(File("log")), "first\nsecond\n");
}

TEST_F(AtomicFileTarget, ADeviceNodeIsWrittenNotReplaced) {
    // A null device of the test's own (as /dev/null; creating one takes root).
    if (mknod(File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here";
    // A mount may allow the node to be created and still refuse to open it, so opening is tried
    // separately.
    const int probe = open(File("null").c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "device nodes do not open here (nodev)";
    close(probe);
    const std::string bytes = "into the device";
    EXPECT_EQ(WriteFileAtomic(File("null").string(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(TypeOf(File("null")), fs::file_type::character);
    fs::create_symlink(File("null"), File("link"));
    // Through a link, neither the link nor the device behind it may turn into a regular file.
    EXPECT_EQ(WriteFileAtomic(File("link").string(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(TypeOf(File("null")), fs::file_type::character);
    EXPECT_EQ(TypeOf(File("link")), fs::file_type::symlink);
    EXPECT_EQ(Extra(dir.Path(), {"null", "link"}), std::vector<std::string>{});
}

TEST_F(AtomicFileTarget, AFullDeviceFailsTheWrite) {
    const std::string bytes(10000, 'z');
    // This device answers each write with ENOSPC, which makes a full disk easy to reproduce.
    EXPECT_EQ(WriteFileAtomic("/dev/full", bytes.data(), bytes.size()), ENOSPC);
    EXPECT_EQ(TypeOf("/dev/full"), fs::file_type::character);
}

TEST_F(AtomicFileTarget, FoldersSocketsAndMissingFoldersAreRefused) {
    fs::create_directory(File("folder"));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = File("sock").string();
    // The path field has a fixed size; strictly less leaves room for the closing zero byte that
    // strcpy writes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the socket file, and closing the socket later does not remove it.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path;
        int err;
    } cases[] = {
        {File("folder").string(), EISDIR},
        {File("folder").string() + "/", EISDIR},
        {socketPath, EOPNOTSUPP},
        {File("missing/out.twb").string(), ENOENT},
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WriteFileAtomic(c.path, "x", 1), c.err);
    }
    close(sock);
    EXPECT_EQ(TypeOf(File("sock")), fs::file_type::socket);
    // Refused paths must not leave a temporary file either, neither beside the target nor inside
    // the folder that was named.
    EXPECT_EQ(Extra(dir.Path(), {"folder", "sock"}), std::vector<std::string>{});
    EXPECT_EQ(Extra(File("folder"), {}), std::vector<std::string>{});
}

TEST_F(AtomicFileTarget, AWriterKilledMidwayLeavesThePreviousFileAndNoTemporary) {
    // An unnamed file disappears with the process that holds it, while a named one would stay
    // after a kill. The test therefore runs only where unnamed files exist.
    const int probe = open(dir.Path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "no unnamed files on this file system";
    close(probe);
    WriteFileBytes(File("out.twb"), "previous");
    const std::string bytes(8 << 20, 'k'); // eight chunks
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes slowly: after the first chunk it tells the parent and waits to be killed.
        static int signalFd = ready[1];
        // The lambda captures nothing; it reaches the descriptor because signalFd is static.
        talvo::atomic_file_testing::SetChunkObserver([](size_t) {
            const char c = 'r';
            if (write(signalFd, &c, 1) != 1) _exit(3);
            // Eight chunks at 200 ms each take about 1.6 seconds, which gives the parent time to
            // kill the child midway.
            usleep(200 * 1000);
        });
        WriteFileAtomic(File("out.twb").string(), bytes.data(), bytes.size());
        // _exit skips destructors and exit handlers, so the child cannot delete the temporary
        // folder it shares with the parent.
        _exit(2); // not reached when killed
    }
    // With the parent's copy closed, the read below returns 0 instead of hanging if the child dies
    // early.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so its open files are released before the folder is
    // examined.
    waitpid(child, &status, 0);
    close(ready[0]);
    // Proves that the kill came in time: a child that finished or failed would have exited with 2
    // or 3.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFileBytes(File("out.twb")), "previous");
    EXPECT_EQ(Extra(dir.Path(), {"out.twb"}), std::vector<std::string>{});
}

} // namespace
