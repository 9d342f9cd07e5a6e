// The installer helpers over Wine prefixes made by the tests, through the library's exports.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>

#include "InstTLV.h"
#include "InstallationSearch.h"
#include "PrefixTree.h"
#include "support/ScriptedUiHost.h"

using namespace insttlv;

namespace {

// A prefix that the exports use (WINEPREFIX) with a scripted UI host for the warning boxes.
class InstallerTest : public ::testing::Test {
protected:
    InstallerTest() : env_("WINEPREFIX", tree.Prefix().string()), scope_(ui) {}
    std::vector<std::string> Installations() const { return FindInstallations(CWinePrefix(tree.Prefix().string())); }
    void ExpectCopyWarning(const std::string& file, const std::string& from, const std::string& to) {
        ui.ExpectMessageBox("\nWARNING:  An error occurred while attempting to copy the file:\n\n" + file +
                                "\n\nFROM:  " + from + "\n\nTO:  " + to,
                            "TALVO Workbench Setup Warning", IDOK)
            .Flags(MB_OK | MB_ICONINFORMATION);
    }

    CPrefixTree tree;
    CScriptedUiHost ui;

private:
    CScopedEnv env_;
    IUiHost::CScope scope_;
};

std::string Firmware(uint8_t major, uint8_t minor, uint16_t build, char fill) {
    std::string f(200, fill);
    f[73] = char(major);
    f[74] = char(minor);
    f[75] = char(build & 0xFF);
    f[76] = char(build >> 8);
    return f;
}

} // namespace

// The steps in their order: settings files, standard folders of each fixed drive, whole drives
// (again finding what the earlier steps found). Only executables below a BIN folder count, one
// per folder; hidden entries, non-fixed drives, links out of the prefix and loops are left out.
TEST_F(InstallerTest, InstallationSearchFollowsTheStepsAndItsBounds) {
    tree.AddDrive('d', tree.Prefix() / "drive_d");
    tree.AddDrive('e', tree.Prefix() / "drive_e", "cdrom");
    tree.AddDrive('z', tree.Outside() / "root");
    tree.Settings("ox200.ini", "[PATHS]\nPROJECT PATH=C:\\Ox200\\Projects\n");
    fs::create_directories(tree.C("Ox200/Projects"));
    CPrefixTree::Program(tree.C("Ox200/bin/OXP2x.EXE"));
    CPrefixTree::Program(tree.C("Ox200/bin/PRAXRUN.EXE")); // same folder: compared no further
    CPrefixTree::Program(tree.Prefix() / "drive_d/ombrix32/bin/oxp21.exe");
    CPrefixTree::Program(tree.Outside() / "root/OMBRIXPG/BIN/PRAXOEM.EXE");
    CPrefixTree::Program(tree.Outside() / "root/Other/BIN/OXP3x.EXE");      // Z: is not walked whole
    CPrefixTree::Program(tree.Prefix() / "drive_e/OMBRIX32/BIN/OXP3x.EXE"); // a CD drive
    CPrefixTree::Program(tree.C("Tools/PRAXRUN.EXE"));                      // no BIN folder
    CPrefixTree::Program(tree.C("Apps/Sub/Bin/Deep/OXPOEM20.EXE"));         // \Bin\ is in the path
    CPrefixTree::Program(tree.C(".hidden/BIN/OXP3x.EXE"));
    CPrefixTree::Program(tree.C("Hid/BIN/OXP3x.EXE"));
    CPrefixTree::Hide(tree.C("Hid"));
    CPrefixTree::Program(tree.C("HidFile/BIN/OXP3x.EXE"));
    CPrefixTree::Hide(tree.C("HidFile/BIN/OXP3x.EXE"));
    CPrefixTree::Program(tree.Outside() / "linked/BIN/OXP3x.EXE");
    fs::create_directory_symlink(tree.Outside() / "linked", tree.C("Linked"));
    fs::create_directory_symlink("..", tree.C("Apps/Loop"));
    fs::create_directory_symlink(tree.Prefix() / "drive_d", tree.C("InsideLink"));

    EXPECT_EQ(Installations(),
              (std::vector<std::string>{
                  "C:\\Ox200\\",    // step 1
                  "D:\\OMBRIX32\\", // step 2, as the folder is spelled there
                  "Z:\\OMBRIXPG\\",
                  "C:\\Apps\\Sub\\", // step 3: drive C: in listing order
                  "C:\\InsideLink\\ombrix32\\", "C:\\Ox200\\",
                  "D:\\ombrix32\\", // drive D: (its folder seen through C: first)
              }));
}

