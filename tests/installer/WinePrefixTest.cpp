/*
 * Checks how Windows paths, drives and hidden entries map onto a Wine prefix. The first two tests
 * work on plain text; the third builds a prefix on disk, with several drives and names in mixed
 * case, and asks CWinePrefix to find things in it.
 */
#include "WinePrefix.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PrefixTree.h"

using namespace insttlv;

// A path without a drive starts at the root of C:, a .. stops at the root, and a path that begins
// with / stays a Linux path.
TEST(WinePrefix, PathsAreReadTheWindowsWay) {
    struct Case {
        const char* path;
        const char* formatted;
    } cases[] = {
        {"C:\\OX300\\PROJECTS\\..\\BIN", "C:\\OX300\\BIN"},
        {"\\OMBRIX32\\BIN", "C:\\OMBRIX32\\BIN"},
        {"d:/x/./y//z\\", "D:\\x\\y\\z"},
        {"C:\\..\\..", "C:\\"},
        {"BIN", "C:\\BIN"},
        {"/tmp/a/../b", "/tmp/b"},
        {"/", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(CPathParts::Parse(c.path).Format(), c.formatted) << c.path;
    // The result is the position of the separator before BIN, here 5. The folder name must match
    // whole, but in any case.
    EXPECT_EQ(FindBinPart("C:\\OX\\bin\\OXP3x.EXE"), 5u);
    EXPECT_EQ(FindBinPart("C:\\CABINET\\X.EXE"), std::nullopt);
    EXPECT_EQ(FindBinPart("/opt/ox/BIN/"), 7u);
    EXPECT_EQ(JoinPath("C:\\X", "A"), "C:\\X\\A");
    EXPECT_EQ(JoinPath("/x/", "A"), "/x/A");
}

TEST(WinePrefix, DriveTypesComeFromTheDriveSettingsOnly) {
    const std::vector<std::string> types = ParseDriveTypes(
        "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Drives] 1703000000\n#time=1\n"
        "\"d:\"=\"cdrom\"\r\n\"E:\"=\"network\"\n\"f:\"=\"hd\"\n\"bad\"=\"x\"\n\n"
        "[Software\\\\Other] 1\n\"g:\"=\"floppy\"\n");
    // There is one entry per letter, so D: is at 3. G: stays empty, as its line is in another
    // section.
    ASSERT_EQ(types.size(), 26u);
    EXPECT_EQ(types[3], "cdrom");
    EXPECT_EQ(types[4], "network");
    EXPECT_EQ(types[5], "hd");
    EXPECT_EQ(types[6], "");
}

TEST(WinePrefix, DrivesNamesAndHiddenEntries) {
    CPrefixTree tree;
    tree.AddDrive('d', tree.Prefix() / "drive_d", "cdrom");
    tree.AddDrive('e', tree.Prefix() / "drive_e", "hd");
    tree.AddDrive('f', tree.Outside() / "f");
    fs::create_directory_symlink(tree.Prefix() / "gone", tree.Prefix() / "dosdevices" / "g:");
    CPrefixTree::Program(tree.C("Ombrix32/bin/OxP3x.exe"));

    const CWinePrefix prefix(tree.Prefix().string());
    std::string fixed;
    // C: and F: have no type in the registry and still count as fixed.
    for (char l = 'A'; l <= 'Z'; ++l)
        if (prefix.IsFixedDrive(l)) fixed += l;
    EXPECT_EQ(fixed, "CEF"); // D: is a CD drive, G: leads nowhere
    // Folders are compared as places on disk, since one folder can be reached by several paths.
    // The file name is compared as text: that shows the spelling, and NEW.DLL does not exist yet.
    const auto same = [](const std::optional<std::string>& p, const fs::path& expected) {
        return p && fs::path(*p).filename() == expected.filename() &&
            fs::equivalent(fs::path(*p).parent_path(), expected.parent_path());
    };
    EXPECT_TRUE(same(prefix.Resolve("c:\\OMBRIX32\\BIN\\oxp3X.EXE"), tree.C("Ombrix32/bin/OxP3x.exe")));
    EXPECT_EQ(prefix.ResolveFolder("C:\\OMBRIX32\\BIN\\OXP3X.EXE"), std::nullopt);
    EXPECT_TRUE(same(prefix.ResolveForWrite("C:\\ombrix32\\BIN\\NEW.DLL"), tree.C("Ombrix32/bin/NEW.DLL")));
    EXPECT_EQ(prefix.ResolveForWrite("C:\\NOFOLDER\\NEW.DLL"), std::nullopt);
    EXPECT_EQ(prefix.Resolve("H:\\"), std::nullopt);

    EXPECT_TRUE(IsHiddenName(".wine"));
    EXPECT_FALSE(IsHiddenName("OXP3x.EXE"));
    CPrefixTree::Write(tree.C("plain.txt"), "x");
    CPrefixTree::Write(tree.C("hidden.txt"), "x");
    CPrefixTree::Hide(tree.C("hidden.txt"));
    const int plain = ::open(tree.C("plain.txt").c_str(), O_RDONLY);
    const int hidden = ::open(tree.C("hidden.txt").c_str(), O_RDONLY);
    EXPECT_FALSE(HasHiddenAttribute(plain));
    EXPECT_TRUE(HasHiddenAttribute(hidden));
    ::close(plain);
    ::close(hidden);
}
