#include "editors/DefaultOutputDlgs.h"

#include <cstdint>
#include <cstdio>

#include "config/IOEditState.h"
#include "config/Outputs.h"
#include "config/Scaling.h"
#include "editors/DialogFields.h"
#include "editors/PresetEntryDlg.h"
#include "editors/PresetTableListDlg.h"

// ---- level mode ----

namespace {

// Whether the level text is a value the output format holds as typed: a number for Floating
// Point, an integer for the integer formats (the value as the PLC sees it: "125" is 12.5 in
// Integer x10), one of 0..99999999 for the BCD formats. Otherwise the range prompt is shown:
// "12.5" is refused in Integer x10 rather than stored as 12.
bool LevelFits(IUiHost& ui, CMessageTarget* owner, const std::string& text, const CScaling* scaling) {
    const uint8_t format = scaling ? scaling->format : uint8_t(FORMAT_INTEGER);
    if (format == FORMAT_FLOAT) return ReadNumberField(ui, owner, text).has_value();
    if (format >= FORMAT_BCD && format <= FORMAT_BCD_X100)
        return ReadRangeField(ui, owner, text, 0, 99999999).has_value();
    return ReadRangeField(ui, owner, text, INT32_MIN, INT32_MAX).has_value();
}

} // namespace

CDefaultLevelDlg::CDefaultLevelDlg(IUiHost& ui, OutputAssignment& output, const CScaling* scaling)
    : ui_(ui), output_(output), scaling_(scaling) {
    Load();
}

void CDefaultLevelDlg::Load() {
    view_ = CDefaultLevelView{};
    view_.unitsText = scaling_ ? scaling_->Units() : std::string();
    if (output_.flags & OUT_FLAG_DEFAULT) {
        for (size_t i = 0; i < COMMAND_CODES.size(); ++i)
            if (COMMAND_CODES[i] == output_.command) view_.command = int(i) + 1;
        view_.levelText = LevelText(output_.param32, scaling_);
        view_.deadbandText = DeadbandText(output_.param16);
    }
    view_.spinPosition = DeadbandSpinPosition(view_.deadbandText);
    view_.editsEnabled = view_.command != 0;
}

void CDefaultLevelDlg::OnInitDialog() {
    Load();
    NotifyViewChanged();
}

void CDefaultLevelDlg::OnCommand(int index) {
    if (index < 0 || index > int(COMMAND_CODES.size())) return;
    view_.command = index;
    view_.editsEnabled = index != 0;
    NotifyViewChanged();
}

void CDefaultLevelDlg::OnLevelChange(const std::string& text) {
    if (!view_.editsEnabled) return;
    view_.levelText = text;
    NotifyViewChanged();
}

void CDefaultLevelDlg::OnDeadbandChange(const std::string& text) {
    if (!view_.editsEnabled) return;
    view_.deadbandText = text;
    view_.spinPosition = DeadbandSpinPosition(text);
    NotifyViewChanged();
}

void CDefaultLevelDlg::OnSpin(int position) {
    if (!view_.editsEnabled || position < CDefaultLevelView::SPIN_MIN || position > CDefaultLevelView::SPIN_MAX) return;
    view_.spinPosition = position;
    view_.deadbandText = DeadbandText(uint16_t(position));
    NotifyViewChanged();
}

void CDefaultLevelDlg::OnOK() {
    if (view_.command == 0) {
        ClearDefaultCommand(output_);
    } else {
        if (!LevelFits(ui_, this, view_.levelText, scaling_)) return;
        SetDefaultLevel(output_, COMMAND_CODES[size_t(view_.command - 1)], view_.levelText, view_.deadbandText,
                        scaling_);
    }
    EndDialog(IDOK);
}

// ---- preset mode ----

CDefaultPresetDlg::CDefaultPresetDlg(IUiHost& ui, OutputAssignment& output, CConfigStore& store,
                                     const CIOEditState& state, int channel, int function)
    : ui_(ui), output_(output), store_(store), state_(state), scaling_(state.Scaling(channel, function)),
      channel_(channel), function_(function) {
    Load();
}

