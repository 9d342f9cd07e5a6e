/*
 * Lists the preset tables of a configuration store and lets the user add, edit, copy, delete or,
 * in select mode, pick one. The rows point straight at blocks owned by the store, so each change
 * to the store is followed by Fill before the rows are used again. Room is checked against the
 * block budget: adding and editing pass the free count to the table editor, while copying is
 * disabled when the original would not fit again. An accepted change sets modified_.
 */
#include "tables/PresetTableListDlg.h"

#include <cstdio>

#include "config/ConfigStore.h"
#include "config/Captions.h"
#include "tables/PresetTable.h"
#include "tables/PresetTableDlg.h"

unsigned BlocksAvailableFor(const CConfigStore& store, const CConfigBlock* inStore) {
    unsigned used = store.TotalBlocks();
    if (inStore) {
        // A stored table may reuse its own blocks, so they are taken out of the total before the
        // free count is formed.
        used -= inStore->BlockCount();
    } else {
        unsigned n = unsigned(store.Count());
        // A new block also lengthens the header's list, which may need a further header block;
        // that growth counts as used.
        used += HeaderBlocks(n + 1) - HeaderBlocks(n);
    }
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge free
    // count once the budget is exceeded.
    return used >= CFG_MAX_BLOCKS_IN_USE ? 0 : CFG_MAX_BLOCKS_IN_USE - used;
}

CPresetTableListDlg::CPresetTableListDlg(IUiHost& ui, CConfigStore& store, bool selectMode)
    : ui_(ui), store_(store), selectMode_(selectMode) {
    view_.okText = selectMode_ ? "Select" : "Exit";
    view_.cancelVisible = selectMode_;
    Fill();
}

void CPresetTableListDlg::Fill() {
    items_.clear();
    view_.lines.clear();
    for (int i = 1; i < store_.Count(); ++i) {
        CConfigBlock* block = store_.At(i);
        if (!block || block->type != BLOCK_TYPE_PRESET_TABLE) continue;
        char text[64];
        std::snprintf(text, sizeof text, "File %d - %s", int(block->id), block->Name() ? block->Name() : "");
        items_.push_back(block);
        view_.lines.push_back(text);
    }
    // The remembered selection is a row, not an id. Deleting row 1 of three selects the table that
    // moved up into row 1; deleting row 2, the last, leaves nothing selected.
    view_.selection = remembered_ >= 0 && remembered_ < int(items_.size()) ? remembered_ : -1;
    remembered_ = view_.selection;
    UpdateButtons();
}

CConfigBlock* CPresetTableListDlg::Selected() const {
    return view_.selection >= 0 && view_.selection < int(items_.size()) ? items_[size_t(view_.selection)] : nullptr;
}

void CPresetTableListDlg::UpdateButtons() {
    CConfigBlock* selected = Selected();
    view_.addEnabled = store_.CanAddBlock(BLOCK_TYPE_PRESET_TABLE);
    view_.editEnabled = view_.deleteEnabled = selected != nullptr;
    // A copy takes as many blocks as its original: it is offered only when those are free.
    view_.copyEnabled = view_.addEnabled && selected && selected->BlockCount() <= BlocksAvailableFor(store_, nullptr);
}

void CPresetTableListDlg::OnInitDialog() {
    Fill();
    NotifyViewChanged();
}

void CPresetTableListDlg::OnSelChange(int index) {
    remembered_ = index >= 0 && index < int(items_.size()) ? index : -1;
    view_.selection = remembered_;
    UpdateButtons();
    NotifyViewChanged();
}

void CPresetTableListDlg::OnAdd() {
    if (!view_.addEnabled) return;
    auto table = std::make_unique<CPresetTable>();
    // The id is set before the editor opens because the editor shows it as the file number and
    // hands it back on OK. A cancelled table never enters the store.
    table->id = store_.FindFreeId();
    CPresetTableDlg editor(ui_, store_.IOConfig(), *table, BlocksAvailableFor(store_, nullptr));
    if (ui_.RunModal(this, editor) != IDOK) return;
    store_.Add(std::move(table));
    modified_ = true;
    Fill();
    NotifyViewChanged();
}

void CPresetTableListDlg::OnEdit() {
    auto* table = dynamic_cast<CPresetTable*>(Selected());
    if (!table) return;
    // The editor writes into the stored table itself on OK, so there is nothing to add back
    // afterwards.
    CPresetTableDlg editor(ui_, store_.IOConfig(), *table, BlocksAvailableFor(store_, table));
    if (ui_.RunModal(this, editor) != IDOK) return;
    modified_ = true;
    Fill();
    NotifyViewChanged();
}

void CPresetTableListDlg::OnCopy() {
    if (!view_.copyEnabled) return;
    auto* original = dynamic_cast<CPresetTable*>(Selected());
    if (!original) return;
    auto copy = std::make_unique<CPresetTable>();
    copy->CopyFrom(*original);
    // Must follow CopyFrom, which also copies the original's id; otherwise two blocks would share
    // one.
    copy->id = store_.FindFreeId();
    store_.Add(std::move(copy));
    modified_ = true;
    Fill();
    NotifyViewChanged();
}

void CPresetTableListDlg::OnDelete() {
    CConfigBlock* selected = Selected();
    if (!selected) return;
    if (ui_.MessageBox(this, PRESET_TABLE_DELETE_QUESTION, CAPTION_ATTENTION, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    store_.Remove(selected); // the returned owner deletes the block
    modified_ = true;
    // The row for the deleted block still holds its old pointer until this rebuild.
    Fill();
    NotifyViewChanged();
}

void CPresetTableListDlg::OnDblClk(int index) {
    OnSelChange(index);
    if (Selected() == nullptr) return;
    if (selectMode_)
        OnOK();
    else
        OnEdit();
}

void CPresetTableListDlg::OnOK() {
    if (selectMode_) {
        CConfigBlock* selected = Selected();
        // The result is an id rather than a pointer, with -1 when OK is pressed without a
        // selection. Outside select mode selectedId_ is left unchanged.
        selectedId_ = selected ? int(selected->id) : -1;
    }
    EndDialog(IDOK);
}
