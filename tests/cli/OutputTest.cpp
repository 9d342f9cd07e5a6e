// Outputs of the talvo command: a standard output that cannot be written fails the command, and
// -o writes a FIFO or device as it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RunTalvo.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "core/ConfigFile.h"
#include "support/Fixtures.h"

namespace {

// Every test gets its own temporary folder holding a freshly written plant.twb. The commands run
// as child processes and see that file only by its path, so no state passes from one command to
// the next except through files.
class CliOutput : public ::testing::Test {
protected:
    void SetUp() override {
        CConfigStore store;
        store.IOConfig()->SetFunction(0, std::make_unique<CCounter>()); // so that the report has a section
        twb = dir.File("plant.twb").string();
        ASSERT_EQ(WriteTwbFile(twb, store), 0);
    }
    CTempDir dir;
    std::string twb;
};

TEST_F(CliOutput, AFullStandardOutputFailsTheCommand) {
    // Opening /dev/full succeeds and each write to it fails with ENOSPC, so a command notices the
    // failure only if it checks its writes, including the last flush. Even the short text of
    // --version must be checked that way.
    const std::vector<std::vector<std::string>> commands = {
        {"export", twb}, {"describe", twb}, {"report", twb}, {"check", twb}, {"--version"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const CTalvoRun run = RunTalvo(args, {}, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("standard output: cannot be written"), std::string::npos) << run.err;
    }
}

TEST_F(CliOutput, AFullDeviceAsTheOutputFileFailsTheCommand) {
    const std::string json = dir.File("plant.json").string();
    // import needs a valid JSON input, otherwise it could fail for another reason than the full
    // device.
    ASSERT_EQ(RunTalvo({"export", twb, "-o", json}).status, 0);
    const std::vector<std::vector<std::string>> commands = {
        {"export", twb, "-o", "/dev/full"}, {"report", twb, "-o", "/dev/full"}, {"import", json, "-o", "/dev/full"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const CTalvoRun run = RunTalvo(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    }
}

TEST_F(CliOutput, AFifoAsTheOutputFileGetsTheExport) {
    const std::string fifo = dir.File("pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread of its
    // own, started before the command. It ends when the command closes the FIFO, and `got` may be
    // read only after the join.
    std::thread reader([&] { got = ReadFileBytes(fifo); });
    const CTalvoRun run = RunTalvo({"export", twb, "-o", fifo});
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(got, RunTalvo({"export", twb}).out);
    // Writing to a temporary file and renaming it over the target would have put a regular file
    // here.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// The red-team case: another user's link in a folder open to all (as /tmp) does not lead -o into a
// file of ours; the command names the output and fails.
TEST_F(CliOutput, AnotherUsersLinkInAnOpenStickyFolderIsNotFollowed_AsRootWithASecondUid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    const std::filesystem::path shared = dir.File("shared"), ours = dir.File("ours.json");
    WriteFileBytes(ours, "ours");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_symlink(ours, shared / "report.json");
    ASSERT_EQ(lchown((shared / "report.json").c_str(), 54321, 54321), 0);
    for (const char* command : {"export", "report"}) {
        const CTalvoRun run = RunTalvo({command, twb, "-o", (shared / "report.json").string()});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.err.find("report.json: cannot be written (Permission denied)"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(ours), "ours") << command;
    }
}

} // namespace
