#include "UninstallHook.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"

using namespace untalvo;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string CurrentFolder() { return fs::current_path().string(); }

// Runs a program (no shell) with its standard error in a file; its exit status.
int RunProgram(const std::vector<std::string>& args, const fs::path& errors) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder like the one the hook lies in, with the stand-in host program as TALVOwbD.
class HookFolderTest : public ::testing::Test {
protected:
    HookFolderTest()
        : folder(temp.Path() / "C" / "Talvo"), record(temp.Path() / "record.txt"),
          recordEnv("TALVO_FAKE_HOST_RECORD", record.string()), pathEnv("PATH", (temp.Path() / "empty").string()) {
        fs::create_directories(folder);
        fs::create_directories(temp.Path() / "empty");
        previous = CurrentFolder();
    }
    ~HookFolderTest() override { fs::current_path(previous); }
    void InstallHost(const fs::path& where) { fs::copy_file(TALVO_FAKE_HOST, where / "TALVOwbD"); }

    CTempDir temp;
    fs::path folder;
    fs::path record;
    std::string previous;

private:
    CScopedEnv recordEnv;
    CScopedEnv pathEnv;
};

} // namespace

TEST(UninstallHook, FolderComesFromTheCOption) {
    struct Case {
        const char* commandLine;
        std::optional<std::string> folder;
    } cases[] = {
        {"uninst.exe /s", std::nullopt},
        {"-c\"/opt/Talvo/libUnTALVO.so\"", std::nullopt}, // the option needs the space before it
        {"uninst.exe -c\"C:\\Talvo\\UnTALVO.dll\"", "C:\\Talvo\\"},
        {"uninst.exe -C \"/opt/C/Talvo/libUnTALVO.so\" -y", "/opt/C/Talvo/"},
        {"hook -c /usr/lib/talvo-workbench/libuntalvo.so.1", "/usr/lib/talvo-workbench/"},
        {"hook -C /usr/lib/talvo-workbench", "/usr/lib/talvo-workbench/"},
        {"hook -C \"/a b/Talvo\"", "/a b/Talvo/"},
        {"hook -C", "/lib/own/"}, // no path: the library's own folder
    };
    for (const Case& c : cases) EXPECT_EQ(HookFolder(c.commandLine, "/lib/own/"), c.folder) << c.commandLine;
    // Only the first 1023 characters are read.
    EXPECT_EQ(HookFolder(std::string(1021, 'x') + " -C /x", ""), std::nullopt);
}

TEST(UninstallHook, ProcessCommandLineHoldsTheArguments) {
    const std::string line = ProcessCommandLine();
    EXPECT_NE(line.find("uninstall_tests"), std::string::npos) << line;
}

// The hook changes to its folder, starts the host program there with /Uninstall, returns only
// after it has exited, and restores the current folder.
TEST_F(HookFolderTest, StartsTheHostProgramAndWaitsForIt) {
    InstallHost(folder);
    CScriptedUiHost ui;
    EXPECT_EQ(RunUninstallHook("uninst -c\"" + (folder / "libUnTALVO.so").string() + "\"", "", ui), 0);
    const std::string rec = ReadText(record);
    EXPECT_NE(rec.find("cwd=" + fs::canonical(folder).string() + "\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("arg=/Uninstall\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("finished\n"), std::string::npos) << rec;
    EXPECT_EQ(CurrentFolder(), previous);
}

// Installed, the programs lie in <prefix>/bin and the hook in <prefix>/lib/talvo-workbench.
TEST_F(HookFolderTest, FindsTheHostProgramOfTheInstalledLayout) {
    const fs::path lib = temp.Path() / "usr/lib/talvo-workbench";
    fs::create_directories(lib);
    fs::create_directories(temp.Path() / "usr/bin");
    InstallHost(temp.Path() / "usr/bin");
    CScriptedUiHost ui;
    EXPECT_EQ(RunUninstallHook("hook -C " + lib.string() + "/libUnTALVO.so", "", ui), 0);
    EXPECT_NE(ReadText(record).find("finished\n"), std::string::npos);
}

TEST_F(HookFolderTest, AFailedStartIsShownAndLeavesTheFolderCurrent) {
    CScriptedUiHost ui;
    ui.ExpectMessageBox("Unable to launch TALVOwbD.EXE to uninstall itself:  TALVOwbD /Uninstall",
                        "UnInstall TALVO Workbench Error", IDOK)
        .Flags(MB_OK | MB_ICONERROR);
    EXPECT_EQ(RunUninstallHook("uninst -C " + folder.string(), "", ui), 0);
    ui.Verify();
    EXPECT_EQ(CurrentFolder(), fs::canonical(folder).string());
    // A folder that cannot be made current ends the hook quietly.
    fs::current_path(previous);
    EXPECT_EQ(RunUninstallHook("uninst -C /nonexistent/Talvo", "", ui), 0);
    EXPECT_EQ(CurrentFolder(), previous);
}

// The whole way, as the package's removal runs it: talvo-uninstall-hook loads the library named
// after -C and calls UninstInitialize, which reads this option from the process command line.
TEST_F(HookFolderTest, TheUninstallerProgramRunsTheLibrarysHook) {
    fs::copy_file(TALVO_UNTALVO_LIBRARY, folder / "libUnTALVO.so");
    InstallHost(folder);
    const fs::path errors = temp.Path() / "errors.txt";
    EXPECT_EQ(RunProgram({TALVO_UNINSTALL_HOOK, "-C", (folder / "libUnTALVO.so").string()}, errors), 0)
        << ReadText(errors);
    const std::string rec = ReadText(record);
    EXPECT_NE(rec.find("cwd=" + fs::canonical(folder).string() + "\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("finished\n"), std::string::npos) << rec;

    // Without the host program the failure is told on the console, and the removal goes on.
    fs::remove(folder / "TALVOwbD");
    EXPECT_EQ(RunProgram({TALVO_UNINSTALL_HOOK, "-C", (folder / "libUnTALVO.so").string()}, errors), 0);
    EXPECT_NE(ReadText(errors).find("Unable to launch TALVOwbD.EXE to uninstall itself:  TALVOwbD /Uninstall"),
              std::string::npos)
        << ReadText(errors);
}
