#include "editors/PresetTableListDlg.h"

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/IOEditState.h"
#include "editors/PresetTableDlg.h"
#include "tables/PresetTable.h"

CPresetTableListDlg::CPresetTableListDlg(IUiHost& ui, CConfigStore& store, bool selectMode)
    : CStoreListDlg(ui, store, selectMode, BLOCK_TYPE_PRESET_TABLE, PRESET_TABLE_DELETE_QUESTION, view_) {
    Start();
}

CPresetTableListDlg::CPresetTableListDlg(IUiHost& ui, CConfigStore& store, bool selectMode,
                                         const CIOEditState& workingCopy)
    : CPresetTableListDlg(ui, store, selectMode) {
    workingCopy_ = &workingCopy;
}

std::unique_ptr<CConfigBlock> CPresetTableListDlg::NewBlock() const { return std::make_unique<CPresetTable>(); }

std::unique_ptr<CConfigBlock> CPresetTableListDlg::CopyOf(const CConfigBlock& original) const {
    auto copy = std::make_unique<CPresetTable>();
    copy->CopyFrom(static_cast<const CPresetTable&>(original));
    return copy;
}

int CPresetTableListDlg::RunEditor(CConfigBlock& block, unsigned maxBlocks) {
    auto& table = static_cast<CPresetTable&>(block);
    if (workingCopy_ != nullptr) {
        CPresetTableDlg::CSlotScalings scalings{};
        for (int s = 0; s < IO_SLOT_COUNT; ++s) scalings[size_t(s)] = workingCopy_->Scaling(s / 2, s % 2);
        CPresetTableDlg editor(ui_, scalings, table, maxBlocks);
        return ui_.RunModal(this, editor);
    }
    CPresetTableDlg editor(ui_, store_.IOConfig(), table, maxBlocks);
    return ui_.RunModal(this, editor);
}
