/*
 * Checks an IO configuration, and the block list around it, and collects each break as a field
 * path with a message. A checker walks the slots first and the outputs second, sharing a table of
 * who holds which terminal, so the later user of a terminal is the one reported. The map ranges
 * follow, and only a configuration without a break so far goes through the Configure IO working
 * copy for a byte comparison. The store check adds rules on block order and file numbers, and the
 * warning text is built from its result.
 */
#include "config/ConfigValidator.h"

#include <array>
#include <set>

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/IOEditState.h"
#include "config/InputFunction.h"
#include "config/Outputs.h"
#include "config/Scaling.h"

namespace {

// The names of the JSON form, so that a message reads like the field it names.
const char* const FUNCTION_NAMES[] = {"none", "counter", "quadCounter", "pulseCatch", "edgeTimer", "dualEdgeTimer"};
// Indexed by the OUT_ type code, so the order must follow those codes. CheckOutput refuses codes
// outside OUT_UNASSIGNED to OUT_CCW before it uses one as an index.
const char* const OUTPUT_NAMES[] = {"unassigned",     "pulseStep",      "pulseCwStep",
                                    "discreteCh1Fn1", "discreteCh1Fn2", "discreteCh2Fn1",
                                    "discreteCh2Fn2", "pulseDirection", "pulseCcwStep"};
// A slot number is channel * 2 + function, both counted from 0, so slot 3 is Ch2/Fn2.
const char* const SLOT_NAMES[IO_SLOT_COUNT] = {"Ch1/Fn1", "Ch1/Fn2", "Ch2/Fn1", "Ch2/Fn2"};
constexpr int PRESET_ACTION_COUNT = 6; // set, reset, pulse on, pulse off, toggle, reset count

std::string SlotPath(int slot) { return "io.slots[" + std::to_string(slot) + "]"; }
std::string OutputPath(int n) { return "io.outputs[" + std::to_string(n) + "]"; }
bool IsPulseStep(int32_t type) { return type == OUT_STEP || type == OUT_CW; }
bool IsPulseSecond(int32_t type) { return type == OUT_DIRECTION || type == OUT_CCW; }
bool IsLevelCommand(uint8_t c) {
    return c == LEVEL_ON_ABOVE || c == LEVEL_ON_BELOW || c == LEVEL_OFF_ABOVE || c == LEVEL_OFF_BELOW;
}

// Good for one run: Run moves the breaks out, and the terminal owners stay filled afterwards. It
// keeps a reference to the configuration, which must outlive it.
class CChecker {
public:
    explicit CChecker(const CIOConfigBlock& io) : io_(io) {}

    ConfigRuleBreaks Run() {
        // Slots go before outputs so that functions own their terminals by the time a pulse output
        // claims its limit inputs; a clash is then reported on the output.
        for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) CheckSlot(slot);
        for (int n = 0; n < IO_OUTPUT_COUNT; ++n) CheckOutput(n);
        if (MapRangesOverlap(io_.inputMapAddress, io_.outputMapAddress))
            Break("io.outputMap", "Input and output ranges cannot overlap!");
        // The round trip reports only a general message, so it runs just when no specific rule has
        // already explained what is wrong.
        if (breaks_.empty()) CheckConfigureIO();
        return std::move(breaks_);
    }

private:
    void Break(std::string path, std::string message) { breaks_.push_back({std::move(path), std::move(message)}); }

    // Who uses terminal A..D of each channel; a second use is a break.
    void Claim(int channel, int terminal, const std::string& user, const std::string& path) {
        // Terminals count from 1 (A) to 4 (D), hence the - 1 for the array and the letter.
        std::string& owner = owners_[size_t(channel)][size_t(terminal - 1)];
        if (!owner.empty()) {
            static const char letters[] = "ABCD";
            Break(path,
                  std::string("terminal ") + letters[terminal - 1] + " of channel " + std::to_string(channel + 1) +
                      " is already used by " + owner + "; " + user + " cannot use it too");
            // The first owner stays, so a third user is also reported against the first one.
            return;
        }
        owner = user;
    }

