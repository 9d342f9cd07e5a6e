/*
 * Works without a module: the list holds the single address 0, and device selection is a modal
 * dialog editing this link.
 */
#include "links/OfflineLink.h"

#include "links/OfflineSetupDlg.h"

COfflineLink::COfflineLink(IUiHost& ui) : ui_(ui) { moduleMode = MODE_OFFLINE; }

int COfflineLink::SelectDevice() {
    COfflineSetupDlg dialog(*this);
    return ui_.RunModal(ownerWindow, dialog) == IDOK ? 1 : 0;
}

int COfflineLink::ReadModuleList(uint16_t* addresses) {
    addresses[0] = 0;
    return 1;
}
