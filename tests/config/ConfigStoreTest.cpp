/*
 * Checks the configuration image in both directions. A CConfigStore keeps a list of blocks; Encode
 * lays them out in 64-byte blocks behind a header with a directory, and Decode rebuilds the list
 * from that same buffer, which Image() exposes. Many tests therefore encode, overwrite chosen
 * bytes and decode again. A 16-bit sum over the data blocks stands at byte 6, so a test that
 * changes data but is after something else has to write a matching sum first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "config/Crc16.h"
#include "config/IOConfigBlock.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"

using namespace talvo;

namespace {

// A preset table with the given id and entry count.
std::unique_ptr<CPresetTable> Table(uint8_t id, int entries = 0) {
    auto t = std::make_unique<CPresetTable>();
    t->id = id;
    for (int i = 0; i < entries; ++i) t->AddEntry(PRESET_SET, 0, i);
    return t;
}

uint16_t DataSum(const CConfigStore& s, unsigned from, unsigned to) {
    uint16_t sum = 0;
    for (size_t i = from * 64; i < to * 64; ++i) sum = uint16_t(sum + s.Image()[i]);
    return sum;
}

} // namespace

TEST(ConfigStore, FreshStoreHasOneIoBlockAndEncodesTheKnownHeader) {
    CConfigStore s;
    ASSERT_EQ(s.Count(), 1);
    ASSERT_NE(s.IOConfig(), nullptr);
    EXPECT_EQ(s.IOConfig()->id, 0);
    EXPECT_EQ(s.TotalBlocks(), 7);
    s.Encode();
    // Marker, version 1, one entry, 7 blocks in total, then the sum 0x07F8 = 2040, which is eight
    // bytes of 0xFF. The directory starts at byte 8: id 0, type 1, first block 1, 6 blocks.
    const uint8_t expected[] = {0x54, 0x56, 0x01, 0x01, 0x07, 0x00, 0xF8, 0x07, 0x00, 0x01, 0x01, 0x06};
    EXPECT_EQ(std::memcmp(s.Image(), expected, sizeof expected), 0);
    for (size_t i = 12; i < CFG_IMAGE_SIZE; ++i) {
        // Bytes 178 to 185 hold the two map addresses, both -1.
        bool mapAddress = i >= 64 + 114 && i < 64 + 122;
        ASSERT_EQ(s.Image()[i], mapAddress ? 0xFF : 0x00) << "byte " << i;
    }
}

TEST(ConfigStore, FreshImageDecodesToAFreshConfiguration) {
    CConfigStore s;
    s.Encode();
    ASSERT_EQ(s.Decode(), DECODE_OK);
    ASSERT_EQ(s.Count(), 1);
    const CIOConfigBlock* io = s.IOConfig();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->inputMapAddress, -1);
    EXPECT_EQ(io->outputMapAddress, -1);
    EXPECT_TRUE(io->name.empty());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(io->outputs[size_t(k)], OutputAssignment{});
}

// The header needs 8 bytes plus 4 for each entry, rounded up to 64: 14 entries fill 64 bytes
// exactly, 15 need 68 and so a second block. The IO block counts as an entry, which is why the
// 14th table adds two blocks and takes the total from 20 to 22.
TEST(ConfigStore, HeaderGrowsToTwoBlocksAtFifteenEntries) {
    EXPECT_EQ(HeaderBlocks(14), 1u);
    EXPECT_EQ(HeaderBlocks(15), 2u);
    EXPECT_EQ(HeaderBlocks(30), 2u);
    EXPECT_EQ(HeaderBlocks(31), 3u);
    CConfigStore s;
    for (uint8_t id = 1; id <= 13; ++id) s.Add(Table(id));
    EXPECT_EQ(s.TotalBlocks(), 1 + 6 + 13);
    s.Add(Table(14));
    EXPECT_EQ(s.TotalBlocks(), 2 + 6 + 14);
}

// Thirteen large tables bring the total to 228 with 14 entries. The next single block also
// enlarges the header, giving 230; the 31st entry does so again, from 245 to 247, and the loop
// ends at 254 with 38 entries.
TEST(ConfigStore, CanAddBlockAllowsExactly255BlocksInUse) {
    CConfigStore s;
    // 7 in use; tables of 17 blocks (128 entries) then single blocks up to 254.
    uint8_t id = 1;
    while (s.TotalBlocks() + 17 + 1 < 240) s.Add(Table(id++, 128));
    while (s.TotalBlocks() < 254) {
        ASSERT_TRUE(s.CanAddBlock(BLOCK_TYPE_PRESET_TABLE));
        s.Add(Table(id++));
    }
    // When the header does not grow, one more single block takes the total to 255: allowed.
    ASSERT_EQ(s.TotalBlocks(), 254);
    // A new block costs two when the directory spills into another header block. From 38 to 39
    // entries the header stays at 3 blocks, so 255 is reached.
    bool headerGrows = HeaderBlocks(unsigned(s.Count()) + 1) > HeaderBlocks(unsigned(s.Count()));
    EXPECT_EQ(s.CanAddBlock(BLOCK_TYPE_PRESET_TABLE), !headerGrows);
    if (!headerGrows) {
        s.Add(Table(id++));
        ASSERT_EQ(s.TotalBlocks(), 255);
    }
    EXPECT_FALSE(s.CanAddBlock(BLOCK_TYPE_PRESET_TABLE));
    EXPECT_FALSE(s.CanAddBlock(BLOCK_TYPE_PULSE_PROFILE));
}

TEST(ConfigStore, FindFreeIdAndRemove) {
    CConfigStore s;
    EXPECT_EQ(s.FindFreeId(), 1);
    s.Add(Table(1));
    s.Add(Table(2));
    s.Add(Table(4));
    EXPECT_EQ(s.FindFreeId(), 3);
    EXPECT_FALSE(s.IsIdFree(4));
    EXPECT_EQ(s.PresetTableCount(), 3);
    EXPECT_EQ(s.PulseProfileCount(), 0);

    CPresetTable stranger;
    EXPECT_EQ(s.Remove(&stranger), nullptr);
    EXPECT_EQ(s.Count(), 4);
    // Index 0 is the IO block, so index 2 is the table with id 2. Remove goes by the pointer and
    // hands the ownership back, which keeps the pointer valid for the comparison.
    CConfigBlock* two = s.At(2);
    auto removed = s.Remove(two);
    ASSERT_EQ(removed.get(), two);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(s.FindFreeId(), 2);
}

// With no id left the result is 255 although it is taken, so the result alone does not prove that
// an id is free. The loop counter is unsigned because a uint8_t would wrap and never pass 255.
TEST(ConfigStore, FindFreeIdWhenEveryIdIsTaken) {
    CConfigStore s;
    for (unsigned id = 1; id <= 255; ++id) s.Add(Table(uint8_t(id)));
    EXPECT_EQ(s.FindFreeId(), 255);
}

// The changed data byte is the fourth letter of the name and breaks the sum. The total at byte 4
// lies outside the sum. Each rejection here also empties the list, so IOConfig() is null
// afterwards.
TEST(ConfigStore, DecodeRejectsMarkerAndVersionAndChecksum) {
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        int result;
    } cases[] = {
        {"marker 1", 0, 0x55, DECODE_BAD_MARKER},
        {"marker 2", 1, 0x00, DECODE_BAD_MARKER},
        {"version", 2, 2, DECODE_UNSUPPORTED},
        {"data byte", 64 + 3, 0x41, DECODE_CORRUPTED},
        {"total blocks is not checked", 4, 0x99, DECODE_OK},
    };
    for (const Case& c : cases) {
        CConfigStore s;
        s.IOConfig()->name = "Press 4";
        s.Encode();
        s.Image()[c.offset] = c.value;
        EXPECT_EQ(s.Decode(), c.result) << c.what;
        if (c.result != DECODE_OK) {
            EXPECT_EQ(s.Count(), 0) << c.what;
            EXPECT_EQ(s.IOConfig(), nullptr) << c.what;
        }
    }
}

// Both results are optional, and a rejected header leaves the total as it was: 77 stays.
TEST(ConfigStore, CheckHeaderReportsTotalsOnlyOnSuccess) {
    CConfigStore s;
    s.Add(Table(1, 6));
    s.Encode();
    uint16_t total = 0;
    uint8_t n = 0;
    EXPECT_EQ(s.CheckHeader(&total, &n), DECODE_OK);
    EXPECT_EQ(total, 1 + 6 + 2);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(s.CheckHeader(nullptr, nullptr), DECODE_OK);
    s.Image()[2] = 0;
    total = 77;
    EXPECT_EQ(s.CheckHeader(&total, &n), DECODE_UNSUPPORTED);
    EXPECT_EQ(total, 77);
    EXPECT_EQ(s.Count(), 2) << "CheckHeader leaves the list alone";
}

// Nothing to add up gives 0, which is what the cleared header holds, so DECODE_OK does not promise
// an IO block.
TEST(ConfigStore, EmptyDirectoryDecodesToEmptyList) {
    CConfigStore s;
    s.ClearImage();
    s.Image()[0] = 0x54;
    s.Image()[1] = 0x56;
    s.Image()[2] = 1;
    EXPECT_EQ(s.Decode(), DECODE_OK);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.IOConfig(), nullptr);
}

// Directories that do not describe the image are corrupted, whatever their checksum says.
TEST(ConfigStore, DecodeRejectsDirectoriesOutsideTheImage) {
    struct Case {
        const char* what;
        uint8_t entry1[4]; // second directory entry: id, type, first block, count
    } cases[] = {
        {"reaches past block 255", {1, 2, 250, 7}},
        {"starts inside the header", {1, 2, 0, 1}},
        {"overlaps the IO block", {1, 2, 6, 1}},
        {"second IO configuration", {1, 1, 7, 6}},
        {"duplicate id", {0, 2, 7, 1}},
    };
    for (const Case& c : cases) {
        CConfigStore s;
        s.Add(Table(1));
        s.Encode();
        std::memcpy(s.Image() + 12, c.entry1, 4);
        // Fix the checksum up so only the directory is wrong.
        unsigned first = c.entry1[2], count = c.entry1[3];
        uint16_t sum = DataSum(s, 1, 7);
        // Adds the entry's blocks only if they lie inside the image and behind the IO block: 250 +
        // 7 = 257 would make DataSum read past the buffer.
        if (first + count <= 256 && first >= 7) sum = uint16_t(sum + DataSum(s, first, first + count));
        PutU16(s.Image() + 6, sum);
        EXPECT_EQ(s.Decode(), DECODE_CORRUPTED) << c.what;
        EXPECT_EQ(s.Count(), 0) << c.what;
    }
}

// Entries of unknown type that claim no blocks each take one when written back; an image whose
// blocks could not all be written back into the image is corrupted.
TEST(ConfigStore, DecodeRejectsAnImageThatCannotBeWrittenBack) {
    for (unsigned plain : {235u, 236u}) { // 15 header + 6 IO + plain: 256 fits, 257 does not
        CConfigStore s;
        s.Encode();
        uint8_t* im = s.Image();
        // 236 and 237 entries both need 15 header blocks (952 and 956 bytes), so a single plain
        // entry separates 256 from 257.
        const unsigned n = 1 + plain, header = HeaderBlocks(n);
        im[3] = uint8_t(n);
        uint8_t io[4] = {0, 1, uint8_t(header), 6};
        // The move has to come first, because the larger directory runs across the bytes from 64
        // on, where the IO block was.
        std::memmove(im + header * 64, im + 64, 6 * 64); // the IO block after the larger header
        std::memset(im + 64, 0, (header - 1) * 64);
        std::memcpy(im + 8, io, 4);
        for (unsigned i = 1; i < n; ++i) {
            uint8_t entry[4] = {uint8_t(i), 7, uint8_t(header + 6), 0};
            std::memcpy(im + 8 + 4 * i, entry, 4);
        }
        PutU16(im + 6, DataSum(s, header, header + 6));
        const bool fits = header + 6 + plain <= CFG_IMAGE_BLOCKS;
        ASSERT_EQ(s.Decode(), fits ? DECODE_OK : DECODE_CORRUPTED) << plain;
        if (!fits) {
            EXPECT_EQ(s.Count(), 0);
            continue;
        }
        // A decoded image may use all 256 blocks, one more than CanAddBlock allows.
        EXPECT_EQ(s.TotalBlocks(), 256);
        s.Encode();
        EXPECT_EQ(s.Decode(), DECODE_OK) << "written back and read again";
        EXPECT_EQ(s.Count(), int(n));
    }
}

TEST(ConfigStore, UnknownBlockTypeKeepsItsIdAndEncodesAsPlainZeroBlock) {
    CConfigStore s;
    s.Add(Table(9));
    s.Encode();
    s.Image()[12 + 1] = 7; // entry 1 type 7
    s.Image()[7 * 64] = 0x00;
    PutU16(s.Image() + 6, DataSum(s, 1, 8));
    ASSERT_EQ(s.Decode(), DECODE_OK);
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.At(1)->type, 0);
    EXPECT_EQ(s.At(1)->id, 9);
    EXPECT_EQ(s.At(1)->Name(), nullptr);
    // This byte must be gone after Encode: the block keeps its id, but its type has become 0 and
    // its contents are not carried over.
    s.Image()[7 * 64 + 5] = 0xAA;
    s.Encode();
    const uint8_t entry[] = {9, 0, 7, 1};
    EXPECT_EQ(std::memcmp(s.Image() + 12, entry, 4), 0);
    for (size_t i = 7 * 64; i < 8 * 64; ++i) ASSERT_EQ(s.Image()[i], 0);
}

TEST(ConfigStore, NamesAreCutAtSixteenAndReadWithoutTerminator) {
    // A zero follows the name at byte 16 of the block even when all 16 characters are used. The
    // 17th is dropped, and of the 120 letters of the description 96 remain.
    for (const std::string name : {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ"}) {
        CConfigStore s;
        s.IOConfig()->name = name;
        s.IOConfig()->description = std::string(120, 'd');
        s.Encode();
        EXPECT_EQ(s.Image()[64 + 16], 0);
        ASSERT_EQ(s.Decode(), DECODE_OK);
        EXPECT_EQ(s.IOConfig()->name, "ABCDEFGHIJKLMNOP");
        EXPECT_EQ(s.IOConfig()->description, std::string(96, 'd'));
    }
}

TEST(ConfigStore, TextFieldsWithoutTerminatorsStayInsideTheirFields) {
    CConfigStore s;
    s.Encode();
    // The 122 bytes also cover the two map addresses. With no zero to stop at, the texts have to
    // end at their field widths, 16 and 96.
    std::memset(s.Image() + 64, 'x', 122); // name, both terminators and description all non-zero
    uint16_t sum = DataSum(s, 1, 7);
    PutU16(s.Image() + 6, sum);
    ASSERT_EQ(s.Decode(), DECODE_OK);
    EXPECT_EQ(s.IOConfig()->name, std::string(16, 'x'));
    EXPECT_EQ(s.IOConfig()->description, std::string(96, 'x'));
}

TEST(ConfigStore, TablesAndProfilesSurviveTheImageByteForByte) {
    CConfigStore s;
    s.IOConfig()->name = "Line 3";
    s.IOConfig()->inputMapAddress = 01400;
    s.IOConfig()->outputs[2] = OutputAssignment{OUT_DISCRETE_CH2_FN1, 1, 2, 3, 450, -7};
    auto t = Table(5, 40);
    t->name = "Cut lengths";
    s.Add(std::move(t));
    auto p = std::make_unique<CPulseProfile>();
    p->id = 6;
    p->name = "Feed";
    p->entryCount = 200;
    for (int i = 0; i < 200; ++i) p->entries[size_t(i)] = {uint32_t(i * 7), uint16_t(i), uint16_t(3 * i)};
    s.Add(std::move(p));
    s.Encode();
    // Encode and Decode share one image, so the first result is kept apart for the comparison at
    // the end.
    std::array<uint8_t, CFG_IMAGE_SIZE> first;
    std::memcpy(first.data(), s.Image(), first.size());
    uint16_t crc = s.EncodeAndFingerprint();
    ASSERT_EQ(s.Decode(), DECODE_OK);
    ASSERT_EQ(s.Count(), 3);
    EXPECT_STREQ(s.At(1)->Name(), "Cut lengths");
    EXPECT_STREQ(s.At(2)->Name(), "Feed");
    EXPECT_EQ(s.EncodeAndFingerprint(), crc);
    EXPECT_EQ(std::memcmp(first.data(), s.Image(), first.size()), 0);
}

// 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine characters; the terminating
// zero is not counted.
TEST(Crc16, CheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
}