    // Checks one slot and claims its terminals. An early return skips the remaining claims of the
    // slot, which keeps one misplaced function from causing a string of follow-up breaks.
    void CheckSlot(int slot) {
        // Slot 2 gives channel 1 and Fn1, slot 3 gives channel 1 and Fn2; the messages add 1 to
        // the channel.
        const int channel = slot / 2;
        const bool fn1 = slot % 2 == 0;
        const std::string path = SlotPath(slot);
        const std::string fpath = path + ".function";
        const CInputFunction* f = io_.Function(slot);
        const CScaling* s = io_.Scaling(slot);
        if (!f) {
            if (s) Break(path + ".scaling", "a slot without a function has no scaling");
            return;
        }
        // Must come before FUNCTION_NAMES is indexed with the type below.
        if (f->type < IFT_COUNTER || f->type > IFT_DUAL_EDGE_TIMER) {
            Break(fpath + ".type",
                  "function type code " + std::to_string(f->type) + ", which no configuration can have");
            return;
        }
        // A wrong scaling does not end the check, since the terminals the function needs do not
        // depend on it.
        if (s && !f->AcceptsScalingType(s->type)) {
            std::string name;
            f->ShortName(name);
            Break(path + ".scaling.type", std::string("a ") + s->TypeName() + " scaling cannot be attached to " + name);
        }
        const std::string who = std::string("the ") + FUNCTION_NAMES[f->type] + " of " + SLOT_NAMES[slot];
        switch (f->type) {
        case IFT_QUAD_COUNTER:
            if (!fn1) {
                Break(fpath + ".type", "a quad counter can only be placed as Fn1 (terminals A and B)");
                return;
            }
            // With a quad counter in slot 0 holding A and B, a plain counter in slot 1 fails when
            // it claims B, and the break lands on io.slots[1].function.
            Claim(channel, TERMINAL_A, who, fpath);
            Claim(channel, TERMINAL_B, who, fpath);
            // A quad counter has the same reset, inhibit and capture inputs as a plain one, so it
            // goes on into the checks for those.
            [[fallthrough]];
        case IFT_COUNTER: {
            auto* c = dynamic_cast<const CCounter*>(f);
            if (!c) return;
            // The quad counter arrives here with A and B already claimed, so only a plain counter
            // claims its count input.
            if (f->type == IFT_COUNTER) Claim(channel, fn1 ? TERMINAL_A : TERMINAL_B, who, fpath);
            // On a Fn2 counter that has both inputs set, only inhibit is named, and the reset
            // input is not claimed.
            if (!fn1 && (c->inhibitInput || c->captureInput)) {
                Break(fpath + (c->inhibitInput ? ".inhibit" : ".capture"),
                      "only a Fn1 counter has inhibit and capture inputs");
                return;
            }
            const std::string slotName = SLOT_NAMES[slot];
            if (c->resetInput)
                Claim(channel, fn1 ? TERMINAL_C : TERMINAL_D, "the reset input of " + slotName, fpath + ".reset");
            // Caught before the claims so that the user reads one clear message instead of a
            // counter in conflict with itself over terminal D.
            if (c->inhibitInput && c->captureInput) {
                Break(fpath + ".capture", "inhibit and capture cannot both be used (both need terminal D)");
                return;
            }
            if (c->inhibitInput) Claim(channel, TERMINAL_D, "the inhibit input of " + slotName, fpath + ".inhibit");
            if (c->captureInput) Claim(channel, TERMINAL_D, "the capture input of " + slotName, fpath + ".capture");
            break;
        }
        case IFT_PULSE_CATCH:
        case IFT_EDGE_TIMER: Claim(channel, fn1 ? TERMINAL_C : TERMINAL_D, who, fpath); break;
        case IFT_DUAL_EDGE_TIMER:
            // This timer needs both C and D, so it clashes with a second timer or pulse catch on
            // the channel, and with a reset, inhibit or capture input there.
            Claim(channel, fn1 ? TERMINAL_C : TERMINAL_D, who, fpath);
            Claim(channel, fn1 ? TERMINAL_D : TERMINAL_C, who, fpath);
            break;
        default: break;
        }
    }

