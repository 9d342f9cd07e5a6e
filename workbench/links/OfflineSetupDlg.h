#pragma once
// Offline Setup: choose the PLC or IO controller that an offline configuration is made for.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/UiHost.h"

class COfflineLink;

// One choice of the dialog and what it sets in the offline link.
struct COfflineChoice {
    const char* name;
    int32_t isIoController;
    int32_t basePlatform;
};

// The 11 choices, in table order.
const std::vector<COfflineChoice>& OfflineChoices();

class COfflineSetupDlg final : public IModalDialog {
public:
    explicit COfflineSetupDlg(COfflineLink& link);

    const char* DialogName() const override { return "COfflineSetupDlg"; }
    // Fills the list (sorted by text) and selects its first entry.
    void OnInitDialog() override;
    // The list selection changed; -1 = none.
    void OnSelChange(int index);
    // OK or a double click on an entry: the selected row goes into the link; ends with OK.
    void OnOK() override;
    void OnDblClk(int index);

    // View state: the list entries as shown, and the selected one (-1 = none).
    const std::vector<std::string>& Entries() const { return entries_; }
    int Selection() const { return selection_; }

private:
    COfflineLink& link_;
    std::vector<std::string> entries_;
    std::vector<const COfflineChoice*> rows_; // the choice behind each entry
    int selection_ = -1;
};
