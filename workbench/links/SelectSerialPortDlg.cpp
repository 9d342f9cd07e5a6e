#include "links/SelectSerialPortDlg.h"

CSelectSerialPortDlg::CSelectSerialPortDlg(int portIndex) {
    view_.portIndex = portIndex >= 0 && portIndex < SERIAL_PORT_CHOICES ? portIndex : 0;
}

void CSelectSerialPortDlg::OnPort(int index) {
    if (index < 0 || index >= SERIAL_PORT_CHOICES) return;
    view_.portIndex = index;
    NotifyViewChanged();
}
