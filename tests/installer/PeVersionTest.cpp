/*
 * Checks how a file version is read out of Windows programs, first from files on disk, then from
 * bytes that the tests cut short or damage. ReadFileVersion and ReadPeVersion both give nullopt
 * when there is no version to be had. SignatureOffset finds the version data in a fixture, so that
 * cuts and damage land where they should.
 */
#include "PeVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PrefixTree.h"

using namespace insttlv;

namespace {

std::vector<uint8_t> Bytes(const fs::path& file) {
    const std::string text = ReadText(file);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The offset of the fixed file info's signature in a program.
size_t SignatureOffset(const std::vector<uint8_t>& bytes) {
    const uint8_t sig[4] = {0xBD, 0x04, 0xEF, 0xFE};
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], sig, 4) == 0) return i;
    // 0 stands for not found: a real hit cannot be there, as a program begins with MZ.
    return 0;
}

} // namespace

TEST(PeVersion, ReadsTheFixedFileInfoOfRealPrograms) {
    struct Case {
        const char* fixture;
        std::optional<CFileVersion> version;
    } cases[] = {
        {"version-3.0.0.70.exe", CFileVersion{0x00030000, 70}},
        {"version-3.0.0.71.exe", CFileVersion{0x00030000, 71}},
        {"version-3.1.0.0.exe", CFileVersion{0x00030001, 0}},
        {"version-1.2.3.4.exe", CFileVersion{0x00010002, 0x00030004}},
        {"no-version.exe", std::nullopt},
        {"make-pe-fixtures.sh", std::nullopt}, // no PE file at all
        {"missing.exe", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadFileVersion(PeFixture(c.fixture)), c.version) << c.fixture;
    EXPECT_EQ(ReadFileVersion(PeFixture("")), std::nullopt) << "a folder";
}

// Every prefix of a program: no read leaves the bytes (the sanitizers watch the exact-size
// copy), and a version is only found when everything it rests on is there.
TEST(PeVersion, CutFilesNeverReadPastTheirEnd) {
    const std::vector<uint8_t> full = Bytes(PeFixture("version-3.0.0.71.exe"));
    // Signature, structure version and the two file version words take 4 bytes each, 16 in all.
    // The check below fails when no signature was found, as 0 + 16 is not above 16.
    const size_t needed = SignatureOffset(full) + 16;
    ASSERT_GT(needed, 16u);
    for (size_t size = 0; size <= full.size(); ++size) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(size));
        const std::optional<CFileVersion> v = ReadPeVersion(CMemoryBytes(cut.data(), cut.size()));
        if (size < needed) {
            EXPECT_EQ(v, std::nullopt) << size;
        } else if (size == full.size()) {
            EXPECT_EQ(v, (CFileVersion{0x00030000, 71}));
        }
    }
}

TEST(PeVersion, DamagedResourcesGiveNoVersion) {
    const std::vector<uint8_t> full = Bytes(PeFixture("version-1.2.3.4.exe"));
    const size_t sig = SignatureOffset(full);
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    } damages[] = {
        {"fixed-info signature", sig, 0x00},
        {"version key", sig - 34 + 2, 'X'}, // a letter of "VS_VERSION_INFO"
        {"PE signature", size_t(full[0x3C] | (full[0x3D] << 8)), 'Q'},
        {"MZ", 0, 'N'},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = full;
        ASSERT_LT(d.offset, bytes.size());
        bytes[d.offset] = d.value;
        EXPECT_EQ(ReadPeVersion(CMemoryBytes(bytes.data(), bytes.size())), std::nullopt) << d.what;
    }
}
