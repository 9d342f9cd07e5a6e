#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/Scaling.h"
#include "editors/PresetEntryDlg.h"
#include "editors/PresetTableDlg.h"
#include "editors/PresetTableListDlg.h"
#include "support/ScriptedUiHost.h"
#include "tables/PulseProfile.h"

namespace {

constexpr uint32_t PROMPT_FLAGS = MB_OK | MB_ICONEXCLAMATION;

template <class TDialog>
void Open(TDialog& d) {
    d.BeginModal();
    d.OnInitDialog();
}

CPresetTable* AddTable(CConfigStore& store, uint8_t id, const std::string& name, int entries = 0) {
    auto t = std::make_unique<CPresetTable>();
    t->id = id;
    t->name = name;
    for (int i = 0; i < entries; ++i) t->AddEntry(PRESET_SET, 0, i);
    CPresetTable* raw = t.get();
    store.Add(std::move(t));
    return raw;
}

std::unique_ptr<CPositionScaling> Position(const char* units, uint8_t format = FORMAT_INTEGER) {
    auto p = std::make_unique<CPositionScaling>();
    p->SetUnits(units);
    p->format = format;
    return p;
}

} // namespace

// ---- Edit Preset Entry ----

TEST(PresetEntryDlg, ShowsAndStoresTheEntryInTheScalingsUnits) {
    CScriptedUiHost ui;
    auto scaling = Position("mm"); // 0..10000 counts -> 0..100 mm
    PresetEntry entry{5000, 40, PRESET_PULSE_ON};
    CPresetEntryDlg d(ui, entry, scaling.get());
    Open(d);
    EXPECT_EQ(d.View().valueText, "50");
    EXPECT_EQ(d.View().unitsText, "mm");
    EXPECT_EQ(d.View().function, PRESET_PULSE_ON);
    EXPECT_TRUE(d.View().pulseTimeEnabled);
    d.OnPulseTimeChange("75");
    d.OnFunction(PRESET_SET);
    EXPECT_FALSE(d.View().pulseTimeEnabled);
    d.OnPulseTimeChange("99"); // disabled: ignored
    d.OnValueChange("0.5");
    d.OnOK();
    EXPECT_EQ(d.EndResult(), IDOK);
    EXPECT_EQ(entry.value, 50);       // 0.5 mm, through ParseToRaw
    EXPECT_EQ(entry.pulseTimeMs, 75); // kept even for "Set"
    EXPECT_EQ(entry.function, PRESET_SET);
}

TEST(PresetEntryDlg, RefusesAPulseTimeOutOfRangeAndReadsAnUnscaledValueLeniently) {
    CScriptedUiHost ui;
    PresetEntry entry{7, 0, PRESET_SET};
    CPresetEntryDlg d(ui, entry, nullptr);
    Open(d);
    EXPECT_EQ(d.View().valueText, "7");
    EXPECT_EQ(d.View().unitsText, "");
    d.OnFunction(PRESET_PULSE_OFF);
    for (const char* bad : {"65536", "-1", "12ms", ""}) {
        d.OnPulseTimeChange(bad);
        ui.ExpectMessageBox("Please enter an integer between 0 and 65535.", "", IDOK).Flags(PROMPT_FLAGS);
        d.OnOK();
        EXPECT_FALSE(d.HasEnded()) << bad;
        ui.Verify();
    }
    EXPECT_EQ(entry.value, 7);
    d.OnPulseTimeChange("65535");
    d.OnValueChange("  -12abc");
    d.OnOK();
    EXPECT_EQ(entry.value, -12);
    EXPECT_EQ(entry.pulseTimeMs, 65535);
    PresetEntry other{3, 0, PRESET_SET};
    CPresetEntryDlg notNumber(ui, other, nullptr);
    Open(notNumber);
    notNumber.OnValueChange("abc");
    notNumber.OnOK();
    EXPECT_EQ(other.value, 0);
}

TEST(PresetEntryDlg, CancelChangesNothing) {
    CScriptedUiHost ui;
    PresetEntry entry{7, 3, PRESET_TOGGLE};
    CPresetEntryDlg d(ui, entry, nullptr);
    Open(d);
    d.OnFunction(PRESET_RESET);
    d.OnValueChange("99");
    d.OnCancel();
    EXPECT_EQ(entry.value, 7);
    EXPECT_EQ(entry.function, PRESET_TOGGLE);
}

