#pragma once
// "Output Preset Tables": adds, edits, copies and deletes the preset tables of the configuration
// store directly. In select mode it also hands back the file number of the chosen table.
#include "editors/StoreListDlg.h"

class CIOEditState;

struct CPresetTableListView : CStoreListView {
    static constexpr const char* TITLE = "Output Preset Tables";
    static constexpr const char* GROUP_CAPTION = "Preset Tables";
};

inline constexpr const char* PRESET_TABLE_DELETE_QUESTION = "Delete selected preset table?";

class CPresetTableListDlg : public CStoreListDlg {
public:
    CPresetTableListDlg(IUiHost& ui, CConfigStore& store, bool selectMode);
    // Opened from Configure IO: the table editor offers the working copy's scalings (a scaling just
    // made in the wizard is not in the store before Configure IO's OK).
    CPresetTableListDlg(IUiHost& ui, CConfigStore& store, bool selectMode, const CIOEditState& workingCopy);

    using ViewType = CPresetTableListView;
    const CPresetTableListView& View() const { return view_; }

protected:
    std::unique_ptr<CConfigBlock> NewBlock() const override;
    std::unique_ptr<CConfigBlock> CopyOf(const CConfigBlock& original) const override;
    int RunEditor(CConfigBlock& block, unsigned maxBlocks) override;

private:
    CPresetTableListView view_;
    const CIOEditState* workingCopy_ = nullptr;
};
