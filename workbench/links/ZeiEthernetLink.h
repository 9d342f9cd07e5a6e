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
};
