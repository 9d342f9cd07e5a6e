#pragma once
// The ZEI link over a serial port (COM1 to COM4, 57600 baud, 8 data bits, no parity, one stop bit).
#include "links/DeviceFinder.h"
#include "links/ZeiLink.h"

class CZeiSerialLink final : public CZeiLink {
public:
    // `hostDevice`: a device the host has opened already, or null.
    CZeiSerialLink(CEventLoop& loop, IUiHost& ui, ZEIDeviceRec* hostDevice = nullptr, IZeiApi& zei = ZeiLibrary());

    // Runs the Select Serial Port dialog and opens the chosen port. Returns whether a device is open
    // afterwards: on Cancel nothing changes.
    int SelectDevice() override;
    // Opens serial port `port` (1 = COM1), as the selection does after the dialog. 1 when it opened.
    int OpenPort(int port);
    void GetAddressLabel(std::string& text) override { text = "Comm Port"; }
    // "COM%d" with the device's port number; empty with no device open.
    void GetAddressText(std::string& text) override;
};
