#include "editors/PresetEntryDlg.h"

#include <cstdio>

#include "config/NumberText.h"
#include "config/Scaling.h"

std::string PresetValueText(int32_t value, const CScaling* scaling) {
    if (!scaling) return std::to_string(value);
    std::string text;
    scaling->Format(text, scaling->RawToScaled(value), false);
    return text;
}

std::string PresetActionText(uint8_t function, uint16_t pulseTimeMs, const std::string& valueText) {
    char text[160];
    const char* value = valueText.c_str();
    switch (function) {
    case PRESET_SET: std::snprintf(text, sizeof text, "SET at %s", value); break;
    case PRESET_RESET: std::snprintf(text, sizeof text, "RESET at %s", value); break;
    case PRESET_PULSE_ON: std::snprintf(text, sizeof text, "Pulse ON for %d ms at %s", int(pulseTimeMs), value); break;
    case PRESET_PULSE_OFF:
        std::snprintf(text, sizeof text, "Pulse OFF for %d ms at %s", int(pulseTimeMs), value);
        break;
    case PRESET_TOGGLE: std::snprintf(text, sizeof text, "TOGGLE at %s", value); break;
    case PRESET_RESET_COUNT: std::snprintf(text, sizeof text, "RESET COUNT at %s", value); break;
    default: std::snprintf(text, sizeof text, "Function %d at %s", int(function), value); break; // a hand-made block
    }
    return text;
}

CPresetEntryDlg::CPresetEntryDlg(IUiHost& ui, PresetEntry& entry, const CScaling* scaling)
    : ui_(ui), entry_(entry), scaling_(scaling) {
    Load();
}

void CPresetEntryDlg::Load() {
    view_.valueText = scaling_ ? scaling_->FormatRaw(entry_.value) : std::to_string(entry_.value);
    view_.unitsText = scaling_ ? scaling_->Units() : std::string();
    view_.function = entry_.function < PRESET_FUNCTION_COUNT ? int(entry_.function) : -1;
    view_.pulseTimeText = std::to_string(entry_.pulseTimeMs);
    view_.pulseTimeEnabled = view_.function == PRESET_PULSE_ON || view_.function == PRESET_PULSE_OFF;
}

void CPresetEntryDlg::OnInitDialog() {
    Load();
    NotifyViewChanged();
}

void CPresetEntryDlg::OnValueChange(const std::string& text) {
    view_.valueText = text;
    NotifyViewChanged();
}

void CPresetEntryDlg::OnFunction(int code) {
    if (code < 0 || code >= PRESET_FUNCTION_COUNT) return;
    view_.function = code;
    view_.pulseTimeEnabled = code == PRESET_PULSE_ON || code == PRESET_PULSE_OFF;
    NotifyViewChanged();
}

void CPresetEntryDlg::OnPulseTimeChange(const std::string& text) {
    if (!view_.pulseTimeEnabled) return;
    view_.pulseTimeText = text;
    NotifyViewChanged();
}

void CPresetEntryDlg::OnOK() {
    std::optional<int32_t> pulse = ReadRangeField(ui_, this, view_.pulseTimeText, 0, PRESET_PULSE_TIME_MAX);
    if (!pulse) return;
    if (view_.function >= 0) entry_.function = uint8_t(view_.function);
    entry_.pulseTimeMs = uint16_t(*pulse); // kept whatever the function
    entry_.value = scaling_ ? scaling_->ParseToRaw(view_.valueText) : talvo::ReadInteger(view_.valueText);
    EndDialog(IDOK);
}
