/*
 * Checks how preset tables and pulse profiles are written to 64-byte blocks and read back. The
 * tests fill an object, encode it, read single bytes at fixed offsets, then decode into a fresh
 * object and compare. The rejection tests write an entry count by hand that the block or the table
 * cannot hold. The last one puts such a count into a whole configuration image, where the checksum
 * has to match too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"

using namespace talvo;

namespace {
std::vector<int32_t> Values(const CPresetTable& t) {
    std::vector<int32_t> v;
    for (const auto& e : t.entries) v.push_back(e->value);
    return v;
}
} // namespace

TEST(PresetTable, BlockCountByEntries) {
    struct {
        int entries;
        // An entry takes 8 bytes and the first starts at byte 18, after name and count: 18 + 5 * 8
        // = 58 fits one block, six entries end at 66 and need a second, 128 end at 1042 and need
        // 17. An empty table still takes one block.
        unsigned blocks;
    } cases[] = {{0, 1}, {5, 1}, {6, 2}, {128, 17}};
    for (auto c : cases) {
        CPresetTable t;
        for (int i = 0; i < c.entries; ++i) t.AddEntry(PRESET_SET, 0, i);
        EXPECT_EQ(t.BlockCount(), c.blocks) << c.entries << " entries";
    }
}

TEST(PresetTable, SortIsStableBothWays) {
    CPresetTable t;
    for (int v : {5, 3, 5, 1, -2}) t.AddEntry(PRESET_SET, 0, v);
    // The raw pointers tell the two equal values apart; they stay valid because sorting moves the
    // owning pointers, not the entries.
    PresetEntry* firstFive = t.entries[0].get();
    PresetEntry* secondFive = t.entries[2].get();
    t.Sort(false);
    EXPECT_EQ(Values(t), (std::vector<int32_t>{-2, 1, 3, 5, 5}));
    EXPECT_EQ(t.entries[3].get(), firstFive);
    EXPECT_EQ(t.entries[4].get(), secondFive);
    // A descending sort made by reversing the ascending one would swap the two fives.
    t.Sort(true);
    EXPECT_EQ(Values(t), (std::vector<int32_t>{5, 5, 3, 1, -2}));
    EXPECT_EQ(t.entries[0].get(), firstFive);
    EXPECT_EQ(t.entries[1].get(), secondFive);
}

TEST(PresetTable, EntryOperations) {
    CPresetTable t;
    EXPECT_EQ(t.AddEntry(PRESET_SET, 0, 10), 0);
    EXPECT_EQ(t.AddEntry(PRESET_PULSE_ON, 50, 20), 1);
    EXPECT_EQ(t.Append(std::make_unique<PresetEntry>(PresetEntry{30, 0, PRESET_TOGGLE})), 2);
    t.MoveUp(0);    // nothing before the first
    t.MoveDown(2);  // nothing after the last
    t.MoveDown(-1); // no selection
    EXPECT_EQ(Values(t), (std::vector<int32_t>{10, 20, 30}));
    t.MoveUp(2);
    EXPECT_EQ(Values(t), (std::vector<int32_t>{10, 30, 20}));
    t.MoveDown(0);
    EXPECT_EQ(Values(t), (std::vector<int32_t>{30, 10, 20}));
    // RemoveEntry goes by address, so a pointer the table does not hold changes nothing.
    PresetEntry stranger;
    t.RemoveEntry(&stranger);
    EXPECT_EQ(t.entries.size(), 3u);
    t.RemoveEntry(t.entries[1].get());
    EXPECT_EQ(Values(t), (std::vector<int32_t>{30, 20}));

    CPresetTable copy;
    // This entry must vanish: CopyFrom replaces the contents and makes entries of its own, as the
    // differing addresses below show.
    copy.AddEntry(PRESET_SET, 0, 99);
    t.id = 12;
    t.name = "Stops";
    copy.CopyFrom(t);
    EXPECT_EQ(copy.id, 12);
    EXPECT_EQ(copy.name, "Stops");
    EXPECT_EQ(Values(copy), Values(t));
    EXPECT_NE(copy.entries[0].get(), t.entries[0].get());
}

TEST(PresetTable, BlockLayoutAndRoundTrip) {
    CPresetTable t;
    t.name = "ABCDEFGHIJKLMNOP";
    t.AddEntry(PRESET_PULSE_OFF, 0x1234, -2);
    // The filler shows that Encode clears the unused rest of the block, from byte 26 after the
    // only entry to byte 63.
    std::vector<uint8_t> bytes(64, 0xEE);
    t.Encode(bytes);
    EXPECT_EQ(bytes[15], 'P');
    EXPECT_EQ(GetU16(&bytes[16]), 1);
    EXPECT_EQ(GetI32(&bytes[18]), -2);
    EXPECT_EQ(GetU16(&bytes[22]), 0x1234);
    EXPECT_EQ(bytes[24], PRESET_PULSE_OFF);
    EXPECT_EQ(bytes[26], 0);
    EXPECT_EQ(bytes[63], 0);
    CPresetTable back;
    ASSERT_TRUE(back.Decode(bytes));
    EXPECT_EQ(back.name, t.name);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0]->pulseTimeMs, 0x1234);
}

TEST(PresetTable, CountPastItsBlocksIsRejected) {
    std::vector<uint8_t> bytes(64, 0);
    PutU16(&bytes[16], 6); // six entries need two blocks
    CPresetTable t;
    EXPECT_FALSE(t.Decode(bytes));
    EXPECT_TRUE(t.entries.empty());
}

TEST(PulseProfile, DefaultsAndBlockCount) {
    CPulseProfile p;
    EXPECT_EQ(p.type, BLOCK_TYPE_PULSE_PROFILE);
    EXPECT_EQ(p.profileType, PROFILE_TRAPEZOID);
    EXPECT_EQ(p.pulsesOrRate, 10000u);
    EXPECT_EQ(p.startFreq, 40);
    EXPECT_EQ(p.posFreq, 1000);
    EXPECT_EQ(p.minFreqChange, 30);
    EXPECT_EQ(p.sFactor, 3);
    EXPECT_EQ(p.constEntryIndex, -1);
    // A 40-byte header and 8-byte entries give these counts: 40 + 3 * 8 = 64 fills one block
    // exactly, and 256 entries end at 2088, within 33 blocks.
    struct {
        int entries;
        unsigned blocks;
    } cases[] = {{0, 1}, {3, 1}, {4, 2}, {256, 33}};
    for (auto c : cases) {
        p.entryCount = c.entries;
        EXPECT_EQ(p.BlockCount(), c.blocks) << c.entries << " entries";
    }
}

TEST(PulseProfile, RoundTripKeepsEveryFieldAndResetsConstIndex) {
    CPulseProfile p;
    p.name = "ABCDEFGHIJKLMNOP";
    p.profileType = PROFILE_SCURVE;
    p.pulsesOrRate = 123456;
    p.startFreq = 11;
    p.posFreq = 22222;
    p.endFreq = 33;
    p.accelTimeMs = 444;
    p.decelTimeMs = 555;
    p.minFreqChange = 66;
    p.minEntryTimeMs = 77;
    p.sFactor = 8;
    p.entryCount = 3;
    p.entries[0] = {1, 2, 3};
    p.entries[2] = {0xFFFFFFFF, 0xFFFF, 0xFFFF};
    p.constEntryIndex = 1;
    std::vector<uint8_t> bytes(64);
    p.Encode(bytes);
    EXPECT_EQ(bytes[18], PROFILE_SCURVE);
    EXPECT_EQ(bytes[19], 0);
    EXPECT_EQ(GetU16(&bytes[36]), 8);
    CPulseProfile back;
    ASSERT_TRUE(back.Decode(bytes));
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.entryCount, 3);
    EXPECT_EQ(back.entries[2], p.entries[2]);
    // The index is not stored in the block, so decoding gives the default -1, while CopyFrom below
    // keeps 1.
    EXPECT_EQ(back.constEntryIndex, -1);
    std::vector<uint8_t> again(64);
    back.Encode(again);
    EXPECT_EQ(again, bytes);

    CPulseProfile copy;
    copy.CopyFrom(p);
    EXPECT_EQ(copy.constEntryIndex, 1);
    EXPECT_EQ(copy.sFactor, 8);
    EXPECT_EQ(copy.entries, p.entries);
}

TEST(PulseProfile, FloatRatesSitInTheLastFourBytes) {
    ProfileEntry e;
    CPulseProfile::SetEntryRate(e, -0.00096f);
    EXPECT_EQ(CPulseProfile::EntryRate(e), -0.00096f);
    CPulseProfile p;
    p.SetAccelRate(0.001f);
    // The field holds the float's bit pattern, not a rounded number.
    EXPECT_EQ(p.pulsesOrRate, FloatBits(0.001f));
}

TEST(PulseProfile, CountsPastTheTableOrTheBlocksAreRejected) {
    // 257 gets 33 blocks, enough for its 2096 bytes, so only the table's limit of 256 can refuse
    // it. 4 is within that limit but needs 72 bytes of a 64-byte block.
    for (unsigned n : {257u, 4u, 0xFFFFu}) {
        std::vector<uint8_t> bytes(n == 257 ? 33 * 64 : 64, 0);
        PutU16(&bytes[16], uint16_t(n));
        CPulseProfile p;
        EXPECT_FALSE(p.Decode(bytes)) << n;
        EXPECT_EQ(p.entryCount, 0);
    }
}

TEST(PulseProfile, CorruptProfileInsideAnImageGivesCorrupted) {
    CConfigStore s;
    auto p = std::make_unique<CPulseProfile>();
    p->id = 1;
    s.Add(std::move(p));
    s.Encode();
    // The profile's block is 7; claim 300 entries there and fix the checksum.
    PutU16(s.Image() + 7 * 64 + 16, 300);
    uint16_t sum = 0;
    // The checksum is the 16-bit sum of the bytes from block 1 on; with the old sum the decode
    // could fail before it reached the entry count.
    for (size_t i = 64; i < 8 * 64; ++i) sum = uint16_t(sum + s.Image()[i]);
    PutU16(s.Image() + 6, sum);
    EXPECT_EQ(s.Decode(), DECODE_CORRUPTED);
    EXPECT_EQ(s.Count(), 0);
}
