#include "ProfileFile.h"

#include <gtest/gtest.h>

using namespace insttlv;

TEST(ProfileFile, ReadsValuesTheWayWindowsDoes) {
    const CProfileFile ini = CProfileFile::Parse(
        "; settings\r\n"
        "[Paths]\r\n"
        "Project Path = \"D:\\Ombrix PG\\Projekte\"  \r\n"
        "PROJECT PATH=second\r\n"
        "  Indented=not a continuation\r\n"
        "[APPLETS]\r\n"
        "1=100,OXP3X.EXE\r\n"
        "[paths]\r\n"
        "Late=x\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"PATHS", "PROJECT PATH", "D:\\Ombrix PG\\Projekte"}, // any case, first key wins, quotes go
        {"paths", "indented", "not a continuation"},
        {"PATHS", "late", "x"}, // sections of one name are one
        {"APPLETS", "1", "100,OXP3X.EXE"},
        {"PATHS", "missing", "dflt"},
        {"MISSING", "1", "dflt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.GetString(c.section, c.key, "dflt"), c.expected) << c.key;
    // A lookup takes the first of two equal keys, but the list keeps both, in the order and
    // spelling of the file, and goes on into the second section of that name.
    EXPECT_EQ(ini.KeyNames("paths"), (std::vector<std::string>{"Project Path", "PROJECT PATH", "Indented", "Late"}));
    EXPECT_EQ(ini.FirstKeyName("APPLETS", "EMPTY"), "1");
    EXPECT_EQ(ini.FirstKeyName("NONE", "EMPTY"), "EMPTY");
}

TEST(ProfileFile, BrokenLinesAreSkippedAndTheRestIsRead) {
    const std::string longLine = "[A]\nlong=" + std::string(5000, 'x') + "\nnext=1\n";
    EXPECT_EQ(CProfileFile::Parse(longLine).GetString("A", "next", ""), "1");
    // The unclosed bracket starts no new section, so k still belongs to A.
    EXPECT_EQ(CProfileFile::Parse("[A]\nno separator\n[unclosed\nk=v\n").GetString("A", "k", ""), "v");
    // The length is given so that the zero byte gets into the text; the key behind it is not
    // found.
    EXPECT_EQ(CProfileFile::Parse(std::string("[A]\nk=v\n\0[A]\nj=w\n", 18)).GetString("A", "j", "none"), "none");
    EXPECT_EQ(CProfileFile::Load("/nonexistent/OX300.INI"), std::nullopt);
}

// Lines longer than the parser's own buffer: a value is read whole, the way shorter ones are
// (quotes, an inline comment and blanks around it dropped); the lines after it are read too.
TEST(ProfileFile, ALongLineKeepsItsWholeValue) {
    const std::string path = "C:\\" + std::string(3000, 'p');
    const struct {
        std::string line;
        std::string value;
    } cases[] = {
        {"Path=" + path, path},
        {"Path = \"" + path + "\"  ", path},
        {"Path=" + path + " ; a comment", path},
        {"Path:" + path, path},
    };
    for (const auto& c : cases) {
        const CProfileFile ini = CProfileFile::Parse("[PATHS]\n" + c.line + "\nNext=1\n");
        EXPECT_EQ(ini.GetString("paths", "path", "none"), c.value) << c.line.substr(0, 12);
        EXPECT_EQ(ini.GetString("PATHS", "Next", "none"), "1");
    }
    EXPECT_EQ(CProfileFile::Parse(std::string("[A]\nk=\x01"
                                              "0\x01\n"))
                  .GetString("A", "k", ""),
              "\x01"
              "0\x01")
        << "a value that only looks like the parser's marker stays as it is";
}
