// .twb writes that cannot complete: the previous file stays byte for byte and the failure is
// reported, whatever stops the write (a read-only target, a full file system, a folder that
// cannot take the temporary file).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "core/ConfigFile.h"
#include "support/Fixtures.h"

namespace {

class TwbWriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.File("keep.twb").string();
        CConfigStore original;
        original.IOConfig()->name = "Original";
        ASSERT_EQ(WriteTwbFile(path, original), 0);
        before = ReadFileBytes(path);
        replacement.IOConfig()->name = "Replacement";
    }
    // Nothing but the kept file is left in the folder.
    void ExpectOnlyTheKeptFile() {
        EXPECT_EQ(ReadFileBytes(path), before);
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
        EXPECT_EQ(entries, 1);
    }

    CTempDir dir;
    std::string path;
    std::string before;
    CConfigStore replacement;
};

TEST_F(TwbWriteFailure, ReadOnlyTargetIsKeptAndTheWriteFails) {
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(WriteTwbFile(path, replacement), EACCES);
    ExpectOnlyTheKeptFile();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // Writable again, the same write goes through.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(WriteTwbFile(path, replacement), 0);
    CConfigStore back;
    ASSERT_EQ(ReadTwbFile(path, back), TWB_OK);
    EXPECT_EQ(back.IOConfig()->name, "Replacement");
}

TEST_F(TwbWriteFailure, FullFileSystemPartWayKeepsThePreviousFile) {
    // A file-size limit between the header and the end of the image: the write stops part-way,
    // as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    for (rlim_t limit : {rlim_t(0), rlim_t(TWB_HEADER_SIZE), rlim_t(TWB_HEADER_SIZE + CFG_IMAGE_SIZE - 1)}) {
        rlimit small = old;
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int err = WriteTwbFile(path, replacement);
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(err, EFBIG) << "limit " << limit;
        ExpectOnlyTheKeptFile();
    }
}

} // namespace
