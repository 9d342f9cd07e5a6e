#include "links/ZeiSerialLink.h"

#include <cstring>

#include "links/SelectSerialPortDlg.h"

CZeiSerialLink::CZeiSerialLink(CEventLoop& loop, IUiHost& ui, ZEIDeviceRec* hostDevice, IZeiApi& zei)
    : CZeiLink(loop, ui, zei, ZEI_TRANSPORT_SERIAL, ZEI_PROTOCOL_SERIAL, hostDevice) {}

int CZeiSerialLink::SelectDevice() {
    // Byte 0 of a serial address area is the port number (1 = COM1).
    const int current = Device() != nullptr ? Device()->address[0] - 1 : 0;
    CSelectSerialPortDlg dialog(current);
    if (ui_.RunModal(ownerWindow, dialog) != IDOK) return IsDeviceOpen();

    // Close the previous device first, so that the same port can be opened again.
    ReleaseDevice();
    auto record = std::make_unique<ZEIDeviceRec>();
    std::memset(record.get(), 0, sizeof(ZEIDeviceRec));
    ZEISerialAddress serial{};
    serial.comPort = uint8_t(dialog.PortIndex() + 1);
    serial.byteSize = 8;
    serial.parity = 0;   // none
    serial.stopBits = 0; // one
    serial.baudRate = ZEI_SERIAL_BAUD;
    std::memcpy(record->address, &serial, sizeof serial);
    return OpenOwnDevice(std::move(record), 250, 3, 0);
}

void CZeiSerialLink::GetAddressText(std::string& text) {
    text = Device() != nullptr ? "COM" + std::to_string(Device()->address[0]) : std::string();
}