    // What each output record may hold by its type (the meaning of the fields), and the pairing,
    // driving and mode rules.
    void CheckOutput(int n) {
        // Outputs form the pairs 0/1 and 2/3, and an even number is the first of its pair.
        const OutputAssignment& o = io_.outputs[size_t(n)];
        const std::string path = OutputPath(n);
        const bool first = n % 2 == 0;
        // Non-zero when the record holds any default command data, which only a discrete output
        // with the default flag may have.
        const bool params = o.command || o.param8 || o.param16 || o.param32;
        if (o.type < OUT_UNASSIGNED || o.type > OUT_CCW) {
            Break(path + ".type", "output type code " + std::to_string(o.type) + ", which no configuration can have");
            return;
        }
        if (IsPulseStep(o.type)) {
            if (!first) {
                Break(path + ".type", "a pulse output can only start on output 0 or 2");
                return;
            }
            if (o.flags & ~OUT_FLAG_LIMIT_MASK) Break(path, "flags that a pulse output cannot have");
            if (params) Break(path, "default output parameters on a pulse output");
            const int32_t partner = o.type == OUT_STEP ? OUT_DIRECTION : OUT_CCW;
            // Reading n + 1 stays inside the array because odd outputs have returned above. With
            // pulseStep on 0 and pulseCcwStep on 1, this reports output 1, and the turn of output
            // 1 reports it again for lacking a pulseCwStep before it.
            if (io_.outputs[size_t(n + 1)].type != partner)
                Break(OutputPath(n + 1) + ".type",
                      std::string("must be \"") + OUTPUT_NAMES[partner] +
                          "\", the second output of the pulse pair on output " + std::to_string(n));
            // The four limit flags are consecutive bits: bits 0 and 1 are C and D of channel 1,
            // bits 2 and 3 are C and D of channel 2. Bit 3 gives channel index 3 / 2 = 1 and
            // terminal D.
            for (int bit = 0; bit < 4; ++bit)
                if (o.flags & (OUT_FLAG_LIMIT_CH1_C << bit))
                    Claim(bit / 2, bit % 2 == 0 ? TERMINAL_C : TERMINAL_D,
                          "the limit input of the pulse output on output " + std::to_string(n), path + ".limitInputs");
            return;
        }
        const int slot = DrivingSlot(o.type);
        // A negative slot means that no input function drives this type: it is unassigned or the
        // second output of a pulse pair.
        if (slot < 0) {
            if (IsPulseSecond(o.type)) {
                const int32_t step = o.type == OUT_DIRECTION ? OUT_STEP : OUT_CW;
                // Testing first before the lookup keeps output 0 from reading index -1.
                if (first || io_.outputs[size_t(n - 1)].type != step)
                    Break(path + ".type",
                          std::string("\"") + OUTPUT_NAMES[o.type] + "\" only follows \"" + OUTPUT_NAMES[step] +
                              "\" on the output before it (1 after 0, 3 after 2)");
            }
            if (o.flags) Break(path, "flags on an output of this type");
            if (params) Break(path, "default output parameters on an output of this type");
            return;
        }
        const CInputFunction* f = io_.Function(slot);
        if (!f) {
            Break(path + ".type", std::string("slot ") + SLOT_NAMES[slot] + " has no function to drive this output");
            return;
        }
        // Stray flags are reported without a return, so the default command is still checked.
        if (o.flags & ~OUT_FLAG_DEFAULT) Break(path, "flags that a discrete output cannot have");
        if (!(o.flags & OUT_FLAG_DEFAULT)) {
            if (params) Break(path, "default output parameters on an output without default command");
            return;
        }
        const std::string dpath = path + ".default";
        // The mode comes from the driving function and its scaling, so the same command can be
        // right on one slot and wrong on another.
        const int mode = OutputDataModeOf(f, io_.Scaling(slot));
        const bool level = IsLevelCommand(o.command);
        const bool preset = o.command == DEFAULT_CMD_LOAD_TABLE || o.command == DEFAULT_CMD_SINGLE_PRESET;
        if (!level && !preset) {
            Break(dpath + ".command",
                  "default command code " + std::to_string(o.command) + ", which no configuration can have");
            return;
        }
        if (mode == OUTPUT_MODE_PULSE_FOLLOWER) {
            Break(dpath, "an output that follows a pulse catch has no default command");
            return;
        }
        // One chain, so a command gets at most one break: first the mismatch with the mode, then
        // the fields. A singlePreset with param8 = 6 passes the mode tests in preset mode and
        // fails at the last one, as action codes run from 0 to 5.
        if (mode == OUTPUT_MODE_LEVEL && !level)
            Break(dpath + ".command",
                  "the output is in level mode (Rate or Interval scaling): use onAbove, onBelow, offAbove or offBelow");
        else if (mode == OUTPUT_MODE_PRESET && level)
            Break(dpath + ".command", "the output is in preset mode: use loadTable or singlePreset");
        else if (level && o.param8)
            Break(dpath, "a level command with a table number");
        else if (level && o.param16 > DEADBAND_MAX)
            Break(dpath + ".deadband", "deadband above 100 %");
        else if (o.command == DEFAULT_CMD_LOAD_TABLE && o.param8 == 0)
            Break(dpath + ".table", "table number 0 (file numbers are 1..255)");
        else if (o.command == DEFAULT_CMD_SINGLE_PRESET && o.param8 >= PRESET_ACTION_COUNT)
            Break(dpath + ".action",
                  "preset action code " + std::to_string(o.param8) + ", which no configuration can have");
    }

