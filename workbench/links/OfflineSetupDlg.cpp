/*
 * Offers a fixed table of devices as a sorted list and copies the chosen row into the link on OK.
 * The view's entries and rows_ are filled in the same order, so one selection index serves both.
 */
#include "links/OfflineSetupDlg.h"

#include <algorithm>
#include <cctype>

#include "links/OfflineLink.h"

const std::vector<COfflineChoice>& OfflineChoices() {
    static const std::vector<COfflineChoice> choices = {
        {"M5-LBK", 1, 2},       {"M5-XCPU", 1, 2},     {"M5-FBK", 1, 2},   {"K3-31", 0, 2},
        {"K3-32", 0, 2},        {"K3-33", 0, 2},       {"N1M-LBK", 1, 10}, {"N1M-FBK", 1, 10},
        {"N1R-DEVNETS", 1, 10}, {"N1R-MODBUS", 1, 10}, {"M7-LBK", 1, 4},
    };
    return choices;
}

COfflineSetupDlg::COfflineSetupDlg(COfflineLink& link) : link_(link) {}

void COfflineSetupDlg::OnInitDialog() {
    // A sorted list box: entries ordered by their text, case ignored.
    rows_.clear();
    // The rows point into the static table, which outlives the dialog, so no row is copied.
    for (const COfflineChoice& c : OfflineChoices()) rows_.push_back(&c);
    std::stable_sort(rows_.begin(), rows_.end(), [](const COfflineChoice* a, const COfflineChoice* b) {
        return std::lexicographical_compare(a->name, a->name + std::char_traits<char>::length(a->name), b->name,
                                            b->name + std::char_traits<char>::length(b->name), [](char x, char y) {
                                                // std::tolower is undefined for negative values
                                                // other than EOF, which a plain char may hold, hence
                                                // the casts.
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                    std::tolower(static_cast<unsigned char>(y));
                                            });
    });
    view_.entries.clear();
    for (const COfflineChoice* c : rows_) view_.entries.emplace_back(c->name);
    // The first row after sorting is preselected, here "K3-31".
    view_.selection = view_.entries.empty() ? -1 : 0;
    NotifyViewChanged();
}

void COfflineSetupDlg::OnSelChange(int index) {
    // An index outside the rows becomes -1, so OnOK can index rows_ after checking only the sign.
    view_.selection = (index >= 0 && index < int(rows_.size())) ? index : -1;
    NotifyViewChanged();
}

void COfflineSetupDlg::OnOK() {
    if (view_.selection >= 0) {
        const COfflineChoice& c = *rows_[size_t(view_.selection)];
        link_.basePlatform = c.basePlatform;
        link_.isIoController = c.isIoController;
        link_.name = c.name;
    }
    EndDialog(IDOK);
}

// The selection must be set first, because OnOK takes the row from the view and not from an
// argument.
void COfflineSetupDlg::OnDblClk(int index) {
    OnSelChange(index);
    OnOK();
}
