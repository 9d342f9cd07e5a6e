#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "WorkbenchTestSupport.h"
#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/ConfigureIODlg.h"
#include "config/DefaultOutputDlgs.h"
#include "config/MapOutputsPromptDlg.h"
#include "config/Outputs.h"
#include "config/ScalingWizard.h"
#include "iomap/IOMapDlg.h"
#include "support/ScriptedUiHost.h"

namespace {

// Picks go by position, and positions shift with what a list offers at the moment, so the tests
// name a value and look it up right before the pick. ADD_FAILURE does not end the test; the -1
// still goes to the caller.
int IndexOf(const IOChoiceList& list, int32_t value) {
    for (size_t i = 0; i < list.items.size(); ++i)
        if (list.items[i].value == value) return int(i);
    ADD_FAILURE() << "value " << value << " is not offered";
    return -1;
}

std::vector<std::string> Texts(const IOChoiceList& list) {
    std::vector<std::string> t;
    for (const auto& item : list.items) t.push_back(item.text);
    return t;
}

// Encodes the IO block into a buffer of its own, so two configurations can be compared as bytes
// without touching the image of the store.
std::vector<uint8_t> IOBytes(const CIOConfigBlock& io) {
    std::vector<uint8_t> b(IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE);
    io.Encode(b);
    return b;
}

class ConfigureIO : public ::testing::Test {
protected:
    CConfigureIODlg& Open() {
        dlg = std::make_unique<CConfigureIODlg>(ui, store);
        dlg->onViewChanged = [this] { ++notifications; };
        dlg->BeginModal();
        dlg->OnInitDialog();
        return *dlg;
    }
    const CConfigureIOView& View() const { return dlg->View(); }
    void PickInput(int terminal, int32_t value) {
        dlg->OnPickInput(terminal, IndexOf(View().inputs[size_t(terminal - 1)], value));
    }
    void PickOutput(int output, int32_t value) { dlg->OnPickOutput(output, IndexOf(View().outputs[size_t(output)], value)); }
    template <class TPanel>
    TPanel& PanelAs(int function) {
        auto* p = dynamic_cast<TPanel*>(dlg->Panel(function));
        if (!p) throw std::runtime_error("no panel of that kind");
        return *p;
    }
    CIOConfigBlock& IO() { return *store.IOConfig(); }

    // Members are destroyed in reverse order, so the window goes before the store and the host
    // that it was given.
    CScriptedUiHost ui;
    CConfigStore store;
    std::unique_ptr<CConfigureIODlg> dlg;
    int notifications = 0;
};

using Texts_ = std::vector<std::string>;

} // namespace

TEST_F(ConfigureIO, OpensOnChannel1WithTheListsOfAFreshConfiguration) {
    Open();
    const CConfigureIOView& v = View();
    EXPECT_STREQ(CConfigureIOView::TITLE, "Configure IO");
    EXPECT_EQ(v.channel, 0);
    EXPECT_EQ(Texts(v.inputs[0]), (Texts_{"Unassigned", "Counter", "Quad Counter"}));
    EXPECT_EQ(Texts(v.inputs[1]), (Texts_{"Unassigned", "Counter"}));
    EXPECT_EQ(Texts(v.inputs[2]), (Texts_{"Unassigned", "Pulse Catch", "Edge Timer", "Dual Edge Timer"}));
    for (const auto& out : v.outputs) EXPECT_EQ(Texts(out).size(), out.items.size());
    EXPECT_EQ(Texts(v.outputs[0]), (Texts_{"Unassigned", "Pulse (Step/Dir)", "Pulse (CW/CCW)"}));
    // Output 1 can only be the second half of a pulse pair, and with no function placed there is
    // nothing discrete to offer.
    EXPECT_EQ(Texts(v.outputs[1]), (Texts_{"Unassigned"}));
    EXPECT_EQ(v.inputs[0].selected, 0);
    EXPECT_EQ(v.groups[0].caption, "Function 1");
    EXPECT_EQ(v.groups[1].caption, "Function 2");
    EXPECT_FALSE(v.groups[0].scalingVisible);
    EXPECT_EQ(dlg->Panel(0), nullptr);
    EXPECT_GT(notifications, 0);
}

