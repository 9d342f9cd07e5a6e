#pragma once
// "Pulse Profile Tables": adds, edits, copies and deletes the pulse profiles of the configuration
// store directly.
#include "editors/StoreListDlg.h"

struct CPulseProfileListView : CStoreListView {
    static constexpr const char* TITLE = "Pulse Profile Tables";
    static constexpr const char* GROUP_CAPTION = "Pulse Profiles";
};

inline constexpr const char* PULSE_PROFILE_DELETE_QUESTION = "Delete selected pulse profile?";

class CPulseProfileListDlg : public CStoreListDlg {
public:
    CPulseProfileListDlg(IUiHost& ui, CConfigStore& store, bool selectMode = false);

    using ViewType = CPulseProfileListView;
    const CPulseProfileListView& View() const { return view_; }

protected:
    std::unique_ptr<CConfigBlock> NewBlock() const override;
    std::unique_ptr<CConfigBlock> CopyOf(const CConfigBlock& original) const override;
    int RunEditor(CConfigBlock& block, unsigned maxBlocks) override;

private:
    CPulseProfileListView view_;
};
