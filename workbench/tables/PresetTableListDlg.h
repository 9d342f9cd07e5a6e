#pragma once
// "Output Preset Tables": adds, edits, copies and deletes the preset tables of the configuration
// store directly. In select mode it also hands back the file number of the chosen table.
#include <string>
#include <vector>

#include "config/DialogFields.h"
#include "config/ChildWindows.h"
#include "platform/UiHost.h"

class CConfigBlock;
class CConfigStore;

// How many blocks of the image a block may occupy: `inStore` is a block of the store (its own
// blocks count as free), or null for a block about to be added (its directory entry counts too).
unsigned BlocksAvailableFor(const CConfigStore& store, const CConfigBlock* inStore);

struct CPresetTableListView {
    static constexpr const char* TITLE = "Output Preset Tables";
    static constexpr const char* GROUP_CAPTION = "Preset Tables";
    static constexpr const char* ADD_BUTTON = "Add...";
    static constexpr const char* EDIT_BUTTON = "Edit...";
    static constexpr const char* COPY_BUTTON = "Copy";
    static constexpr const char* DELETE_BUTTON = "Delete...";
    static constexpr const char* CANCEL_BUTTON = "Cancel";

    std::vector<std::string> lines; // "File %d - %s", in store order
    int selection = -1;
    bool addEnabled = false;
    bool editEnabled = false;
    bool copyEnabled = false;
    bool deleteEnabled = false;
    std::string okText = "Exit"; // "Select" in select mode
    bool cancelVisible = false;  // select mode only
};

inline constexpr const char* PRESET_TABLE_DELETE_QUESTION = "Delete selected preset table?";

class CPresetTableListDlg : public IStoreListDlg, public CMessageTarget {
public:
    CPresetTableListDlg(IUiHost& ui, CConfigStore& store, bool selectMode);

    using ViewType = CPresetTableListView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    void OnSelChange(int index);
    void OnAdd();
    void OnEdit();
    void OnCopy();
    void OnDelete();
    // Select mode: ends as OK with that line; otherwise Edit.
    void OnDblClk(int index);
    // "Exit", or "Select" in select mode.
    void OnOK() override;

    const CPresetTableListView& View() const { return view_; }
    // After closing: whether the store was changed, and in select mode after OK the file number
    // of the chosen table (-1 when none was chosen).
    bool Modified() const { return modified_; }
    bool Changed() const override { return modified_; }
    int SelectedId() const { return selectedId_; }
    bool SelectMode() const { return selectMode_; }

private:
    void Fill();
    void UpdateButtons();
    CConfigBlock* Selected() const;

    IUiHost& ui_;
    CConfigStore& store_;
    bool selectMode_;
    int remembered_ = 0;
    std::vector<CConfigBlock*> items_;
    bool modified_ = false;
    int selectedId_ = -1;
    CPresetTableListView view_;
};
