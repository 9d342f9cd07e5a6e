#pragma once
// The default output settings of a discrete output: "Default Output Settings (Level Mode)" for a
// function with a Rate or Interval scaling, "(Preset Mode)" for the others. Each works on one
// output record of Configure IO's working copy and changes it only on OK.
#include <array>
#include <string>
#include <vector>

#include "config/IOConfigBlock.h"
#include "editors/DialogFields.h"
#include "platform/UiHost.h"
#include "tables/PresetTable.h"

class CConfigStore;
class CIOEditState;
class CScaling;

struct CDefaultLevelView {
    static constexpr const char* TITLE = "Default Output Settings (Level Mode)";
    static constexpr const char* GROUP = "Default Level Command";
    static constexpr std::array<const char*, 5> COMMAND_BUTTONS = {
        "None", "ON when value is greater than level", "ON when value is less than level",
        "OFF when value is greater than level", "OFF when value is less than level"};
    static constexpr const char* LEVEL_LABEL = "Level = ";
    static constexpr const char* DEADBAND_LABEL = "Deadband = ";
    static constexpr const char* DEADBAND_UNIT = "%";
    static constexpr int SPIN_MIN = 0;
    static constexpr int SPIN_MAX = 1000;

    int command = 0; // radio index 0..4 (0 = "None")
    std::string levelText = "0";
    std::string unitsText; // the scaling's units after the level
    std::string deadbandText = "0.0";
    int spinPosition = 0;
    bool editsEnabled = false; // level edit, deadband edit and spin
};

class CDefaultLevelDlg : public IModalDialog, public CMessageTarget {
public:
    // The level command codes of the radios 1..4.
    static constexpr std::array<uint8_t, 4> COMMAND_CODES = {0x00, 0x80, 0x01, 0x81};

    // `scaling` is the driving slot's working scaling (may be null).
    CDefaultLevelDlg(IUiHost& ui, OutputAssignment& output, const CScaling* scaling);

    using ViewType = CDefaultLevelView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    void OnCommand(int index);
    void OnLevelChange(const std::string& text);
    void OnDeadbandChange(const std::string& text);
    void OnSpin(int position);
    void OnOK() override;

    const CDefaultLevelView& View() const { return view_; }

private:
    void Load();

    IUiHost& ui_;
    OutputAssignment& output_;
    const CScaling* scaling_;
    CDefaultLevelView view_;
};

struct CDefaultPresetView {
    static constexpr const char* TITLE = "Default Output Settings (Preset Mode)";
    static constexpr const char* GROUP = "Select Default Preset Command";
    static constexpr std::array<const char*, 3> COMMAND_BUTTONS = {"None", "Load Table", "Use Single Preset"};
    static constexpr const char* TABLE_LABEL = "Table Number:";
    static constexpr const char* SELECT_TABLE_BUTTON = "Select Table...";
    static constexpr const char* EDIT_PRESET_BUTTON = "Edit Preset...";
    static constexpr const char* SCALES_LABEL = "Scales:";

    enum { NONE = 0, LOAD_TABLE = 1, SINGLE_PRESET = 2 };
    int command = NONE;
    std::string tableText = "1";
    bool tableEnabled = false;       // the table number and "Select Table..."
    std::vector<std::string> scales; // "Unscaled" and, with a scaling, "Ch%d/Fn%d - units = '%s'"
    int scaleSelection = 0;
    bool presetEnabled = false; // the list and "Edit Preset..."
    std::string presetText;     // empty unless "Use Single Preset"
};

class CDefaultPresetDlg : public IModalDialog, public CMessageTarget {
public:
    static constexpr int TABLE_MIN = 1;
    static constexpr int TABLE_MAX = 255;

    // The slot (channel 0..1, function 0..1) drives the output; its scaling is taken from the
    // working copy. "Select Table..." works on the store.
    CDefaultPresetDlg(IUiHost& ui, OutputAssignment& output, CConfigStore& store, const CIOEditState& state,
                      int channel, int function);

    using ViewType = CDefaultPresetView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    void OnCommand(int index);
    void OnTableChange(const std::string& text);
    void OnSelectScale(int index);
    // "Select Table...": the preset table list in select mode.
    void OnSelectTable();
    // "Edit Preset...": Edit Preset Entry on the single preset.
    void OnEditPreset();
    void OnOK() override;

    const CDefaultPresetView& View() const { return view_; }
    const PresetEntry& SinglePreset() const { return preset_; }
    // Whether "Select Table..." changed the store (tables added, edited or deleted there).
    bool StoreModified() const { return storeModified_; }

private:
    void Load();
    const CScaling* SelectedScaling() const;
    void Update();

    IUiHost& ui_;
    OutputAssignment& output_;
    CConfigStore& store_;
    const CIOEditState& state_; // Configure IO's working copy
    const CScaling* scaling_;   // the slot's working scaling, or null
    int channel_, function_;
    PresetEntry preset_;
    bool storeModified_ = false;
    CDefaultPresetView view_;
};