// drive_c as a link to another disk (a common layout): C: is still the prefix's own drive and is
// walked whole; another drive that leads out of the prefix is only looked into by folder name.
TEST_F(InstallerTest, TheOwnDriveCIsWalkedWhereverDriveCLies) {
    fs::create_directories(tree.Outside());
    fs::rename(tree.Prefix() / "drive_c", tree.Outside() / "disk2-c");
    fs::create_directory_symlink(tree.Outside() / "disk2-c", tree.Prefix() / "drive_c");
    CPrefixTree::Program(tree.C("Tools/Ombrix/BIN/OXP3x.EXE"));
    tree.AddDrive('d', tree.Outside() / "disk3");
    CPrefixTree::Program(tree.Outside() / "disk3/Other/BIN/OXP3x.EXE");
    EXPECT_EQ(Installations(), std::vector<std::string>{"C:\\Tools\\Ombrix\\"});
}

// A settings line as long as a Windows path may be: the project path is read whole and found.
TEST_F(InstallerTest, AProjectPathAsLongAsAWindowsPathIsFound) {
    std::string deep = "Ox200";
    while (deep.size() < 220) deep += "\\Folder" + std::to_string(deep.size());
    std::string linux = deep;
    for (char& c : linux)
        if (c == '\\') c = '/';
    fs::create_directories(tree.C(linux + "/Projects"));
    CPrefixTree::Program(tree.C(linux + "/BIN/OXP2x.EXE"));
    const std::string projectPath = "C:\\" + deep + "\\Projects";
    ASSERT_GT(projectPath.size(), 220u);
    ASSERT_LT(projectPath.size(), WIN_MAX_PATH - 20);
    tree.Settings("ox200.ini", "[PATHS]\r\nPROJECT PATH=" + projectPath + "\r\n");
    EXPECT_EQ(ProjectBinFolder(CWinePrefix(tree.Prefix().string()), "OX200.INI"), "C:\\" + deep + "\\BIN");
}

// Without a UI host of the setup's own the warning goes to the console, where the control
// characters a folder name from the prefix may hold (ESC, BEL, CR) are shown, never acted on.
TEST(InstallerConsole, ControlCharactersOfNamesAreShownEscaped) {
    CPrefixTree tree;
    const CScopedEnv prefix("WINEPREFIX", tree.Prefix().string());
    CPrefixTree::Program(tree.C("Ox\x1b]0;owned\x07\r/BIN/OXP3x.EXE"));
    CPrefixTree::Program(tree.Outside() / "src/NEW.DLL");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CopyFileToAllInstalledOXPs((tree.Outside() / "src").c_str(), "NEW.DLL", "MISSING"), 0);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("TO:  C:\\Ox\\x1B]0;owned\\x07\\x0D\\MISSING\\NEW.DLL"), std::string::npos) << console;
    EXPECT_EQ(console.find_first_of("\x1b\x07\r"), std::string::npos) << console;
}

TEST_F(InstallerTest, SeventeenInstallationsFillTheListOfSixteen) {
    for (int i = 1; i <= 17; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "I%02d/BIN/OXP3x.EXE", i);
        CPrefixTree::Program(tree.C(name));
        fs::create_directories(tree.C(name).parent_path().parent_path() / "LIB");
    }
    const std::vector<std::string> roots = Installations();
    ASSERT_EQ(roots.size(), 16u);
    EXPECT_EQ(roots.front(), "C:\\I01\\");
    EXPECT_EQ(roots.back(), "C:\\I16\\");

    CPrefixTree::Program(tree.Outside() / "src/NEW.DLL");
    EXPECT_EQ(CopyFileToAllInstalledOXPs((tree.Outside() / "src").c_str(), "NEW.DLL", "LIB"), 0);
    EXPECT_TRUE(fs::exists(tree.C("I16/LIB/NEW.DLL")));
    EXPECT_FALSE(fs::exists(tree.C("I17/LIB/NEW.DLL")));
}

