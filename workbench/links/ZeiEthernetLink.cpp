#include "links/ZeiEthernetLink.h"

#include "links/DeviceFinder.h"
#include "links/SelectEthernetDlg.h"

CZeiEthernetLink::CZeiEthernetLink(CEventLoop& loop, IUiHost& ui, ZEIDeviceRec* hostDevice, IZeiApi& zei)
    : CZeiLink(loop, ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, hostDevice) {}

int CZeiEthernetLink::SelectDevice() {
    CSelectEthernetDlg dialog(ui_, zei_, transport_.kind, transport_.protocol, &Loop());
    if (ui_.RunModal(ownerWindow, dialog) != IDOK) return 0;
    const ZEIDeviceRec* chosen = dialog.SelectedDevice();
    if (chosen == nullptr) return 0;
    return OpenFoundDevice(*chosen, dialog.Protocol());
}

int CZeiEthernetLink::OpenFoundDevice(const ZEIDeviceRec& found, uint16_t protocol) {
    auto record = std::make_unique<ZEIDeviceRec>(found);
    ReleaseDevice();
    // The protocol may differ from the transport's: reopen the transport with it.
    zei_.CloseTransport(&transport_);
    transport_.protocol = protocol;
    zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr);
    return OpenOwnDevice(std::move(record), ETHERNET_OPENING);
}
