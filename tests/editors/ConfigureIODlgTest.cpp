#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "WorkbenchTestSupport.h"
#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/Outputs.h"
#include "editors/ConfigureIODlg.h"
#include "editors/DefaultOutputDlgs.h"
#include "editors/EditPulseProfileDlg.h"
#include "editors/MapOutputsPromptDlg.h"
#include "editors/PresetTableDlg.h"
#include "editors/PresetTableListDlg.h"
#include "editors/PulseProfileListDlg.h"
#include "editors/ScalingWizard.h"
#include "iomap/IOMapDlg.h"
#include "support/ScriptedUiHost.h"

namespace {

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
    void PickOutput(int output, int32_t value) {
        dlg->OnPickOutput(output, IndexOf(View().outputs[size_t(output)], value));
    }
    template <class TPanel>
    TPanel& PanelAs(int function) {
        auto* p = dynamic_cast<TPanel*>(dlg->Panel(function));
        if (!p) throw std::runtime_error("no panel of that kind");
        return *p;
    }
    CIOConfigBlock& IO() { return *store.IOConfig(); }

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
    EXPECT_EQ(View().panelTemplate, (std::array<int, 2>{1004, 0}));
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
    EXPECT_EQ(View().panelTemplate, (std::array<int, 2>{0, 0}));
    EXPECT_EQ(dlg->Panel(0), nullptr);
    EXPECT_EQ(View().groups[0].buttonVisible, (std::array<bool, 4>{}));
    EXPECT_FALSE(View().groups[0].scalingVisible);
    EXPECT_EQ(View().inputs[0].selected, 0);
    EXPECT_EQ(Texts(View().outputs[3]), (Texts_{"Unassigned", "Discrete on Ch1/Fn1"}));
    dlg->OnSelectTab(0);
    EXPECT_TRUE(PanelAs<CCounterPanel>(0).Visible());
    EXPECT_EQ(View().groups[0].buttonText[2], "2 : Preset");
}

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
    dlg->OnCancel();
    EXPECT_EQ(IOBytes(IO()), stored);

    Open();
    PanelAs<CCounterPanel>(0).OnResetValueChange("-12x");
    dlg->OnOK();
    EXPECT_EQ(dlg->EndResult(), IDOK);
    EXPECT_EQ(dynamic_cast<CCounter*>(IO().Function(0))->resetValue, -12);

    // Before a pick on A (here: counter to quad counter) as well.
    Open();
    PanelAs<CCounterPanel>(0).OnResetValueChange("5");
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

    unsigned serial = View().panelSerial[0];
    EXPECT_NE(serial, 0u);
    PickInput(TERMINAL_A, ROLE_QUAD_COUNTER);
    auto& q = PanelAs<CCounterPanel>(0);
    EXPECT_NE(View().panelSerial[0], serial); // another panel, same template
    EXPECT_EQ(View().panelTemplate[0], 1004);
    EXPECT_FALSE(q.View().direction.visible);
    EXPECT_TRUE(q.View().upDownLabelVisible);
    EXPECT_EQ(q.View().terminal, "A\nB");
    EXPECT_EQ(q.View().countIn.icon, ICON_QUAD_1X);
    q.OnCountEdges();
    q.OnCountEdges();
    EXPECT_EQ(q.View().countIn.icon, ICON_QUAD_4X);
    EXPECT_TRUE(q.View().reset.visible); // carried over
    q.OnDirection();                     // not offered for the quad counter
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

    PickInput(TERMINAL_D, ROLE_DUAL_EDGE_TIMER);
    EXPECT_EQ(Texts(View().inputs[2]), (Texts_{"Slaved to D"}));
    EXPECT_FALSE(View().inputs[2].enabled);
    EXPECT_EQ(View().inputs[2].items[0].value, CHOICE_SLAVED);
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
    dlg->OnScaling(0);
    EXPECT_EQ(View().groups[0].scalingIcon, ICON_SCALED);
    EXPECT_EQ(View().groups[0].buttonText[0], "0 : Level");
    ui.ExpectModal<CDefaultLevelDlg>([](CDefaultLevelDlg& d) {
        EXPECT_EQ(d.View().unitsText, "rpm");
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
    ui.ExpectModal<CIOMapDlg>(IDCANCEL);
    loop.PumpMessages();
    EXPECT_TRUE(WorkbenchProcessState().mapOutputsReminder);
    // Behind an IO controller the module reads its outputs itself: no reminder.
    link.isIoController = 1;
    ui.ExpectModal<CConfigureIODlg>(IDOK);
    dlg->OnConfigIO();
}

// ---- random pick sequences ----

namespace {

// Plays a person who clicks around Configure IO at random: picks in every list of both channels,
// option buttons of the panels, default output settings, the scaling wizard, typed values.
class CRandomPerson {
public:
    CRandomPerson(CScriptedUiHost& ui, CConfigureIODlg& dlg, uint32_t seed) : ui_(ui), dlg_(dlg), rng_(seed) {}

    void Step() {
        switch (Pick(12)) {
        case 0: dlg_.OnSelectTab(Pick(2)); break;
        case 1:
        case 2:
        case 3:
        case 4: {
            int terminal = TERMINAL_A + Pick(4);
            dlg_.OnPickInput(terminal, Pick(int(dlg_.View().inputs[size_t(terminal - 1)].items.size())));
            break;
        }
        case 5:
        case 6: {
            int output = Pick(4);
            dlg_.OnPickOutput(output, Pick(int(dlg_.View().outputs[size_t(output)].items.size())));
            break;
        }
        case 7: ClickPanel(); break;
        case 8:
        case 9: OutputButton(); break;
        case 10: Scaling(); break;
        default: dlg_.OnPickOutput(Pick(4), 0); break; // Unassigned
        }
    }

private:
    int Pick(int n) { return n <= 0 ? 0 : int(rng_() % uint32_t(n)); }
    std::string Number(int lo, int hi) { return std::to_string(lo + Pick(hi - lo + 1)); }

    void ClickPanel() {
        CFunctionPanel* panel = dlg_.Panel(Pick(2));
        if (auto* c = dynamic_cast<CCounterPanel*>(panel)) {
            switch (Pick(6)) {
            case 0: c->OnDirection(); break;
            case 1: c->OnCountEdges(); break;
            case 2: c->OnResetMode(); break;
            case 3: c->OnInhibitLevel(); break;
            case 4: c->OnCaptureEdge(); break;
            default: c->OnResetValueChange(Number(-100000, 100000)); break;
            }
        } else if (auto* p = dynamic_cast<CPulseCatchPanel*>(panel)) {
            switch (Pick(3)) {
            case 0: p->OnPolarity(); break;
            case 1: p->OnMinWidthChange(Number(0, 1000)); break;
            default: p->OnOutWidthChange(Number(0, 1000)); break;
            }
        } else if (auto* e = dynamic_cast<CEdgeTimerPanel*>(panel)) {
            if (Pick(2))
                e->OnTimingEdges();
            else
                e->OnFreeRun(Pick(2) != 0);
        }
    }

    void OutputButton() {
        std::vector<std::pair<int, int>> visible;
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 4; ++k)
                if (dlg_.View().groups[size_t(g)].buttonVisible[size_t(k)]) visible.push_back({g, k});
        if (visible.empty()) return;
        auto [f, n] = visible[size_t(Pick(int(visible.size())))];
        int c = dlg_.View().channel;
        if (dlg_.State().OutputDataMode(c, f) == OUTPUT_MODE_PRESET) {
            ui_.ExpectModal<CDefaultPresetDlg>([this](CDefaultPresetDlg& d) {
                d.OnCommand(Pick(3));
                d.OnTableChange(Number(1, 255));
                if (Pick(5) == 0)
                    d.OnCancel();
                else
                    d.OnOK();
            });
        } else {
            // A BCD format holds no negative level: the dialog refuses one, so none is typed there.
            const CScaling* scaling = dlg_.State().Scaling(c, f);
            const bool bcd = scaling != nullptr && scaling->format >= FORMAT_BCD && scaling->format <= FORMAT_BCD_X100;
            ui_.ExpectModal<CDefaultLevelDlg>([this, bcd](CDefaultLevelDlg& d) {
                d.OnCommand(Pick(5));
                d.OnLevelChange(Number(bcd ? 0 : -5000, 5000));
                d.OnSpin(Pick(1001));
                if (Pick(5) == 0)
                    d.OnCancel();
                else
                    d.OnOK();
            });
        }
        dlg_.OnOutputButton(f, n);
    }

    void Scaling() {
        int f = Pick(2);
        if (!dlg_.View().groups[size_t(f)].scalingVisible) return;
        ui_.ExpectModal<CScalingTypePage>([this](CScalingTypePage& p) {
            std::vector<int> allowed;
            for (int t = 0; t < 4; ++t)
                if (p.View().enabled[size_t(t)]) allowed.push_back(t);
            int type = allowed[size_t(Pick(int(allowed.size())))];
            p.OnType(type);
            if (Pick(8) == 0) return p.OnCancel();
            if (type != SCALING_NONE) ExpectOutputSettings(type);
            p.OnOK();
        });
        dlg_.OnScaling(f);
    }

    void ExpectOutputSettings(int type) {
        ui_.ExpectModal<COutputSettingsPage>([this, type](COutputSettingsPage& p) {
            p.OnFormat(Pick(OUTPUT_FORMAT_COUNT));
            p.OnUnitsChange(Pick(2) ? "mm" : "");
            if (Pick(8) == 0) return p.OnCancel();
            ExpectSettings(type);
            p.OnOK();
        });
    }

    void ExpectSettings(int type) {
        if (type == SCALING_POSITION) {
            ui_.ExpectModal<CPositionSettingsPage>([this](CPositionSettingsPage& p) {
                int lo = Pick(1000);
                p.OnFieldChange(CPositionSettingsPage::MIN_RAW, std::to_string(lo));
                p.OnFieldChange(CPositionSettingsPage::MAX_RAW, std::to_string(lo + 1 + Pick(10000)));
                p.OnFieldChange(CPositionSettingsPage::MAX_SCALED, Number(1, 500));
                if (Pick(8) == 0)
                    p.OnCancel();
                else
                    p.OnOK();
            });
        } else if (type == SCALING_RATE) {
            ui_.ExpectModal<CRateSettingsPage>([this](CRateSettingsPage& p) {
                p.OnFieldChange(CRateSettingsPage::CALC_INTERVAL, Number(10, 10000));
                p.OnFieldChange(CRateSettingsPage::COUNTS_PER_UNIT, Number(1, 100));
                p.OnTimeBase(Pick(4));
                p.OnSmoothing(Pick(10));
                if (Pick(8) == 0)
                    p.OnCancel();
                else
                    p.OnOK();
            });
        } else {
            ui_.ExpectModal<CIntervalSettingsPage>([this](CIntervalSettingsPage& p) {
                p.OnFieldChange(CIntervalSettingsPage::COUNTS_PER_UNIT, Number(1, 100));
                p.OnTimeBase(Pick(4));
                if (Pick(8) == 0)
                    p.OnCancel();
                else
                    p.OnOK();
            });
        }
    }

    CScriptedUiHost& ui_;
    CConfigureIODlg& dlg_;
    std::mt19937 rng_;
};

} // namespace