void CDefaultPresetDlg::Load() {
    view_ = CDefaultPresetView{};
    preset_ = PresetEntry{};
    if (output_.flags & OUT_FLAG_DEFAULT) {
        if (output_.command == DEFAULT_CMD_LOAD_TABLE) {
            view_.command = CDefaultPresetView::LOAD_TABLE;
            view_.tableText = std::to_string(output_.param8);
        } else {
            view_.command = CDefaultPresetView::SINGLE_PRESET;
            preset_.function = output_.param8;
            preset_.value = output_.param32;
            preset_.pulseTimeMs = output_.param16;
        }
    }
    view_.scales = {"Unscaled"};
    if (scaling_) {
        std::string units = scaling_->Units();
        char text[64];
        std::snprintf(text, sizeof text, "Ch%d/Fn%d - units = '%s'", channel_ + 1, function_ + 1,
                      units.empty() ? "????" : units.c_str());
        view_.scales.push_back(text);
        view_.scaleSelection = 1;
    }
    Update();
}

const CScaling* CDefaultPresetDlg::SelectedScaling() const { return view_.scaleSelection == 1 ? scaling_ : nullptr; }

void CDefaultPresetDlg::Update() {
    view_.tableEnabled = view_.command == CDefaultPresetView::LOAD_TABLE;
    view_.presetEnabled = view_.command == CDefaultPresetView::SINGLE_PRESET;
    view_.presetText = view_.presetEnabled
        ? PresetActionText(preset_.function, preset_.pulseTimeMs, PresetValueText(preset_.value, SelectedScaling()))
        : std::string();
}

void CDefaultPresetDlg::OnInitDialog() {
    Load();
    NotifyViewChanged();
}

void CDefaultPresetDlg::OnCommand(int index) {
    if (index < CDefaultPresetView::NONE || index > CDefaultPresetView::SINGLE_PRESET) return;
    view_.command = index;
    Update();
    NotifyViewChanged();
}

void CDefaultPresetDlg::OnTableChange(const std::string& text) {
    if (!view_.tableEnabled) return;
    view_.tableText = text;
    NotifyViewChanged();
}

void CDefaultPresetDlg::OnSelectScale(int index) {
    if (!view_.presetEnabled || index < 0 || index >= int(view_.scales.size())) return;
    view_.scaleSelection = index;
    Update();
    NotifyViewChanged();
}

void CDefaultPresetDlg::OnSelectTable() {
    if (!view_.tableEnabled) return;
    CPresetTableListDlg list(ui_, store_, true, state_);
    int result = ui_.RunModal(this, list);
    storeModified_ = storeModified_ || list.Modified();
    if (result == IDOK) {
        int id = list.SelectedId();
        view_.tableText = std::to_string(id < 0 ? 1 : id);
    }
    NotifyViewChanged();
}

void CDefaultPresetDlg::OnEditPreset() {
    if (!view_.presetEnabled) return;
    CPresetEntryDlg editor(ui_, preset_, SelectedScaling());
    if (ui_.RunModal(this, editor) == IDOK) Update();
    NotifyViewChanged();
}

void CDefaultPresetDlg::OnOK() {
    switch (view_.command) {
    case CDefaultPresetView::LOAD_TABLE: {
        // The table number counts only while Load Table is chosen (its field is disabled otherwise).
        std::optional<int32_t> table = ReadRangeField(ui_, this, view_.tableText, TABLE_MIN, TABLE_MAX);
        if (!table) return;
        SetDefaultLoadTable(output_, uint8_t(*table));
        break;
    }
    case CDefaultPresetView::SINGLE_PRESET:
        SetDefaultSinglePreset(output_, preset_.function, preset_.pulseTimeMs, preset_.value);
        break;
    default: ClearDefaultCommand(output_); break;
    }
    EndDialog(IDOK);
}
