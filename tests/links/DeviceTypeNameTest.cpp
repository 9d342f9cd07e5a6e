/*
 * Checks the display name that DeviceTypeName derives from three bytes of a device record: family,
 * platform and variant. The family decides how the platform byte is read, either as a column of
 * the name table or as a model number, and whether a variant of 1 adds "-F".
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "links/DeviceTypeName.h"

namespace {

std::string NameOf(uint8_t family, uint8_t platform, uint8_t variant = 0) {
    uint8_t def[42] = {};
    def[0] = platform;
    def[2] = family;
    def[15] = variant;
    // Starts with other text, so a call that left the string untouched or appended to it would
    // fail.
    std::string text = "stale";
    DeviceTypeName(def, text);
    return text;
}

} // namespace

TEST(DeviceTypeName, EveryRowOfTheFamilyPlatformTable) {
    struct Row {
        uint8_t family;
        const char* names[4]; // platforms 2, 3, 4, 10
        bool hasF;
    } rows[] = {
        {0, {"M5-LBK", "M6-LBK", "M7-LBK", "N1M-LBK"}, true},
        {1, {"M5-LNET", "M6-LNET", "M7-LNET", "N1M-LNET"}, true},
        {2, {"M5-XCPU", "M6-XCPU", "M7-XCPU", "N1M-XCPU"}, true},
        {4, {"M5-RMX", "M6-RMX", "M7-RMX", "N1M-RMX"}, true},
        {7, {"M5-FBK", "M6-FBK", "M7-FBK", "N1M-FBK"}, false},
    };
    // Must stay in the order of the names columns, since one index is used for both.
    const uint8_t platforms[4] = {2, 3, 4, 10};
    for (const Row& r : rows) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("family " + std::to_string(r.family) + " platform " + std::to_string(platforms[i]));
            EXPECT_EQ(NameOf(r.family, platforms[i]), r.names[i]);
            EXPECT_EQ(NameOf(r.family, platforms[i], 1), std::string(r.names[i]) + (r.hasF ? "-F" : ""));
            // Only the value 1 marks the variant.
            EXPECT_EQ(NameOf(r.family, platforms[i], 2), r.names[i]);
        }
        // A platform outside the table: unknown, with the "-F" rule still applied.
        for (uint8_t platform : {0, 1, 5, 9, 11, 255}) {
            EXPECT_EQ(NameOf(r.family, platform), "?????");
            EXPECT_EQ(NameOf(r.family, platform, 1), std::string("?????") + (r.hasF ? "-F" : ""));
        }
    }
}

// For families 3 and 6, byte 0 is a model number: 2 picks MA-DVX1 in family 3 but is unknown in
// family 6.
TEST(DeviceTypeName, DriveAndSnapnetByModelNumber) {
    struct Case {
        uint8_t family, model;
        const char* name;
    } cases[] = {
        {3, 1, "MA-DVX2"}, {3, 2, "MA-DVX1"},  {3, 3, "MA-DVX3"}, {3, 0, "?????"},
        {3, 4, "?????"},   {6, 1, "SNAP-NET"}, {6, 2, "?????"},   {6, 0, "?????"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameOf(c.family, c.model), c.name) << int(c.family) << "/" << int(c.model);
        EXPECT_EQ(NameOf(c.family, c.model, 1), c.name) << "no -F for drives and Snapnet";
    }
}

TEST(DeviceTypeName, UnknownFamiliesGiveQuestionMarks) {
    for (uint8_t family : {5, 8, 9, 100, 255}) {
        EXPECT_EQ(NameOf(family, 2), "?????");
        // Unlike an unknown platform in a listed family, an unknown family gets no "-F" for
        // variant 1.
        EXPECT_EQ(NameOf(family, 4, 1), "?????");
    }
}
