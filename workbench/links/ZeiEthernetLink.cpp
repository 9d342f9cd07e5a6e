/*
 * Lets the user pick an Ethernet device and moves the link over to it, leaving the current device
 * open until a choice has been made.
 */
#include "links/ZeiEthernetLink.h"

#include "links/SelectEthernetDlg.h"

CZeiEthernetLink::CZeiEthernetLink(CEventLoop& loop, IUiHost& ui, ZEIDeviceRec* hostDevice, IZeiApi& zei)
    : CZeiLink(loop, ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, hostDevice) {}

int CZeiEthernetLink::SelectDevice() {
    CSelectEthernetDlg dialog(ui_, zei_, transport_.kind, transport_.protocol, &Loop());
    if (ui_.RunModal(ownerWindow, dialog) != IDOK) return 0;
    const ZEIDeviceRec* chosen = dialog.SelectedDevice();
    if (chosen == nullptr) return 0;
    auto record = std::make_unique<ZEIDeviceRec>(*chosen);

    // The device is closed before the transport it was opened on. The chosen record was copied
    // first, as OpenOwnDevice takes ownership.
    ReleaseDevice();
    // The protocol may have changed in the dialog: reopen the transport with it.
    zei_.CloseTransport(&transport_);
    transport_.protocol = dialog.Protocol();
    zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr);
    return OpenOwnDevice(std::move(record), 100, 2, 1);
}
