#include "links/ZeiSerialLink.h"

#include <cstring>

#include "links/DeviceFinder.h"
#include "links/SelectSerialPortDlg.h"

CZeiSerialLink::CZeiSerialLink(CEventLoop& loop, IUiHost& ui, ZEIDeviceRec* hostDevice, IZeiApi& zei)
    : CZeiLink(loop, ui, zei, ZEI_TRANSPORT_SERIAL, ZEI_PROTOCOL_SERIAL, hostDevice) {}

int CZeiSerialLink::SelectDevice() {
    // Byte 0 of a serial address area is the port number (1 = COM1).
    const int current = Device() != nullptr ? Device()->address[0] - 1 : 0;
    CSelectSerialPortDlg dialog(current);
    if (ui_.RunModal(ownerWindow, dialog) != IDOK) return IsDeviceOpen();

    return OpenPort(dialog.PortIndex() + 1);
}

int CZeiSerialLink::OpenPort(int port) {
    // Close the previous device first, so that the same port can be opened again.
    ReleaseDevice();
    return OpenOwnDevice(std::make_unique<ZEIDeviceRec>(SerialDeviceRecord(port)), SERIAL_OPENING);
}

void CZeiSerialLink::GetAddressText(std::string& text) {
    text = Device() != nullptr ? "COM" + std::to_string(Device()->address[0]) : std::string();
}
