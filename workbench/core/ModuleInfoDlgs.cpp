/*
 * Turns the raw hardware block into display text once, at construction, and holds the edited name
 * and description within their limits. The edit dialog cuts overlong initial texts but refuses
 * overlong typed ones, and notifies the view only after an accepted change.
 */
#include "core/ModuleInfoDlgs.h"

#include <cstdio>

CHardwareInfoDlg::CHardwareInfoDlg(const uint8_t (&b)[HW_INFO_SIZE]) {
    // Two 0xFF revision bytes replace all three texts with dashes, whatever the other bytes hold.
    if (b[0] == 0xFF && b[1] == 0xFF) {
        view_.partNumber = view_.hardwareRevision = view_.serialNumber = "- - - - - - - -";
        return;
    }
    switch (b[5]) {
    case 2: view_.partNumber = "M5-TALVO"; break;
    case 3: view_.partNumber = "M7-TALVO"; break;
    case 4: view_.partNumber = "N1M_TALVO"; break;
    // An unknown model code leaves the part number empty; revision and serial are still filled in.
    default: break;
    }
    // The two revision characters are shown as the module sends them, high byte first; a zero
    // byte ends the text as it would in the module's character format.
    char rev[3] = {char(b[1]), char(b[0]), 0};
    view_.hardwareRevision = rev;
    char serial[32];
    // Highest byte first: b[2]..b[5] = 01 02 03 04 gives "00 00 04 03 02 01".
    std::snprintf(serial, sizeof serial, "00 00 %02X %02X %02X %02X", b[5], b[4], b[3], b[2]);
    view_.serialNumber = serial;
}

CEditModuleInfoDlg::CEditModuleInfoDlg(std::string name, std::string description) {
    view_.name = std::move(name);
    view_.description = std::move(description);
    view_.nameLimit = NAME_LIMIT;
    view_.descriptionLimit = DESCRIPTION_LIMIT;
    if (view_.name.size() > NAME_LIMIT) view_.name.resize(NAME_LIMIT);
    if (view_.description.size() > DESCRIPTION_LIMIT) view_.description.resize(DESCRIPTION_LIMIT);
}

bool CEditModuleInfoDlg::SetName(const std::string& text) {
    if (text.size() > NAME_LIMIT) return false;
    view_.name = text;
    NotifyViewChanged();
    return true;
}

bool CEditModuleInfoDlg::SetDescription(const std::string& text) {
    if (text.size() > DESCRIPTION_LIMIT) return false;
    view_.description = text;
    NotifyViewChanged();
    return true;
}
