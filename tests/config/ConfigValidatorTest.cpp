/*
 * Tests the rule checker from two sides. Random picks, scalings and default commands go through
 * CIOEditState into a CIOConfigBlock, and the result must break no rule; then blocks with known
 * breaks must give exactly the expected messages, in order. The last test does the same for a
 * whole CConfigStore and for the warning text made from its breaks. The edit state is loaded from
 * a block and written back by Commit, so the check has to come after that.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/IOConfigBlock.h"
#include "config/IOEditState.h"
#include "config/Outputs.h"
#include "config/Scaling.h"

namespace {

std::vector<std::string> Texts(const ConfigRuleBreaks& breaks) {
    std::vector<std::string> out;
    for (const ConfigRuleBreak& b : breaks) out.push_back(b.Text());
    return out;
}

// Whatever Configure IO makes from a fresh configuration — random picks on the terminals and
// outputs, scalings the wizard offers, default commands the dialogs store — keeps every rule: the
// validator is no stricter than the editor it stands for.
TEST(ConfigValidator, EveryConfigurationConfigureIOMakesKeepsTheRules) {
    // The standard fixes the output of mt19937, so this seed gives the same picks in each run and
    // a failure can be repeated.
    std::mt19937 random(20261224);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (int run = 0; run < 3000; ++run) {
        CIOConfigBlock io;
        io.inputMapAddress = pick(2) ? -1 : 02000;
        // The addresses are octal: inputs start at 1024, outputs at 1044, 1108 or 1172.
        io.outputMapAddress = pick(2) ? -1 : 02024 + pick(3) * 0100;
        CIOEditState state;
        state.Load(io);
        std::string steps;
        for (int step = 0; step < 25; ++step) {
            // Of ten draws five pick an input, three an output, one a scaling and one a default
            // command.
            const int what = pick(10);
            if (what < 5) {
                const int channel = pick(2), terminal = 1 + pick(4);
                // Asked anew for each pick, because earlier picks change what the lists offer and
                // can disable them.
                const IOChoiceList list = state.InputChoices(channel, terminal);
                if (!list.enabled || list.items.empty()) continue;
                const int32_t value = list.items[size_t(pick(int(list.items.size())))].value;
                state.ChooseInput(channel, terminal, value);
                steps += " in" + std::to_string(channel) + std::to_string(terminal) + "=" + std::to_string(value);
            } else if (what < 8) {
                const int output = pick(4);
                const IOChoiceList list = state.OutputChoices(output);
                if (!list.enabled || list.items.empty()) continue;
                const int32_t value = list.items[size_t(pick(int(list.items.size())))].value;
                state.ChooseOutput(output, value);
                steps += " out" + std::to_string(output) + "=" + std::to_string(value);
            } else if (what == 8) {
                const int channel = pick(2), function = pick(2);
                const CInputFunction* fn = state.Function(channel, function);
                const uint8_t type = uint8_t(pick(4));
                // A scaling needs a function that accepts its type; SCALING_NONE takes an existing
                // scaling away and needs just the function.
                if (!fn || (type != SCALING_NONE && !fn->AcceptsScalingType(type))) continue;
                std::unique_ptr<CScaling> scaling = type == SCALING_NONE ? nullptr : CreateFreshScaling(type);
                if (scaling) scaling->format = uint8_t(pick(OUTPUT_FORMAT_COUNT));
                state.SetScaling(channel, function, std::move(scaling));
                steps += " scale" + std::to_string(channel) + std::to_string(function) + "=" + std::to_string(type);
            } else {
                // The default output dialog of the output's mode, as Configure IO opens it.
                const int output = pick(4);
                // Below zero when no function drives the output. Otherwise the slot splits into
                // channel and function, both counted from 0: slot 3 is channel 1, function 1.
                const int slot = DrivingSlot(state.outputs[size_t(output)].type);
                if (slot < 0) continue;
                OutputAssignment& o = state.outputs[size_t(output)];
                // The mode decides which defaults fit. Level mode takes a level, preset mode a
                // table load or a single preset, and with another mode the step is skipped before
                // it is logged.
                const int mode = state.OutputDataMode(slot / 2, slot % 2);
                if (mode == OUTPUT_MODE_LEVEL)
                    SetDefaultLevel(o, LEVEL_OFF_BELOW, "12", "150", state.Scaling(slot / 2, slot % 2));
                else if (mode == OUTPUT_MODE_PRESET && pick(2))
                    SetDefaultLoadTable(o, uint8_t(1 + pick(255)));
                else if (mode == OUTPUT_MODE_PRESET)
                    SetDefaultSinglePreset(o, uint8_t(pick(6)), 50, -7);
                else
                    continue;
                steps += " default" + std::to_string(output);
            }
        }
        // The map addresses were drawn outside the edit state, so a clashing pair is undone here;
        // it would otherwise be reported as a rule break.
        if (MapRangesOverlap(io.inputMapAddress, io.outputMapAddress)) io.outputMapAddress = -1;
        state.Commit(io);
        const ConfigRuleBreaks breaks = ValidateIOConfig(io);
        // The text is put together only when the assertion fails, so front() does not meet an
        // empty list.
        ASSERT_TRUE(breaks.empty()) << "picks:" << steps << "\n" << Texts(breaks).front();
    }
}

// Breaks that only a hand-made or damaged image can hold (the JSON form cannot even write them).
TEST(ConfigValidator, NamesEachBreakByItsField) {
    // A change is applied to a fresh block and the messages must match completely, so a case also
    // shows that its change breaks no further rule.
    struct Case {
        std::function<void(CIOConfigBlock&)> change;
        std::vector<std::string> breaks;
    };
    auto counter = [](CIOConfigBlock& io, int slot) { io.SetFunction(slot, std::make_unique<CCounter>()); };
    const Case cases[] = {
        {[&](CIOConfigBlock& io) {
             counter(io, 0);
             io.outputs[0] = {OUT_DISCRETE_CH1_FN1, 0x10, 0, 0, 0, 0};
         },
         {"io.outputs[0]: flags that a discrete output cannot have"}},
        {[&](CIOConfigBlock& io) { io.outputs[2].param16 = 4; },
         {"io.outputs[2]: default output parameters on an output of this type"}},
        {[&](CIOConfigBlock& io) { io.outputs[3].type = 12; },
         {"io.outputs[3].type: output type code 12, which no configuration can have"}},
        {[&](CIOConfigBlock& io) {
             // Output 1 is odd, so the pulse pair is wrong at its start, and its second half on
             // output 2 does not follow an even output either: two breaks from one misplaced pair.
             io.outputs[1].type = OUT_STEP;
             io.outputs[2].type = OUT_CCW;
         },
         {"io.outputs[1].type: a pulse output can only start on output 0 or 2",
          "io.outputs[2].type: \"pulseCcwStep\" only follows \"pulseCwStep\" on the output before it (1 after 0, 3 after 2)"}},
        {[&](CIOConfigBlock& io) {
             io.outputs[0] = {OUT_CW, OUT_FLAG_DEFAULT, 0, 0, 0, 0};
             io.outputs[1].type = OUT_CCW;
         },
         {"io.outputs[0]: flags that a pulse output cannot have"}},
        {[&](CIOConfigBlock& io) {
             counter(io, 1);
             io.SetScaling(1, CreateFreshScaling(SCALING_RATE));
             // The deadband counts in tenths of a percent: 1000 is 100 %, so 1001 is the first
             // value too high. The rate scaling puts the output in level mode, where a deadband
             // applies.
             io.outputs[0] = {OUT_DISCRETE_CH1_FN2, OUT_FLAG_DEFAULT, LEVEL_ON_ABOVE, 0, 1001, 5};
         },
         {"io.outputs[0].default.deadband: deadband above 100 %"}},
        {[&](CIOConfigBlock& io) {
             counter(io, 0);
             io.outputs[1] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 0, 0, 0};
         },
         {"io.outputs[1].default.table: table number 0 (file numbers are 1..255)"}},
        {[&](CIOConfigBlock& io) {
             counter(io, 0);
             io.outputs[1] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_SINGLE_PRESET, 6, 0, 0};
         },
         {"io.outputs[1].default.action: preset action code 6, which no configuration can have"}},
        {[&](CIOConfigBlock& io) {
             counter(io, 0);
             io.outputs[1] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, 7, 0, 0, 0};
         },
         {"io.outputs[1].default.command: default command code 7, which no configuration can have"}},
        {[&](CIOConfigBlock& io) {
             auto c = std::make_unique<CCounter>();
             c->inhibitInput = c->captureInput = 1;
             io.SetFunction(0, std::move(c));
         },
         {"io.slots[0].function.capture: inhibit and capture cannot both be used (both need terminal D)"}},
        {[&](CIOConfigBlock& io) {
             io.SetFunction(0, std::make_unique<CQuadCounter>());
             counter(io, 1);
             io.inputMapAddress = 0100;
             // The outputs start at 41, which is 23 below the inputs at 64, and still reach into
             // them.
             io.outputMapAddress = 0100 - 23;
         },
         {"io.slots[1].function: terminal B of channel 1 is already used by the quadCounter of Ch1/Fn1; the counter of Ch1/Fn2 cannot use it too",
          "io.outputMap: Input and output ranges cannot overlap!"}},
    };
    for (const Case& c : cases) {
        CIOConfigBlock io;
        c.change(io);
        EXPECT_EQ(Texts(ValidateIOConfig(io)), c.breaks);
    }
}

TEST(ConfigValidator, BlockListAndWarning) {
    CConfigStore store;
    EXPECT_TRUE(ValidateConfig(store).empty());
    EXPECT_EQ(ConfigRuleWarning(store), "");
    store.IOConfig()->id = 5;
    store.IOConfig()->SetFunction(3, std::make_unique<CQuadCounter>());
    // In the messages blocks[n] leaves out the leading IO block: the two 4s are blocks[0] and
    // blocks[1], of which the second is reported, and the 0 is blocks[2].
    for (uint8_t id : {4, 4, 0}) {
        auto block = CreateBlock(BLOCK_TYPE_OTHER);
        block->id = id;
        store.Add(std::move(block));
    }
    store.Add(CreateBlock(BLOCK_TYPE_IO_CONFIG));
    const std::vector<std::string> expected = {
        "io: the IO configuration has the block id 5 (it is always 0)",
        "io.slots[3].function.type: a quad counter can only be placed as Fn1 (terminals A and B)",
        "blocks[1].id: file number 4 is used twice",
        "blocks[2].id: file number 0 (file numbers are 1..255)",
        "blocks[3]: a second IO configuration",
    };
    EXPECT_EQ(Texts(ValidateConfig(store)), expected);
    // With a limit of 2 the first two of the five breaks are listed, and the dots stand for the
    // rest.
    EXPECT_EQ(ConfigRuleWarning(store, 2),
              "This configuration breaks the rules of Configure IO; the module may not run it as intended:\n" +
                  expected[0] + "\n" + expected[1] + "\n...");
}

} // namespace