TEST(PresetTexts, ActionTextsByFunction) {
    struct {
        uint8_t function;
        const char* text;
    } cases[] = {{PRESET_SET, "SET at 1000"},
                 {PRESET_RESET, "RESET at 1000"},
                 {PRESET_PULSE_ON, "Pulse ON for 50 ms at 1000"},
                 {PRESET_PULSE_OFF, "Pulse OFF for 50 ms at 1000"},
                 {PRESET_TOGGLE, "TOGGLE at 1000"},
                 {PRESET_RESET_COUNT, "RESET COUNT at 1000"}};
    for (auto c : cases) EXPECT_EQ(PresetActionText(c.function, 50, "1000"), c.text);
    auto scaling = Position("mm ", FORMAT_INTEGER_X10);
    EXPECT_EQ(PresetValueText(5000, scaling.get()), "500 mm"); // 50.0 mm as Integer x10, units trimmed
    EXPECT_EQ(PresetValueText(-3, nullptr), "-3");
}

// ---- Edit Preset Table ----

class PresetTableDlgTest : public ::testing::Test {
protected:
    PresetTableDlgTest() {
        table.id = 4;
        table.name = "Cuts";
        for (int32_t v : {5, 3, 5, 1}) table.AddEntry(PRESET_SET, 0, v);
        table.entries[2]->function = PRESET_TOGGLE; // the second five
    }
    std::vector<std::string> Lines() const { return dlg->View().lines; }
    void Make(const CIOConfigBlock* io = nullptr, std::optional<unsigned> maxBlocks = std::nullopt) {
        dlg = std::make_unique<CPresetTableDlg>(ui, io, table, maxBlocks);
        Open(*dlg);
    }

    CScriptedUiHost ui;
    CPresetTable table;
    std::unique_ptr<CPresetTableDlg> dlg;
};

TEST_F(PresetTableDlgTest, OpensOnACopyWithItsScales) {
    CIOConfigBlock io;
    io.SetFunction(0, std::make_unique<CCounter>());
    io.SetScaling(0, Position(""));
    io.SetFunction(1, std::make_unique<CCounter>());
    io.SetScaling(1, std::make_unique<CRateScaling>()); // not listed
    io.SetFunction(3, std::make_unique<CCounter>());
    io.SetScaling(3, Position("in"));
    Make(&io);
    const CPresetTableView& v = dlg->View();
    EXPECT_EQ(v.fileNumberText, "4");
    EXPECT_EQ(v.nameText, "Cuts");
    EXPECT_EQ(v.scales,
              (std::vector<std::string>{"Unscaled", "Ch1/Fn1 - units = '?\?\?\?'", "Ch2/Fn2 - units = 'in'"}));
    EXPECT_EQ(v.scaleSelection, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"SET at 5", "SET at 3", "TOGGLE at 5", "SET at 1"}));
    EXPECT_EQ(v.selection, 0);
    EXPECT_FALSE(v.moveUpEnabled);
    EXPECT_TRUE(v.moveDownEnabled);
    EXPECT_TRUE(v.sortEnabled);
    dlg->OnSelChange(3);
    dlg->OnSelectScale(2); // 1 count = 0.01 in
    EXPECT_EQ(dlg->View().selection, 3);
    EXPECT_EQ(Lines()[0], "SET at 0 in");
}

TEST_F(PresetTableDlgTest, SortsMovesAndDeletesOnTheCopyUntilOK) {
    Make();
    dlg->OnSortAscending();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"SET at 1", "SET at 3", "SET at 5", "TOGGLE at 5"}));
    EXPECT_EQ(dlg->View().selection, 0);
    dlg->OnSortDescending();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"SET at 5", "TOGGLE at 5", "SET at 3", "SET at 1"}));
    dlg->OnSelChange(1);
    dlg->OnMoveDown();
    EXPECT_EQ(dlg->View().selection, 2);
    EXPECT_EQ(Lines()[2], "TOGGLE at 5");
    dlg->OnMoveUp();
    dlg->OnMoveUp();
    EXPECT_EQ(dlg->View().selection, 0);
    EXPECT_EQ(Lines()[0], "TOGGLE at 5");
    dlg->OnSelChange(3);
    ui.ExpectMessageBox("Delete selected preset?", "Attention!", IDCANCEL).Flags(MB_OKCANCEL | MB_ICONEXCLAMATION);
    dlg->OnDelete();
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_EQ(dlg->View().selection, 3);
    ui.ExpectMessageBox("Delete selected preset?", "Attention!", IDOK);
    dlg->OnDelete();
    EXPECT_EQ(Lines().size(), 3u);
    EXPECT_EQ(dlg->View().selection, 0);
    EXPECT_EQ(table.entries.size(), 4u); // the table is untouched until OK
    dlg->OnNameChange("Cuts 2");
    dlg->OnOK();
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.name, "Cuts 2");
    EXPECT_EQ(table.entries[0]->function, PRESET_TOGGLE);
    EXPECT_EQ(table.id, 4);
}

