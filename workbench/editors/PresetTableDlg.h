#pragma once
// "Edit Preset Table": the name and the entries of one output preset table, shown in the units of
// a position scaling of the IO configuration. The dialog edits a private copy; the table takes it
// on OK.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "editors/DialogFields.h"
#include "platform/UiHost.h"
#include "tables/PresetTable.h"

class CIOConfigBlock;
class CScaling;

struct CPresetTableView {
    static constexpr const char* TITLE = "Edit Preset Table";
    static constexpr const char* FILE_NUMBER_LABEL = "File Number:";
    static constexpr const char* NAME_LABEL = "Name:";
    static constexpr const char* SCALES_LABEL = "Scales:";
    static constexpr const char* ADD_BUTTON = "&Add Preset...";
    static constexpr const char* EDIT_BUTTON = "&Edit Preset...";
    static constexpr const char* DELETE_BUTTON = "&Delete Preset";
    static constexpr const char* MOVE_UP_BUTTON = "Move Up";
    static constexpr const char* MOVE_DOWN_BUTTON = "Move Down";
    static constexpr const char* SORT_ASCENDING_BUTTON = "Sort Ascending";
    static constexpr const char* SORT_DESCENDING_BUTTON = "Sort Descending";

    std::string fileNumberText;
    std::string nameText;
    std::vector<std::string> scales; // "Unscaled", then "Ch%d/Fn%d - units = '%s'"
    int scaleSelection = 0;
    std::vector<std::string> lines; // one per entry, in table order
    int selection = -1;             // -1: none
    bool addEnabled = true;
    bool editEnabled = false;
    bool deleteEnabled = false;
    bool moveUpEnabled = false;
    bool moveDownEnabled = false;
    bool sortEnabled = false; // both sort buttons
};

inline constexpr const char* PRESET_DELETE_QUESTION = "Delete selected preset?";

class CPresetTableDlg : public IModalDialog, public CMessageTarget {
public:
    // `io` (for the scalings) may be null. `maxBlocks`: how many image blocks the table may take
    // when stored (nothing: not checked); OK refuses a table that needs more.
    CPresetTableDlg(IUiHost& ui, const CIOConfigBlock* io, CPresetTable& table,
                    std::optional<unsigned> maxBlocks = std::nullopt);
    // The same with the scalings of the four function slots given (null where none): Configure
    // IO's working copy, whose scalings the store does not hold yet.
    using CSlotScalings = std::array<const CScaling*, 4>;
    CPresetTableDlg(IUiHost& ui, const CSlotScalings& scalings, CPresetTable& table,
                    std::optional<unsigned> maxBlocks = std::nullopt);

    using ViewType = CPresetTableView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    void OnNameChange(const std::string& text);
    void OnSelectScale(int index);
    void OnSelChange(int index);
    void OnAdd();
    void OnEdit();
    void OnDblClk(int index);
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();
    void OnSortAscending();
    void OnSortDescending();
    // Refuses a name longer than 16 characters and a table the image has no room for.
    void OnOK() override;

    const CPresetTableView& View() const { return view_; }
    const CPresetTable& Copy() const { return copy_; }

private:
    const CScaling* SelectedScaling() const;
    // Rebuilds the lines; `selection` is clamped to the entries.
    void Fill(int selection);
    void UpdateButtons();

    IUiHost& ui_;
    CSlotScalings scalings_{};
    CPresetTable& table_;
    CPresetTable copy_;
    std::optional<unsigned> maxBlocks_;
    std::vector<int> scaleSlots_; // per "Scales:" item: the slot, -1 for "Unscaled"
    CPresetTableView view_;
};
