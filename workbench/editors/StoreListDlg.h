#pragma once
// What the two list windows of the store share ("Output Preset Tables", "Pulse Profile Tables"):
// the blocks of one type listed as "File %d - %s", Add/Edit/Copy/Delete directly in the store,
// the select mode and the modified flag the main window reads after closing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editors/ChildWindows.h"
#include "platform/UiHost.h"

class CConfigBlock;
class CConfigStore;

// How many blocks of the image a block may occupy: `inStore` is a block of the store (its own
// blocks count as free), or null for a block about to be added (its directory entry counts too).
unsigned BlocksAvailableFor(const CConfigStore& store, const CConfigBlock* inStore);

struct CStoreListView {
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

class CStoreListDlg : public IStoreListDlg, public CMessageTarget {
public:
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

    // After closing: whether the store was changed, and in select mode after OK the file number
    // of the chosen block (-1 when none was chosen).
    bool Modified() const { return modified_; }
    bool Changed() const override { return modified_; }
    int SelectedId() const { return selectedId_; }
    bool SelectMode() const { return selectMode_; }
    // The list's state, whichever list this is (the derived View() gives the same object).
    const CStoreListView& ListView() const { return view_; }

protected:
    // `view` is the derived window's view state; the derived constructor calls Start() once its
    // members exist.
    CStoreListDlg(IUiHost& ui, CConfigStore& store, bool selectMode, uint8_t blockType, const char* deleteQuestion,
                  CStoreListView& view);
    void Start();

    // A fresh block of the listed type with its defaults, and a duplicate of one.
    virtual std::unique_ptr<CConfigBlock> NewBlock() const = 0;
    virtual std::unique_ptr<CConfigBlock> CopyOf(const CConfigBlock& original) const = 0;
    // Runs the block's editor; `maxBlocks` is how many image blocks the block may take.
    virtual int RunEditor(CConfigBlock& block, unsigned maxBlocks) = 0;

    IUiHost& ui_;
    CConfigStore& store_;

private:
    void Fill();
    void UpdateButtons();
    CConfigBlock* Selected() const;

    bool selectMode_;
    uint8_t blockType_;
    const char* deleteQuestion_;
    CStoreListView& view_;
    int remembered_ = 0;
    std::vector<CConfigBlock*> items_;
    bool modified_ = false;
    int selectedId_ = -1;
};
