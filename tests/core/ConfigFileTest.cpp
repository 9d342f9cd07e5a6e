/*
 * Checks how a configuration store is written to and read from a .twb file, which is a 256-byte
 * header followed by the 16384-byte image. The file tests share a fixture that gives them a folder
 * of their own, and they look at both sides of a failure: what a bad read leaves in the store and
 * what a bad write leaves on disk. The rest covers the file naming rules and the status derived
 * from the module, file and current fingerprints.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "core/ConfigFile.h"
#include "support/Fixtures.h"

using namespace talvo;

namespace {

class TwbFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be a writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/talvo-twb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller reads the file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A valid file holding a store with the given module name.
    std::string ValidFile(const std::string& name, const std::string& moduleName) {
        CConfigStore s;
        s.IOConfig()->name = moduleName;
        std::string path = dir + "/" + name;
        // EXPECT rather than ASSERT, since a fatal check cannot be used in a function that returns
        // a value.
        EXPECT_EQ(WriteTwbFile(path, s), 0);
        return path;
    }

    std::string dir;
};

} // namespace

TEST_F(TwbFile, WriteGivesHeaderAndImageAndReadsBack) {
    CConfigStore s;
    s.IOConfig()->name = "Mixer";
    s.IOConfig()->outputMapAddress = 02030;
    std::string path = dir + "/a.twb";
    ASSERT_EQ(WriteTwbFile(path, s), 0);
    std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 256u + 16384u);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(GetU32(p), 1u);
    EXPECT_EQ(GetU32(p + 4), 1u);
    for (size_t i = 8; i < 256; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(std::memcmp(p + 256, s.Image(), 16384), 0);

    CConfigStore back;
    ASSERT_EQ(ReadTwbFile(path, back), TWB_OK);
    EXPECT_EQ(back.IOConfig()->name, "Mixer");
    EXPECT_EQ(back.EncodeAndFingerprint(), s.EncodeAndFingerprint());
}

TEST_F(TwbFile, ReadFailuresGiveTheirMessageAndState) {
    std::string good = ReadFileBytes(ValidFile("good.twb", "Good"));
    std::string badVersion = good;
    badVersion[0] = 2;
    std::string unsupported = good;
    unsupported[256 + 2] = 9;
    std::string corrupted = good;
    // Flips one bit at image offset 67. The format byte at offset 2 stays valid, so the reader
    // gets as far as its corruption check.
    corrupted[256 + 64 + 3] ^= 0x20;
    struct Case {
        const char* what;
        std::string bytes;
        TwbReadResult result;
        const char* message;
        // True for failures found in the header, before the store is touched. Once image reading
        // has begun, a failure leaves a blank store: an empty name and a count of 1.
        bool unchanged;
    } cases[] = {
        {"short header", good.substr(0, 255), TWB_SHORT_HEADER, "Error reading configuration from file!", true},
        {"file version", badVersion, TWB_BAD_VERSION, "Unknown config file version!", true},
        {"short image", good.substr(0, 256 + 16383), TWB_SHORT_IMAGE, "Error reading configuration from file!", false},
        {"unsupported", unsupported, TWB_UNSUPPORTED,
         "The configuration format read from the file is unsupported by this version of TalvoWB.", false},
        {"corrupted", corrupted, TWB_CORRUPTED, "Configuration was corrupted!", false},
    };
    for (const Case& c : cases) {
        CConfigStore s;
        s.IOConfig()->name = "Before";
        EXPECT_EQ(ReadTwbFile(Write("case.twb", c.bytes), s), c.result) << c.what;
        EXPECT_EQ(TwbReadMessage(c.result), c.message) << c.what;
        ASSERT_NE(s.IOConfig(), nullptr) << c.what;
        EXPECT_EQ(s.IOConfig()->name, c.unchanged ? "Before" : "") << c.what;
        EXPECT_EQ(s.Count(), 1) << c.what;
    }
    CConfigStore s;
    EXPECT_EQ(ReadTwbFile(dir + "/missing.twb", s), TWB_OPEN_FAILED);
    // Linux lets a folder be opened for reading and fails at the first read, yet the result
    // expected is TWB_OPEN_FAILED, not TWB_SHORT_HEADER.
    EXPECT_EQ(ReadTwbFile(dir, s), TWB_OPEN_FAILED) << "a folder is not a file";
}

TEST_F(TwbFile, FailedWriteLeavesThePreviousFileIntact) {
    std::string path = ValidFile("keep.twb", "Original");
    std::string before = ReadFileBytes(path);

    // A file-size limit below the file's size makes the write fail part-way, as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Lowers the soft limit alone; the hard limit stays, so the old value can be set again without
    // privileges.
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CConfigStore s;
    s.IOConfig()->name = "Replacement";
    int err = WriteTwbFile(path, s);
    // Restored before the checks, because the limit applies to the whole process.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_NE(err, 0);
    EXPECT_EQ(ReadFileBytes(path), before);
    // No temporary file is left behind.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0);
    EXPECT_NE(WriteTwbFile(dir + "/no/such/folder/x.twb", s), 0);
}

TEST_F(TwbFile, EncodeAndFingerprintWritesTheImage) {
    CConfigStore s;
    int err = -1;
    uint16_t crc = s.EncodeAndFingerprint(dir + "/image.bin", &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(crc, s.EncodeAndFingerprint());
    // The bare image, without the 256-byte header a .twb file has.
    EXPECT_EQ(ReadFileBytes(dir + "/image.bin"), std::string(reinterpret_cast<const char*>(s.Image()), 16384));
}

TEST(TwbNames, ExtensionAndFolderRules) {
    EXPECT_EQ(TwbFileName(""), "config.twb");
    EXPECT_EQ(TwbFileName("settings.cfg"), "settings.twb");
    EXPECT_EQ(TwbFileName("plant"), "plant.twb");
    EXPECT_EQ(TwbProposedPath("/home/eng/cfg", "settings.cfg"), "/home/eng/cfg/settings.twb");
    EXPECT_EQ(TwbProposedPath("/home/eng/cfg/", ""), "/home/eng/cfg/config.twb");
    std::string folder, name;
    TwbRememberChoice("/srv/line2/press.twb", folder, name);
    EXPECT_EQ(folder, "/srv/line2/");
    EXPECT_EQ(name, "press");
    EXPECT_EQ(TwbProposedPath(folder, name), "/srv/line2/press.twb");
}

TEST(ConfigStatus, FollowsTheFingerprints) {
    CConfigFingerprints f;
    EXPECT_EQ(f.Status(), CONFIG_STATUS_NONE);
    f.SetModule(0x1234);
    f.SetCurrent(0x1234);
    EXPECT_EQ(f.Status(), CONFIG_STATUS_SAME_AS_MODULE);
    f.SetFile(0x1234);
    EXPECT_EQ(f.Status(), CONFIG_STATUS_SAME_AS_BOTH);
    f.SetCurrent(0x4321);
    EXPECT_EQ(f.Status(), CONFIG_STATUS_CHANGED);
    f.SetFile(0x4321);
    EXPECT_EQ(f.Status(), CONFIG_STATUS_SAME_AS_FILE);

    // A fingerprint of 0xFFFF is the same 16-bit value as "none".
    CConfigFingerprints g;
    // Module and file are still unset here and hold "none", so the current value matches both.
    g.SetCurrent(0xFFFF);
    EXPECT_EQ(g.Status(), CONFIG_STATUS_SAME_AS_BOTH);
}

TEST(ConfigStatus, Label) {
    // Offline, the "Same as File" label is blanked in the button's own colours, while
    // "**Changed**" still shows.
    struct {
        int status;
        bool offline;
        StatusLabelState label;
    } cases[] = {
        {-1, false, {"", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE}},
        {0, false, {"**Changed**", COLOUR_WHITE, COLOUR_RED}},
        {1, false, {"Same as Module", COLOUR_BLACK, COLOUR_CYAN}},
        {2, false, {"Same as File", COLOUR_BLACK, COLOUR_CYAN}},
        {3, false, {"Same as Both", COLOUR_BLACK, COLOUR_GREEN}},
        {0, true, {"**Changed**", COLOUR_WHITE, COLOUR_RED}},
        {2, true, {"", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE}},
    };
    for (auto& c : cases) EXPECT_EQ(ConfigStatusLabel(c.status, c.offline), c.label) << c.status << c.offline;
}

TEST_F(TwbFile, WriteThroughASymbolicLinkReplacesTheFileItNames) {
    std::string target = ValidFile("real.twb", "Old");
    std::string link = dir + "/link.twb";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    CConfigStore s;
    s.IOConfig()->name = "New";
    ASSERT_EQ(WriteTwbFile(link, s), 0);
    char buf[256];
    // readlink fails with -1 on a regular file, so a positive length proves that the write did not
    // put a new file in the link's place.
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    ASSERT_GT(n, 0) << "the link is still a link";
    CConfigStore back;
    ASSERT_EQ(ReadTwbFile(target, back), TWB_OK);
    EXPECT_EQ(back.IOConfig()->name, "New");
}
