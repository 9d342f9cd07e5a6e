#include "core/ModuleInfoDlgs.h"

#include <cstdio>

CHardwareInfoDlg::CHardwareInfoDlg(const uint8_t (&b)[HW_INFO_SIZE]) {
    const SHardwareInfoText t = HardwareInfoText(b);
    view_.partNumber = t.partNumber;
    view_.hardwareRevision = t.hardwareRevision;
    view_.serialNumber = t.serialNumber;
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