// Every configuration the window can produce is one the rules accept, and it comes back from the
// image unchanged. Each run starts from what the one before committed.
TEST(ConfigureIORandom, EveryResultKeepsTheRulesAndSurvivesTheImage) {
    CScriptedUiHost ui;
    CConfigStore store;
    int rounds = 0, scaled = 0, defaults = 0, pulses = 0, dual = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CConfigureIODlg dlg(ui, store);
        dlg.BeginModal();
        dlg.OnInitDialog();
        CRandomPerson person(ui, dlg, seed);
        std::mt19937 steps(seed * 7919u);
        int count = 5 + int(steps() % 40);
        for (int i = 0; i < count; ++i) person.Step();
        ui.Verify();
        if (steps() % 6 == 0) {
            dlg.OnCancel();
            continue;
        }
        dlg.OnOK();
        ++rounds;
        const CIOConfigBlock& io = *store.IOConfig();
        for (int k = 0; k < IO_SLOT_COUNT; ++k) {
            scaled += io.Scaling(k) != nullptr;
            dual += io.Function(k) && io.Function(k)->type == IFT_DUAL_EDGE_TIMER;
        }
        for (const OutputAssignment& out : io.outputs) {
            defaults += (out.flags & OUT_FLAG_DEFAULT) != 0;
            pulses += out.type == OUT_STEP || out.type == OUT_CW;
        }
        for (const ConfigRuleBreak& b : ValidateIOConfig(io)) ADD_FAILURE() << b.Text();
        std::vector<uint8_t> bytes = IOBytes(io);
        store.Encode();
        CConfigStore back;
        std::memcpy(back.Image(), store.Image(), CFG_IMAGE_SIZE);
        ASSERT_EQ(back.Decode(), DECODE_OK);
        EXPECT_EQ(IOBytes(*back.IOConfig()), bytes);
        // Opening and confirming again changes nothing.
        CConfigureIODlg again(ui, store);
        again.BeginModal();
        again.OnInitDialog();
        again.OnOK();
        EXPECT_EQ(IOBytes(*store.IOConfig()), bytes);
        if (HasFailure()) break;
    }
    EXPECT_GT(rounds, 250);
    // The walk reaches what matters: scalings, default commands, pulse outputs, dual edge timers.
    EXPECT_GT(scaled, 50);
    EXPECT_GT(defaults, 50);
    EXPECT_GT(pulses, 50);
    EXPECT_GT(dual, 20);
    std::printf("rounds %d, scalings %d, default commands %d, pulse outputs %d, dual edge timers %d\n", rounds, scaled,
                defaults, pulses, dual);
}