TEST_F(PresetTableDlgTest, AddAndEditGoThroughTheEntryDialog) {
    Make();
    ui.ExpectModal<CPresetEntryDlg>([](CPresetEntryDlg& e) {
        EXPECT_EQ(e.View().valueText, "0");
        EXPECT_EQ(e.View().function, PRESET_SET);
        e.OnValueChange("42");
        e.OnFunction(PRESET_PULSE_OFF);
        e.OnPulseTimeChange("9");
        e.OnOK();
    });
    dlg->OnAdd();
    EXPECT_EQ(Lines().back(), "Pulse OFF for 9 ms at 42");
    EXPECT_EQ(dlg->View().selection, 0);
    ui.ExpectModal<CPresetEntryDlg>(IDCANCEL);
    dlg->OnAdd();
    EXPECT_EQ(Lines().size(), 5u);
    ui.ExpectModal<CPresetEntryDlg>([](CPresetEntryDlg& e) {
        EXPECT_EQ(e.View().valueText, "1");
        e.OnValueChange("2");
        e.OnOK();
    });
    dlg->OnDblClk(3);
    EXPECT_EQ(Lines()[3], "SET at 2");
    EXPECT_EQ(dlg->View().selection, 3);
    dlg->OnCancel();
    EXPECT_EQ(table.entries.size(), 4u);
    EXPECT_EQ(table.entries[3]->value, 1);
}

TEST_F(PresetTableDlgTest, AddStopsAt128EntriesAndButtonsFollowTheSelection) {
    table.Clear();
    Make();
    EXPECT_EQ(dlg->View().selection, -1);
    EXPECT_FALSE(dlg->View().editEnabled);
    EXPECT_FALSE(dlg->View().sortEnabled);
    dlg->OnMoveDown(); // no selection: nothing
    for (int i = 0; i < PRESET_EDITOR_MAX_ENTRIES; ++i) table.AddEntry(PRESET_SET, 0, i);
    Make();
    EXPECT_FALSE(dlg->View().addEnabled);
    dlg->OnAdd(); // no dialog
    dlg->OnSelChange(127);
    EXPECT_TRUE(dlg->View().moveUpEnabled);
    EXPECT_FALSE(dlg->View().moveDownEnabled);
}

TEST_F(PresetTableDlgTest, OKRefusesALongNameAndATableWithoutRoom) {
    for (int i = 0; i < 6; ++i) table.AddEntry(PRESET_SET, 0, i); // 10 entries: 2 blocks
    Make(nullptr, 1);
    dlg->OnNameChange("seventeen chars!!");
    ui.ExpectMessageBox("Enter no more than 16 characters.", "", IDOK).Flags(PROMPT_FLAGS);
    dlg->OnOK();
    EXPECT_FALSE(dlg->HasEnded());
    dlg->OnNameChange("sixteen chars!!!");
    ui.ExpectMessageBox(Contains("needs 2 blocks"), "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
    dlg->OnOK();
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_EQ(table.name, "Cuts");
    Make(nullptr, 2);
    dlg->OnOK();
    EXPECT_EQ(dlg->EndResult(), IDOK);
}

// ---- Output Preset Tables ----

class PresetTableListTest : public ::testing::Test {
protected:
    void Make(bool selectMode) {
        dlg = std::make_unique<CPresetTableListDlg>(ui, store, selectMode);
        Open(*dlg);
    }
    std::vector<std::string> Lines() const { return dlg->View().lines; }

    CScriptedUiHost ui;
    CConfigStore store;
    std::unique_ptr<CPresetTableListDlg> dlg;
};

TEST_F(PresetTableListTest, ListsOnlyPresetTablesAndCopiesIntoTheFirstFreeNumber) {
    AddTable(store, 1, "Alpha", 2);
    auto profile = std::make_unique<CPulseProfile>();
    profile->id = 2;
    store.Add(std::move(profile));
    AddTable(store, 3, "Gamma");
    Make(false);
    const CPresetTableListView& v = dlg->View();
    EXPECT_EQ(v.okText, "Exit");
    EXPECT_FALSE(v.cancelVisible);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"File 1 - Alpha", "File 3 - Gamma"}));
    EXPECT_EQ(v.selection, 0);
    EXPECT_TRUE(v.copyEnabled);
    dlg->OnCopy();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"File 1 - Alpha", "File 3 - Gamma", "File 4 - Alpha"}));
    // File 2 is the profile's: the copy takes 4.
    EXPECT_TRUE(dlg->Modified());
    dlg->OnSelChange(1);
    ui.ExpectMessageBox("Delete selected preset table?", "Attention!", IDOK).Flags(MB_OKCANCEL | MB_ICONEXCLAMATION);
    dlg->OnDelete();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"File 1 - Alpha", "File 4 - Alpha"}));
    EXPECT_EQ(dlg->View().selection, 1);
    ui.ExpectModal<CPresetTableDlg>([](CPresetTableDlg& t) {
        EXPECT_EQ(t.View().fileNumberText, "3");
        t.OnNameChange("New");
        t.OnOK();
    });
    dlg->OnAdd();
    EXPECT_EQ(Lines().back(), "File 3 - New");
    ui.ExpectModal<CPresetTableDlg>(IDCANCEL);
    int before = store.Count();
    dlg->OnAdd();
    EXPECT_EQ(store.Count(), before);
    dlg->OnOK();
    EXPECT_EQ(dlg->SelectedId(), -1); // not in select mode
}

