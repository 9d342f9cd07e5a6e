// Monitor I/O over the fake module and its real monitor polling: the dialog's start, the
// output-read question and button, the input page's labels and refresh, the output page's
// commands and check buttons, and the trend with its CSV recording.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "FakeModule.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"
#include "core/MonitorIODlg.h"
#include "core/TrendGraph.h"
#include "core/WorkbenchDlg.h"
#include "core/WorkbenchWindows.h"
#include "platform/Painter.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"

// Checked while compiling, so a class that stops meeting the concept breaks the build instead of a
// test.
static_assert(WindowLogicClass<CMonitorIODlg> && WindowLogicClass<CMonitorInputsPage> &&
              WindowLogicClass<CMonitorOutputsPage> && WindowLogicClass<CMonitorTrend>);

namespace {

constexpr size_t ST = STATUS_BLOCK_ADDR;  // the status block in shared RAM
constexpr size_t OUT = OUTPUT_BLOCK_ADDR; // the output block

// Low byte first: 0x14 at `at` and 0x01 after it give 0x0114.
uint16_t Word(const uint8_t* b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t DWord(const uint8_t* b, size_t at) {
    // Each byte is widened before its shift. A plain uint8_t would become a signed int, and a top
    // byte of 0x80 or more would be shifted into its sign bit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The counterpart of DWord. A negative count goes in as its two's complement: -42 is stored as D6
// FF FF FF.
void PutDWord(uint8_t* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A nonzero input number marks the function as assigned, and the page's title and labels follow
// from that. Capture and inhibit use the same number 4, which makes no difference to the labels
// expected here.
std::unique_ptr<CCounter> Counter(bool reset, bool capture, bool inhibit, bool quad = false, bool down = false) {
    std::unique_ptr<CCounter> c = quad ? std::make_unique<CQuadCounter>() : std::make_unique<CCounter>();
    c->resetInput = reset ? 3 : 0;
    c->captureInput = capture ? 4 : 0;
    c->inhibitInput = inhibit ? 4 : 0;
    c->countDown = down ? 1 : 0;
    return c;
}

// Members are built in this order because the loop needs the clock and the link needs the loop.
// They are destroyed in reverse, so the dialog goes before the objects it was given references to.
class Monitor : public ::testing::Test {
protected:
    Monitor() { link.moduleAddress = 1; }
    // Configuration and module memory must be set before this call, as the pages take up their
    // assignments and first values during it. A second call destroys the previous dialog, so
    // references from an earlier Open must not be used again.
    CMonitorIODlg& Open() {
        dlg = std::make_unique<CMonitorIODlg>(ui, link, &io, &loop, clock);
        dlg->BeginModal();
        dlg->OnInitDialog();
        return *dlg;
    }
    // Lets the monitor timer run for `ms`.
    void Run(uint32_t ms) { loop.RunFor(ms); }
    // Writing through this pointer plays the part of the module: the dialog learns of a change
    // only when polling reads the block.
    uint8_t* Status() { return link.ram + ST; }

    CManualClock clock{1'000'000};
    CEventLoop loop{clock};
    CScriptedUiHost ui;
    CFakeModuleLink link{loop};
    CIOConfigBlock io;
    std::unique_ptr<CMonitorIODlg> dlg;
};

TEST_F(Monitor, OverAnIoControllerTheReadButtonIsHiddenAndDoneStopsPolling) {
    link.isIoController = 1;
    CMonitorIODlg& d = Open();
    EXPECT_FALSE(d.View().readsButtonVisible);
    // -2 is the state when the output reads were not queried at all; the count below confirms that
    // no query was sent.
    EXPECT_EQ(d.View().outputReadState, -2);
    EXPECT_EQ(link.CountOf(CMD_QUERY_OUTPUT_READS), 0);
    EXPECT_EQ(link.monitorNotifyWindow, &d);
    EXPECT_EQ(link.outputsJustWritten, 1) << "the pages ask for a read-back";
    EXPECT_EQ(d.View().tab, CMonitorIODlg::TAB_INPUTS);
    d.OnSelectTab(1);
    EXPECT_EQ(d.View().tab, CMonitorIODlg::TAB_OUTPUTS);
    // There is no tab 5, and an index out of range leaves the current tab as it is.
    d.OnSelectTab(5);
    EXPECT_EQ(d.View().tab, CMonitorIODlg::TAB_OUTPUTS);
    Run(200);
    d.OnOK();
    EXPECT_TRUE(d.HasEnded());
    // Counted after Done, so reads made during the 200 ms before it do not matter.
    const size_t reads = link.reads.size();
    Run(500);
    EXPECT_EQ(link.reads.size(), reads) << "no polling after Done";
    ui.Verify();
}

TEST_F(Monitor, TheOutputReadQuestionAndButton) {
    // `text` is the button's caption once the question is settled. Reads that are on stay on after
    // No and are suspended after Yes; reads already suspended need no question.
    struct Case {
        uint8_t stateAtStart;
        int answer; // 0: no question
        const char* text;
    } cases[] = {
        {1, IDNO, CMonitorIODlg::READS_ENABLED},
        {1, IDYES, CMonitorIODlg::READS_SUSPENDED},
        {0, 0, CMonitorIODlg::READS_SUSPENDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        link.isIoController = 0;
        link.outputReads[2] = c.stateAtStart;
        CMonitorIODlg& d = Open();
        // The question comes once the dialog runs, after the first notification.
        EXPECT_TRUE(d.Inputs().View().revision > 0);
        // Expected only after Open has returned, so it is the message pump below that has to bring
        // up the question.
        if (c.answer != 0) ui.ExpectMessageBox(CMonitorIODlg::SUSPEND_QUESTION, "Attention!", c.answer).Flags(MB_YESNO);
        loop.PumpMessages();
        ui.Verify();
        EXPECT_TRUE(d.View().readsButtonVisible);
        EXPECT_EQ(d.View().readsButtonText, c.text);
        // The button switches to the other state.
        const bool wasSuspended = link.outputReads[2] == 0;
        d.OnOutputReads();
        EXPECT_EQ(link.outputReads[2], wasSuspended ? 1 : 0);
        EXPECT_EQ(d.View().readsButtonText,
                  wasSuspended ? CMonitorIODlg::READS_ENABLED : CMonitorIODlg::READS_SUSPENDED);
        d.OnOK();
    }
    // A query that fails shows ">>Unknown<<", the monitor goes on.
    link.DoNotCarryOut(CMD_QUERY_OUTPUT_READS, false);
    CMonitorIODlg& d = Open();
    EXPECT_EQ(d.View().readsButtonText, CMonitorIODlg::READS_UNKNOWN);
    EXPECT_TRUE(d.Polling());
    d.OnOK();
}

TEST_F(Monitor, InputPageLabelsByFunction) {
    // `set` configures slot 0 and the strings are the labels it must lead to. An empty string
    // means a label that stays blank.
    struct Case {
        std::function<void(CIOConfigBlock&)> set;
        std::string title, value1, value2, status1, status2, control1, control2;
    };
    auto position = [] {
        auto s = std::make_unique<CPositionScaling>();
        std::strcpy(s->units, "mm");
        return s;
    };
    const Case cases[] = {
        {[](CIOConfigBlock&) {}, "Unconfigured", "", "", "", "", "", ""},
        {[](CIOConfigBlock& c) { c.SetFunction(0, Counter(false, false, false)); }, "Up Counter", "Current Count:", "",
         "", "At Reset Value", "", "Reset Count"},
        {[&](CIOConfigBlock& c) {
             c.SetFunction(0, Counter(false, false, false));
             c.SetScaling(0, position());
         },
         "Up Counter", "Scaled Units:", "Raw Count:", "", "At Reset Value", "", "Reset Count"},
        {[](CIOConfigBlock& c) { c.SetFunction(0, Counter(true, true, false, true)); },
         "Quad Counter w/Reset and Capture", "Current Count:", "Captured Value:", "Captured Count", "At Reset Value",
         "Enable Capture", "Reset Count"},
        {[](CIOConfigBlock& c) { c.SetFunction(0, Counter(false, true, true, false, true)); },
         "Down Counter w/Capture w/Inhibit", "Current Count:", "Captured Value:", "Captured Count", "At Reset Value",
         "Enable Capture", "Reset Count"},
        {[](CIOConfigBlock& c) { c.SetFunction(0, Counter(true, false, true)); }, "Up Counter w/Reset and Inhibit",
         "Current Count:", "", "", "At Reset Value", "", "Reset Count"},
        {[](CIOConfigBlock& c) { c.SetFunction(0, std::make_unique<CPulseCatch>()); }, "Pulse Catch", "", "", "Output",
         "Captured Start", "Enable Capture", ""},
        {[](CIOConfigBlock& c) { c.SetFunction(0, std::make_unique<CEdgeTimer>()); }, "Edge Timer",
         "Last Time:", "Timer:", "Captured Start", "Capture Complete", "Enable Capture", ""},
        {[](CIOConfigBlock& c) {
             // A free-running timer has no "Enable Capture" control, unlike the edge timer in the
             // case before. Its rate scaling also turns "Last Time:" into "Scaled Units:".
             auto t = std::make_unique<CDualEdgeTimer>();
             t->freeRun = 1;
             c.SetFunction(0, std::move(t));
             auto rate = std::make_unique<CRateScaling>();
             c.SetScaling(0, std::move(rate));
         },
         "Dual Edge Timer", "Scaled Units:", "Timer:", "Captured Start", "Capture Complete", "", ""},
        {[](CIOConfigBlock& c) {
             // A function type the page does not know gives the title "Unknown" and no labels, so
             // no button is enabled either.
             auto t = std::make_unique<CEdgeTimer>();
             t->type = 9;
             c.SetFunction(0, std::move(t));
         },
         "Unknown", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Declared before the page, which keeps a pointer to it, and so destroyed after it.
        CIOConfigBlock block;
        c.set(block);
        CMonitorInputsPage page(link, &block);
        page.Start();
        const CMonitorSlotView& v = page.View().slots[0];
        EXPECT_EQ(v.title, c.title);
        EXPECT_EQ(v.valueLabel[0], c.value1);
        EXPECT_EQ(v.valueLabel[1], c.value2);
        EXPECT_EQ(v.statusLabel[0], c.status1);
        EXPECT_EQ(v.statusLabel[1], c.status2);
        EXPECT_EQ(v.controlLabel[0], c.control1);
        EXPECT_EQ(v.controlLabel[1], c.control2);
        // A control button is enabled exactly when it has a label.
        EXPECT_EQ(v.controlEnabled[0], !c.control1.empty());
        EXPECT_EQ(v.controlEnabled[1], !c.control2.empty());
    }
    // Without a configuration block the page still starts and shows its slots as unconfigured.
    CMonitorInputsPage none(link, nullptr);
    none.Start();
    for (const CMonitorSlotView& v : none.View().slots) EXPECT_EQ(v.title, "Unconfigured");
}

TEST_F(Monitor, InputPageRefreshShowsValuesIndicatorsAndOutputs) {
    io.SetFunction(0, Counter(false, false, false)); // plain counter
    io.SetFunction(1, std::make_unique<CPulseCatch>());
    io.SetFunction(2, Counter(false, true, false)); // with capture and a scaling
    auto s = std::make_unique<CPositionScaling>();
    s->format = FORMAT_INTEGER_X10;
    std::strcpy(s->units, "mm");
    io.SetScaling(2, std::move(s));
    io.SetFunction(3, std::make_unique<CEdgeTimer>());
    // Slot n has its two values at 6 + 8n and 10 + 8n and its status byte at 38 + n. Slot 3
    // therefore uses 30, 34 and 41.
    PutDWord(Status(), 6, uint32_t(-42)); // slot 0 D1
    PutDWord(Status(), 10, 7);            // slot 0 D2 (not shown)
    Status()[38] = 0x03;                  // slot 0: bit 0 (no capture: blank), bit 1 at reset
    Status()[39] = 0x03;                  // pulse catch: both on
    PutDWord(Status(), 6 + 16, 1234);     // slot 2 D1, x10 -> 123.4
    PutDWord(Status(), 10 + 16, 50);
    PutDWord(Status(), 6 + 24, 900); // timer
    PutDWord(Status(), 10 + 24, 15);
    // One bit per terminal, Ch1 in the low half and Ch2 in the high half. 0x21 sets bits 0 and 5,
    // which are the first and sixth entries of `terminals` below.
    Status()[0] = 0x21; // Ch1 A, Ch2 B
    // Four bits per output. 0x19 gives output 0 the value 9, where bit 3 means pulse and bit 0
    // active, and output 1 the value 1. In the next byte 0x30 gives 0 and 3; for a discrete output
    // that is on, bit 1 chooses green over yellow.
    Status()[2] = 0x19; // Out 0 pulse active, Out 1 discrete on (yellow)
    Status()[3] = 0x30; // Out 2 discrete off, Out 3 discrete on (green)
    CMonitorIODlg& d = Open();
    const CMonitorInputsView& v = d.Inputs().View();
    EXPECT_EQ(v.slots[0].valueText[0], "-42");
    EXPECT_EQ(v.slots[0].valueText[1], "");
    // Blank and "Off" differ: this label has no meaning without a capture input, although its bit
    // is set. Slot 2 has a capture input and a clear bit, so it shows "Off".
    EXPECT_EQ(v.slots[0].status[0].Text(), "");
    EXPECT_EQ(v.slots[0].status[1].Text(), "On");
    EXPECT_EQ(v.slots[1].valueText[0], "");
    EXPECT_EQ(v.slots[1].status[0].Text(), "On");
    EXPECT_EQ(v.slots[1].status[1].Text(), "On");
    EXPECT_EQ(v.slots[1].status[1].Background(), COLOUR_GREEN);
    // The digits are the raw number with the unit appended, and no decimal point is put in.
    EXPECT_EQ(v.slots[2].valueText[0], "1234 mm") << "the page shows the module's value in its format";
    EXPECT_EQ(v.slots[2].valueText[1], "50 mm");
    EXPECT_EQ(v.slots[2].status[0].Text(), "Off");
    EXPECT_EQ(v.slots[3].valueText[0], "900");
    EXPECT_EQ(v.slots[3].valueText[1], "15");
    const char* terminals[8] = {"On", "Off", "Off", "Off", "Off", "On", "Off", "Off"};
    for (int t = 0; t < 8; ++t) EXPECT_EQ(v.terminals[size_t(t)].Text(), terminals[t]) << t;
    EXPECT_EQ(v.outputs[0].Text(), "Pulse:Active");
    EXPECT_EQ(v.outputs[0].Background(), COLOUR_GREEN);
    EXPECT_EQ(v.outputs[1].Text(), "Discrete:On");
    EXPECT_EQ(v.outputs[1].Background(), COLOUR_YELLOW);
    EXPECT_EQ(v.outputs[2].Text(), "Discrete:Off");
    EXPECT_EQ(v.outputs[2].Background(), COLOUR_BUTTON_FACE);
    EXPECT_EQ(v.outputs[3].Text(), "Discrete:On");
    EXPECT_EQ(v.outputs[3].Background(), COLOUR_GREEN);
    CStatusLabel inactive;
    // 8 is the pulse bit without the active bit, a combination the status bytes above do not
    // contain.
    MonitorOutputIndicator(0x8, inactive);
    EXPECT_EQ(inactive.Text(), "Pulse:Inactive");

    // A change in the module reaches the page on the next tick; nothing else is read or written.
    const uint64_t before = v.revision;
    PutDWord(Status(), 6, 5);
    const size_t writes = link.writes.size();
    Run(120);
    EXPECT_EQ(v.slots[0].valueText[0], "5");
    EXPECT_GT(v.revision, before);
    EXPECT_EQ(link.writes.size(), writes);
    d.OnOK();
}

// A click changes the link's mirror of the output block at once, and the next tick writes it to
// the module. The control byte of slot n is at 40 + n, with "Enable Capture" in bit 0 and "Reset
// Count" in bit 1.
TEST_F(Monitor, ControlBitButtonsWriteTheSlotControlByte) {
    io.SetFunction(2, Counter(true, true, false));
    CMonitorIODlg& d = Open();
    Run(120);
    d.Inputs().OnControlBit(2, 1, true); // "Reset Count"
    EXPECT_EQ(link.outputMirror[42], 0x02);
    Run(60);
    EXPECT_EQ(link.ram[OUT + 42], 0x02) << "written on the next tick";
    d.Inputs().OnControlBit(2, 0, true);
    // Clears bit 1 only, so the 0x03 reached by the click before becomes 0x01.
    d.Inputs().OnControlBit(2, 1, false);
    Run(60);
    EXPECT_EQ(link.ram[OUT + 42], 0x01);
    // A disabled button does nothing.
    d.Inputs().OnControlBit(0, 1, true);
    // Slot 0 has no function in this test, so its buttons have no labels and are disabled.
    EXPECT_EQ(link.outputMirror[40], 0);
    // What the PLC or the module changes comes back with the read-back of the block.
    d.Inputs().OnControlBit(2, 0, false);
    // Lets the pending write go out first. Otherwise it could overwrite the 0x03 that is put into
    // the module's memory next.
    Run(50);
    link.ram[OUT + 42] = 0x03;
    Run(50);
    EXPECT_TRUE(d.Inputs().View().slots[2].controlChecked[0]);
    EXPECT_TRUE(d.Inputs().View().slots[2].controlChecked[1]);
    d.OnOK();
}

// Output 0 pulse (step/dir), output 2 discrete preset (unscaled counter on Ch1/Fn1), output 3
// discrete level (counter with a floating-point rate scaling on Ch2/Fn1).
class OutputPage : public Monitor {
protected:
    // Slots 0 and 2 are the first functions of Ch1 and Ch2. The outputs refer to them by type, and
    // the page takes this over when Open starts it, so it has to be set here. Output 1 only gives
    // the direction for output 0 and has no commands of its own.
    OutputPage() {
        io.SetFunction(0, Counter(false, false, false));
        io.SetFunction(2, Counter(false, false, false));
        auto rate = std::make_unique<CRateScaling>();
        rate->format = FORMAT_FLOAT;
        io.SetScaling(2, std::move(rate));
        io.outputs[0].type = OUT_STEP;
        io.outputs[1].type = OUT_DIRECTION;
        io.outputs[2].type = OUT_DISCRETE_CH1_FN1;
        io.outputs[3].type = OUT_DISCRETE_CH2_FN1;
    }
    // Valid only after Open, because the dialog does not exist before.
    CMonitorOutputsPage& Page() { return dlg->Outputs(); }
    const CMonitorOutputView& V(int o) { return Page().View().outputs[size_t(o)]; }
    // OnSelectCommand takes a position in the output's list, not a command code. A code that is
    // missing from the list gives the list's size, which is one past its last entry.
    int Index(int o, uint8_t code) {
        const auto& c = Page().Command(o).Commands();
        return int(std::find(c.begin(), c.end(), code) - c.begin());
    }
};

TEST_F(OutputPage, StartEnablesByAssignment) {
    Open();
    EXPECT_TRUE(V(0).commandEnabled);
    EXPECT_EQ(V(0).commandTexts.size(), 4u);
    // No command is chosen at the start, which is also why no parameter is enabled further down.
    EXPECT_EQ(V(0).commandIndex, -1);
    EXPECT_FALSE(V(1).commandEnabled);
    EXPECT_EQ(V(2).commandTexts.size(), 9u);
    EXPECT_EQ(V(3).commandTexts, std::vector<std::string>{"0x30 - Update Level"});
    EXPECT_EQ(V(0).controlEnabled, (std::array<bool, 4>{true, true, true, true}));
    // A preset output can be processed and enabled, but it has no position to go to and no
    // direction.
    EXPECT_EQ(V(2).controlEnabled, (std::array<bool, 4>{true, false, false, true}));
    EXPECT_EQ(V(1).controlEnabled, (std::array<bool, 4>{false, false, false, false}));
    EXPECT_EQ(V(2).statusLabel[2], "Table Complete");
    EXPECT_EQ(V(0).statusLabel[2], "Output Active");
    EXPECT_EQ(V(3).statusEnabled, (std::array<bool, 6>{true, false, false, false, true, true}));
    for (const CMonitorOutputView& o : Page().View().outputs)
        for (const COutputParameter& p : o.parameters) EXPECT_FALSE(p.enabled);
    EXPECT_FALSE(V(0).title.empty());
}

TEST_F(OutputPage, ChoosingACommandAndTheCheckButtons) {
    Open();
    // 0x14 on output 2: "File Number" with 1, and W0 = 0x0114 at once (offset 28).
    Page().OnSelectCommand(2, Index(2, 0x14));
    EXPECT_EQ(V(2).msbLabel, "File Number");
    EXPECT_TRUE(V(2).msbEnabled);
    EXPECT_EQ(V(2).msbText, "1");
    // The low byte is the command and the high byte the "File Number": 0x14 with 1 gives 0x0114.
    // Output 0 has this word at 16 and output 2 at 28, so an output takes six bytes here.
    EXPECT_EQ(Word(link.outputMirror, 28), 0x0114);
    EXPECT_EQ(V(2).parameters[0].label, "Entry Num/Type");
    Run(60);
    EXPECT_EQ(Word(link.ram + OUT, 28), 0x0114) << "the link writes it on the next tick";

    // Load Table on the preset output: only "File Number"; on the pulse output also the others.
    Page().OnSelectCommand(2, Index(2, 0x10));
    EXPECT_TRUE(V(2).parameters[0].enabled);
    EXPECT_FALSE(V(2).parameters[1].enabled);
    EXPECT_FALSE(V(2).parameters[2].enabled);
    Page().OnSelectCommand(0, Index(0, 0x10));
    EXPECT_EQ(V(0).parameters[1].label, "Decel/Stop Limits");
    EXPECT_EQ(V(0).parameters[2].text, "10000");

    // Process Command with "0xFFFFFFFF" stores all ones; Goto Position the largest signed value.
    Page().OnSelectCommand(0, Index(0, 0x20));
    EXPECT_TRUE(V(0).parameters[0].sendButton);
    Page().OnParameterText(0, 2, "0xFFFFFFFF");
    // Ticking Process Command stores the whole command: the 32-bit value, the command word and the
    // frequency. The 1000 in the frequency word was not typed in; it is what the field held after
    // the command was chosen.
    Page().OnControl(0, OUTPUT_PROCESS, true);
    EXPECT_EQ(DWord(link.outputMirror, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Word(link.outputMirror, 16), 0x0020);
    EXPECT_EQ(Word(link.outputMirror, 18), 1000);
    EXPECT_EQ(link.outputMirror[44] & 0x80, 0x80);
    EXPECT_TRUE(V(0).controlChecked[OUTPUT_PROCESS]);
    Page().OnControl(0, OUTPUT_GOTO, true);
    // The same text as before, but a position is signed, so it is limited to the largest positive
    // value.
    EXPECT_EQ(DWord(link.outputMirror, 0), 0x7FFFFFFFu);
    // Unticking Process Command clears bit 7 alone.
    Page().OnParameterText(0, 0, "5");
    Page().OnControl(0, OUTPUT_PROCESS, false);
    // 0x82 without bit 7 leaves 0x02, so Goto Position stays set. The 5 typed just before is not
    // stored by unticking, as the next check shows.
    EXPECT_EQ(link.outputMirror[44], 0x02);
    EXPECT_EQ(Word(link.outputMirror, 18), 1000);
    // "!" stores the frequency at once, nothing else.
    Page().OnSend(0, 0);
    EXPECT_EQ(Word(link.outputMirror, 18), 5);
    Page().OnControl(0, OUTPUT_DIRECTION, true);
    Page().OnControl(0, OUTPUT_ENABLE, true);
    // Direction and enable add bits 0 and 4 to the 0x02 that is still set: 0x01 + 0x02 + 0x10 =
    // 0x13.
    EXPECT_EQ(link.outputMirror[44], 0x13);

    // A floating-point level: the mark "F" and the bits of a single-precision number.
    Page().OnSelectCommand(3, 0);
    EXPECT_EQ(V(3).formatMark, 'F');
    Page().OnParameterText(3, 2, "2.5");
    Page().OnControl(3, OUTPUT_PROCESS, true);
    float f = 0;
    // Output 3 has its value at 4 * 3 = 12. 2.5 is stored as 0x40200000, and copying those bits
    // into a float gives the number back without a conversion.
    const uint32_t bits = DWord(link.outputMirror, 12);
    std::memcpy(&f, &bits, 4);
    EXPECT_FLOAT_EQ(f, 2.5f);
    // Disabled buttons do nothing.
    Page().OnControl(3, OUTPUT_GOTO, true);
    // Goto Position is disabled on a level output, so its bit 1 stays clear.
    EXPECT_EQ(link.outputMirror[47] & 0x02, 0);
    dlg->OnOK();
}

TEST_F(OutputPage, ATextThatIsNoNumberIsRefusedWithAMessage) {
    Open();
    Page().OnSelectCommand(0, Index(0, 0x22));
    Page().OnParameterText(0, 2, "ten");
    // Taken after the command was chosen, because choosing one already writes to the mirror. From
    // here on a refused button must not change a single byte.
    const std::vector<uint8_t> before(link.outputMirror, link.outputMirror + OUTPUT_BLOCK_SIZE);
    ui.ExpectMessageBox(Contains("\"ten\" is not a number"), "Error!", IDOK);
    Page().OnControl(0, OUTPUT_PROCESS, true);
    // Each press asks for its own message, so the expectation is queued again.
    ui.ExpectMessageBox(Contains("\"ten\" is not a number"), "Error!", IDOK);
    Page().OnControl(0, OUTPUT_GOTO, true);
    ui.Verify();
    EXPECT_EQ(std::vector<uint8_t>(link.outputMirror, link.outputMirror + OUTPUT_BLOCK_SIZE), before);
    EXPECT_FALSE(V(0).controlChecked[OUTPUT_PROCESS]);
    // An MSB that is no byte is refused the same way.
    Page().OnSelectCommand(2, Index(2, 0x15));
    // The high byte of the command word has room for 0 to 255 only.
    Page().OnMsbText(2, "300");
    ui.ExpectMessageBox(Contains("\"300\" is not a number from 0 to 255"), "Error!", IDOK);
    Page().OnControl(2, OUTPUT_PROCESS, true);
    ui.Verify();
    EXPECT_EQ(link.outputMirror[46] & 0x80, 0);
    Page().OnMsbText(2, "7");
    Page().OnControl(2, OUTPUT_PROCESS, true);
    // After the refusal the corrected text is accepted: 7 in the high byte and command 0x15 in the
    // low one.
    EXPECT_EQ(Word(link.outputMirror, 28), 0x0715);
    dlg->OnOK();
}

TEST_F(OutputPage, StatusIndicatorsOnlyWhileTheirLabelIsEnabled) {
    // Output n has its status byte at 42 + n and its control byte at 44 + n of the output block.
    // They are set before Open so that the first read already finds them.
    link.ram[ST + 42] = 0xFF;  // output 0 (pulse): every bit
    link.ram[ST + 44] = 0xFF;  // output 2 (preset)
    link.ram[ST + 45] = 0x80;  // output 3 (level): command complete
    link.ram[OUT + 44] = 0x91; // output 0's control bits as the module holds them
    Open();
    for (int k = 0; k < 6; ++k) EXPECT_EQ(V(0).status[size_t(k)].Text(), "On") << k;
    EXPECT_EQ(V(2).status[1].Text(), "") << "Position Loaded is disabled on a preset output";
    EXPECT_EQ(V(2).status[2].Text(), "On") << "Table Complete";
    EXPECT_EQ(V(3).status[5].Text(), "On");
    // Its label is enabled and its bit is clear, so the text is "Off"; output 1 below has no
    // enabled label and stays blank.
    EXPECT_EQ(V(3).status[0].Text(), "Off");
    EXPECT_EQ(V(1).status[0].Text(), "");
    // 0x91 has bits 7, 4 and 0 set and bit 1 clear, so only Goto Position is unticked.
    EXPECT_EQ(V(0).controlChecked, (std::array<bool, 4>{true, false, true, true}));
    dlg->OnOK();
}

TEST_F(Monitor, TrendSamplesScaledValuesPausesAndRecordsCsv) {
    io.SetFunction(0, Counter(false, false, false));
    io.SetFunction(1, std::make_unique<CPulseCatch>());
    io.SetFunction(2, std::make_unique<CQuadCounter>());
    auto s = std::make_unique<CPositionScaling>();
    s->format = FORMAT_INTEGER_X100;
    std::strcpy(s->units, "in");
    io.SetScaling(2, std::move(s));
    CTempDir dir;
    const std::string path = dir.File("rec.csv").string();
    WriteFileBytes(path, "an earlier recording, replaced\r\n");
    CMonitorIODlg& d = Open();
    CMonitorTrend& t = d.Trend();
    EXPECT_EQ(t.View().names[0], "Ch1/Fn1 Current Count");
    EXPECT_EQ(t.View().names[1], "") << "a pulse catch has no value to plot";
    EXPECT_EQ(t.View().names[2], "Ch2/Fn1 Scaled Units");
    EXPECT_EQ(t.View().units[2], "in");
    ui.ExpectSaveFile("Record to CSV", path);
    t.OnRecord();
    ui.Verify();
    ASSERT_TRUE(t.View().recording);
    EXPECT_EQ(t.View().recordButtonText, "Stop Recording");
    const size_t writes = link.writes.size();
    for (int i = 1; i <= 5; ++i) {
        PutDWord(Status(), 6, uint32_t(i));
        PutDWord(Status(), 22, uint32_t(150 * i));
        Status()[0] = uint8_t(i & 1);
        Status()[2] = uint8_t(i & 1);
        Status()[42] = uint8_t(0x80);
        Run(50);
    }
    EXPECT_EQ(link.writes.size(), writes) << "the trend and the recording send nothing";
    ASSERT_GE(t.Samples().size(), 5u);
    const CTrendSample& last = t.Samples().back();
    EXPECT_EQ(last.value[0], 5.0);
    EXPECT_TRUE(std::isnan(last.value[1]));
    EXPECT_DOUBLE_EQ(last.value[2], 7.5);
    EXPECT_TRUE(std::isnan(last.value[3]));
    // Pause holds the end of the window; samples go on.
    t.OnPause();
    EXPECT_EQ(t.View().pauseButtonText, "Resume");
    const double end = t.EndMs();
    PutDWord(Status(), 6, 99);
    Run(50);
    EXPECT_EQ(t.EndMs(), end);
    t.OnShowSeries(2, false);
    EXPECT_FALSE(t.View().shown[2]);
    EXPECT_EQ(t.Samples().back().value[0], 99.0);
    t.OnPause();
    EXPECT_GT(t.EndMs(), end);
    t.OnWindow(3);
    EXPECT_EQ(t.WindowMs(), 120000.0);
    t.OnWindow(7);
    EXPECT_EQ(t.WindowMs(), 120000.0);
    const uint64_t rows = t.View().rowsRecorded;
    d.OnOK(); // Done stops the recording
    EXPECT_FALSE(t.View().recording);

    std::ifstream in(path);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("time_s,time_utc,ch1_fn1_d1,ch1_fn1_d2,ch1_fn1_scaled,ch1_fn1_status,ch1_fn2_d1", 0), 0u);
    EXPECT_NE(header.find(",ch1_A,ch1_B,ch1_C,ch1_D,ch2_A,ch2_B,ch2_C,ch2_D,out0,out1,out2,out3,out0_status"),
              std::string::npos);
    std::vector<std::vector<std::string>> table;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ',')) cells.push_back(cell);
        if (!line.empty() && line.back() == ',') cells.push_back("");
        table.push_back(cells);
    }
    ASSERT_EQ(table.size(), rows);
    const size_t columns = 2 + 4 * 4 + 8 + 4 + 4;
    for (const auto& r : table) EXPECT_EQ(r.size(), columns);
    // The row after the fifth change: slot 0 = 5, slot 2 raw 750 shown as 7.50, A of Ch1 on.
    const auto fifth = std::find_if(table.begin(), table.end(), [](const auto& r) { return r[2] == "5"; });
    ASSERT_NE(fifth, table.end());
    EXPECT_EQ((*fifth)[4], "5");
    EXPECT_EQ((*fifth)[10], "750");
    EXPECT_EQ((*fifth)[12], "7.50");
    EXPECT_EQ((*fifth)[18], "1");   // ch1_A
    EXPECT_EQ((*fifth)[26], "1");   // out0
    EXPECT_EQ((*fifth)[30], "128"); // out0_status
    EXPECT_LT(std::stod(table.front()[0]), std::stod(table.back()[0]));
    // Beside the elapsed time, the wall-clock time of the row: the elapsed time after the first
    // row's wall time, to the millisecond.
    const auto wallMs = [&](const std::vector<std::string>& r) {
        EXPECT_EQ(r[1].size(), 24u) << r[1];
        EXPECT_EQ(r[1].back(), 'Z');
        return std::stoll(r[1].substr(17, 2)) * 1000 + std::stoll(r[1].substr(20, 3)) +
            std::stoll(r[1].substr(14, 2)) * 60000;
    };
    EXPECT_EQ(table.front()[1].substr(0, 11), IsoUtcTime(clock.WallMs()).substr(0, 11));
    EXPECT_EQ(wallMs(table.back()) - wallMs(table.front()),
              std::llround((std::stod(table.back()[0]) - std::stod(table.front()[0])) * 1000));
}

TEST_F(Monitor, RecordingThatCannotStartSaysWhy) {
    CMonitorIODlg& d = Open();
    ui.ExpectMessageBox(Contains("Cannot record to \"/nonexistent-dir/x.csv\""), "Error!", IDOK);
    // The folder does not exist, so the file cannot be created. The call reports this with a
    // message and a false result.
    EXPECT_FALSE(d.Trend().StartRecording("/nonexistent-dir/x.csv"));
    EXPECT_FALSE(d.Trend().View().recording);
    // Cancelling the file chooser is no error: no message is expected and no recording starts.
    ui.ExpectSaveFile("Record to CSV", std::nullopt);
    d.Trend().OnRecord();
    EXPECT_FALSE(d.Trend().View().recording);
    ui.Verify();
    d.OnOK();
}

// Recording into a FIFO whose reader goes away ends the recording with a message; the program
// (the desktop with the person's unsaved work) goes on.
TEST_F(Monitor, RecordingIntoAFifoWhoseReaderLeavesStopsWithAMessage) {
    io.SetFunction(0, Counter(false, false, false));
    CTempDir dir;
    const std::string fifo = dir.File("rec.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CMonitorIODlg& d = Open();
    ASSERT_TRUE(d.Trend().StartRecording(fifo));
    close(reader);
    ui.ExpectMessageBox("Recording to \"" + fifo + "\" stopped: the program reading it has stopped reading.", "Error!",
                        IDOK);
    PutDWord(Status(), 6, 7);
    Run(50);
    ui.Verify();
    EXPECT_FALSE(d.Trend().View().recording);
    EXPECT_EQ(d.Trend().View().recordButtonText, "Record...");
    // With nobody reading, a new recording into it is refused at once instead of waiting.
    ui.ExpectMessageBox("Cannot record to \"" + fifo + "\": no program is reading it.", "Error!", IDOK);
    EXPECT_FALSE(d.Trend().StartRecording(fifo));
    ui.Verify();
    d.OnOK();
}

// What the trend's drawing asked a painter for.
struct CRecordingPainter final : IPainter {
    struct Stroke {
        std::vector<CPoint> points;
        CPen pen;
    };
    std::vector<Stroke> polylines;
    std::vector<std::pair<std::string, CRgb>> texts;
    void FillRect(int, int, int, int, CRgb) override {}
    void Line(CPoint, CPoint, const CPen&) override {}
    void Polyline(std::span<const CPoint> points, const CPen& pen) override {
        polylines.push_back({{points.begin(), points.end()}, pen});
    }
    void Text(int, int, std::string_view text, CRgb colour) override { texts.emplace_back(text, colour); }
    int TextWidth(std::string_view text) const override { return int(text.size()) * 7; }
    int LineHeight() const override { return 14; }
    bool HasText(const std::string& t) const {
        return std::any_of(texts.begin(), texts.end(), [&](const auto& x) { return x.first == t; });
    }
};

// The trend's drawing: the window's samples thinned to at most four points a pixel column (its
// first, lowest, highest and last value), inside the plot, the value before the window carried in
// at its left edge and the last held to its right edge; the round axis, the time labels, the
// legend, a hidden line and the pause mark.
TEST_F(Monitor, TrendGraphDrawsTheWindowThinnedToItsPixels) {
    io.SetFunction(0, Counter(false, false, false));
    CMonitorIODlg& d = Open();
    CMonitorTrend& t = d.Trend();
    t.OnWindow(0); // 10 s
    PutDWord(link.statusMirror, 6, 45);
    t.Sample();
    clock.Advance(5000); // the first sample falls before the window's start
    for (int i = 0; i < 1000; ++i) {
        PutDWord(link.statusMirror, 6, uint32_t(i % 40));
        clock.Advance(10);
        t.Sample();
    }
    const CTrendGraph graph(t);
    CRecordingPainter painter;
    const CTrendPlot plot = graph.Plot(painter, 300, 200);
    ASSERT_GT(plot.Width(), 100);
    const CTrendValueAxis axis = graph.Axis();
    EXPECT_EQ(axis.lo, 0.0);
    EXPECT_EQ(axis.hi, 50.0);
    EXPECT_EQ(axis.step, 10.0);
    const std::vector<CPoint> line = graph.Line(0, plot, axis);
    ASSERT_FALSE(line.empty());
    EXPECT_LE(line.size(), size_t(4 * (plot.Width() + 1)));
    EXPECT_GE(line.size(), size_t(plot.Width()));
    auto y = [&](double v) { return int(std::lround(plot.bottom - v / 50.0 * plot.Height())); };
    EXPECT_EQ(line.front(), (CPoint{plot.left, y(45)})) << "the value before the window carried in";
    EXPECT_EQ(line.back(), (CPoint{plot.right, y(999 % 40)})) << "the last value held to the end";
    int lowest = INT_MIN, highest = INT_MAX;
    for (const CPoint& p : line) {
        EXPECT_TRUE(p.x >= plot.left && p.x <= plot.right && p.y >= plot.top && p.y <= plot.bottom);
        lowest = std::max(lowest, p.y);
        highest = std::min(highest, p.y);
    }
    EXPECT_EQ(lowest, y(0)) << "a column keeps its lowest value";
    EXPECT_EQ(highest, y(45)) << "and its highest";

    graph.Paint(painter, 300, 200);
    for (const char* text : {"0", "10", "50", "0 s", "-2 s", "-10 s", "Ch1/Fn1 Current Count: 39"})
        EXPECT_TRUE(painter.HasText(text)) << text;
    EXPECT_FALSE(painter.HasText("Paused"));
    const CTrendPalette palette;
    auto seriesLines = [&](const CRecordingPainter& p) {
        return std::count_if(p.polylines.begin(), p.polylines.end(),
                             [&](const auto& l) { return l.pen.colour == palette.series[0]; });
    };
    EXPECT_EQ(seriesLines(painter), 1);

    t.OnShowSeries(0, false);
    t.OnPause();
    CRecordingPainter hidden;
    graph.Paint(hidden, 300, 200);
    EXPECT_EQ(seriesLines(hidden), 0);
    EXPECT_TRUE(graph.Line(0, plot, axis).empty());
    EXPECT_TRUE(hidden.HasText("Paused"));
    for (const auto& [text, colour] : hidden.texts)
        if (text.rfind("Ch1/Fn1", 0) == 0) {
            EXPECT_EQ(colour, palette.hidden) << "the legend of a hidden line";
        }
    d.OnOK();
}

TEST_F(Monitor, TheWindowFactoryOpensIt) {
    CWorkbenchWindowFactory factory;
    // CreateMonitor is given no event loop, so the test enters the scope of one around the call.
    const CEventLoop::CScope scope(loop);
    std::unique_ptr<IModalDialog> w = factory.CreateMonitor(ui, link, &io);
    // A null pointer, or a dialog of another class, fails this check.
    ASSERT_NE(dynamic_cast<CMonitorIODlg*>(w.get()), nullptr);
}

} // namespace

namespace {

// The trend's value axis has round lines that cover the values, whatever the values: counts,
// fractions, one value, values far from zero, nothing to show.
TEST(TrendAxis, RoundLinesCoverTheValues) {
    // The lowest and highest value shown, then the axis they must give. 60 to 330 with a step of
    // 100 is widened to 0 to 400. A single value such as 326 gets room on both sides, and
    // `decimals` is what the step needs: 1 for 0.2, 3 for 0.002.
    struct Case {
        double lowest, highest;
        double lo, hi, step;
        int decimals;
    } cases[] = {
        {60, 330, 0, 400, 100, 0},               // a counter climbing
        {0, 1, 0, 1, 0.2, 1},                    // a fraction
        {326, 326, 280, 360, 20, 0},             // one value
        {-5, 5, -6, 6, 2, 0},                    // around zero
        {1e6, 1e6 + 100, 1e6, 1e6 + 100, 20, 0}, // far from zero
        {0.012, 0.019, 0.012, 0.02, 0.002, 3},   // small
        {NAN, NAN, 0, 1, 0.2, 1},                // nothing shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lowest) + ".." + std::to_string(c.highest));
        const CTrendValueAxis a = TrendValueAxis(c.lowest, c.highest);
        // The tolerance follows the step, because steps such as 0.2 have no exact binary value and
        // the cases range from thousandths to a million.
        EXPECT_NEAR(a.step, c.step, c.step * 1e-9);
        EXPECT_NEAR(a.lo, c.lo, c.step * 1e-6);
        EXPECT_NEAR(a.hi, c.hi, c.step * 1e-6);
        EXPECT_EQ(a.decimals, c.decimals);
        // Few enough lines to read and enough to judge a value by, whatever the range.
        EXPECT_GE(a.Lines(), 3);
        EXPECT_LE(a.Lines(), 8);
        // A comparison with NaN is false, so with nothing shown there is no range that could be
        // covered.
        if (!std::isnan(c.lowest)) {
            EXPECT_LE(a.lo, c.lowest);
            EXPECT_GE(a.hi, c.highest);
        }
    }
}

} // namespace
