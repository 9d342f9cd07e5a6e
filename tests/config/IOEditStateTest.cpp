/*
 * Checks how CIOEditState turns a CIOConfigBlock into an editable working copy and back. A typical
 * test builds a block, loads it, makes picks with ChooseInput or ChooseOutput, and reads the
 * resulting roles, choice lists and assignments; several then commit into a second block and
 * compare fields or encoded bytes. The side effects of a pick matter most, because functions,
 * limit inputs and outputs compete for the same terminals and slots. A fake host and its panels
 * log their calls as text, so call order can be compared as well.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/IOConfigBlock.h"
#include "config/IOEditState.h"
#include "config/Outputs.h"

namespace {

// Records what Configure IO asks of its panels.
struct Recorder {
    // One entry per call in the form "what channel/function", both counted from 0: "show 1/1" is
    // Fn2 of channel 2.
    std::vector<std::string> events;
    void Add(const std::string& what, int c, int f) {
        events.push_back(what + " " + std::to_string(c) + "/" + std::to_string(f));
    }
};

// Stands in for a real function panel. Each call is logged, including destruction, so a test sees
// when the edit state drops a panel. It keeps a reference to its function, so it must not be used
// after that function has been replaced.
class FakePanel : public IFunctionPanel {
public:
    FakePanel(Recorder& r, int c, int f, CInputFunction& fn) : r_(r), c_(c), f_(f), fn_(fn) {}
    ~FakePanel() override { r_.Add("destroy", c_, f_); }
    void Show() override { r_.Add("show", c_, f_); }
    void Hide() override { r_.Add("hide", c_, f_); }
    void Refresh() override { r_.Add("refresh", c_, f_); }
    // Returns true only if the function really changed. The typed value is not cleared afterwards,
    // but a second call finds it equal to resetValue and returns false. Functions that are not
    // counters fail the cast and are left alone.
    bool ApplyEdits() override {
        r_.Add("apply", c_, f_);
        auto* counter = dynamic_cast<CCounter*>(&fn_);
        if (!typedResetValue || !counter || counter->resetValue == *typedResetValue) return false;
        counter->resetValue = *typedResetValue;
        return true;
    }
    std::optional<int32_t> typedResetValue; // a value typed into the panel, not yet applied

private:
    // Refers to the log inside FakeHost. The destructor writes to it too, so the host must outlive
    // every panel it created.
    Recorder& r_;
    int c_, f_;
    CInputFunction& fn_;
};

class FakeHost : public IFunctionPanelHost {
public:
    Recorder rec;
    // The edit state owns the returned panel. All panels share the one log, which keeps the order
    // of calls across different panels visible.
    std::unique_ptr<IFunctionPanel> CreatePanel(CIOEditState&, int c, int f, CInputFunction& fn) override {
        rec.Add("create", c, f);
        return std::make_unique<FakePanel>(rec, c, f, fn);
    }
    void ClearFunctionGroups(int c) override { rec.Add("clear", c, 0); }
    // Hands out the log and leaves it empty, so each expectation covers just the calls made since
    // the previous Take.
    std::vector<std::string> Take() { return std::exchange(rec.events, {}); }
};

// Reduces a list to its visible texts in order. Values, the selected index and the enabled flag
// are dropped and have to be checked separately.
std::vector<std::string> Texts(const IOChoiceList& list) {
    std::vector<std::string> t;
    for (const auto& item : list.items) t.push_back(item.text);
    return t;
}

using Texts_ = std::vector<std::string>;

// Encodes a whole block so two configurations can be compared in full. The buffer starts
// zero-filled, so bytes that Encode might not write still compare equal.
std::vector<uint8_t> Bytes(const CIOConfigBlock& io) {
    std::vector<uint8_t> b(IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE);
    io.Encode(b);
    return b;
}

// The rules every committed configuration keeps.
void ExpectConsistent(const CIOConfigBlock& io) {
    // The null checks are ASSERTs because the lines after them dereference the function. A failed
    // ASSERT leaves only this helper; the calling test carries on.
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        if (const CScaling* sc = io.Scaling(s)) {
            ASSERT_NE(io.Function(s), nullptr) << "scaling without function in slot " << s;
            EXPECT_TRUE(io.Function(s)->AcceptsScaling(*sc)) << "slot " << s;
        }
    }
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) {
        const OutputAssignment& out = io.outputs[size_t(n)];
        // A negative slot marks a type that no function drives, such as a pulse type, and skips
        // the ownership checks.
        int slot = DrivingSlot(out.type);
        if (slot >= 0) {
            ASSERT_NE(io.Function(slot), nullptr) << "output " << n;
            // Output and function must agree: bit n of outputFlags is set in the driving function
            // and clear in the others. Output 2 driven by slot 1 needs bit 0b0100 in slot 1 only.
            EXPECT_TRUE(io.Function(slot)->outputFlags & (1 << n)) << "output " << n;
            for (int s = 0; s < IO_SLOT_COUNT; ++s)
                if (s != slot && io.Function(s)) {
                    EXPECT_FALSE(io.Function(s)->outputFlags & (1 << n));
                }
            // Limit inputs belong to pulse outputs, so a discrete output may not carry their bits.
            EXPECT_EQ(out.flags & OUT_FLAG_LIMIT_MASK, 0) << "output " << n;
        }
        // Outputs pair up as 0 with 1 and 2 with 3. The even one leads with step or CW, the odd
        // one follows with direction or CCW. Both directions are checked, so neither half can
        // stand without the other.
        if (n % 2 == 0) {
            const OutputAssignment& partner = io.outputs[size_t(n + 1)];
            if (out.type == OUT_STEP) {
                EXPECT_EQ(partner.type, OUT_DIRECTION);
            }
            if (out.type == OUT_CW) {
                EXPECT_EQ(partner.type, OUT_CCW);
            }
            if (partner.type == OUT_DIRECTION) {
                EXPECT_EQ(out.type, OUT_STEP);
            }
            if (partner.type == OUT_CCW) {
                EXPECT_EQ(out.type, OUT_CW);
            }
        } else {
            EXPECT_NE(out.type, OUT_STEP);
            EXPECT_NE(out.type, OUT_CW);
        }
    }
    // Slots are numbered channel * 2 + function, so an even slot is Fn1. A quad counter sits on A
    // and slaves B, which leaves it no place as Fn2.
    for (int s = 0; s < IO_SLOT_COUNT; ++s)
        if (io.Function(s) && io.Function(s)->type == IFT_QUAD_COUNTER) {
            EXPECT_EQ(s % 2, 0);
        }
}

constexpr int A = TERMINAL_A, B = TERMINAL_B, C = TERMINAL_C, D = TERMINAL_D;

} // namespace

TEST(IOEditState, FreshListsOffered) {
    CIOConfigBlock io;
    CIOEditState st;
    st.Load(io);
    const Texts_ a = {"Unassigned", "Counter", "Quad Counter"};
    const Texts_ b = {"Unassigned", "Counter"};
    const Texts_ cd = {"Unassigned", "Pulse Catch", "Edge Timer", "Dual Edge Timer"};
    const Texts_ out = {"Unassigned", "Pulse (Step/Dir)", "Pulse (CW/CCW)"};
    // The odd outputs never offer a pulse type themselves; they get one only as the partner of the
    // even output before them.
    const Texts_ outB = {"Unassigned"};
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(Texts(st.InputChoices(c, A)), a);
        EXPECT_EQ(Texts(st.InputChoices(c, B)), b);
        EXPECT_EQ(Texts(st.InputChoices(c, C)), cd);
        EXPECT_EQ(Texts(st.InputChoices(c, D)), cd);
        // Relies on the four terminal constants being consecutive from A to D.
        for (int t = A; t <= D; ++t) {
            IOChoiceList l = st.InputChoices(c, t);
            EXPECT_TRUE(l.enabled);
            EXPECT_EQ(l.selected, 0);
        }
    }
    EXPECT_EQ(Texts(st.OutputChoices(0)), out);
    EXPECT_EQ(Texts(st.OutputChoices(2)), out);
    EXPECT_EQ(Texts(st.OutputChoices(1)), outB);
    EXPECT_EQ(Texts(st.OutputChoices(3)), outB);
    // An index past the end, here channel 2 or output 4, gives a disabled list.
    EXPECT_FALSE(st.InputChoices(2, A).enabled);
    EXPECT_FALSE(st.OutputChoices(4).enabled);
}

TEST(IOEditState, QuadCounterSlavesBAndOffersItsExtraInputs) {
    CIOConfigBlock io;
    CIOEditState st;
    st.Load(io);
    ASSERT_TRUE(st.ChooseInput(0, A, ROLE_QUAD_COUNTER));
    IOChoiceList b = st.InputChoices(0, B);
    EXPECT_EQ(Texts(b), Texts_{"Slaved to A"});
    // The slaved entry has its own value, which is no role. That is why the list can show a text
    // while nothing in it counts as selected.
    EXPECT_EQ(b.items[0].value, CHOICE_SLAVED);
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.selected, -1); // the role (10) matches no entry
    // The quad counter occupies Fn1, so C can no longer start a function and offers only the
    // counter's reset.
    EXPECT_EQ(Texts(st.InputChoices(0, C)), (Texts_{"Unassigned", "Reset Fn 1"}));
    // D still offers its own functions next to the counter's inputs, because Fn2 is free: slaving
    // B does not use up that slot.
    EXPECT_EQ(Texts(st.InputChoices(0, D)),
              (Texts_{"Unassigned", "Inhibit Fn 1", "Capture Fn 1", "Pulse Catch", "Edge Timer", "Dual Edge Timer"}));
    EXPECT_FALSE(st.ChooseInput(0, B, ROLE_COUNTER)); // disabled list
    // A function shows up in the output lists as soon as its slot is filled.
    EXPECT_EQ(Texts(st.OutputChoices(1)), (Texts_{"Unassigned", "Discrete on Ch1/Fn1"}));
    // Channel 2 is unaffected, since terminals compete only within their own channel.
    EXPECT_EQ(Texts(st.InputChoices(1, A)), (Texts_{"Unassigned", "Counter", "Quad Counter"}));

    // a counter on B rules out the quad counter on A
    ASSERT_TRUE(st.ChooseInput(1, B, ROLE_COUNTER));
    EXPECT_EQ(Texts(st.InputChoices(1, A)), (Texts_{"Unassigned", "Counter"}));
    EXPECT_FALSE(st.ChooseInput(1, A, ROLE_QUAD_COUNTER));
    EXPECT_EQ(Texts(st.InputChoices(1, D)), (Texts_{"Unassigned", "Reset Fn 2"})); // Fn2 is on B

    // back to a counter frees B
    ASSERT_TRUE(st.ChooseInput(0, A, ROLE_COUNTER));
    EXPECT_EQ(st.roleB[0], ROLE_UNASSIGNED);
    EXPECT_EQ(Texts(st.InputChoices(0, B)), (Texts_{"Unassigned", "Counter"}));
}

// Replacing a counter with a quad counter must act as a conversion, not as remove and add.
// Removing the counter would unassign its outputs and clear the reset role on C.
TEST(IOEditState, CounterBecomingQuadKeepsResetScalingAndOutputs) {
    CIOConfigBlock io;
    auto counter = std::make_unique<CCounter>();
    counter->resetInput = 1;
    counter->resetMode = 3;
    counter->resetValue = 500;
    counter->countDown = 1;
    io.SetFunction(0, std::move(counter));
    io.SetScaling(0, std::make_unique<CPositionScaling>());
    io.outputs[1] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 4, 0, 0};
    io.outputs[2] = {OUT_DISCRETE_CH1_FN1, 0, 0, 0, 0, 0};

    CIOEditState st;
    st.Load(io);
    EXPECT_EQ(st.roleC[0], ROLE_RESET_FN1);
    ASSERT_TRUE(st.ChooseInput(0, A, ROLE_QUAD_COUNTER));
    auto* quad = dynamic_cast<CQuadCounter*>(st.Function(0, 0));
    ASSERT_NE(quad, nullptr);
    // In the working copy resetInput holds the terminal itself: C for Fn1 here, and D for Fn2 in
    // the pulse pair test.
    EXPECT_EQ(quad->resetInput, TERMINAL_C);
    EXPECT_EQ(quad->resetMode, 3);
    EXPECT_EQ(quad->resetValue, 500);
    // Outputs 1 and 2 are driven by this slot, so bits 1 and 2 are set: 0b0010 | 0b0100 = 0b0110.
    EXPECT_EQ(quad->outputFlags, 0b0110);
    EXPECT_NE(st.Scaling(0, 0), nullptr);
    EXPECT_EQ(st.outputs[1], io.outputs[1]); // the default command stays too
    EXPECT_EQ(st.roleC[0], ROLE_RESET_FN1);
    EXPECT_EQ(st.roleB[0], ROLE_SLAVED_TO_A);

    CIOConfigBlock out;
    st.Commit(out);
    ExpectConsistent(out);
    ASSERT_NE(out.Function(0), nullptr);
    EXPECT_EQ(out.Function(0)->type, IFT_QUAD_COUNTER);
    EXPECT_NE(out.Scaling(0), nullptr);
    EXPECT_EQ(out.outputs[2].type, OUT_DISCRETE_CH1_FN1);
}

TEST(IOEditState, DualEdgeTimerSlavesTheOtherTerminal) {
    struct Case {
        int terminal, other;
        const char* slavedText;
    } cases[] = {{C, D, "Slaved to C"}, {D, C, "Slaved to D"}};
    for (const auto& k : cases) {
        CIOConfigBlock io;
        CIOEditState st;
        st.Load(io);
        ASSERT_TRUE(st.ChooseInput(1, k.terminal, ROLE_DUAL_EDGE_TIMER));
        IOChoiceList other = st.InputChoices(1, k.other);
        EXPECT_EQ(Texts(other), Texts_{k.slavedText});
        EXPECT_FALSE(other.enabled);
        // The slot follows from the terminal picked: a dual timer chosen on C becomes Fn1, one
        // chosen on D becomes Fn2. The other slot stays empty although its terminal is slaved.
        ASSERT_NE(st.Function(1, k.terminal == C ? 0 : 1), nullptr);
        EXPECT_EQ(st.Function(1, k.terminal == C ? 0 : 1)->type, IFT_DUAL_EDGE_TIMER);
        // the first terminal's list no longer offers a second dual on the slaved one
        EXPECT_EQ(Texts(st.InputChoices(1, k.terminal)).back(), "Dual Edge Timer");

        // Unassigning the timer must also release the slaved terminal, which then gets its full
        // list back.
        ASSERT_TRUE(st.ChooseInput(1, k.terminal, ROLE_UNASSIGNED));
        EXPECT_EQ(Texts(st.InputChoices(1, k.other)),
                  (Texts_{"Unassigned", "Pulse Catch", "Edge Timer", "Dual Edge Timer"}));
        EXPECT_EQ(st.Function(1, 0), nullptr);
        EXPECT_EQ(st.Function(1, 1), nullptr);
    }

    // an edge timer on D rules out a dual edge timer on C, and picking a pulse catch on C
    // replaces a dual there and frees D
    CIOConfigBlock io;
    CIOEditState st;
    st.Load(io);
    ASSERT_TRUE(st.ChooseInput(0, D, ROLE_EDGE_TIMER));
    EXPECT_EQ(Texts(st.InputChoices(0, C)), (Texts_{"Unassigned", "Pulse Catch", "Edge Timer"}));
    ASSERT_TRUE(st.ChooseInput(0, D, ROLE_UNASSIGNED));
    ASSERT_TRUE(st.ChooseInput(0, C, ROLE_DUAL_EDGE_TIMER));
    // The dual timer is replaced directly, without an Unassigned pick in between, so this pick
    // itself has to free D.
    ASSERT_TRUE(st.ChooseInput(0, C, ROLE_PULSE_CATCH));
    EXPECT_EQ(st.roleD[0], ROLE_UNASSIGNED);
    EXPECT_EQ(st.Function(0, 0)->type, IFT_PULSE_CATCH);
}

TEST(IOEditState, PulsePairsAndLimitRoles) {
    CIOConfigBlock io;
    CIOEditState st;
    st.Load(io);
    ASSERT_TRUE(st.ChooseInput(0, B, ROLE_COUNTER));

    // a discrete output 1 takes the pulse choices away from output 0
    ASSERT_TRUE(st.ChooseOutput(1, OSEL_DISCRETE_SLOT0 + 1));
    EXPECT_EQ(Texts(st.OutputChoices(0)), (Texts_{"Unassigned", "Discrete on Ch1/Fn2"}));
    EXPECT_FALSE(st.ChooseOutput(0, OSEL_PULSE_STEP_DIR));
    ASSERT_TRUE(st.ChooseOutput(1, OSEL_UNASSIGNED));
    // Unassigning the output also clears its bit in the function, taking outputFlags from 0b0010
    // back to 0.
    EXPECT_EQ(st.Function(0, 1)->outputFlags, 0);

    ASSERT_TRUE(st.ChooseOutput(0, OSEL_PULSE_STEP_DIR));
    EXPECT_EQ(st.outputs[0].type, OUT_STEP);
    EXPECT_EQ(st.outputs[1].type, OUT_DIRECTION);
    EXPECT_EQ(st.outputSelection[1], OSEL_SLAVED);
    IOChoiceList o1 = st.OutputChoices(1);
    EXPECT_EQ(Texts(o1), Texts_{"Slaved to 0"});
    EXPECT_FALSE(o1.enabled);
    // Once the pair exists, output 0 still offers both pulse types. Output 1 is busy only as its
    // partner, so the user can switch between them.
    EXPECT_EQ(Texts(st.OutputChoices(0)),
              (Texts_{"Unassigned", "Pulse (Step/Dir)", "Pulse (CW/CCW)", "Discrete on Ch1/Fn2"}));

    EXPECT_EQ(Texts(st.InputChoices(0, C)).back(), "Limit Out 0");
    ASSERT_TRUE(st.ChooseInput(0, C, ROLE_LIMIT_OUT0));
    ASSERT_TRUE(st.ChooseInput(1, D, ROLE_LIMIT_OUT0));
    // Limit inputs from both channels may act on one output at the same time; each adds its own
    // bit to the flags of the even output.
    EXPECT_EQ(st.outputs[0].flags, OUT_FLAG_LIMIT_CH1_C | OUT_FLAG_LIMIT_CH2_D);
    ASSERT_TRUE(st.ChooseInput(0, D, ROLE_RESET_FN2)); // D of channel 1 is still free for the Fn2 reset
    EXPECT_EQ(static_cast<CCounter*>(st.Function(0, 1))->resetInput, TERMINAL_D);

    // switching to CW/CCW keeps the limit inputs; a second pulse output on 2 offers "Limit Out 2"
    ASSERT_TRUE(st.ChooseOutput(0, OSEL_PULSE_CW_CCW));
    EXPECT_EQ(st.outputs[1].type, OUT_CCW);
    EXPECT_EQ(st.outputs[0].flags, OUT_FLAG_LIMIT_CH1_C | OUT_FLAG_LIMIT_CH2_D);
    ASSERT_TRUE(st.ChooseOutput(2, OSEL_PULSE_STEP_DIR));
    // A terminal can limit one output at a time, so the new pick must clear its bit on output 0
    // before it counts for output 2. The bit of channel 2's D on output 0 stays.
    ASSERT_TRUE(st.ChooseInput(0, C, ROLE_LIMIT_OUT2)); // moves Ch1 C from output 0 to output 2
    EXPECT_EQ(st.outputs[0].flags, OUT_FLAG_LIMIT_CH2_D);
    EXPECT_EQ(st.outputs[2].flags, OUT_FLAG_LIMIT_CH1_C);

    // Unassigned on output 0 frees output 1 and its limit roles, and leaves output 2's alone
    ASSERT_TRUE(st.ChooseOutput(0, OSEL_UNASSIGNED));
    EXPECT_EQ(st.outputSelection[1], OSEL_UNASSIGNED);
    EXPECT_EQ(st.outputs[1], OutputAssignment{});
    EXPECT_EQ(st.outputs[0], OutputAssignment{});
    EXPECT_EQ(st.roleD[1], ROLE_UNASSIGNED);
    EXPECT_EQ(st.roleC[0], ROLE_LIMIT_OUT2);
    EXPECT_EQ(st.roleD[0], ROLE_RESET_FN2);
    EXPECT_EQ(Texts(st.OutputChoices(1)), (Texts_{"Unassigned", "Discrete on Ch1/Fn2"}));

    // a discrete pick on output 2 also ends its pulse pair
    ASSERT_TRUE(st.ChooseOutput(2, OSEL_DISCRETE_SLOT0 + 1));
    EXPECT_EQ(st.outputs[3], OutputAssignment{});
    EXPECT_EQ(st.roleC[0], ROLE_UNASSIGNED);
    EXPECT_EQ(st.outputs[2].flags, 0);
    EXPECT_EQ(st.Function(0, 1)->outputFlags, 0b0100);
}

TEST(IOEditState, RemovingFunctionsUnassignsWhatTheyDrove) {
    // a counter on Ch2/Fn2 driving outputs 1 and 3, removed through B
    {
        CIOConfigBlock io;
        CIOEditState st;
        st.Load(io);
        ASSERT_TRUE(st.ChooseInput(1, B, ROLE_COUNTER));
        ASSERT_TRUE(st.ChooseInput(1, D, ROLE_RESET_FN2));
        // Slot 3 is Ch2/Fn2. Driving outputs 1 and 3 sets bits 1 and 3, hence 0b1010 below.
        ASSERT_TRUE(st.ChooseOutput(1, OSEL_DISCRETE_SLOT0 + 3));
        ASSERT_TRUE(st.ChooseOutput(3, OSEL_DISCRETE_SLOT0 + 3));
        EXPECT_EQ(st.Function(1, 1)->outputFlags, 0b1010);
        // One pick has to undo everything tied to the function: both output assignments, their
        // selections and the reset role on D.
        ASSERT_TRUE(st.ChooseInput(1, B, ROLE_UNASSIGNED));
        EXPECT_EQ(st.outputSelection[1], OSEL_UNASSIGNED);
        EXPECT_EQ(st.outputSelection[3], OSEL_UNASSIGNED);
        EXPECT_EQ(st.outputs[1].type, OUT_UNASSIGNED);
        EXPECT_EQ(st.outputs[3].type, OUT_UNASSIGNED);
        EXPECT_EQ(st.roleD[1], ROLE_UNASSIGNED);
        EXPECT_EQ(st.Function(1, 1), nullptr);
    }
    // "Inhibit Fn 1" on D while Fn2 is an edge timer on D
    {
        CIOConfigBlock io;
        io.SetFunction(0, std::make_unique<CCounter>());
        io.SetFunction(1, std::make_unique<CEdgeTimer>());
        io.SetScaling(1, std::make_unique<CIntervalScaling>());
        // Output 2 gets a default command with values, to show that the whole assignment is reset
        // and not just its type. Output 3 hangs on Fn1 and must stay.
        io.outputs[2] = {OUT_DISCRETE_CH1_FN2, OUT_FLAG_DEFAULT, LEVEL_ON_BELOW, 0, 10, 99};
        io.outputs[3] = {OUT_DISCRETE_CH1_FN1, 0, 0, 0, 0, 0};
        CIOEditState st;
        st.Load(io);
        EXPECT_EQ(st.roleD[0], ROLE_EDGE_TIMER);
        EXPECT_EQ(st.outputs[2], io.outputs[2]);
        // D can serve one purpose, so giving it to the counter on Fn1 removes the edge timer on
        // Fn2, along with its scaling and the output it drove.
        ASSERT_TRUE(st.ChooseInput(0, D, ROLE_INHIBIT_FN1));
        EXPECT_EQ(st.Function(0, 1), nullptr);
        EXPECT_EQ(st.Scaling(0, 1), nullptr);
        EXPECT_EQ(st.fn2Type[0], IFT_NONE);
        EXPECT_EQ(st.fn2Terminal[0], TERMINAL_NONE);
        EXPECT_EQ(st.outputs[2], OutputAssignment{});
        EXPECT_EQ(st.outputs[3].type, OUT_DISCRETE_CH1_FN1);
        EXPECT_EQ(static_cast<CCounter*>(st.Function(0, 0))->inhibitInput, TERMINAL_D);
        // capture instead of inhibit: D is released first
        ASSERT_TRUE(st.ChooseInput(0, D, ROLE_CAPTURE_FN1));
        EXPECT_EQ(static_cast<CCounter*>(st.Function(0, 0))->inhibitInput, 0);
        EXPECT_EQ(static_cast<CCounter*>(st.Function(0, 0))->captureInput, TERMINAL_D);
        // removing the counter clears the roles it gave C and D
        ASSERT_TRUE(st.ChooseInput(0, C, ROLE_RESET_FN1));
        ASSERT_TRUE(st.ChooseInput(0, A, ROLE_UNASSIGNED));
        EXPECT_EQ(st.roleC[0], ROLE_UNASSIGNED);
        EXPECT_EQ(st.roleD[0], ROLE_UNASSIGNED);
        EXPECT_EQ(st.outputs[3].type, OUT_UNASSIGNED);
    }
}

TEST(IOEditState, LoadRestoresLimitRolesFromFlags) {
    CIOConfigBlock io;
    // 0x50 is 0x10 | 0x40, the limit bits of terminal C on the two channels; 0xA0 below is 0x20 |
    // 0x80, those of terminal D.
    io.outputs[0] = {OUT_STEP, 0x50, 0, 0, 0, 0};
    io.outputs[1] = {OUT_DIRECTION, 0, 0, 0, 0, 0};
    io.outputs[2] = {OUT_CW, 0xA0, 0, 0, 0, 0};
    io.outputs[3] = {OUT_CCW, 0, 0, 0, 0, 0};
    CIOEditState st;
    st.Load(io);
    EXPECT_EQ(st.roleC[0], ROLE_LIMIT_OUT0);
    EXPECT_EQ(st.roleC[1], ROLE_LIMIT_OUT0);
    EXPECT_EQ(st.roleD[0], ROLE_LIMIT_OUT2);
    EXPECT_EQ(st.roleD[1], ROLE_LIMIT_OUT2);
    // Selections are derived from the stored types: 1 is step/direction, 2 is CW/CCW, and 7 marks
    // the slaved second half of each pair.
    EXPECT_EQ(st.outputSelection, (std::array<int32_t, 4>{1, 7, 2, 7}));
    IOChoiceList c = st.InputChoices(0, C);
    ASSERT_GE(c.selected, 0);
    EXPECT_EQ(c.items[size_t(c.selected)].text, "Limit Out 0");
    CIOConfigBlock out;
    st.Commit(out);
    EXPECT_EQ(out.outputs, io.outputs);
}

TEST(IOEditState, LoadAndCommitKeepAConsistentConfigurationByteForByte) {
    CIOConfigBlock io;
    io.name = "kept";
    // The leading zero makes this an octal literal, so the value is 64.
    io.inputMapAddress = 0100;
    auto quad = std::make_unique<CQuadCounter>();
    quad->resetInput = 1;
    quad->inhibitInput = 1;
    quad->inhibitLevel = 1;
    quad->resetValue = 9;
    io.SetFunction(0, std::move(quad));
    io.SetScaling(0, std::make_unique<CRateScaling>());
    // Slots 2 and 3 are Fn1 and Fn2 of channel 2, so both of its counters are in use while channel
    // 1 has only the quad counter.
    io.SetFunction(2, std::make_unique<CCounter>());
    io.SetFunction(3, std::make_unique<CCounter>());
    static_cast<CCounter*>(io.Function(3))->resetInput = 1;
    io.SetScaling(3, std::make_unique<CPositionScaling>());
    io.outputs[0] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, LEVEL_OFF_ABOVE, 0, 25, 1234};
    io.outputs[1] = {OUT_DISCRETE_CH2_FN2, OUT_FLAG_DEFAULT, DEFAULT_CMD_SINGLE_PRESET, 2, 50, 1000};
    // Channel 2 can lend its C to this output because its Fn1 counter has no reset input there.
    io.outputs[2] = {OUT_STEP, OUT_FLAG_LIMIT_CH2_C, 0, 0, 0, 0};
    io.outputs[3] = {OUT_DIRECTION, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> before = Bytes(io);

    CIOEditState st;
    st.Load(io);
    // In these arrays index 0 is channel 1 and index 1 is channel 2.
    EXPECT_EQ(st.fn1Type, (std::array<int32_t, 2>{IFT_QUAD_COUNTER, IFT_COUNTER}));
    EXPECT_EQ(st.fn2Type, (std::array<int32_t, 2>{IFT_NONE, IFT_COUNTER}));
    EXPECT_EQ(st.roleA, (std::array<int32_t, 2>{ROLE_QUAD_COUNTER, ROLE_COUNTER}));
    EXPECT_EQ(st.roleB, (std::array<int32_t, 2>{ROLE_SLAVED_TO_A, ROLE_COUNTER}));
    EXPECT_EQ(st.roleC, (std::array<int32_t, 2>{ROLE_RESET_FN1, ROLE_LIMIT_OUT2}));
    EXPECT_EQ(st.roleD, (std::array<int32_t, 2>{ROLE_INHIBIT_FN1, ROLE_RESET_FN2}));
    EXPECT_EQ(st.Function(0, 0)->outputFlags, 0b0001);
    EXPECT_EQ(st.Function(1, 1)->outputFlags, 0b0010);
    // The slot with the Rate scaling reports level mode, the one with the Position scaling preset
    // mode.
    EXPECT_EQ(st.OutputDataMode(0, 0), OUTPUT_MODE_LEVEL);
    EXPECT_EQ(st.OutputDataMode(1, 1), OUTPUT_MODE_PRESET);

    CIOConfigBlock out;
    // Committing into a copy means the name and map address are already present, so the byte
    // comparison also shows that Commit does not disturb them.
    out.CopyFrom(io);
    st.Commit(out);
    EXPECT_EQ(Bytes(out), before);
    ExpectConsistent(out);
    EXPECT_EQ(st.Function(0, 0), nullptr); // the working copy handed everything over
}

// Configurations that break the model's rules (hand-made images) load without harm and come
// out of Commit consistent; a second round changes nothing more.
TEST(IOEditState, BrokenConfigurationsComeOutConsistent) {
    // Each case builds a faulty block and checks the repaired one. The lambdas capture nothing,
    // which lets them convert to plain function pointers. An ASSERT inside a check leaves only
    // that lambda.
    struct Case {
        const char* name;
        void (*build)(CIOConfigBlock&);
        void (*check)(const CIOConfigBlock&);
    } cases[] = {
        {"discrete output of an empty slot",
         [](CIOConfigBlock& io) { io.outputs[2] = {OUT_DISCRETE_CH2_FN2, 1, 16, 3, 4, 5}; },
         [](const CIOConfigBlock& io) { EXPECT_EQ(io.outputs[2], OutputAssignment{}); }},
        {"pulse output without its partner", [](CIOConfigBlock& io) { io.outputs[0] = {OUT_CW, 0x10, 0, 0, 0, 0}; },
         [](const CIOConfigBlock& io) {
             // The missing partner is added and the pulse output keeps its limit bit: the even
             // output decides what the pair is.
             EXPECT_EQ(io.outputs[1].type, OUT_CCW);
             EXPECT_EQ(io.outputs[0].flags, 0x10);
         }},
        {"partner without its pulse output",
         [](CIOConfigBlock& io) { io.outputs[3] = {OUT_DIRECTION, 0x11, 1, 2, 3, 4}; },
         [](const CIOConfigBlock& io) { EXPECT_EQ(io.outputs[3], OutputAssignment{}); }},
        {"discrete output on the slaved half of a pair",
         [](CIOConfigBlock& io) {
             // With a counter in slot 0 the discrete output would be valid by itself, so only the
             // pair rule can turn it into the direction output.
             io.SetFunction(0, std::make_unique<CCounter>());
             io.outputs[0] = {OUT_STEP, 0, 0, 0, 0, 0};
             io.outputs[1] = {OUT_DISCRETE_CH1_FN1, 0, 0, 0, 0, 0};
         },
         [](const CIOConfigBlock& io) { EXPECT_EQ(io.outputs[1].type, OUT_DIRECTION); }},
        {"pulse type on a second output", [](CIOConfigBlock& io) { io.outputs[1] = {OUT_STEP, 0x10, 0, 0, 0, 0}; },
         [](const CIOConfigBlock& io) { EXPECT_EQ(io.outputs[1], OutputAssignment{}); }},
        {"scalings the functions do not accept, or without a function",
         [](CIOConfigBlock& io) {
             // Slots 0 and 1 hold scalings their functions do not accept and slot 2 has a scaling
             // but no function. Slot 3 is the counterexample: a counter accepts a Rate scaling, so
             // that one must survive.
             io.SetFunction(0, std::make_unique<CEdgeTimer>());
             io.SetScaling(0, std::make_unique<CRateScaling>());
             io.SetFunction(1, std::make_unique<CPulseCatch>());
             io.SetScaling(1, std::make_unique<CIntervalScaling>());
             io.SetScaling(2, std::make_unique<CPositionScaling>());
             io.SetFunction(3, std::make_unique<CCounter>());
             io.SetScaling(3, std::make_unique<CRateScaling>());
         },
         [](const CIOConfigBlock& io) {
             EXPECT_EQ(io.Scaling(0), nullptr);
             EXPECT_EQ(io.Scaling(1), nullptr);
             EXPECT_EQ(io.Scaling(2), nullptr);
             ASSERT_NE(io.Scaling(3), nullptr);
         }},
        {"limit bits on a discrete output",
         [](CIOConfigBlock& io) {
             // The bits are set on an output that is not a pulse output, so they must not claim
             // any terminal. If they did, C would count as a limit input and the pulse catch would
             // be dropped.
             io.SetFunction(0, std::make_unique<CPulseCatch>());
             io.outputs[0] = {OUT_DISCRETE_CH1_FN1, 0xF0, 0, 0, 0, 0};
         },
         [](const CIOConfigBlock& io) {
             EXPECT_EQ(io.outputs[0].flags, 0);
             ASSERT_NE(io.Function(0), nullptr); // the pulse catch on C stays
         }},
        {"a limit input on a terminal a function uses",
         [](CIOConfigBlock& io) {
             // The dual timer is stored as Fn2, so it sits on D and slaves C of channel 1, which
             // is the terminal that limit bit 0x10 claims as well.
             io.SetFunction(1, std::make_unique<CDualEdgeTimer>());
             io.outputs[0] = {OUT_STEP, 0x10, 0, 0, 0, 0};
             io.outputs[1] = {OUT_DIRECTION, 0, 0, 0, 0, 0};
             io.outputs[2] = {OUT_DISCRETE_CH1_FN2, 0, 0, 0, 0, 0};
         },
         [](const CIOConfigBlock& io) {
             EXPECT_EQ(io.Function(1), nullptr); // the limit input wins over the slaved terminal
             EXPECT_EQ(io.outputs[0].flags, 0x10);
             // Output 2 was driven by the removed timer, so it is unassigned along with it.
             EXPECT_EQ(io.outputs[2].type, OUT_UNASSIGNED);
         }},
        {"two uses of one terminal",
         [](CIOConfigBlock& io) {
             auto counter = std::make_unique<CCounter>();
             counter->inhibitInput = 1;
             counter->resetInput = 1;
             io.SetFunction(0, std::move(counter));
             io.SetFunction(1, std::make_unique<CPulseCatch>()); // D taken by the inhibit input
             io.SetFunction(2, std::make_unique<CQuadCounter>());
             io.SetFunction(3, std::make_unique<CCounter>()); // B taken by the quad counter
             io.outputs[0] = {OUT_DISCRETE_CH1_FN2, 0, 0, 0, 0, 0};
         },
         [](const CIOConfigBlock& io) {
             // In both channels Fn1 keeps the contested terminal and Fn2 has to go. Output 0 was
             // driven by the pulse catch and goes with it.
             EXPECT_EQ(io.Function(1), nullptr);
             EXPECT_EQ(io.Function(3), nullptr);
             EXPECT_EQ(io.outputs[0].type, OUT_UNASSIGNED);
         }},
        {"a quad counter stored as Fn2",
         [](CIOConfigBlock& io) {
             io.SetFunction(3, std::make_unique<CQuadCounter>());
             io.SetScaling(3, std::make_unique<CPositionScaling>());
             io.outputs[1] = {OUT_DISCRETE_CH2_FN2, 1, 16, 2, 0, 0};
         },
         [](const CIOConfigBlock& io) {
             // The quad counter moves from slot 3 to the empty slot 2 and takes its scaling along.
             // Its output is redirected from Ch2/Fn2 to Ch2/Fn1, with the default command and
             // values untouched.
             ASSERT_NE(io.Function(2), nullptr);
             EXPECT_EQ(io.Function(2)->type, IFT_QUAD_COUNTER);
             EXPECT_NE(io.Scaling(2), nullptr);
             EXPECT_EQ(io.Function(3), nullptr);
             EXPECT_EQ(io.outputs[1], (OutputAssignment{OUT_DISCRETE_CH2_FN1, 1, 16, 2, 0, 0}));
         }},
    };
    for (const auto& k : cases) {
        // Adds the case name to any failure message, including those raised inside
        // ExpectConsistent and the check lambda.
        SCOPED_TRACE(k.name);
        CIOConfigBlock io;
        k.build(io);
        CIOEditState st;
        st.Load(io);
        CIOConfigBlock out;
        st.Commit(out);
        ExpectConsistent(out);
        k.check(out);

        // Load leaves its source intact, so out can still be encoded for comparison after being
        // loaded again.
        CIOEditState again;
        again.Load(out);
        CIOConfigBlock second;
        again.Commit(second);
        EXPECT_EQ(Bytes(second), Bytes(out));
    }
}

TEST(IOEditState, ChangingTheScalingClearsTheDefaultCommands) {
    CIOConfigBlock io;
    io.SetFunction(0, std::make_unique<CCounter>());
    io.SetScaling(0, std::make_unique<CRateScaling>());
    io.SetFunction(2, std::make_unique<CCounter>());
    const OutputAssignment level{OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, LEVEL_ON_BELOW, 0, 5, 77};
    const OutputAssignment preset{OUT_DISCRETE_CH2_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 3, 0, 0};
    // Builds the replacement as a new object, because SetScaling is handed ownership of it.
    auto withScaling = [](uint8_t type, uint8_t format) {
        auto s = CreateFreshScaling(type);
        s->format = format;
        return s;
    };
    // The default command is dropped when the scaling type changes, or when a Rate scaling changes
    // format. Each row names a slot and says whether the output it drives should lose the command.
    struct Case {
        int slot;
        uint8_t type, format; // the new scaling; type 0 removes it
        bool cleared;
    } cases[] = {
        {0, SCALING_RATE, FORMAT_INTEGER, false},    // same type and format
        {0, SCALING_RATE, FORMAT_FLOAT, true},       // format of a Rate scaling
        {0, SCALING_POSITION, FORMAT_INTEGER, true}, // type
        {0, SCALING_NONE, 0, true},                  // removed
        {2, SCALING_NONE, 0, false},                 // none before, none after
        {2, SCALING_POSITION, FORMAT_BCD, true},     // none -> Position
    };
    for (const auto& k : cases) {
        CIOEditState st;
        // The block serves all rows: Load works on copies, so each round starts from a Rate
        // scaling in slot 0 and none in slot 2.
        io.outputs[0] = level;
        io.outputs[3] = preset;
        st.Load(io);
        // Only slots 0 and 2 appear in the table, so slot / 2 gives the channel and the function
        // index is always 0.
        st.SetScaling(k.slot / 2, 0, k.type ? withScaling(k.type, k.format) : nullptr);
        const OutputAssignment& driven = st.outputs[k.slot == 0 ? 0 : 3];
        // Only the default flag has to go; the output must stay assigned to its function.
        EXPECT_EQ((driven.flags & OUT_FLAG_DEFAULT) == 0, k.cleared) << k.slot << " " << int(k.type);
        EXPECT_EQ(driven.type, k.slot == 0 ? level.type : preset.type);
        // the other slot's output keeps its command
        EXPECT_EQ(st.outputs[k.slot == 0 ? 3 : 0], k.slot == 0 ? preset : level);
    }
    // a Position scaling's format change keeps the preset command
    io.SetScaling(2, std::make_unique<CPositionScaling>());
    CIOEditState st;
    st.Load(io);
    st.SetScaling(1, 0, withScaling(SCALING_POSITION, FORMAT_FLOAT));
    EXPECT_EQ(st.outputs[3], preset);
}

TEST(IOEditState, PanelHooks) {
    CIOConfigBlock io;
    io.SetFunction(0, std::make_unique<CCounter>());
    io.SetFunction(3, std::make_unique<CPulseCatch>());
    io.outputs[1] = {OUT_DISCRETE_CH1_FN1, 0, 0, 0, 0, 0};
    // Declared outside both blocks so that it outlives the edit states, whose panels log to it
    // while being destroyed.
    FakeHost host;
    {
        CIOEditState st(&host);
        st.Load(io);
        EXPECT_EQ(host.Take(), (Texts_{"create 0/0", "create 1/1"})); // created hidden
        st.ShowChannel(0);
        EXPECT_EQ(host.Take(), (Texts_{"show 0/0"}));
        st.ShowChannel(1);
        // Pending edits have to be applied before the panel is hidden, or leaving a channel would
        // lose what was typed.
        EXPECT_EQ(host.Take(), (Texts_{"apply 0/0", "hide 0/0", "show 1/1"}));
        st.ShowChannel(0);
        host.Take();

        // a typed reset value reaches the counter before a pick on A replaces it
        static_cast<FakePanel*>(st.Panel(0, 0))->typedResetValue = 321;
        ASSERT_TRUE(st.ChooseInput(0, A, ROLE_QUAD_COUNTER));
        // The order carries the typed value across: apply writes 321 into the old counter, and
        // only then is its panel removed and the function replaced. The new panel is shown at once
        // because channel 1 is on screen.
        EXPECT_EQ(host.Take(),
                  (Texts_{"apply 0/0", "hide 0/0", "destroy 0/0", "create 0/0", "show 0/0", "refresh 0/0"}));
        EXPECT_EQ(static_cast<CCounter*>(st.Function(0, 0))->resetValue, 321);

        // output picks clear the function groups first and refresh the shown channel's panels
        ASSERT_TRUE(st.ChooseOutput(3, OSEL_DISCRETE_SLOT0 + 3));
        EXPECT_EQ(host.Take(), (Texts_{"clear 0/0", "refresh 0/0"}));

        // removing a slot on the hidden channel hides and destroys its panel
        ASSERT_TRUE(st.ChooseInput(1, D, ROLE_UNASSIGNED));
        // Slot 3 still drove output 3, so freeing that output comes first and gives the same clear
        // and refresh as an output pick. Then the panel goes, followed by a last refresh of the
        // shown channel.
        EXPECT_EQ(host.Take(), (Texts_{"clear 0/0", "refresh 0/0", "hide 1/1", "destroy 1/1", "refresh 0/0"}));

        // Commit applies the shown channel's pending edits
        static_cast<FakePanel*>(st.Panel(0, 0))->typedResetValue = 654;
        CIOConfigBlock out;
        st.Commit(out);
        // The edit must be applied before the functions are handed to the block, otherwise 654
        // would be missing from the result.
        EXPECT_EQ(host.Take(), (Texts_{"apply 0/0", "destroy 0/0"}));
        ASSERT_NE(out.Function(0), nullptr);
        EXPECT_EQ(static_cast<CCounter*>(out.Function(0))->resetValue, 654);
        EXPECT_EQ(out.outputs[3], OutputAssignment{}); // its function went with D
    }
    {
        CIOEditState st(&host);
        st.Load(io);
        st.ShowChannel(0);
        static_cast<FakePanel*>(st.Panel(0, 0))->typedResetValue = 5;
        host.Take();
    } // cancelled: panels destroyed, nothing applied
    // Read after the block has ended, since the panels are destroyed together with the edit state.
    EXPECT_EQ(host.Take(), (Texts_{"destroy 0/0", "destroy 1/1"}));
}

TEST(IOEditState, PicksNotOfferedChangeNothing) {
    CIOConfigBlock io;
    CIOEditState st;
    st.Load(io);
    // Covers inputs of a counter that does not exist, a limit for an output that is not a pulse
    // output, unknown values and bad indexes. Picking what is already selected is refused as well,
    // as with Unassigned on C.
    struct Pick {
        int channel, terminal;
        int32_t value;
    } picks[] = {
        {0, B, ROLE_QUAD_COUNTER}, {0, C, ROLE_RESET_FN1}, {0, D, ROLE_INHIBIT_FN1},
        {0, D, ROLE_LIMIT_OUT0},   {0, A, CHOICE_SLAVED},  {0, A, 99},
        {0, C, ROLE_UNASSIGNED},   {2, A, ROLE_COUNTER},   {0, 5, ROLE_COUNTER},
    };
    for (const auto& p : picks)
        EXPECT_FALSE(st.ChooseInput(p.channel, p.terminal, p.value)) << p.terminal << " " << p.value;
    // The casts give the list one element type, which the loop over a braced list needs.
    // Unassigned is refused here because output 0 already has it.
    for (int32_t v : {int32_t(OSEL_SLAVED), int32_t(OSEL_DISCRETE_SLOT0), CHOICE_SLAVED, 42, int32_t(OSEL_UNASSIGNED)})
        EXPECT_FALSE(st.ChooseOutput(0, v)) << v;
    EXPECT_FALSE(st.ChooseOutput(1, OSEL_PULSE_STEP_DIR));
    EXPECT_FALSE(st.ChooseOutput(-1, OSEL_UNASSIGNED));
    CIOConfigBlock out;
    st.Commit(out);
    // Comparing the encoded bytes shows that no refused pick left a trace anywhere in the block.
    EXPECT_EQ(Bytes(out), Bytes(io));
}