// The reverse: a configuration the rules accept comes out of the window's OK unchanged.
TEST(ConfigureIORandom, AcceptedConfigurationsPassThroughTheWindowUnchanged) {
    CScriptedUiHost ui;
    std::mt19937 rng(20261224);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        CConfigStore store;
        CIOConfigBlock& io = *store.IOConfig();
        for (int s = 0; s < IO_SLOT_COUNT; ++s) {
            if (pick(3) == 0) continue;
            // Fn1 may hold any function; Fn2 no quad counter.
            std::unique_ptr<CInputFunction> fn =
                CreateFreshInputFunction(s % 2 == 0 ? 1 + pick(5) : 1 + pick(4) + (pick(4) > 0));
            if (auto* c = dynamic_cast<CCounter*>(fn.get())) {
                c->resetInput = pick(3) == 0;
                c->captureInput = s % 2 == 0 && pick(4) == 0;
                c->inhibitInput = s % 2 == 0 && !c->captureInput && pick(4) == 0;
                c->countEdges = pick(3);
                c->resetValue = pick(1000);
            }
            if (fn && pick(2)) {
                std::unique_ptr<CScaling> scaling = CreateFreshScaling(uint8_t(1 + pick(3)));
                if (fn->AcceptsScaling(*scaling)) io.SetScaling(s, std::move(scaling));
            }
            io.SetFunction(s, std::move(fn));
        }
        for (int n : {0, 2}) {
            if (pick(4) == 0) {
                int type = 1 + pick(2);
                io.outputs[size_t(n)].type = type;
                io.outputs[size_t(n) + 1].type = type == OUT_STEP ? OUT_DIRECTION : OUT_CCW;
                if (pick(2)) io.outputs[size_t(n)].flags = uint8_t(OUT_FLAG_LIMIT_CH1_C << pick(4));
            }
        }
        for (int n = 0; n < IO_OUTPUT_COUNT; ++n) {
            OutputAssignment& out = io.outputs[size_t(n)];
            if (out.type != OUT_UNASSIGNED || pick(2)) continue;
            int slot = pick(IO_SLOT_COUNT);
            if (!io.Function(slot)) continue;
            out.type = OUT_DISCRETE_CH1_FN1 + slot;
            int mode = io.OutputDataMode(slot / 2, slot % 2);
            if (pick(2) && mode == OUTPUT_MODE_LEVEL) {
                const uint8_t commands[] = {0x00, 0x01, 0x80, 0x81};
                out.flags = OUT_FLAG_DEFAULT;
                out.command = commands[pick(4)];
                out.param16 = uint16_t(pick(1001));
                out.param32 = pick(100000);
            } else if (pick(2) && mode == OUTPUT_MODE_PRESET) {
                out.flags = OUT_FLAG_DEFAULT;
                out.command = pick(2) ? 16 : 18;
                out.param8 = uint8_t(out.command == 16 ? 1 + pick(255) : pick(6));
                out.param16 = uint16_t(pick(1000));
                out.param32 = pick(100000);
            }
        }
        if (!ValidateIOConfig(io).empty()) continue;
        ++accepted;
        const std::vector<uint8_t> bytes = IOBytes(io);
        CConfigureIODlg dlg(ui, store);
        dlg.BeginModal();
        dlg.OnInitDialog();
        dlg.OnSelectTab(1);
        dlg.OnSelectTab(0);
        dlg.OnOK();
        EXPECT_EQ(IOBytes(*store.IOConfig()), bytes) << "round " << round;
        if (HasFailure()) break;
    }
    EXPECT_GT(accepted, 300);
    std::printf("accepted %d of 3000 random configurations\n", accepted);
}

