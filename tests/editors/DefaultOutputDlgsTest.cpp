#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "config/ConfigStore.h"
#include "config/IOEditState.h"
#include "config/Outputs.h"
#include "editors/DefaultOutputDlgs.h"
#include "editors/DialogFields.h"
#include "editors/PresetEntryDlg.h"
#include "editors/PresetTableDlg.h"
#include "editors/PresetTableListDlg.h"
#include "support/ScriptedUiHost.h"
#include "tables/PresetTable.h"

namespace {

template <class TDialog>
void Open(TDialog& d) {
    d.BeginModal();
    d.OnInitDialog();
}

std::unique_ptr<CScaling> Rate(uint8_t format, const char* units = "gpm") {
    auto r = std::make_unique<CRateScaling>();
    r->format = format;
    r->SetUnits(units);
    return r;
}

} // namespace

TEST(DialogFields, WholeNumbersOnly) {
    EXPECT_EQ(ParseWholeInteger(" 42 "), 42);
    EXPECT_EQ(ParseWholeInteger("-7"), -7);
    EXPECT_EQ(ParseWholeInteger("+7"), 7);
    for (const char* bad : {"", "-", "4x", "1.0", "99999999999", "--1"}) EXPECT_FALSE(ParseWholeInteger(bad)) << bad;
    EXPECT_DOUBLE_EQ(*ParseWholeNumber("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(*ParseWholeNumber("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(*ParseWholeNumber("1e3"), 1000.0);
    for (const char* bad : {"", ".", "-", "1e", "2,5", "1e999", "abc"}) EXPECT_FALSE(ParseWholeNumber(bad)) << bad;
    EXPECT_EQ(NumberFieldText(100.0), "100");
    EXPECT_EQ(NumberFieldText(2.5f), "2.5");
}

// ---- level mode ----

TEST(DefaultLevelDlg, OpensFromTheRecordAndEnablesTheEditsWithACommand) {
    CScriptedUiHost ui;
    auto scaling = Rate(FORMAT_INTEGER_X10);
    OutputAssignment out{OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, LEVEL_OFF_BELOW, 0, 123, 125};
    CDefaultLevelDlg d(ui, out, scaling.get());
    Open(d);
    EXPECT_EQ(d.View().command, 4);
    EXPECT_EQ(d.View().levelText, "125");
    EXPECT_EQ(d.View().unitsText, "gpm");
    EXPECT_EQ(d.View().deadbandText, "12.3");
    EXPECT_EQ(d.View().spinPosition, 123);
    EXPECT_TRUE(d.View().editsEnabled);
    d.OnCommand(0);
    EXPECT_FALSE(d.View().editsEnabled);
    d.OnSpin(500); // disabled: nothing
    EXPECT_EQ(d.View().deadbandText, "12.3");

    OutputAssignment none{OUT_DISCRETE_CH1_FN1, 0, 0x55, 0, 0, 0};
    CDefaultLevelDlg fresh(ui, none, scaling.get());
    Open(fresh);
    EXPECT_EQ(fresh.View().command, 0);
    EXPECT_EQ(fresh.View().levelText, "0");
    EXPECT_EQ(fresh.View().deadbandText, "0.0");
    OutputAssignment odd{OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, 0x42, 0, 0, 0};
    CDefaultLevelDlg unknown(ui, odd, scaling.get());
    EXPECT_EQ(unknown.View().command, 0); // a command outside the four selects "None"
}

TEST(DefaultLevelDlg, SpinAndDeadbandTextFollowEachOther) {
    CScriptedUiHost ui;
    OutputAssignment out{OUT_DISCRETE_CH1_FN1};
    CDefaultLevelDlg d(ui, out, nullptr);
    Open(d);
    d.OnCommand(1);
    d.OnSpin(457);
    EXPECT_EQ(d.View().deadbandText, "45.7");
    d.OnSpin(1001); // outside: nothing
    d.OnSpin(-1);
    EXPECT_EQ(d.View().spinPosition, 457);
    d.OnDeadbandChange("150");
    EXPECT_EQ(d.View().spinPosition, 1000);
    d.OnDeadbandChange("x");
    EXPECT_EQ(d.View().spinPosition, 0);
}

TEST(DefaultLevelDlg, OKStoresTheCommandInTheScalingsFormat) {
    struct Case {
        uint8_t format;
        const char* level;
        const char* deadband;
        int32_t param32;
        uint16_t param16;
    } cases[] = {
        {FORMAT_INTEGER_X10, "125", "150", 125, 1000},
        {FORMAT_BCD, "1234", "-3", 0x1234, 0},
        {FORMAT_FLOAT, "2.5", "12.34", std::bit_cast<int32_t>(2.5f), 123},
        {FORMAT_INTEGER, "7", "abc", 7, 0},
    };
    for (const Case& c : cases) {
        CScriptedUiHost ui;
        auto scaling = Rate(c.format);
        OutputAssignment out{OUT_DISCRETE_CH2_FN1, 0, 0, 9, 0, 0};
        CDefaultLevelDlg d(ui, out, scaling.get());
        Open(d);
        d.OnCommand(2); // ON when value is less than level
        d.OnLevelChange(c.level);
        d.OnDeadbandChange(c.deadband);
        d.OnOK();
        EXPECT_EQ(out.flags, OUT_FLAG_DEFAULT);
        EXPECT_EQ(out.command, LEVEL_ON_BELOW);
        EXPECT_EQ(out.param8, 0);
        EXPECT_EQ(out.param16, c.param16) << c.deadband;
        EXPECT_EQ(out.param32, c.param32) << c.level;
    }
}

// A level the format cannot hold as typed is refused with the range prompt, and the dialog stays
// open with nothing stored. ("12.5" in Integer x10 used to be stored as 12, which the PLC reads as
// 1.2.)
TEST(DefaultLevelDlg, ALevelTheFormatCannotHoldIsRefused) {
    struct Case {
        int format; // -1: no scaling
        const char* level;
        const char* prompt;
    } cases[] = {
        {FORMAT_INTEGER_X10, "12.5", "Please enter an integer between -2147483648 and 2147483647."},
        {FORMAT_INTEGER, "abc", "Please enter an integer between -2147483648 and 2147483647."},
        {FORMAT_INTEGER_X100, "99999999999", "Please enter an integer between -2147483648 and 2147483647."},
        {-1, "3.7", "Please enter an integer between -2147483648 and 2147483647."},
        {FORMAT_BCD, "-5", "Please enter an integer between 0 and 99999999."},
        {FORMAT_BCD_X10, "123456789", "Please enter an integer between 0 and 99999999."},
        {FORMAT_BCD_X100, "1.5", "Please enter an integer between 0 and 99999999."},
        {FORMAT_FLOAT, "2.5x", "Please enter a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + c.level);
        CScriptedUiHost ui;
        auto scaling = c.format < 0 ? nullptr : Rate(uint8_t(c.format));
        OutputAssignment out{OUT_DISCRETE_CH2_FN1};
        CDefaultLevelDlg d(ui, out, scaling.get());
        Open(d);
        d.OnCommand(1);
        d.OnLevelChange(c.level);
        ui.ExpectMessageBox(c.prompt, "", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
        d.OnOK();
        ui.Verify();
        EXPECT_FALSE(d.HasEnded());
        EXPECT_EQ(out, (OutputAssignment{OUT_DISCRETE_CH2_FN1}));
        EXPECT_EQ(d.View().levelText, c.level);
    }
}

TEST(DefaultLevelDlg, NoneClearsAndCancelKeeps) {
    CScriptedUiHost ui;
    OutputAssignment stored{OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, LEVEL_ON_ABOVE, 0, 5, 77};
    OutputAssignment out = stored;
    CDefaultLevelDlg keep(ui, out, nullptr);
    Open(keep);
    keep.OnCommand(0);
    keep.OnCancel();
    EXPECT_EQ(out, stored);
    CDefaultLevelDlg clear(ui, out, nullptr);
    Open(clear);
    clear.OnCommand(0);
    clear.OnOK();
    EXPECT_EQ(out, (OutputAssignment{OUT_DISCRETE_CH1_FN1}));
}

// ---- preset mode ----

class DefaultPresetTest : public ::testing::Test {
protected:
    DefaultPresetTest() {
        CIOConfigBlock io;
        io.SetFunction(2, std::make_unique<CCounter>());
        io.outputs[1].type = OUT_DISCRETE_CH2_FN1;
        state.Load(io);
    }
    void WithScaling(const char* units) {
        auto p = std::make_unique<CPositionScaling>(); // 0..10000 -> 0..100
        p->SetUnits(units);
        state.SetScaling(1, 0, std::move(p));
    }
    std::unique_ptr<CDefaultPresetDlg> Make() {
        auto d = std::make_unique<CDefaultPresetDlg>(ui, state.outputs[1], store, state, 1, 0);
        Open(*d);
        return d;
    }

    CScriptedUiHost ui;
    CConfigStore store;
    CIOEditState state;
};

TEST_F(DefaultPresetTest, OpeningAndEnablingByCommand) {
    auto d = Make();
    const CDefaultPresetView& v = d->View();
    EXPECT_EQ(v.command, CDefaultPresetView::NONE);
    EXPECT_EQ(v.tableText, "1");
    EXPECT_FALSE(v.tableEnabled);
    EXPECT_FALSE(v.presetEnabled);
    EXPECT_EQ(v.presetText, "");
    EXPECT_EQ(v.scales, (std::vector<std::string>{"Unscaled"}));
    EXPECT_EQ(v.scaleSelection, 0);
    d->OnCommand(CDefaultPresetView::LOAD_TABLE);
    EXPECT_TRUE(v.tableEnabled);
    EXPECT_FALSE(v.presetEnabled);
    d->OnCommand(CDefaultPresetView::SINGLE_PRESET);
    EXPECT_FALSE(v.tableEnabled);
    EXPECT_TRUE(v.presetEnabled);
    EXPECT_EQ(v.presetText, "SET at 0");

    state.outputs[1].flags = OUT_FLAG_DEFAULT;
    state.outputs[1].command = DEFAULT_CMD_LOAD_TABLE;
    state.outputs[1].param8 = 12;
    d = Make();
    EXPECT_EQ(d->View().command, CDefaultPresetView::LOAD_TABLE);
    EXPECT_EQ(d->View().tableText, "12");
}

TEST_F(DefaultPresetTest, SinglePresetTextWithAndWithoutTheScale) {
    WithScaling("");
    OutputAssignment& out = state.outputs[1];
    out.flags = OUT_FLAG_DEFAULT;
    out.command = DEFAULT_CMD_SINGLE_PRESET;
    out.param8 = PRESET_PULSE_ON;
    out.param16 = 50;
    out.param32 = 1000;
    auto d = Make();
    EXPECT_EQ(d->View().scales, (std::vector<std::string>{"Unscaled", "Ch2/Fn1 - units = '?\?\?\?'"}));
    EXPECT_EQ(d->View().scaleSelection, 1);
    EXPECT_EQ(d->View().presetText, "Pulse ON for 50 ms at 10");
    d->OnSelectScale(0);
    EXPECT_EQ(d->View().presetText, "Pulse ON for 50 ms at 1000");
    // Edit Preset Entry works on the single preset with the selected scale.
    d->OnSelectScale(1);
    ui.ExpectModal<CPresetEntryDlg>([](CPresetEntryDlg& e) {
        EXPECT_EQ(e.View().valueText, "10");
        e.OnValueChange("25");
        e.OnFunction(PRESET_TOGGLE);
        e.OnOK();
    });
    d->OnEditPreset();
    EXPECT_EQ(d->View().presetText, "TOGGLE at 25");
    d->OnOK();
    EXPECT_EQ(out.command, DEFAULT_CMD_SINGLE_PRESET);
    EXPECT_EQ(out.param8, PRESET_TOGGLE);
    EXPECT_EQ(out.param32, 2500);
    EXPECT_EQ(out.param16, 50);
}

TEST_F(DefaultPresetTest, LoadTableKeepsTheOldPresetParameters) {
    OutputAssignment& out = state.outputs[1];
    out.flags = OUT_FLAG_DEFAULT;
    out.command = DEFAULT_CMD_SINGLE_PRESET;
    out.param8 = PRESET_RESET;
    out.param16 = 20;
    out.param32 = -5;
    auto d = Make();
    d->OnCommand(CDefaultPresetView::LOAD_TABLE);
    d->OnTableChange("200");
    d->OnOK();
    EXPECT_EQ(out, (OutputAssignment{OUT_DISCRETE_CH2_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 200, 20, -5}));
    d = Make();
    d->OnCommand(CDefaultPresetView::NONE);
    d->OnOK();
    EXPECT_EQ(out, (OutputAssignment{OUT_DISCRETE_CH2_FN1}));
}

TEST_F(DefaultPresetTest, TheTableNumberMustBe1To255) {
    auto d = Make();
    d->OnCommand(CDefaultPresetView::LOAD_TABLE);
    for (const char* bad : {"0", "256", "x", ""}) {
        d->OnTableChange(bad);
        ui.ExpectMessageBox("Please enter an integer between 1 and 255.", "", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
        d->OnOK();
        EXPECT_FALSE(d->HasEnded()) << bad;
        ui.Verify();
    }
    EXPECT_EQ(state.outputs[1].flags, 0);
    d->OnCancel();
    EXPECT_EQ(state.outputs[1], (OutputAssignment{OUT_DISCRETE_CH2_FN1}));
}

// The table number counts only while Load Table is chosen: a stored "Load Table 0" can become
// None or a single preset. (OK used to refuse it with the greyed-out table field.)
TEST_F(DefaultPresetTest, TheTableNumberIsCheckedOnlyForLoadTable) {
    for (int command : {CDefaultPresetView::NONE, CDefaultPresetView::SINGLE_PRESET}) {
        SCOPED_TRACE(command);
        OutputAssignment& out = state.outputs[1];
        out = {OUT_DISCRETE_CH2_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 0, 0, 0};
        auto d = Make();
        ASSERT_EQ(d->View().tableText, "0");
        d->OnCommand(command);
        d->OnOK();
        ui.Verify();
        EXPECT_EQ(d->EndResult(), IDOK);
        EXPECT_EQ(out.command, command == CDefaultPresetView::NONE ? 0 : DEFAULT_CMD_SINGLE_PRESET);
    }
}

// A table made from "Select Table..." is edited in the units of the working copy's scaling (one
// just made in the wizard is not in the store yet), and is the one selected afterwards. (The
// table editor used to offer only the store's scalings.)
TEST_F(DefaultPresetTest, ATableMadeFromSelectTableSeesTheWorkingCopysScaling) {
    WithScaling("in");
    ASSERT_EQ(store.IOConfig()->Scaling(2), nullptr);
    auto d = Make();
    d->OnCommand(CDefaultPresetView::LOAD_TABLE);
    ui.ExpectModal<CPresetTableListDlg>([this](CPresetTableListDlg& list) {
        ui.ExpectModal<CPresetTableDlg>([](CPresetTableDlg& t) {
            EXPECT_EQ(t.View().scales, (std::vector<std::string>{"Unscaled", "Ch2/Fn1 - units = 'in'"}));
            t.OnOK();
        });
        list.OnAdd();
        list.OnOK();
    });
    d->OnSelectTable();
    ui.Verify();
    EXPECT_EQ(d->View().tableText, "1");
    EXPECT_EQ(store.PresetTableCount(), 1);
}

TEST_F(DefaultPresetTest, SelectTableTakesTheChosenTableOr1) {
    auto t = std::make_unique<CPresetTable>();
    t->id = 5;
    t->name = "Five";
    store.Add(std::move(t));
    auto d = Make();
    d->OnCommand(CDefaultPresetView::LOAD_TABLE);
    ui.ExpectModal<CPresetTableListDlg>([](CPresetTableListDlg& list) {
        EXPECT_TRUE(list.SelectMode());
        EXPECT_EQ(list.View().lines, (std::vector<std::string>{"File 5 - Five"}));
        list.OnOK();
    });
    d->OnSelectTable();
    EXPECT_EQ(d->View().tableText, "5");
    ui.ExpectModal<CPresetTableListDlg>([](CPresetTableListDlg& list) {
        list.OnSelChange(-1);
        list.OnOK();
    });
    d->OnSelectTable();
    EXPECT_EQ(d->View().tableText, "1");
    d->OnTableChange("9");
    ui.ExpectModal<CPresetTableListDlg>([](CPresetTableListDlg& list) {
        list.OnCopy(); // changes the store even when cancelled
        list.OnCancel();
    });
    d->OnSelectTable();
    EXPECT_EQ(d->View().tableText, "9");
    EXPECT_TRUE(d->StoreModified());
    EXPECT_EQ(store.PresetTableCount(), 2);
}
