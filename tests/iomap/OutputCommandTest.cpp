// The output command logic: offered commands by assignment, command table defaults, and what each
// step stores in the output data block.
#include <gtest/gtest.h>

#include <cstring>

#include "IOMapTestSupport.h"
#include "iomap/OutputCommand.h"

namespace {

// Reads a 16-bit value with the low byte first, whatever the byte order of the machine running the
// test.
uint16_t Word(const uint8_t* b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t DWord(const uint8_t* b, size_t at) {
    // The bytes are widened to uint32_t before the shift, since a byte of 0x80 or more promoted to
    // int would be shifted into the sign bit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Output 0 pulse (step/dir on 0 and 1), output 2 discrete preset (unscaled counter on Ch1/Fn1),
// output 3 discrete level (counter with a floating-point rate scaling on Ch2/Fn1).
struct Plant {
    CIOConfigBlock io;
    // Starts at zero, so the tests can compare whole bytes and words without masking.
    uint8_t block[OUTPUT_COMMAND_BLOCK_SIZE] = {};
    Plant() {
        io.SetFunction(0, MakeCounter(false));
        io.SetFunction(2, MakeCounter(false));
        // The format is set while the scaling is still owned here; after the move the pointer is
        // empty.
        auto rate = std::make_unique<CRateScaling>();
        rate->format = FORMAT_FLOAT;
        io.SetScaling(2, std::move(rate));
        io.outputs[0].type = OUT_STEP;
        io.outputs[1].type = OUT_DIRECTION;
        io.outputs[2].type = OUT_DISCRETE_CH1_FN1;
        io.outputs[3].type = OUT_DISCRETE_CH2_FN1;
    }
};

// Which commands are offered depends on the output's type and, for a discrete output, on the
// function driving it: four for a pulse output, nine for a preset one, and just 0x30 for a level
// one. A null configuration is accepted and offers none. With no commands on offer, the controls
// are disabled and Choose refuses.
TEST(OutputCommand, OffersCommandsByAssignment) {
    Plant p;
    EXPECT_EQ(COutputCommand(&p.io, 0).Commands(), (std::vector<uint8_t>{0x10, 0x20, 0x21, 0x22}));
    EXPECT_TRUE(COutputCommand(&p.io, 1).Commands().empty()); // the direction half of a pair
    EXPECT_EQ(COutputCommand(&p.io, 2).Commands().size(), 9u);
    EXPECT_EQ(COutputCommand(&p.io, 3).Commands(), (std::vector<uint8_t>{0x30}));
    EXPECT_TRUE(COutputCommand(nullptr, 0).Commands().empty());
    COutputCommand none(&p.io, 1);
    for (int c = 0; c < OUTPUT_CONTROL_COUNT; ++c) EXPECT_FALSE(none.ControlEnabled(EOutputControl(c)));
    EXPECT_FALSE(none.Choose(0x10, p.block));
    COutputCommand preset(&p.io, 2);
    EXPECT_TRUE(preset.ControlEnabled(OUTPUT_ENABLE));
    EXPECT_FALSE(preset.ControlEnabled(OUTPUT_GOTO));
    EXPECT_FALSE(preset.SetControl(OUTPUT_DIRECTION, true, p.block));
    // The zero-filled array lives until the end of the full expression, long enough for Status to
    // read it.
    EXPECT_EQ(std::string(preset.Status(std::array<uint8_t, 46>{}.data())[2].label), "Table Complete");
    EXPECT_STREQ(OutputCommandText(0x15), "0x15 - Edit Entry / Reload");
}

TEST(OutputCommand, ChoosingSetsDefaultsAndTheCommandWordAtOnce) {
    Plant p;
    p.io.outputs[2].type = OUT_CW; // output 2 as a pulse output too
    COutputCommand out2(&p.io, 2);
    ASSERT_TRUE(out2.Choose(0x10, p.block));
    EXPECT_EQ(out2.Parameter(1).label, "Decel/Stop Limits");
    EXPECT_EQ(out2.Parameter(2).text, "10000");

    p.io.outputs[0].type = OUT_DISCRETE_CH1_FN1;
    COutputCommand discrete(&p.io, 0);
    ASSERT_TRUE(discrete.Choose(0x10, p.block));
    // The same code 0x10 means something else on a discrete output: one parameter is enabled here,
    // while the pulse output above had a label and a default for the others.
    EXPECT_TRUE(discrete.Parameter(0).enabled);
    EXPECT_FALSE(discrete.Parameter(1).enabled);
    EXPECT_FALSE(discrete.Parameter(2).enabled);

    ASSERT_TRUE(discrete.Choose(0x14, p.block));
    EXPECT_EQ(discrete.MsbLabel(), "File Number");
    EXPECT_EQ(discrete.Msb(), 1);
    // Choose alone has stored the command word, before any control is set. The low byte is the
    // code and the high byte the file number: 1 << 8 | 0x14 = 0x0114.
    EXPECT_EQ(Word(p.block, 16), 0x0114);
    EXPECT_FALSE(discrete.Choose(0x20, p.block)); // not offered: nothing changes
    EXPECT_EQ(discrete.Code(), 0x14);
}

TEST(OutputCommand, ProcessAndGotoStoreParameter3) {
    Plant p;
    COutputCommand pulse(&p.io, 0);
    ASSERT_TRUE(pulse.Choose(0x20, p.block));
    ASSERT_TRUE(pulse.SetParameterText(0, "0x1F4"));
    ASSERT_TRUE(pulse.SetParameterText(2, "0xFFFFFFFF"));
    ASSERT_TRUE(pulse.SetControl(OUTPUT_PROCESS, true, p.block));
    EXPECT_EQ(Word(p.block, 16), 0x0020);
    EXPECT_EQ(Word(p.block, 18), 500);
    EXPECT_EQ(DWord(p.block, 0), 0xFFFFFFFFu);
    EXPECT_EQ(p.block[44], 0x80);
    ASSERT_TRUE(pulse.SetControl(OUTPUT_GOTO, true, p.block));
    EXPECT_EQ(DWord(p.block, 0), 0x7FFFFFFFu); // held at the signed limit
    EXPECT_EQ(p.block[44], 0x82);
    // Unticked, Goto Position stores Parameter 3 too (it used to store it only when ticked).
    ASSERT_TRUE(pulse.SetParameterText(2, "-1200"));
    ASSERT_TRUE(pulse.SetControl(OUTPUT_GOTO, false, p.block));
    EXPECT_EQ(DWord(p.block, 0), uint32_t(-1200));
    EXPECT_EQ(p.block[44], 0x80);
    // A text that is no number refuses the tick, stores nothing, and never keeps the bit set.
    ASSERT_TRUE(pulse.SetParameterText(2, "far"));
    EXPECT_FALSE(pulse.SetControl(OUTPUT_GOTO, true, p.block));
    EXPECT_EQ(p.block[44], 0x80);
    p.block[44] |= 0x02;
    EXPECT_TRUE(pulse.SetControl(OUTPUT_GOTO, false, p.block));
    EXPECT_EQ(DWord(p.block, 0), uint32_t(-1200));
    EXPECT_EQ(p.block[44], 0x80);
    ASSERT_TRUE(pulse.SetParameterText(2, "0xFFFFFFFF"));
    ASSERT_TRUE(pulse.SetControl(OUTPUT_GOTO, true, p.block));

    // Unticking Process Command clears bit 7 only.
    pulse.SetParameterText(0, "7");
    ASSERT_TRUE(pulse.SetControl(OUTPUT_PROCESS, false, p.block));
    EXPECT_EQ(Word(p.block, 18), 500);
    EXPECT_EQ(p.block[44], 0x02);

    // "!" stores only W1; a text that is no number stores nothing and says which field.
    pulse.SetParameterText(0, "010");
    ASSERT_TRUE(pulse.SendParameter(0, p.block));
    EXPECT_EQ(Word(p.block, 18), 8);
    pulse.SetParameterText(2, "fast");
    uint8_t before[OUTPUT_COMMAND_BLOCK_SIZE];
    std::memcpy(before, p.block, sizeof before);
    EXPECT_FALSE(pulse.SetControl(OUTPUT_PROCESS, true, p.block));
    EXPECT_EQ(std::memcmp(before, p.block, sizeof before), 0);
    EXPECT_NE(pulse.Error().find("Step Count"), std::string::npos);
    EXPECT_TRUE(pulse.SetControl(OUTPUT_DIRECTION, true, p.block));
    EXPECT_EQ(p.block[44], 0x12);
}

TEST(OutputCommand, LevelThroughAFloatScalingAndStatusBits) {
    Plant p;
    COutputCommand level(&p.io, 3);
    ASSERT_TRUE(level.Choose(0x30, p.block));
    EXPECT_EQ(level.FormatMark(), 'F');
    level.SetParameterText(2, "12.5");
    ASSERT_TRUE(level.SetControl(OUTPUT_PROCESS, true, p.block));
    const float expected = 12.5f;
    uint32_t bits;
    std::memcpy(&bits, &expected, 4);
    // The scaling's float format decides how the text is stored: as the bit pattern of 12.5f, not
    // as a rounded integer. 12.5 is exact in binary, so comparing bits is reliable.
    EXPECT_EQ(DWord(p.block, 12), bits);
    // Output 3's command word is 3 * 6 = 18 bytes after output 0's at byte 16.
    EXPECT_EQ(Word(p.block, 16 + 18), 0x0030);
    EXPECT_EQ(Word(p.block, 16 + 18 + 4), 10); // deadband default

    uint8_t status[OUTPUT_COMMAND_STATUS_SIZE] = {};
    // With all eight bits set, an entry that reads as off must be off because of the assignment.
    status[42 + 3] = 0xFF;
    const auto s = level.Status(status);
    EXPECT_TRUE(s[0].on);  // Output Enabled
    EXPECT_FALSE(s[1].on); // Position Loaded: not a label of a level output
    EXPECT_TRUE(s[5].on);  // Command Complete
}

// Prefixes work as in C: 0x for hexadecimal, a leading 0 for octal. The whole text must be a
// number, so "08" and "1e3" fail instead of giving 0 and 1. A number too large for 64 bits is
// still accepted and held at INT64_MAX.
TEST(OutputCommand, IntegerNotations) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    for (const Case& c : {Case{"10", true, 10}, Case{"0x10", true, 16}, Case{"010", true, 8}, Case{"-5", true, -5},
                          Case{"0", true, 0}, Case{"", false, 0}, Case{"08", false, 0}, Case{"1e3", false, 0},
                          Case{"99999999999999999999", true, INT64_MAX}}) {
        int64_t v = 0;
        EXPECT_EQ(ParseCommandInteger(c.text, v), c.ok) << c.text;
        // The value is compared for accepted texts alone; what a refused text leaves in v is not
        // part of the check.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
