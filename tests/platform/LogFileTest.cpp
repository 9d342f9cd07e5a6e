// A log file (the protocol trace) keeps what is there, grows line by line, and refuses what is no
// place for it without waiting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/Files.h"
#include "support/Fixtures.h"

TEST(LogFile, AppendsKeepsAndRefuses) {
    CTempDir dir;
    const std::string fresh = dir.File("new.log").string(), kept = dir.File("kept.log").string();
    const std::string fifo = dir.File("fifo").string(), link = dir.File("link.log").string();
    WriteFileBytes(kept, "before\n");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.File("target.log"), link);

    const struct {
        std::string path;
        int open;
        std::string after; // the file's bytes after "one\ntwo\n" went in
        std::string readBack;
    } cases[] = {
        {fresh, 0, "one\ntwo\n", fresh},
        {kept, 0, "before\none\ntwo\n", kept},
        {link, 0, "one\ntwo\n", dir.File("target.log").string()}, // a link's file is created
        {"/dev/null", 0, "", ""},
        {dir.Path().string(), EISDIR, "", ""},
        {fifo, ENXIO, "", ""}, // no reader: refused at once
        {dir.File("no/such/folder.log").string(), ENOENT, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        talvo::CLogFile log;
        ASSERT_EQ(log.Open(c.path), c.open);
        EXPECT_EQ(log.IsOpen(), c.open == 0);
        if (c.open != 0) {
            EXPECT_EQ(log.Append("x", 1), EBADF);
            continue;
        }
        EXPECT_EQ(log.Append("one\n", 4), 0);
        EXPECT_EQ(log.Append("two\n", 4), 0);
        log.Close();
        if (!c.readBack.empty()) {
            EXPECT_EQ(ReadFileBytes(c.readBack), c.after);
        }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// Opened to replace (a recording), a regular file starts empty.
TEST(LogFile, OpenedToReplaceEmptiesARegularFile) {
    CTempDir dir;
    const std::string kept = dir.File("rec.csv").string();
    WriteFileBytes(kept, "an earlier recording\n");
    talvo::CLogFile log;
    ASSERT_EQ(log.Open(kept, true), 0);
    EXPECT_EQ(log.Append("new\n", 4), 0);
    log.Close();
    EXPECT_EQ(ReadFileBytes(kept), "new\n");
}

// The trace file is user-named output: in a sticky folder open to all (as /tmp), another user's
// link there does not lead the lines into a file of ours.
TEST(LogFile, AnotherUsersLinkInAnOpenStickyFolderIsNotFollowed_AsRootWithASecondUid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    CTempDir dir;
    const std::filesystem::path shared = dir.File("shared"), ours = dir.File("ours.log");
    WriteFileBytes(ours, "ours\n");
    std::filesystem::create_directory(shared);
    std::filesystem::create_symlink(ours, shared / "trace.log");
    ASSERT_EQ(lchown((shared / "trace.log").c_str(), 54321, 54321), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    talvo::CLogFile log;
    EXPECT_EQ(log.Open((shared / "trace.log").string()), EACCES);
    EXPECT_EQ(ReadFileBytes(ours), "ours\n");
}