TEST_F(ConfigureIO, AFunctionRemovedByAPickTakesItsPanelAndGroupAlong) {
    auto timer = std::make_unique<CEdgeTimer>();
    IO().SetFunction(1, std::move(timer));
    IO().SetScaling(1, std::make_unique<CIntervalScaling>());
    IO().outputs[3] = {OUT_DISCRETE_CH1_FN2, OUT_FLAG_DEFAULT, LEVEL_ON_ABOVE, 0, 10, 5};
    IO().SetFunction(0, std::make_unique<CCounter>());
    Open();
    EXPECT_EQ(View().groups[1].buttonText[3], "3 : Level *");
    EXPECT_EQ(View().groups[1].scalingIcon, ICON_SCALED);
    PickInput(TERMINAL_D, ROLE_INHIBIT_FN1);
    EXPECT_EQ(dlg->Panel(1), nullptr);
    EXPECT_EQ(View().panelTemplate[1], 0);
    EXPECT_EQ(View().groups[1].buttonVisible, (std::array<bool, 4>{}));
    EXPECT_FALSE(View().groups[1].scalingVisible);
    EXPECT_EQ(View().outputs[3].selected, 0); // Unassigned again
    EXPECT_TRUE(PanelAs<CCounterPanel>(0).View().inhibit.visible);
    dlg->OnOK();
    EXPECT_EQ(IO().Function(1), nullptr);
    EXPECT_EQ(IO().Scaling(1), nullptr);
    EXPECT_EQ(IO().outputs[3], OutputAssignment{});
}