TEST_F(PresetTableListTest, SelectModeHandsBackTheChosenFileNumber) {
    Make(true);
    EXPECT_EQ(dlg->View().okText, "Select");
    EXPECT_TRUE(dlg->View().cancelVisible);
    EXPECT_EQ(dlg->View().selection, -1);
    EXPECT_FALSE(dlg->View().editEnabled);
    dlg->OnOK();
    EXPECT_EQ(dlg->SelectedId(), -1);

    AddTable(store, 7, "Seven");
    AddTable(store, 9, "Nine");
    Make(true);
    dlg->OnDblClk(1); // closes as OK
    EXPECT_EQ(dlg->EndResult(), IDOK);
    EXPECT_EQ(dlg->SelectedId(), 9);
    EXPECT_FALSE(dlg->Modified());

    // A table added from the list is the one selected: Select hands back its number. (The
    // selection used to stay where it was.)
    Make(true);
    dlg->OnSelChange(0);
    ui.ExpectModal<CPresetTableDlg>([](CPresetTableDlg& t) {
        EXPECT_EQ(t.View().fileNumberText, "1");
        t.OnNameChange("Added");
        t.OnOK();
    });
    dlg->OnAdd();
    ASSERT_EQ(dlg->View().selection, 2);
    EXPECT_EQ(dlg->View().lines[2], "File 1 - Added");
    EXPECT_TRUE(dlg->View().editEnabled);
    dlg->OnOK();
    EXPECT_EQ(dlg->SelectedId(), 1);
}

TEST_F(PresetTableListTest, AddAndCopyNeedRoomInTheImage) {
    // 6 (IO) + 2 (header of up to 30 entries) + 14 tables of 17 blocks = 246; 9 blocks are left.
    for (int i = 0; i < 14; ++i) AddTable(store, uint8_t(i + 1), "Big", 128);
    AddTable(store, 20, "Small", 5);
    Make(false);
    ASSERT_EQ(store.TotalBlocks(), 2u + 6u + 14u * 17u + 1u);
    EXPECT_TRUE(dlg->View().addEnabled);
    EXPECT_FALSE(dlg->View().copyEnabled); // a 17-block table does not fit in 8
    dlg->OnCopy();
    EXPECT_EQ(store.Count(), 16);
    dlg->OnSelChange(14);
    EXPECT_TRUE(dlg->View().copyEnabled);
    // The editor of a new table may use what is left: 8 blocks, i.e. 61 entries; 62 are refused.
    EXPECT_EQ(BlocksAvailableFor(store, nullptr), 8u);
    ui.ExpectModal<CPresetTableDlg>([&](CPresetTableDlg& t) {
        for (int i = 0; i < 62; ++i) {
            ui.ExpectModal<CPresetEntryDlg>(IDOK);
            t.OnAdd();
        }
        ui.ExpectMessageBox("The table needs 9 blocks of the configuration, but only 8 are free. Remove some presets.",
                            "Error!", IDOK);
        t.OnOK();
        EXPECT_FALSE(t.HasEnded());
        ui.ExpectMessageBox("Delete selected preset?", "Attention!", IDOK);
        t.OnDelete();
        t.OnOK();
    });
    dlg->OnAdd();
    EXPECT_EQ(store.Count(), 17);
    EXPECT_EQ(store.TotalBlocks(), 255u);
    EXPECT_FALSE(dlg->View().addEnabled);
}
