#include "editors/PresetTableDlg.h"

#include <cstdio>

#include "config/Captions.h"
#include "config/IOConfigBlock.h"
#include "config/Scaling.h"
#include "editors/PresetEntryDlg.h"

namespace {

std::string ScaleItemText(int slot, const CScaling& scaling) {
    std::string units = scaling.Units();
    char text[64];
    std::snprintf(text, sizeof text, "Ch%d/Fn%d - units = '%s'", slot / 2 + 1, slot % 2 + 1,
                  units.empty() ? "????" : units.c_str());
    return text;
}

} // namespace

namespace {
CPresetTableDlg::CSlotScalings ScalingsOf(const CIOConfigBlock* io) {
    CPresetTableDlg::CSlotScalings scalings{};
    for (int s = 0; io != nullptr && s < IO_SLOT_COUNT; ++s) scalings[size_t(s)] = io->Scaling(s);
    return scalings;
}
} // namespace

CPresetTableDlg::CPresetTableDlg(IUiHost& ui, const CIOConfigBlock* io, CPresetTable& table,
                                 std::optional<unsigned> maxBlocks)
    : CPresetTableDlg(ui, ScalingsOf(io), table, maxBlocks) {}

CPresetTableDlg::CPresetTableDlg(IUiHost& ui, const CSlotScalings& scalings, CPresetTable& table,
                                 std::optional<unsigned> maxBlocks)
    : ui_(ui), scalings_(scalings), table_(table), maxBlocks_(maxBlocks) {
    copy_.CopyFrom(table_);
    view_.fileNumberText = std::to_string(table_.id);
    view_.nameText = table_.name;
    view_.scales.push_back("Unscaled");
    scaleSlots_.push_back(-1);
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        const CScaling* scaling = scalings_[size_t(s)];
        if (scaling && scaling->type == SCALING_POSITION) {
            view_.scales.push_back(ScaleItemText(s, *scaling));
            scaleSlots_.push_back(s);
        }
    }
    Fill(0);
}

const CScaling* CPresetTableDlg::SelectedScaling() const {
    int slot = scaleSlots_[size_t(view_.scaleSelection)];
    return slot >= 0 ? scalings_[size_t(slot)] : nullptr;
}

void CPresetTableDlg::Fill(int selection) {
    const CScaling* scaling = SelectedScaling();
    view_.lines.clear();
    for (const auto& entry : copy_.entries)
        view_.lines.push_back(
            PresetActionText(entry->function, entry->pulseTimeMs, PresetValueText(entry->value, scaling)));
    int n = int(view_.lines.size());
    if (n == 0)
        selection = -1;
    else if (selection >= n)
        selection = n - 1;
    else if (selection < -1)
        selection = -1;
    view_.selection = selection;
    UpdateButtons();
}

void CPresetTableDlg::UpdateButtons() {
    int n = int(copy_.entries.size());
    int sel = view_.selection;
    view_.addEnabled = n < PRESET_EDITOR_MAX_ENTRIES;
    view_.editEnabled = view_.deleteEnabled = sel >= 0;
    view_.moveUpEnabled = sel > 0;
    view_.moveDownEnabled = sel >= 0 && sel < n - 1;
    view_.sortEnabled = n > 1;
}

void CPresetTableDlg::OnInitDialog() { NotifyViewChanged(); }

void CPresetTableDlg::OnNameChange(const std::string& text) {
    view_.nameText = text;
    NotifyViewChanged();
}

void CPresetTableDlg::OnSelectScale(int index) {
    if (index < 0 || index >= int(view_.scales.size())) return;
    view_.scaleSelection = index;
    Fill(view_.selection);
    NotifyViewChanged();
}

void CPresetTableDlg::OnSelChange(int index) {
    view_.selection = index >= 0 && index < int(copy_.entries.size()) ? index : -1;
    UpdateButtons();
    NotifyViewChanged();
}

void CPresetTableDlg::OnAdd() {
    if (!view_.addEnabled) return;
    auto entry = std::make_unique<PresetEntry>();
    CPresetEntryDlg dialog(ui_, *entry, SelectedScaling());
    if (ui_.RunModal(this, dialog) != IDOK) return;
    copy_.Append(std::move(entry));
    Fill(0);
    NotifyViewChanged();
}

void CPresetTableDlg::OnEdit() {
    if (view_.selection < 0) return;
    CPresetEntryDlg dialog(ui_, *copy_.entries[size_t(view_.selection)], SelectedScaling());
    if (ui_.RunModal(this, dialog) != IDOK) return;
    Fill(view_.selection);
    NotifyViewChanged();
}

void CPresetTableDlg::OnDblClk(int index) {
    OnSelChange(index);
    OnEdit();
}

void CPresetTableDlg::OnDelete() {
    if (view_.selection < 0) return;
    if (ui_.MessageBox(this, PRESET_DELETE_QUESTION, CAPTION_ATTENTION, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    copy_.RemoveEntry(copy_.entries[size_t(view_.selection)].get());
    Fill(0);
    NotifyViewChanged();
}

void CPresetTableDlg::OnMoveUp() {
    if (!view_.moveUpEnabled) return;
    copy_.MoveUp(view_.selection);
    Fill(view_.selection - 1);
    NotifyViewChanged();
}

void CPresetTableDlg::OnMoveDown() {
    if (!view_.moveDownEnabled) return;
    copy_.MoveDown(view_.selection);
    Fill(view_.selection + 1);
    NotifyViewChanged();
}

void CPresetTableDlg::OnSortAscending() {
    if (!view_.sortEnabled) return;
    copy_.Sort(false);
    Fill(0);
    NotifyViewChanged();
}

void CPresetTableDlg::OnSortDescending() {
    if (!view_.sortEnabled) return;
    copy_.Sort(true);
    Fill(0);
    NotifyViewChanged();
}

void CPresetTableDlg::OnOK() {
    if (view_.nameText.size() > PRESET_NAME_MAX) {
        ShowFieldPrompt(ui_, this, LengthPromptText(PRESET_NAME_MAX));
        return;
    }
    copy_.name = view_.nameText;
    // A table the image cannot hold would be cut off when the configuration is encoded.
    if (maxBlocks_ && copy_.BlockCount() > *maxBlocks_) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The table needs %u blocks of the configuration, but only %u are free. Remove some presets.",
                      copy_.BlockCount(), *maxBlocks_);
        ui_.MessageBox(this, text, CAPTION_ERROR, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    table_.CopyFrom(copy_);
    EndDialog(IDOK);
}