TEST_F(MainWindow, PresetTablesButtonOpensTheListAndReEncodesAfterAChange) {
    Open();
    ui.ExpectModal<CPresetTableListDlg>([](CPresetTableListDlg& d) {
        EXPECT_FALSE(d.SelectMode());
        d.OnOK();
    });
    dlg->OnPresetTables();
    EXPECT_EQ(Status(), "Same as Module");
    ui.ExpectModal<CPresetTableListDlg>([this](CPresetTableListDlg& d) {
        ui.ExpectModal<CPresetTableDlg>(IDOK);
        d.OnAdd();
        d.OnOK();
    });
    dlg->OnPresetTables();
    EXPECT_EQ(dlg->Store().PresetTableCount(), 1);
    EXPECT_EQ(Status(), "**Changed**");
}

TEST_F(MainWindow, PulseProfilesButtonOpensTheListAndReEncodesAfterAChange) {
    Open();
    ui.ExpectModal<CPulseProfileListDlg>(IDOK);
    dlg->OnPulseProfiles();
    EXPECT_EQ(Status(), "Same as Module");
    ui.ExpectModal<CPulseProfileListDlg>([this](CPulseProfileListDlg& d) {
        ui.ExpectModal<CEditPulseProfileDlg>(IDOK);
        d.OnAdd();
        d.OnOK();
    });
    dlg->OnPulseProfiles();
    EXPECT_EQ(dlg->Store().PulseProfileCount(), 1);
    EXPECT_EQ(Status(), "**Changed**");
}
