#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "links/BaseDefinition.h"

namespace {

struct CWalk {
    int count;
    std::vector<uint16_t> addresses;
};

// Walks `bytes` with a 32-entry array prefilled with 0xFFFF, as the main window passes it.
CWalk Walk(const std::vector<uint8_t>& bytes, int32_t platform, size_t length = size_t(-1)) {
    std::vector<uint16_t> out(32, 0xFFFF);
    // Copy into an exactly-sized heap buffer so that the sanitizer sees any read past the end.
    std::vector<uint8_t> exact(bytes);
    const size_t n = length == size_t(-1) ? exact.size() : length;
    int count = ParseBaseDefinition(exact.data(), n, platform, out.data(), 32);
    return {count, std::vector<uint16_t>(out.begin(), out.begin() + std::max(count, 0))};
}

} // namespace

TEST(BaseDefinition, CompactThenWideTagsAfterTypeEleven) {
    // Compact: base 1 (0x71), slot 3 (0x03), a TALVO entry with value 0 (0x10, 5, 0x51);
    // type 11 with value 2 (0xB2) and two bytes to skip (they would read as a module entry);
    // then two-byte tags: slot 4, entry value 1 with data 5, 0x3D, x; base 2, slot 0, entry; end.
    std::vector<uint8_t> def = {0x71, 0x03, 0x10, 5, 0x51, 0xB2, 0x10, 0x00, 0,   4, 1, 1, 5, 0x3D, 0xAA,
                                7,    2,    0,    0, 1,    0,    5,    0x51, 240, 0, 1, 0, 5, 0x51};
    CWalk w = Walk(def, 2);
    EXPECT_EQ(w.count, 3);
    EXPECT_EQ(w.addresses, (std::vector<uint16_t>{0x0103, 0x0104, 0x0200}));
}

TEST(BaseDefinition, EntriesMatchThePlatform) {
    struct Case {
        int32_t platform;
        std::vector<uint8_t> data; // entry data (value = size - 2)
        bool listed;
    } cases[] = {
        {2, {5, 0x3D}, true},
        {2, {5, 0x51}, true},
        {2, {5, 0x52}, false},
        {2, {5, 0x1A}, false},
        {2, {6, 0x51}, false},
        {4, {5, 0x1A}, true},
        {4, {5, 0x51}, false},
        {10, {7, 0x38, 0, 0, 0, 0, 0, 0, 0}, false},       // value 7: byte 0 (7) is not 1
        {10, {7, 0x38, 1, 0, 0, 0, 0, 0, 0, 0}, false},    // value 8: byte 1 (0x38) is not 1
        {10, {7, 0x38, 1, 9, 9, 9, 9, 9, 9, 9, 9}, true},  // value 9: byte 2 is 1
        {10, {7, 0x38, 0, 9, 9, 9, 9, 9, 9, 9, 9}, false}, // value 9: byte 2 is 0
        {10, {7, 0x38}, false},                            // value 0: no byte (value - 7)
        {10, {7, 0x39, 1, 9, 9, 9, 9, 9, 9, 9, 9}, false},
        {3, {5, 0x51}, false},
        {0, {5, 0x51}, false},
    };
    for (const Case& c : cases) {
        // Wide tags so that any value fits: 0xB0 switches with nothing to skip.
        std::vector<uint8_t> def = {0x72, 0x05, 0xB0, 1, uint8_t(c.data.size() - 2)};
        def.insert(def.end(), c.data.begin(), c.data.end());
        CWalk w = Walk(def, c.platform);
        EXPECT_EQ(w.count, c.listed ? 1 : 0) << "platform " << c.platform << " data " << int(c.data[0]) << ","
                                             << int(c.data[1]) << " size " << c.data.size();
        if (c.listed) {
            EXPECT_EQ(w.addresses[0], 0x0205);
        }
    }
}

TEST(BaseDefinition, SlotAndBaseCarryOverAndOtherTypesAreSingleTags) {
    // Slot 0xFF and base 0 until set; types 2..6 carry nothing.
    std::vector<uint8_t> def = {0x10, 5, 0x51, 0x2F, 0x37, 0x10, 5, 0x51, 0x72, 0x10, 5, 0x3D, 0x01, 0x10, 5, 0x51};
    CWalk w = Walk(def, 2);
    EXPECT_EQ(w.addresses, (std::vector<uint16_t>{0x00FF, 0x00FF, 0x02FF, 0x0201}));
}

TEST(BaseDefinition, BadInputStaysInsideTheBuffer) {
    struct Case {
        const char* what;
        std::vector<uint8_t> def;
        int count;
    } cases[] = {
        {"empty", {}, 0},
        {"entry data past the end", {0x01, 0x10, 5}, 0},
        {"long entry past the end", {0x01, 0x1F, 5, 0x51, 1, 2}, 0},
        {"good entry, then one cut off", {0x01, 0x10, 5, 0x51, 0x12, 5, 0x51, 0}, 1},
        {"type-11 skip past the end", {0x01, 0x10, 5, 0x51, 0xBF, 1, 2, 3}, 1},
        {"two-byte tag cut off", {0x01, 0x10, 5, 0x51, 0xB0, 1}, 1},
        {"wide entry value 255 past the end", {0xB0, 1, 255, 5, 0x51}, 0},
        {"end tag stops", {0xB0, 1, 0, 5, 0x51, 240, 0, 1, 0, 5, 0x51}, 1},
        {"compact 0xF0 is not the end", {0x10, 5, 0x51, 0xF0, 0x10, 5, 0x51}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Walk(c.def, 2).count, c.count) << c.what;
    }
    // A returned length shorter than the buffer is where the walk stops.
    EXPECT_EQ(Walk({0x10, 5, 0x51, 0x10, 5, 0x51}, 2, 3).count, 1);
    EXPECT_EQ(Walk({0x10, 5, 0x51}, 2, 0).count, 0);
}

TEST(BaseDefinition, StopsAtThirtyTwoModules) {
    std::vector<uint8_t> def;
    for (int i = 0; i < 40; ++i) {
        def.push_back(uint8_t(i & 0x0F));
        def.push_back(uint8_t(0x70 | (i >> 4)));
        def.insert(def.end(), {0x10, 5, 0x51});
    }
    std::vector<uint16_t> out(33, 0x1234);
    EXPECT_EQ(ParseBaseDefinition(def.data(), def.size(), 2, out.data(), 32), 32);
    EXPECT_EQ(out[31], 0x010F);
    EXPECT_EQ(out[32], 0x1234) << "nothing written past the 32 entries";
}