// A target with a lower or the same version is replaced, a higher one stays; a missing one is
// copied. Failures are reported for the installation found last first, and the others go on.
TEST_F(InstallerTest, CopyFileToAllInstalledOXPsKeepsNewerFiles) {
    const std::string source = (tree.Outside() / "setup").string();
    CPrefixTree::Program(tree.Outside() / "setup/KOMRES30.DLL", "version-3.0.0.71.exe");
    struct Case {
        const char* folder;
        const char* target; // fixture in LIB\, "" none, nullptr: no LIB folder
        bool replaced;
    } cases[] = {
        {"A1", "version-1.2.3.4.exe", true},
        {"A2", "version-3.0.0.70.exe", true}, // same major word, lower least-significant word
        {"A3", "version-3.0.0.71.exe", true}, // the same version
        {"A4", "version-3.1.0.0.exe", false}, // higher
        {"A5", "no-version.exe", true},
        {"A6", "", true},
        {"A7", nullptr, false},
        {"A8", nullptr, false},
    };
    for (const Case& c : cases) {
        CPrefixTree::Program(tree.C(std::string(c.folder) + "/BIN/OXP3x.EXE"));
        if (c.target == nullptr) continue;
        fs::create_directories(tree.C(std::string(c.folder) + "/lib"));
        if (*c.target) CPrefixTree::Program(tree.C(std::string(c.folder) + "/lib/komres30.dll"), c.target);
    }
    ExpectCopyWarning("KOMRES30.DLL", source + "/KOMRES30.DLL", "C:\\A8\\LIB\\KOMRES30.DLL");
    ExpectCopyWarning("KOMRES30.DLL", source + "/KOMRES30.DLL", "C:\\A7\\LIB\\KOMRES30.DLL");
    EXPECT_EQ(CopyFileToAllInstalledOXPs(source.c_str(), "KOMRES30.DLL", "LIB"), 0);
    ui.Verify();
    const std::string copied = ReadText(tree.Outside() / "setup/KOMRES30.DLL");
    for (const Case& c : cases) {
        if (c.target == nullptr) continue;
        const fs::path lib = tree.C(std::string(c.folder) + "/lib");
        EXPECT_EQ(ReadText(lib / (*c.target ? "komres30.dll" : "KOMRES30.DLL")) == copied, c.replaced) << c.folder;
        EXPECT_EQ(std::distance(fs::directory_iterator(lib), fs::directory_iterator()), 1) << c.folder;
    }

    // A source that is missing: every copy fails and says so.
    fs::remove_all(tree.C("A7"));
    fs::remove_all(tree.C("A8"));
    ExpectCopyWarning("GONE.DLL", source + "/GONE.DLL", "C:\\A6\\LIB\\GONE.DLL");
    for (int i = 5; i >= 1; --i)
        ExpectCopyWarning("GONE.DLL", source + "/GONE.DLL", "C:\\A" + std::to_string(i) + "\\LIB\\GONE.DLL");
    EXPECT_EQ(CopyFileToAllInstalledOXPs(source.c_str(), "GONE.DLL", "LIB"), 0);
}

TEST_F(InstallerTest, InstallBinFilesComparesFirmwareVersions) {
    const fs::path src = tree.Outside() / "src";
    const fs::path dest = tree.Outside() / "images";
    struct Case {
        const char* what;
        std::string target; // "" none
        bool copied;
    } cases[] = {
        {"older target", Firmware(1, 9, 0xFFFF, 't'), true}, {"same version", Firmware(2, 1, 0x0102, 't'), true},
        {"newer build", Firmware(2, 1, 0x0201, 't'), false}, {"newer minor", Firmware(2, 2, 0, 't'), false},
        {"short target", std::string(100, 't'), true},       {"no target", "", true},
    };
    CPrefixTree::Write(src / "M5TALVO.CEB", Firmware(2, 1, 0x0102, 's'));
    for (const Case& c : cases) {
        fs::remove_all(dest);
        fs::create_directories(dest / "m5-talvo");
        if (!c.target.empty()) CPrefixTree::Write(dest / "m5-talvo/m5talvo.ceb", c.target);
        EXPECT_EQ(InstallBinFiles(src.c_str(), dest.c_str()), 0);
        const fs::path written = dest / "m5-talvo" / (c.target.empty() ? "M5TALVO.CEB" : "m5talvo.ceb");
        EXPECT_EQ(ReadText(written) == ReadText(src / "M5TALVO.CEB"), c.copied) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dest / "m5-talvo"), fs::directory_iterator()), 1) << c.what;
    }
    // The folder is not created; the failure is shown.
    fs::remove_all(dest / "m5-talvo");
    ExpectCopyWarning("M5TALVO.CEB", src.string() + "/M5TALVO.CEB", dest.string() + "/M5-TALVO/M5TALVO.CEB");
    EXPECT_EQ(InstallBinFiles(src.c_str(), dest.c_str()), 0);
    EXPECT_FALSE(fs::exists(dest / "M5-TALVO"));
    // Windows paths of the prefix work the same.
    CPrefixTree::Write(tree.C("Setup/m5talvo.ceb"), Firmware(3, 0, 0, 'w'));
    fs::create_directories(tree.C("Talvo/M5-Talvo"));
    EXPECT_EQ(InstallBinFiles("C:\\SETUP", "c:\\talvo"), 0);
    EXPECT_EQ(ReadText(tree.C("Talvo/M5-Talvo/M5TALVO.CEB")), Firmware(3, 0, 0, 'w'));
}

