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

// Everything Offline Setup shows: the list entries as shown, and the selected one (-1 = none).
struct COfflineSetupView {
    std::vector<std::string> entries;
    int selection = -1;
};

class COfflineSetupDlg final : public IModalDialog {
public:
    explicit COfflineSetupDlg(COfflineLink& link);

    using ViewType = COfflineSetupView;
    const COfflineSetupView& View() const { return view_; }
    // Fills the list (sorted by text) and selects its first entry.
    void OnInitDialog() override;
    // The list selection changed; -1 = none.
    void OnSelChange(int index);
    // OK or a double click on an entry: the selected row goes into the link; ends with OK.
    void OnOK() override;
    void OnDblClk(int index);

    const std::vector<std::string>& Entries() const { return view_.entries; }
    int Selection() const { return view_.selection; }

private:
    COfflineLink& link_;
    std::vector<const COfflineChoice*> rows_; // the choice behind each entry
    COfflineSetupView view_;
};