TEST_F(ConfigureIO, PicksPlacePanelsOverTheGroupsOfTheShownChannel) {
    Open();
    PickInput(TERMINAL_A, ROLE_COUNTER);
    auto& counter = PanelAs<CCounterPanel>(0);
    EXPECT_TRUE(counter.Visible());
    EXPECT_EQ(counter.TemplateId(), 1004);
    EXPECT_EQ(counter.View().terminal, "A");
    EXPECT_EQ(counter.View().direction.text, "Up");
    EXPECT_EQ(counter.View().direction.tooltip, "Count direction: up or down");
    EXPECT_EQ(counter.View().countIn.tooltip, "Count edges: rising, falling or both");
    EXPECT_FALSE(counter.View().reset.visible);
    EXPECT_TRUE(View().groups[0].scalingVisible);
    EXPECT_EQ(View().groups[0].scalingIcon, ICON_NOT_SCALED);
    EXPECT_EQ(Texts(View().inputs[2]), (Texts_{"Unassigned", "Reset Fn 1"})); // Fn1 is taken by A

    PickOutput(2, OSEL_DISCRETE_SLOT0);
    EXPECT_EQ(View().groups[0].buttonVisible, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(View().groups[0].buttonText[2], "2 : Preset");
    PickInput(TERMINAL_C, ROLE_RESET_FN1);
    EXPECT_TRUE(counter.View().reset.visible);
    EXPECT_EQ(counter.View().reset.terminal, "C");

    // Channel 2: its own (empty) lists; the Channel 1 panel is hidden and its group cleared.
    dlg->OnSelectTab(1);
    EXPECT_EQ(View().channel, 1);
    EXPECT_FALSE(counter.Visible());
    EXPECT_EQ(dlg->Panel(0), nullptr);
    EXPECT_EQ(View().groups[0].buttonVisible, (std::array<bool, 4>{}));
    EXPECT_FALSE(View().groups[0].scalingVisible);
    EXPECT_EQ(View().inputs[0].selected, 0);
    EXPECT_EQ(Texts(View().outputs[3]), (Texts_{"Unassigned", "Discrete on Ch1/Fn1"}));
    dlg->OnSelectTab(0);
    EXPECT_TRUE(PanelAs<CCounterPanel>(0).Visible());
    EXPECT_EQ(View().groups[0].buttonText[2], "2 : Preset");
}

// The setup goes into the store before Open. Slots count through both channels: 0 is Ch1/Fn1 and 3
// is Ch2/Fn2. The star marks an output with a default command. The output of the pulse catch gets
// a label instead of a button, and its group offers no scaling.
TEST_F(ConfigureIO, FunctionGroupsShowTheOutputsEachFunctionDrives) {
    auto counter = std::make_unique<CCounter>();
    IO().SetFunction(0, std::move(counter));
    IO().outputs[2] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 1, 0, 0};
    IO().SetFunction(3, std::make_unique<CPulseCatch>());
    IO().outputs[1] = {OUT_DISCRETE_CH2_FN2};
    Open();
    const CFunctionGroupView& g1 = View().groups[0];
    EXPECT_EQ(g1.buttonVisible, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_EQ(g1.labelVisible, (std::array<bool, 4>{}));
    EXPECT_EQ(g1.buttonText[2], "2 : Preset *");
    dlg->OnSelectTab(1);
    const CFunctionGroupView& g2 = View().groups[1];
    EXPECT_EQ(g2.labelVisible, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(g2.buttonVisible, (std::array<bool, 4>{}));
    EXPECT_FALSE(g2.scalingVisible);
    auto& pulse = PanelAs<CPulseCatchPanel>(1);
    EXPECT_EQ(pulse.View().terminal, "D");
    EXPECT_EQ(pulse.View().pulseIn.icon, ICON_PULSE_HIGH);
    EXPECT_EQ(pulse.View().pulseIn.tooltip, "Pulse catch: select high or low pulses");
    EXPECT_EQ(pulse.View().minWidthText, "25");
    dlg->OnOutputButton(1, 1); // a label, not a button: nothing opens
}

// Typed text stays in the panel until something applies it. The test goes through the events that
// do so: a tab change, OK and a pick on terminal A. A refresh of the view must not lose the text.
TEST_F(ConfigureIO, TypedValuesReachTheFunctionOnlyThroughApplyEdits) {
    IO().SetFunction(0, std::make_unique<CCounter>());
    const std::vector<uint8_t> stored = IOBytes(IO());
    Open();
    auto& panel = PanelAs<CCounterPanel>(0);
    panel.OnResetValueChange("77");
    auto* working = dynamic_cast<CCounter*>(dlg->State().Function(0, 0));
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(working->resetValue, 0);
    PickOutput(0, OSEL_DISCRETE_SLOT0); // a refresh keeps the typed text
    EXPECT_EQ(panel.View().resetValueText, "77");
    dlg->OnSelectTab(1);
    EXPECT_EQ(working->resetValue, 77);
    dlg->OnSelectTab(0);
    EXPECT_EQ(PanelAs<CCounterPanel>(0).View().resetValueText, "77");
    // The 77 had already reached the working function, yet Cancel leaves the stored bytes as they
    // were, because the window edits a copy.
    dlg->OnCancel();
    EXPECT_EQ(IOBytes(IO()), stored);

    Open();
    // Reading stops at the first character that does not belong to the number, so this text gives
    // -12.
    PanelAs<CCounterPanel>(0).OnResetValueChange("-12x");
    dlg->OnOK();
    EXPECT_EQ(dlg->EndResult(), IDOK);
    EXPECT_EQ(dynamic_cast<CCounter*>(IO().Function(0))->resetValue, -12);

    // Before a pick on A (here: counter to quad counter) as well.
    Open();
    PanelAs<CCounterPanel>(0).OnResetValueChange("5");
    // The text has to be applied before the pick swaps the function, because the quad counter
    // takes its reset value from the counter it replaces.
    PickInput(TERMINAL_A, ROLE_QUAD_COUNTER);
    EXPECT_EQ(dynamic_cast<CCounter*>(dlg->State().Function(0, 0))->resetValue, 5);
}

TEST_F(ConfigureIO, CounterOptionButtonsCycleWithTheirPictograms) {
    Open();
    PickInput(TERMINAL_A, ROLE_COUNTER);
    PickInput(TERMINAL_C, ROLE_RESET_FN1);
    PickInput(TERMINAL_D, ROLE_INHIBIT_FN1);
    auto& p = PanelAs<CCounterPanel>(0);
    const int resetIcons[] = {ICON_EDGE_FALLING, ICON_LEVEL_HIGH, ICON_LEVEL_LOW, ICON_EDGE_RISING};
    EXPECT_EQ(p.View().reset.button.icon, ICON_EDGE_RISING);
    EXPECT_EQ(p.View().reset.button.tooltip, "Reset signal: rising/falling edge or high/low level");
    for (int icon : resetIcons) {
        p.OnResetMode();
        EXPECT_EQ(p.View().reset.button.icon, icon);
    }
    const int edgeIcons[] = {ICON_EDGE_FALLING, ICON_EDGE_BOTH, ICON_EDGE_RISING};
    for (int icon : edgeIcons) {
        p.OnCountEdges();
        EXPECT_EQ(p.View().countIn.icon, icon);
    }
    p.OnDirection();
    EXPECT_EQ(p.View().direction.text, "Down");
    EXPECT_EQ(p.View().direction.icon, ICON_COUNT_DOWN);
    EXPECT_TRUE(p.View().inhibit.visible);
    EXPECT_EQ(p.View().inhibit.terminal, "D");
    EXPECT_EQ(p.View().inhibit.button.tooltip, "Inhibit signal: high/low level");
    p.OnInhibitLevel();
    EXPECT_EQ(p.View().inhibit.button.icon, ICON_LEVEL_LOW);
    PickInput(TERMINAL_D, ROLE_CAPTURE_FN1);
    EXPECT_FALSE(p.View().inhibit.visible);
    EXPECT_EQ(p.View().capture.button.tooltip, "Capture signal: rising or falling");
    p.OnCaptureEdge();
    EXPECT_EQ(p.View().capture.button.icon, ICON_EDGE_FALLING);
    auto* c = dynamic_cast<CCounter*>(dlg->State().Function(0, 0));
    EXPECT_EQ(c->countDown, 1);
    EXPECT_EQ(c->resetMode, 0);
    EXPECT_EQ(c->captureEdge, 1);

    PickInput(TERMINAL_A, ROLE_QUAD_COUNTER);
    auto& q = PanelAs<CCounterPanel>(0);
    EXPECT_FALSE(q.View().direction.visible);
    EXPECT_TRUE(q.View().upDownLabelVisible);
    EXPECT_EQ(q.View().terminal, "A\nB");
    EXPECT_EQ(q.View().countIn.icon, ICON_QUAD_1X);
    q.OnCountEdges();
    q.OnCountEdges();
    EXPECT_EQ(q.View().countIn.icon, ICON_QUAD_4X);
    EXPECT_TRUE(q.View().reset.visible); // carried over
    q.OnDirection(); // not offered for the quad counter
    EXPECT_EQ(dynamic_cast<CCounter*>(dlg->State().Function(0, 0))->countDown, 0);
}

TEST_F(ConfigureIO, EdgeTimerPanels) {
    Open();
    PickInput(TERMINAL_C, ROLE_EDGE_TIMER);
    auto& e = PanelAs<CEdgeTimerPanel>(0);
    EXPECT_EQ(e.TemplateId(), 1006);
    EXPECT_EQ(e.View().title, "Edge Timer");
    EXPECT_EQ(e.View().edge1Label, "Edge In");
    EXPECT_EQ(e.View().terminal, "C");
    EXPECT_EQ(e.View().timing.tooltip, "Timing edges: all combinations of rising and falling");
    const int icons[] = {ICON_TIMING_RISING_FALLING, ICON_TIMING_FALLING_RISING, ICON_TIMING_FALLING_FALLING,
                         ICON_TIMING_RISING_RISING};
    for (int icon : icons) {
        e.OnTimingEdges();
        EXPECT_EQ(e.View().timing.icon, icon);
    }
    e.OnFreeRun(true);
    EXPECT_EQ(dynamic_cast<CEdgeTimer*>(dlg->State().Function(0, 0))->freeRun, 0);
    PickInput(TERMINAL_C, ROLE_UNASSIGNED); // the check box never reached the function

    // The dual edge timer needs D and C together, so C loses its own choices: its list becomes a
    // single disabled entry with the value CHOICE_SLAVED.
    PickInput(TERMINAL_D, ROLE_DUAL_EDGE_TIMER);
    EXPECT_EQ(Texts(View().inputs[2]), (Texts_{"Slaved to D"}));
    EXPECT_FALSE(View().inputs[2].enabled);
    EXPECT_EQ(View().inputs[2].items[0].value, CHOICE_SLAVED);
    // The handler itself has to ignore this pick, since a direct call gets past a disabled
    // control. The timer belongs to function 1, so panel 0 stays empty.
    dlg->OnPickInput(TERMINAL_C, 0); // disabled
    auto& d = PanelAs<CDualEdgeTimerPanel>(1);
    EXPECT_EQ(d.TemplateId(), 1007);
    EXPECT_EQ(d.View().title, "Dual Edge Timer");
    EXPECT_EQ(d.View().terminal, "D");
    EXPECT_EQ(d.View().edge2Label, "Edge 2 In");
    EXPECT_EQ(d.View().edge2Terminal, "C");
    EXPECT_EQ(d.View().timing.icon, ICON_DUAL_RISING_RISING);
    EXPECT_EQ(d.View().timing.tooltip, "Dual timing edges: all combinations of rising and falling");
    EXPECT_EQ(dlg->Panel(0), nullptr);
    d.OnFreeRun(true);
    dlg->OnOK();
    auto* timer = dynamic_cast<CDualEdgeTimer*>(IO().Function(1));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->freeRun, 1);
    EXPECT_EQ(IO().Function(0), nullptr);
}

// Step and direction take outputs 0 and 1 together. Output 0 alone is picked; output 1 follows as
// a slave and is committed as OUT_DIRECTION. The limit input on C is not a function but a flag
// kept on output 0.
TEST_F(ConfigureIO, SlavedEntriesCannotBePicked) {
    Open();
    PickOutput(0, OSEL_PULSE_STEP_DIR);
    EXPECT_EQ(Texts(View().outputs[1]), (Texts_{"Slaved to 0"}));
    EXPECT_FALSE(View().outputs[1].enabled);
    dlg->OnPickOutput(1, 0);
    EXPECT_EQ(dlg->State().outputSelection[1], OSEL_SLAVED);
    PickInput(TERMINAL_C, ROLE_LIMIT_OUT0);
    dlg->OnOK();
    EXPECT_EQ(IO().outputs[0].type, OUT_STEP);
    EXPECT_EQ(IO().outputs[0].flags, OUT_FLAG_LIMIT_CH1_C);
    EXPECT_EQ(IO().outputs[1].type, OUT_DIRECTION);
}

TEST_F(ConfigureIO, OutputButtonsOpenTheDefaultSettingsOfTheSlotsMode) {
    Open();
    PickInput(TERMINAL_A, ROLE_COUNTER);
    PickOutput(0, OSEL_DISCRETE_SLOT0);
    // This only queues the answer. The lambda runs when OnOutputButton opens the dialog, so the
    // order of the two calls matters.
    ui.ExpectModal<CDefaultPresetDlg>([](CDefaultPresetDlg& d) {
        d.OnCommand(CDefaultPresetView::LOAD_TABLE);
        d.OnTableChange("3");
        d.OnOK();
    });
    dlg->OnOutputButton(0, 0);
    EXPECT_EQ(View().groups[0].buttonText[0], "0 : Preset *");
    EXPECT_EQ(dlg->State().outputs[0].param8, 3);

    // A Rate scaling through the wizard: level mode, and the preset command is gone.
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        p.OnType(SCALING_RATE);
        p.OnOK();
    });
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) {
        p.OnUnitsChange("rpm");
        p.OnOK();
    });
    ui.ExpectModal<CRateSettingsPage>(IDOK);
    // Runs through the three pages queued above, in that order: type, output settings, rate
    // settings.
    dlg->OnScaling(0);
    EXPECT_EQ(View().groups[0].scalingIcon, ICON_SCALED);
    // The star is gone. A table load belongs to preset mode, so the change to level mode drops the
    // default set before.
    EXPECT_EQ(View().groups[0].buttonText[0], "0 : Level");
    ui.ExpectModal<CDefaultLevelDlg>([](CDefaultLevelDlg& d) {
        EXPECT_EQ(d.View().unitsText, "rpm");
        // Choice 3 is stored as LEVEL_OFF_ABOVE, and the level ends up in param32, with a deadband
        // of 0 in param16.
        d.OnCommand(3);
        d.OnLevelChange("1500");
        d.OnOK();
    });
    dlg->OnOutputButton(0, 0);
    EXPECT_EQ(View().groups[0].buttonText[0], "0 : Level *");
    dlg->OnOK();
    EXPECT_EQ(IO().outputs[0], (OutputAssignment{OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, LEVEL_OFF_ABOVE, 0, 0, 1500}));
    ASSERT_NE(IO().Scaling(0), nullptr);
    EXPECT_EQ(IO().Scaling(0)->Units(), "rpm");
    EXPECT_TRUE(ValidateIOConfig(IO()).empty());
}

