/*
 * Checks how output assignments are named, described, classified and edited. An output's type
 * picks a function slot in the CIOConfigBlock, and the function and scaling in that slot decide
 * the data mode, which in turn shapes the description. The block also reports whether its setup
 * needs PLC outputs, which the tests probe by switching one cause on and off at a time. The last
 * test follows typed text into the stored command fields and back to text.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/ByteIO.h"
#include "config/IOConfigBlock.h"
#include "config/Outputs.h"

using namespace talvo;

TEST(Outputs, TypeTextsAndUnknownCodesLeaveTheText) {
    // The array index is the numeric output type, so these texts must stay in the order of codes 0
    // to 8.
    const char* expected[] = {"Unassigned",          "Pulse (Step)",        "Pulse (CW Step)",
                              "Discrete on Ch1/Fn1", "Discrete on Ch1/Fn2", "Discrete on Ch2/Fn1",
                              "Discrete on Ch2/Fn2", "Pulse (Direction)",   "Pulse (CCW Step)"};
    for (int code = 0; code <= 8; ++code) {
        std::string text;
        EXPECT_TRUE(OutputTypeText(code, text));
        EXPECT_EQ(text, expected[code]);
    }
    // 0x103 has the low byte 3, a valid code, so it is rejected only if the full 32-bit value is
    // compared.
    for (int32_t bad : {-1, 9, 255, 0x103}) {
        std::string text = "kept";
        EXPECT_FALSE(OutputTypeText(bad, text));
        EXPECT_EQ(text, "kept");
        // An unknown type returns before the text is touched, and the null block does no harm on
        // that path.
        DescribeOutput(OutputAssignment{bad, 1, 0, 0, 0, 0}, nullptr, text);
        EXPECT_EQ(text, "kept");
    }
}

// Ch1/Fn1, Ch1/Fn2, Ch2/Fn1 and Ch2/Fn2 read slots 0 to 3. A pulse catch gives follower mode, a
// counter with rate scaling gives level mode, and the other combinations listed give preset mode,
// even an empty slot. Flag 0x01 adds the star, but only to level and preset lines. Without a block
// there is no mode line at all.
TEST(Outputs, DescribeOutputByDrivingFunctionAndScaling) {
    CIOConfigBlock io;
    io.SetFunction(0, std::make_unique<CCounter>());
    io.SetScaling(0, std::make_unique<CRateScaling>());
    io.SetFunction(1, std::make_unique<CPulseCatch>());
    io.SetFunction(2, std::make_unique<CEdgeTimer>());
    io.SetScaling(2, std::make_unique<CPositionScaling>()); // not accepted, still described
    io.SetFunction(3, std::make_unique<CQuadCounter>());

    CIOConfigBlock positionIo;
    positionIo.SetFunction(0, std::make_unique<CCounter>());
    positionIo.SetScaling(0, std::make_unique<CPositionScaling>());

    struct Case {
        OutputAssignment out;
        const CIOConfigBlock* io;
        const char* text;
    } cases[] = {
        {{OUT_DISCRETE_CH1_FN2, 0x01, 0, 0, 0, 0}, &io, "Discrete on Ch1/Fn2\nPulse Follower Mode"},
        {{OUT_DISCRETE_CH1_FN1, 0x01, 0x80, 0, 5, 7}, &io, "Discrete on Ch1/Fn1\nLevel Mode *"},
        {{OUT_DISCRETE_CH1_FN1, 0x00, 0, 0, 0, 0}, &positionIo, "Discrete on Ch1/Fn1\nPreset Mode"},
        {{OUT_DISCRETE_CH2_FN1, 0x01, 16, 3, 0, 0}, &io, "Discrete on Ch2/Fn1\nPreset Mode *"},
        {{OUT_DISCRETE_CH2_FN2, 0x00, 0, 0, 0, 0}, &io, "Discrete on Ch2/Fn2\nPreset Mode"},
        {{OUT_DISCRETE_CH2_FN2, 0x01, 0, 0, 0, 0}, nullptr, "Discrete on Ch2/Fn2"},
        {{OUT_DISCRETE_CH2_FN2, 0x01, 0, 0, 0, 0}, &positionIo, "Discrete on Ch2/Fn2\nPreset Mode *"}, // empty slot
        {{OUT_STEP, 0x51, 0, 0, 0, 0}, &io, "Pulse (Step)"},
        {{OUT_CCW, 0x01, 0, 0, 0, 0}, &io, "Pulse (CCW Step)"},
        {{OUT_UNASSIGNED, 0x01, 0, 0, 0, 0}, &io, "Unassigned"},
    };
    for (const auto& c : cases) {
        std::string text = "stale";
        DescribeOutput(c.out, c.io, text);
        EXPECT_EQ(text, c.text);
    }
    // Output 1 is described through slot 0, because its type and not its index selects the
    // function: a counter with rate scaling, hence level mode.
    io.outputs[1] = {OUT_DISCRETE_CH1_FN1, 0x01, 0, 0, 0, 0};
    std::string text;
    io.DescribeOutput(1, text);
    EXPECT_EQ(text, "Discrete on Ch1/Fn1\nLevel Mode *");
}

TEST(Outputs, OutputDataModeAndUsesPlcOutputs) {
    CIOConfigBlock io;
    // An empty slot has no data mode, although DescribeOutput words the same situation as preset
    // mode.
    EXPECT_EQ(io.OutputDataMode(0, 0), OUTPUT_MODE_NONE);
    EXPECT_FALSE(io.UsesPlcOutputs());

    io.SetFunction(0, std::make_unique<CCounter>());
    io.SetFunction(1, std::make_unique<CCounter>());
    io.SetScaling(1, std::make_unique<CPositionScaling>());
    io.SetFunction(2, std::make_unique<CCounter>());
    io.SetScaling(2, std::make_unique<CRateScaling>());
    io.outputs[0].type = OUT_DISCRETE_CH1_FN1;
    io.outputs[3].type = OUT_DISCRETE_CH2_FN1;
    EXPECT_EQ(io.OutputDataMode(0, 0), OUTPUT_MODE_PRESET);
    // The two arguments select slot 2 * first + second, so this is slot 1. No output is assigned
    // to it, which shows that the mode depends on the function and scaling alone.
    EXPECT_EQ(io.OutputDataMode(0, 1), OUTPUT_MODE_PRESET);
    EXPECT_EQ(io.OutputDataMode(1, 0), OUTPUT_MODE_LEVEL);
    EXPECT_EQ(io.OutputDataMode(1, 1), OUTPUT_MODE_NONE);
    EXPECT_EQ(io.OutputDataMode(2, 0), OUTPUT_MODE_NONE); // out of range
    EXPECT_FALSE(io.UsesPlcOutputs());                    // counters without capture and discrete outputs only

    static_cast<CCounter*>(io.Function(2))->captureInput = 4;
    EXPECT_TRUE(io.UsesPlcOutputs());
    // Capture is switched off again so that the next true result can only come from the function
    // put into slot 3.
    static_cast<CCounter*>(io.Function(2))->captureInput = 0;

    io.SetFunction(3, std::make_unique<CPulseCatch>());
    EXPECT_EQ(io.OutputDataMode(1, 1), OUTPUT_MODE_PULSE_FOLLOWER);
    EXPECT_TRUE(io.UsesPlcOutputs());
    io.SetFunction(3, std::make_unique<CDualEdgeTimer>());
    io.SetScaling(3, std::make_unique<CIntervalScaling>());
    EXPECT_EQ(io.OutputDataMode(1, 1), OUTPUT_MODE_LEVEL);
    EXPECT_TRUE(io.UsesPlcOutputs());
    // With slot 3 emptied the answer has to return to false, which proves that the timer alone had
    // caused the true.
    io.SetFunction(3, nullptr);
    io.SetScaling(3, nullptr);
    EXPECT_FALSE(io.UsesPlcOutputs());

    for (int32_t pulse : {OUT_STEP, OUT_CW}) {
        io.outputs[2].type = pulse;
        EXPECT_TRUE(io.UsesPlcOutputs());
    }
    io.outputs[2].type = OUT_DIRECTION; // only the step half counts
    EXPECT_FALSE(io.UsesPlcOutputs());
}

TEST(Outputs, DefaultCommandStoringRules) {
    // Deadbands are stored in tenths, rounded and limited to 0..1000. "0.05" is 0.5 tenths and
    // rounds up to 1, "12.34" is 123.4 and becomes 123, and "150" would be 1500 and is cut to
    // 1000. Text after the number is ignored, and text without a number gives 0.
    const std::pair<const char*, uint16_t> deadbands[] = {{"150", 1000},  {"-3", 0},   {"abc", 0},    {"", 0},
                                                          {"12.34", 123}, {"0.05", 1}, {"100", 1000}, {"2.5%", 25}};
    for (auto [text, stored] : deadbands) {
        EXPECT_EQ(DeadbandFromText(text), stored) << text;
        EXPECT_EQ(DeadbandSpinPosition(text), int(stored)) << text;
    }
    // Only one decimal survives, so a typed "12.34" is shown back as "12.3".
    EXPECT_EQ(DeadbandText(123), "12.3");
    EXPECT_EQ(DeadbandText(0), "0.0");
    EXPECT_EQ(DeadbandText(1000), "100.0");

    CRateScaling x10;
    x10.format = FORMAT_INTEGER_X10;
    CRateScaling bcd;
    bcd.format = FORMAT_BCD;
    CIntervalScaling flt;
    flt.format = FORMAT_FLOAT;
    struct Case {
        const CScaling* scaling;
        const char* text;
        int32_t stored;
    } levels[] = {
        {&x10, "125", 125},
        {&bcd, "1234", 0x1234},
        {&flt, "2.5", int32_t(FloatBits(2.5f))},
        {nullptr, "-40", -40},
    };
    for (const auto& c : levels) {
        // param8 starts at 7 to show that SetDefaultLevel clears the parameter it does not use.
        OutputAssignment out{OUT_DISCRETE_CH1_FN1, 0, 0, 7, 0, 0};
        SetDefaultLevel(out, LEVEL_OFF_BELOW, c.text, "12.34", c.scaling);
        EXPECT_EQ(out.flags, OUT_FLAG_DEFAULT);
        EXPECT_EQ(out.command, LEVEL_OFF_BELOW);
        EXPECT_EQ(out.param8, 0);
        EXPECT_EQ(out.param16, 123);
        // The level is kept in the scaling's own format: "125" in tenths stays 125, BCD "1234"
        // becomes 0x1234, and a float is stored as its bit pattern. With no scaling the text is
        // read as a plain integer.
        EXPECT_EQ(out.param32, c.stored) << c.text;
        EXPECT_EQ(LevelText(out.param32, c.scaling), c.text); // and shown back as typed
    }

    OutputAssignment out{OUT_DISCRETE_CH1_FN1, 0, 0, 0, 0, 0};
    SetDefaultSinglePreset(out, 2, 50, 1000);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // arguments at the commas inside the braces.
    EXPECT_EQ(out, (OutputAssignment{OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_SINGLE_PRESET, 2, 50, 1000}));
    SetDefaultLoadTable(out, 9); // keeps the old pulse time and count
    EXPECT_EQ(out, (OutputAssignment{OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 9, 50, 1000}));
    ClearDefaultCommand(out);
    // Clearing resets the flags, command and parameters but leaves the output type in place.
    EXPECT_EQ(out, (OutputAssignment{OUT_DISCRETE_CH1_FN1, 0, 0, 0, 0, 0}));
}
