#include "editors/PulseProfileListDlg.h"

#include "config/ConfigStore.h"
#include "editors/EditPulseProfileDlg.h"
#include "tables/PulseProfile.h"

CPulseProfileListDlg::CPulseProfileListDlg(IUiHost& ui, CConfigStore& store, bool selectMode)
    : CStoreListDlg(ui, store, selectMode, BLOCK_TYPE_PULSE_PROFILE, PULSE_PROFILE_DELETE_QUESTION, view_) {
    Start();
}

std::unique_ptr<CConfigBlock> CPulseProfileListDlg::NewBlock() const { return std::make_unique<CPulseProfile>(); }

std::unique_ptr<CConfigBlock> CPulseProfileListDlg::CopyOf(const CConfigBlock& original) const {
    auto copy = std::make_unique<CPulseProfile>();
    copy->CopyFrom(static_cast<const CPulseProfile&>(original));
    return copy;
}

int CPulseProfileListDlg::RunEditor(CConfigBlock& block, unsigned maxBlocks) {
    CEditPulseProfileDlg editor(ui_, static_cast<CPulseProfile&>(block), maxBlocks);
    return ui_.RunModal(this, editor);
}
