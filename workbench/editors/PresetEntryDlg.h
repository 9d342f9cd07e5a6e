#pragma once
// "Edit Preset Entry": the count, action and pulse time of one preset, entered in the units of an
// optional scaling. Used by the preset table editor and by the default output settings in preset
// mode for their single preset.
#include <array>
#include <string>

#include "editors/DialogFields.h"
#include "platform/UiHost.h"
#include "tables/PresetTable.h"

class CScaling;

inline constexpr int PRESET_FUNCTION_COUNT = 6;
inline constexpr uint16_t PRESET_PULSE_TIME_MAX = 65535;

// The value of a preset as lists show it: with a scaling its Format of RawToScaled with units,
// else the raw count in decimal.
std::string PresetValueText(int32_t value, const CScaling* scaling);
// The list text of a preset: "SET at %s", "Pulse ON for %d ms at %s", ... filled with the pulse
// time and `valueText`.
std::string PresetActionText(uint8_t function, uint16_t pulseTimeMs, const std::string& valueText);

struct CPresetEntryView {
    static constexpr const char* TITLE = "Edit Preset Entry";
    static constexpr const char* VALUE_LABEL = "Preset Value:";
    static constexpr const char* FUNCTION_GROUP = "Output Function";
    static constexpr std::array<const char*, PRESET_FUNCTION_COUNT> FUNCTION_BUTTONS = {
        "Set", "Reset", "Pulse On", "Pulse Off", "Toggle", "Reset Count"};
    static constexpr const char* PULSE_TIME_LABEL = "Pulse Time:";
    static constexpr const char* PULSE_TIME_UNIT = "ms";

    std::string valueText;
    std::string unitsText;     // the scaling's units; empty without a scaling
    int function = PRESET_SET; // the radio selected, -1 for none (a code outside 0..5)
    std::string pulseTimeText;
    bool pulseTimeEnabled = false;
};

class CPresetEntryDlg : public IModalDialog, public CMessageTarget {
public:
    // `scaling` may be null (unscaled). The entry changes only on OK.
    CPresetEntryDlg(IUiHost& ui, PresetEntry& entry, const CScaling* scaling);

    using ViewType = CPresetEntryView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    void OnValueChange(const std::string& text);
    void OnFunction(int code);
    void OnPulseTimeChange(const std::string& text);
    // Refuses a pulse time outside 0..65535 with the standard range prompt; otherwise stores.
    void OnOK() override;

    const CPresetEntryView& View() const { return view_; }

private:
    void Load();

    IUiHost& ui_;
    PresetEntry& entry_;
    const CScaling* scaling_;
    CPresetEntryView view_;
};