// ---- the main window ----

using MainWindow = WorkbenchFixture;

TEST_F(MainWindow, ConfigureIOReEncodesAndRemindsToMapTheOutputs) {
    // With this at 0 a change leads to the reminder; the next test also sets it to 1 and gets
    // none.
    link.isIoController = 0;
    Open();
    ASSERT_EQ(Status(), "Same as Module");
    ui.ExpectModal<CConfigureIODlg>([](CConfigureIODlg& d) { d.OnCancel(); });
    dlg->OnConfigIO();
    EXPECT_EQ(Status(), "Same as Module");

    ui.ExpectModal<CConfigureIODlg>([](CConfigureIODlg& d) {
        d.OnPickInput(TERMINAL_A, IndexOf(d.View().inputs[0], ROLE_COUNTER));
        d.OnPickInput(TERMINAL_D, IndexOf(d.View().inputs[3], ROLE_CAPTURE_FN1));
        d.OnOK();
    });
    ui.ExpectModal<CMapOutputsPromptDlg>([](CMapOutputsPromptDlg& p) {
        EXPECT_STREQ(CMapOutputsPromptView::TITLE, "Attention!");
        EXPECT_FALSE(p.View().dontShowAgain);
        p.OnDontShowAgain(true);
        p.OnCancel(); // "I'd rather map them later." keeps the box too
    });
    dlg->OnConfigIO();
    EXPECT_EQ(Status(), "**Changed**");
    // The image was encoded from the new configuration.
    CConfigStore copy;
    // Decoded in a second store, since Decode replaces the list of blocks and would disturb the
    // one the window works with.
    std::memcpy(copy.Image(), dlg->Store().Image(), CFG_IMAGE_SIZE);
    ASSERT_EQ(copy.Decode(), DECODE_OK);
    auto* counter = dynamic_cast<CCounter*>(copy.IOConfig()->Function(0));
    ASSERT_NE(counter, nullptr);
    EXPECT_NE(counter->captureInput, 0);
    EXPECT_FALSE(WorkbenchProcessState().mapOutputsReminder);
    loop.PumpMessages(); // nothing posted: no I/O map
    ui.ExpectModal<CConfigureIODlg>(IDOK);
    dlg->OnConfigIO(); // switched off: no reminder
}

TEST_F(MainWindow, TheRemindersOKOpensTheIOMap) {
    link.isIoController = 0;
    Open();
    ui.ExpectModal<CConfigureIODlg>([](CConfigureIODlg& d) {
        d.OnPickOutput(2, IndexOf(d.View().outputs[2], OSEL_PULSE_CW_CCW));
        d.OnOK();
    });
    ui.ExpectModal<CMapOutputsPromptDlg>(IDOK);
    dlg->OnConfigIO();
    // OK on the reminder only posts the request. The map opens when the message loop runs, so its
    // answer can still be queued after OnConfigIO.
    ui.ExpectModal<CIOMapDlg>(IDCANCEL);
    loop.PumpMessages();
    EXPECT_TRUE(WorkbenchProcessState().mapOutputsReminder);
    // Behind an IO controller the module reads its outputs itself: no reminder.
    link.isIoController = 1;
    ui.ExpectModal<CConfigureIODlg>(IDOK);
    dlg->OnConfigIO();
}
