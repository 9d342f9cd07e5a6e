#include "editors/PresetTableListDlg.h"

#include "config/ConfigStore.h"
#include "editors/PresetTableDlg.h"
#include "tables/PresetTable.h"

CPresetTableListDlg::CPresetTableListDlg(IUiHost& ui, CConfigStore& store, bool selectMode)
    : CStoreListDlg(ui, store, selectMode, BLOCK_TYPE_PRESET_TABLE, PRESET_TABLE_DELETE_QUESTION, view_) {
    Start();
}

std::unique_ptr<CConfigBlock> CPresetTableListDlg::NewBlock() const { return std::make_unique<CPresetTable>(); }

std::unique_ptr<CConfigBlock> CPresetTableListDlg::CopyOf(const CConfigBlock& original) const {
    auto copy = std::make_unique<CPresetTable>();
    copy->CopyFrom(static_cast<const CPresetTable&>(original));
    return copy;
}

int CPresetTableListDlg::RunEditor(CConfigBlock& block, unsigned maxBlocks) {
    CPresetTableDlg editor(ui_, store_.IOConfig(), static_cast<CPresetTable&>(block), maxBlocks);
    return ui_.RunModal(this, editor);
}
