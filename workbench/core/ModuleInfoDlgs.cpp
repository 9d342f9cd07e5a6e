#include "core/ModuleInfoDlgs.h"

#include <cstdio>

CHardwareInfoDlg::CHardwareInfoDlg(const uint8_t (&b)[HW_INFO_SIZE]) {
    if (b[0] == 0xFF && b[1] == 0xFF) {
        partNumber = hardwareRevision = serialNumber = "- - - - - - - -";
        return;
    }
    switch (b[5]) {
    case 2: partNumber = "M5-TALVO"; break;
    case 3: partNumber = "M7-TALVO"; break;
    case 4: partNumber = "N1M_TALVO"; break;
    default: break;
    }
    // The two revision characters are shown as the module sends them, high byte first; a zero
    // byte ends the text as it would in the module's character format.
    char rev[3] = {char(b[1]), char(b[0]), 0};
    hardwareRevision = rev;
    char serial[32];
    std::snprintf(serial, sizeof serial, "00 00 %02X %02X %02X %02X", b[5], b[4], b[3], b[2]);
    serialNumber = serial;
}

CEditModuleInfoDlg::CEditModuleInfoDlg(std::string name, std::string description)
    : name_(std::move(name)), description_(std::move(description)) {
    if (name_.size() > NAME_LIMIT) name_.resize(NAME_LIMIT);
    if (description_.size() > DESCRIPTION_LIMIT) description_.resize(DESCRIPTION_LIMIT);
}

bool CEditModuleInfoDlg::SetName(const std::string& text) {
    if (text.size() > NAME_LIMIT) return false;
    name_ = text;
    return true;
}

bool CEditModuleInfoDlg::SetDescription(const std::string& text) {
    if (text.size() > DESCRIPTION_LIMIT) return false;
    description_ = text;
    return true;
}
