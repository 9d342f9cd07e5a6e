/*
 * Pins down how four input function slots and four outputs turn into labelled memory locations,
 * with inputs and outputs in separate lists. The address helpers come first, then
 * BuildFunctionItems for the slots and BuildOutputItems for the outputs. A CItemForm picks the
 * notation: V addresses, n+ offsets when a block has no address, or fixed X/Y names. V addresses
 * and n+ offsets are octal, while bit numbers and fixed-form indexes are decimal. The lists are
 * compared whole, so the order of the lines counts as much as their text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IOMapTestSupport.h"
#include "iomap/IOMapItems.h"

namespace {

using Lines = std::vector<std::string>;

// Blanks, tabs and V letters of either case are skipped before the digits, so "vV17" reads as 017.
// At least one octal digit must follow: "V8" gives the unset value, while "V178" keeps what it has
// read. Signs are refused, although strtol would accept them, and the last row has more digits
// than 64 bits can hold, so a wrapped result would show up.
TEST(ReadMapAddress, TrimsLettersAndReadsOneOctalNumber) {
    struct Case {
        const char* text;
        int32_t address;
    } cases[] = {
        {"V2000", 02000},
        {"   v 1400", 01400},
        {"2030", 02030},
        {" V2000 \t", 02000},
        {"vV17", 017},
        {"V178", 017}, // reading stops at the first non-octal digit
        {"V0", 0},
        {"V8", MAP_ADDRESS_UNSET},
        {"", MAP_ADDRESS_UNSET},
        {"   ", MAP_ADDRESS_UNSET},
        {"V", MAP_ADDRESS_UNSET},
        {"X100", MAP_ADDRESS_UNSET},
        {"V-10", MAP_ADDRESS_UNSET},
        {"V+10", MAP_ADDRESS_UNSET},
        {"V17777777750", MAP_ADDRESS_MAX}, // the last word of either block still fits an int32
        {"V17777777751", MAP_ADDRESS_UNSET},
        {"V777777777777777777777777", MAP_ADDRESS_UNSET},
    };
    // The quotes in the failure message make the empty and all-blank texts visible.
    for (const Case& c : cases) EXPECT_EQ(ReadMapAddress(c.text), c.address) << '"' << c.text << '"';
}

TEST(MapRange, TextsAndOverlapRule) {
    // The last word is start + size - 1, printed in octal without a second V: 02000 + 20 - 1 =
    // 02023.
    EXPECT_EQ(MapRangeText(02000, INPUT_BLOCK_WORDS), "V2000-2023");
    EXPECT_EQ(MapRangeText(02030, OUTPUT_BLOCK_WORDS), "V2030-2057");
    // An unset start gives an empty text, not an n+ range.
    EXPECT_EQ(MapRangeText(MAP_ADDRESS_UNSET, OUTPUT_BLOCK_WORDS), "");
    EXPECT_EQ(MapAddressText(01400), "V1400");

    struct Case {
        // x starts the 20-word input block and y the 24-word output block, so swapping them can
        // change the answer. Inputs at 02000 end at 02023: outputs at 02023 collide, at 02024 they
        // don't. Outputs at 02000 end at 02027, so inputs at 02024 do collide. An unset address on
        // either side means no overlap. In the last two rows the output block ends exactly on
        // MAP_ADDRESS_MAX, then one word below it.
        int32_t x, y;
        bool overlap;
    } cases[] = {
        {02000, 02030, false},
        {02024, 02000, true},
        {02030, 02000, false},
        {02000, 02023, true},
        {02000, 02024, false},
        {02000, 02000, true},
        {02027, 02000, true},
        {0, 023, true},
        {MAP_ADDRESS_UNSET, 02000, false},
        {02000, MAP_ADDRESS_UNSET, false},
        {MAP_ADDRESS_MAX, MAP_ADDRESS_MAX - 23, true},
        {MAP_ADDRESS_MAX, MAP_ADDRESS_MAX - 24, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapRangesOverlap(c.x, c.y), c.overlap) << std::oct << "X=" << c.x << " Y=" << c.y;
}

// Slot 2 has input double words 4 and 5. Double word 4 is words 8 and 9, octal 10 and 11, hence
// both dwX4 and V2010-2011. Its flags start at bit 2 * 8 = 16, one word into the flag area. That
// area begins at word 16 (octal 20) for inputs and word 20 (octal 24) for outputs, which gives
// V2021.0 and V3025.0.
TEST(BuildFunctionItems, CaptureCounterOnCh2Fn1InAllThreeForms) {
    CIOConfigBlock io;
    PutCaptureCounterOnCh2Fn1(io);

    CItemLines mapped = BuildFunctionItems(io, 2, CItemForm::Plc(OCT2000, OCT3000));
    EXPECT_EQ(mapped.input,
              (Lines{"V2010-2011 = Current Count", "V2012-2013 = Captured Value", "V2021.0 = Capture Complete",
                     "V2021.1 = At Reset Value"}));
    EXPECT_EQ(mapped.output, (Lines{"V3025.0 = Enable Capture", "V3025.1 = Reset"}));

    CItemLines fixed = BuildFunctionItems(io, 2, CItemForm::Fixed());
    EXPECT_EQ(
        fixed.input,
        (Lines{"dwX4 = Current Count", "dwX5 = Captured Value", "bX16 = Capture Complete", "bX17 = At Reset Value"}));
    EXPECT_EQ(fixed.output, (Lines{"bY16 = Enable Capture", "bY17 = Reset"}));

    // Each block takes its own form: inputs mapped, outputs not.
    CItemLines half = BuildFunctionItems(io, 2, CItemForm::Plc(OCT2000, MAP_ADDRESS_UNSET));
    EXPECT_EQ(half.input, mapped.input);
    // The offset is octal as well: n+25 is word 21, the same word as V3025.0 above.
    EXPECT_EQ(half.output, (Lines{"n+25.0 = Enable Capture", "n+25.1 = Reset"}));
}

// Labels change with the function and its scaling, but positions don't close up: a counter without
// capture leaves bit 0 of its group unlisted and keeps At Reset Value on bit 1. With scaling, a
// counter's second double word is Raw Value unless capture takes it for Captured Value. A free
// running timer has no Enable Capture, so its output list is empty.
TEST(BuildFunctionItems, EveryFunctionTypeInFixedForm) {
    struct Case {
        const char* what;
        int slot;
        // A plain function pointer lets the table create a fresh object per case, since
        // SetFunction takes a unique_ptr. The lambda's return type must match exactly, which is
        // why the pulse catch row converts to the base pointer itself.
        std::unique_ptr<CInputFunction> (*make)();
        bool scaled;
        Lines input, output;
    } cases[] = {
        {"scaled counter without capture",
         0,
         [] { return MakeCounter(false); },
         true,
         {"dwX0 = Scaled Units", "dwX1 = Raw Value", "bX1 = At Reset Value"},
         {"bY1 = Reset"}},
        {"unscaled counter without capture",
         1,
         [] { return MakeCounter(false); },
         false,
         {"dwX2 = Current Count", "bX9 = At Reset Value"},
         {"bY9 = Reset"}},
        {"scaled quad counter with capture",
         3,
         [] { return MakeCounter(true, true); },
         true,
         {"dwX6 = Scaled Units", "dwX7 = Captured Value", "bX24 = Capture Complete", "bX25 = At Reset Value"},
         {"bY24 = Enable Capture", "bY25 = Reset"}},
        {"pulse catch",
         1,
         [] { return std::unique_ptr<CInputFunction>(std::make_unique<CPulseCatch>()); },
         false,
         {"bX8 = Output Pulse", "bX9 = Captured Start"},
         {"bY8 = Enable Capture"}},
        {"edge timer",
         0,
         [] { return MakeTimer(false, false); },
         false,
         {"dwX0 = Previous Time", "dwX1 = Timer", "bX0 = Captured Start", "bX1 = Capture Complete"},
         {"bY0 = Enable Capture"}},
        {"free running scaled dual edge timer",
         3,
         [] { return MakeTimer(true, true); },
         true,
         {"dwX6 = Scaled Units", "dwX7 = Timer", "bX24 = Captured Start", "bX25 = Capture Complete"},
         {}},
    };
    for (Case& c : cases) {
        CIOConfigBlock io;
        io.SetFunction(c.slot, c.make());
        if (c.scaled) io.SetScaling(c.slot, CreateFreshScaling(c.slot == 0 ? SCALING_POSITION : SCALING_RATE));
        CItemLines lines = BuildFunctionItems(io, c.slot, CItemForm::Fixed());
        EXPECT_EQ(lines.input, c.input) << c.what;
        EXPECT_EQ(lines.output, c.output) << c.what;
    }
}

TEST(BuildFunctionItems, EmptyOrInvalidSlotHasNoItems) {
    CIOConfigBlock io;
    io.SetFunction(0, MakeCounter(true));
    // Slot 1 is valid but empty; -1, 4 and 1000 lie outside slots 0 to 3. All four give empty
    // lists even though slot 0 holds a counter.
    for (int slot : {1, -1, 4, 1000}) {
        CItemLines lines = BuildFunctionItems(io, slot, CItemForm::Plc(OCT2000, OCT3000));
        EXPECT_TRUE(lines.input.empty() && lines.output.empty()) << slot;
    }
}

// Output 1 has its command and two parameters from word 8 + 3 * 1 = 11, octal 13, and Parameter 3
// in double word 1, words 2 and 3. It shares a flag word with output 0 and uses the high byte, so
// its bits start at 8.
TEST(BuildOutputItems, UnmappedPulseStepOnOutput1) {
    CIOConfigBlock io;
    io.outputs[1].type = OUT_STEP;
    CItemLines lines = BuildOutputItems(io, 1, CItemForm::Plc(MAP_ADDRESS_UNSET, MAP_ADDRESS_UNSET));
    EXPECT_EQ(
        lines.output,
        (Lines{"n+13 = Command", "n+14 = Parameter 1", "n+15 = Parameter 2", "n+2-3 = Parameter 3",
               "n+26.8 = Enable Output", "n+26.9 = Goto Position", "n+26.12 = Direction", "n+26.15 = Process Cmd"}));
    EXPECT_EQ(lines.input,
              (Lines{"n+22.8 = Output Enabled", "n+22.9 = Position Loaded", "n+22.12 = Output Active",
                     "n+22.13 = Output Stalled", "n+22.14 = Cmd Error", "n+22.15 = Cmd Complete"}));
}

// A discrete output takes its labels from the function its type refers to, not from its own
// number: output 0 on Ch1/Fn2 shows level items because slot 1 has a scaled timer. Slot 3 stays
// empty for the case that names a missing function.
TEST(BuildOutputItems, AssignmentsAndDataModes) {
    CIOConfigBlock io;
    io.SetFunction(0, MakeCounter(false)); // preset mode
    io.SetFunction(1, MakeTimer(false, false));
    io.SetScaling(1, CreateFreshScaling(SCALING_INTERVAL)); // level mode
    io.SetFunction(2, std::make_unique<CPulseCatch>());     // pulse follower
    struct Case {
        int output;
        int32_t type;
        CItemForm form;
        Lines input, output_;
    } cases[] = {
        {3,
         OUT_CW,
         CItemForm::Fixed(),
         {"bX56 = Output Enabled", "bX57 = Position Loaded", "bX60 = Output Active", "bX61 = Output Stalled",
          "bX62 = Cmd Error", "bX63 = Cmd Complete"},
         {"wY9 = Command", "wY10 = Parameter 1", "wY11 = Parameter 2", "dwY3 = Parameter 3", "bY56 = Enable Output",
          "bY57 = Goto Position", "bY60 = Direction", "bY63 = Process Cmd"}},
        {2,
         OUT_DISCRETE_CH1_FN1,
         CItemForm::Plc(OCT2000, OCT3000),
         {"V2023.0 = Output Enabled", "V2023.4 = Table Complete", "V2023.6 = Cmd Error", "V2023.7 = Cmd Complete"},
         {"V3016 = Command Code", "V3017 = Parameter 1", "V3020 = Parameter 2", "V3004-3005 = Parameter 3",
          "V3027.0 = Enable Output", "V3027.7 = Process Cmd"}},
        {0,
         OUT_DISCRETE_CH1_FN2,
         CItemForm::Fixed(),
         {"bX32 = Output Enabled", "bX38 = Cmd Error", "bX39 = Cmd Complete"},
         {"wY0 = Command Code", "wY1 = Function", "wY2 = Deadband", "dwY0 = Scaled Level", "bY32 = Enable Output",
          "bY39 = Process Cmd"}},
        {1, OUT_DISCRETE_CH2_FN1, CItemForm::Fixed(), {}, {}}, // driven by a pulse catch
        {1, OUT_DISCRETE_CH2_FN2, CItemForm::Fixed(), {}, {}}, // driven by no function
        {0, OUT_DIRECTION, CItemForm::Fixed(), {}, {}},
        {1, OUT_CCW, CItemForm::Fixed(), {}, {}},
        {2, OUT_UNASSIGNED, CItemForm::Fixed(), {}, {}},
        {2, 77, CItemForm::Fixed(), {}, {}}, // unknown type code from an image
    };
    for (Case& c : cases) {
        // Clears the type left by the previous case, so that one output at a time is assigned.
        io.outputs = {};
        io.outputs[size_t(c.output)].type = c.type;
        CItemLines lines = BuildOutputItems(io, c.output, c.form);
        EXPECT_EQ(lines.input, c.input) << "output " << c.output << " type " << c.type;
        EXPECT_EQ(lines.output, c.output_) << "output " << c.output << " type " << c.type;
    }
    EXPECT_TRUE(BuildOutputItems(io, 4, CItemForm::Fixed()).output.empty());
    EXPECT_TRUE(BuildOutputItems(io, -1, CItemForm::Fixed()).input.empty());
}

TEST(BuildOutputItems, MappedAtTheHighestAddressStaysInRange) {
    CIOConfigBlock io;
    io.outputs[3].type = OUT_STEP;
    CItemLines lines = BuildOutputItems(io, 3, CItemForm::Plc(MAP_ADDRESS_MAX, MAP_ADDRESS_MAX));
    // Output 3's control word is the block's last word: V(Y + 23) = V17777777777.
    EXPECT_EQ(lines.output.back(), "V17777777777.15 = Process Cmd");
    // Parameter 3 of output 3 is words 6 and 7 of the block: 017777777750 + 6 = 017777777756.
    EXPECT_EQ(lines.output[3], "V17777777756-17777777757 = Parameter 3");
}

} // namespace
