#pragma once
// The ZEI link over Ethernet (UDP; IPX where the system offers it). Its device is chosen in the
// Select Ethernet Device dialog.
#include "links/ZeiLink.h"

class CZeiEthernetLink final : public CZeiLink {
public:
    // `hostDevice`: a device the host has opened already, or null. The transport starts as UDP.
    CZeiEthernetLink(CEventLoop& loop, IUiHost& ui, ZEIDeviceRec* hostDevice = nullptr, IZeiApi& zei = ZeiLibrary());

    // Runs the Select Ethernet Device dialog and opens the chosen device. 1 when a device is open
    // afterwards; 0 when the dialog was cancelled (nothing changes) or the device did not open.
    int SelectDevice() override;
    // Opens a device that discovery found (CDeviceFinder), over `protocol` (ZEI_PROTOCOL_UDP or
    // ZEI_PROTOCOL_IPX), as the selection does after the dialog: the previous device is let go
    // first. 1 when it opened.
    int OpenFoundDevice(const ZEIDeviceRec& found, uint16_t protocol);
};