TEST_F(InstallerTest, FindOmbrixNeedsAnAppletAndTheResourceLibrary) {
    CPrefixTree::Program(tree.C("Ombrix32/Bin/komres30.dll"));
    struct Case {
        const char* settings; // OX300.INI, nullptr: none
        int result;
    } cases[] = {
        {"[APPLETS]\n1=100,OXP3X.EXE\n", 1},     {"[applets]\nfirst=7,tool.exe,x\n", 1},
        {"[APPLETS]\n1=OXP3X.EXE,100\n", 0}, // no comma before .EXE
        {"[APPLETS]\n1=100,OXP3X.COM\n", 0},     {"[APPLETS]\n1=empty\n", 0},
        {"[APPLETS]\nEmpty=100,OXP3X.EXE\n", 0}, // the key list reads "EMPTY"
        {"[PATHS]\nPROJECT PATH=C:\\X\n", 0},    {nullptr, 0},
    };
    for (const Case& c : cases) {
        fs::remove(tree.C("windows/OX300.INI"));
        if (c.settings) tree.Settings("OX300.INI", c.settings);
        char out[260];
        std::memset(out, 'x', sizeof(out));
        EXPECT_EQ(FindOmbrix(out), c.result) << (c.settings ? c.settings : "no settings file");
        // Found in the standard folder, spelled as that is.
        EXPECT_STREQ(out, c.result ? "C:\\OMBRIX32\\" : "") << (c.settings ? c.settings : "no settings file");
    }

    // The project path is looked at first; BIN in a longer name is no BIN folder.
    tree.Settings("OX300.INI", "[PATHS]\nPROJECT PATH=C:\\Cabinet\\Proj\n[APPLETS]\n1=100,OXP3X.EXE\n");
    CPrefixTree::Program(tree.C("Cabinet/BIN/Sub/KOMRES30.DLL"));
    fs::create_directories(tree.C("Cabinet/Proj"));
    char out[260];
    EXPECT_EQ(FindOmbrix(out), 1);
    EXPECT_STREQ(out, "C:\\Cabinet\\");
    fs::remove_all(tree.C("Cabinet"));
    fs::remove_all(tree.C("Ombrix32"));
    EXPECT_EQ(FindOmbrix(out), 0);
    EXPECT_EQ(FindOmbrix(nullptr), 0);
}

TEST_F(InstallerTest, CanRunTALVOWBforKCPLCsChecksTheCommServerVersion) {
    struct Case {
        const char* fixture; // KOMHUB.EXE, nullptr: none
        int result;
    } cases[] = {
        {"version-3.0.0.70.exe", 0}, {"version-3.0.0.71.exe", 1}, {"version-3.1.0.0.exe", 1},
        {"version-1.2.3.4.exe", 0},  {"no-version.exe", 0},       {nullptr, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(tree.C("OMBRIX32"));
        fs::create_directories(tree.C("OMBRIX32/bin"));
        if (c.fixture) CPrefixTree::Program(tree.C("OMBRIX32/bin/komhub.exe"), c.fixture);
        EXPECT_EQ(CanRunTALVOWBforKCPLCs("C:\\OMBRIX32\\"), c.result) << (c.fixture ? c.fixture : "none");
        EXPECT_EQ(CanRunTALVOWBforKCPLCs("c:\\ombrix32"), c.result) << (c.fixture ? c.fixture : "none");
        EXPECT_EQ(CanRunTALVOWBforKCPLCs(tree.C("OMBRIX32").c_str()), c.result) << "Linux path";
    }
    EXPECT_EQ(CanRunTALVOWBforKCPLCs(nullptr), 0);
}

// Pipes under the names looked for are no files: nothing waits on them.
TEST_F(InstallerTest, PipesNamedLikeTheFilesAreNeverWaitedOn) {
    fs::create_directories(tree.C("OMBRIX32/BIN"));
    ASSERT_EQ(::mkfifo(tree.C("OMBRIX32/BIN/KOMHUB.EXE").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(tree.C("windows/OX300.INI").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(tree.C("OMBRIX32/BIN/KOMRES30.DLL").c_str(), 0600), 0);
    fs::create_directories(tree.C("Talvo/M5-TALVO"));
    ASSERT_EQ(::mkfifo(tree.C("Talvo/M5-TALVO/M5TALVO.CEB").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(tree.C("M5TALVO.CEB").c_str(), 0600), 0);
    EXPECT_EQ(CanRunTALVOWBforKCPLCs("C:\\OMBRIX32"), 0);
    char out[260];
    EXPECT_EQ(FindOmbrix(out), 0);
    ExpectCopyWarning("M5TALVO.CEB", "C:\\M5TALVO.CEB", "C:\\Talvo\\M5-TALVO\\M5TALVO.CEB");
    EXPECT_EQ(InstallBinFiles("C:\\", "C:\\Talvo"), 0);
}