    // Configure IO opens the configuration into its working copy and commits it back; whatever
    // that changes is something the rules above let through but Configure IO would not keep.
    void CheckConfigureIO() {
        CIOEditState state;
        state.Load(io_);
        // The commit goes into a copy, because the checked configuration is const and is needed
        // unchanged for the comparison.
        CIOConfigBlock again;
        again.CopyFrom(io_);
        state.Commit(again);
        std::array<uint8_t, IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE> before{}, after{};
        io_.Encode(before);
        again.Encode(after);
        // Only the first differing byte is reported. Its offset is turned back into a field path:
        // IO_OFF_SLOTS + IO_SLOT_STRIDE gives slot 1 with remainder 0, hence io.slots[1].function.
        // Bytes outside the slots and outputs keep the plain path "io".
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            std::string path = "io";
            if (i >= IO_OFF_OUTPUTS && i < IO_OFF_OUTPUTS + IO_OUTPUT_COUNT * IO_OUTPUT_RECORD_SIZE)
                path = OutputPath(int((i - IO_OFF_OUTPUTS) / IO_OUTPUT_RECORD_SIZE));
            else if (i >= IO_OFF_SLOTS && i < IO_OFF_OUTPUTS)
                path = SlotPath(int((i - IO_OFF_SLOTS) / IO_SLOT_STRIDE)) +
                    ((i - IO_OFF_SLOTS) % IO_SLOT_STRIDE < INPUT_FUNCTION_RECORD_SIZE ? ".function" : ".scaling");
            Break(path,
                  "Configure IO would not keep this as it is (it changes when the configuration is opened there)");
            return;
        }
    }

    const CIOConfigBlock& io_;
    ConfigRuleBreaks breaks_;
    // User of each terminal by channel and terminal - 1; an empty string means the terminal is
    // free.
    std::array<std::array<std::string, 4>, 2> owners_;
};

} // namespace

std::string ConfigRuleBreak::Text() const { return path.empty() ? message : path + ": " + message; }

bool MapRangesOverlap(int32_t x, int32_t y) {
    if (x < 0 || y < 0) return false;
    // As unsigned values, adding a block length to an address near the int32_t maximum cannot
    // overflow.
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    // With x = 100 and 20 input words, y = 119 overlaps and y = 120 does not. On the other side,
    // 24 output words from y = 77 reach word 100, while those from y = 76 end at 99.
    return ux == uy || (uy > ux && uy < ux + INPUT_BLOCK_WORDS) || (ux > uy && ux < uy + OUTPUT_BLOCK_WORDS);
}

ConfigRuleBreaks ValidateIOConfig(const CIOConfigBlock& io) { return CChecker(io).Run(); }

ConfigRuleBreaks ValidateConfig(const CConfigStore& store) {
    ConfigRuleBreaks breaks;
    // An empty store breaks no rule, and the return keeps At(0) from being asked for a block that
    // is not there.
    if (store.Count() == 0) return breaks;
    const CConfigBlock* first = store.At(0);
    if (first->type != BLOCK_TYPE_IO_CONFIG || !store.IOConfig()) {
        breaks.push_back({"io", "the configuration's first block is not its IO configuration"});
    } else {
        if (first->id != 0)
            breaks.push_back(
                {"io", "the IO configuration has the block id " + std::to_string(first->id) + " (it is always 0)"});
        ConfigRuleBreaks io = ValidateIOConfig(*store.IOConfig());
        breaks.insert(breaks.end(), io.begin(), io.end());
    }
    std::set<int> ids;
    for (int i = 1; i < store.Count(); ++i) {
        const CConfigBlock* b = store.At(i);
        // JSON block numbers leave out the IO configuration, so store index 1 is blocks[0].
        const std::string path = "blocks[" + std::to_string(i - 1) + "]";
        if (b->type == BLOCK_TYPE_IO_CONFIG) {
            breaks.push_back({path, "a second IO configuration"});
            continue;
        }
        if (b->id == 0)
            breaks.push_back({path + ".id", "file number 0 (file numbers are 1..255)"});
        else if (!ids.insert(b->id).second)
            breaks.push_back({path + ".id", "file number " + std::to_string(b->id) + " is used twice"});
    }
    return breaks;
}

std::string ConfigRuleWarning(const CConfigStore& store, size_t maxLines) {
    const ConfigRuleBreaks breaks = ValidateConfig(store);
    if (breaks.empty()) return {};
    std::string text = "This configuration breaks the rules of Configure IO; the module may not run it as intended:";
    for (size_t i = 0; i < breaks.size(); ++i) {
        // Tested before a line is added, so "..." appears only if something is left out: with a
        // limit of 8, eight breaks show in full and a ninth turns into "...".
        if (i == maxLines) {
            text += "\n...";
            break;
        }
        text += "\n" + breaks[i].Text();
    }
    return text;
}
