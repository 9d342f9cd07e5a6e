#pragma once
// Select Serial Port: one of the radio buttons "COM1" to "COM4".
#include "platform/UiHost.h"

inline constexpr int SERIAL_PORT_CHOICES = 4;

class CSelectSerialPortDlg final : public IModalDialog {
public:
    // `portIndex` is checked at opening (0 = "COM1"); out-of-range values check "COM1".
    explicit CSelectSerialPortDlg(int portIndex);

    const char* DialogName() const override { return "CSelectSerialPortDlg"; }
    // A click on the radio button of port index 0..3.
    void OnPort(int index);

    // The checked radio button: 0..3 for "COM1" to "COM4".
    int PortIndex() const { return portIndex_; }

private:
    int portIndex_;
};
