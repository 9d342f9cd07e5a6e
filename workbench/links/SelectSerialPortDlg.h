#pragma once
// Select Serial Port: one of the radio buttons "COM1" to "COM4".
#include "platform/UiHost.h"

inline constexpr int SERIAL_PORT_CHOICES = 4;

// Everything Select Serial Port shows: the checked radio button, 0..3 for "COM1" to "COM4".
struct CSelectSerialPortView {
    int portIndex = 0;
};

class CSelectSerialPortDlg final : public IModalDialog {
public:
    // `portIndex` is checked at opening (0 = "COM1"); out-of-range values check "COM1".
    explicit CSelectSerialPortDlg(int portIndex);

    using ViewType = CSelectSerialPortView;
    const CSelectSerialPortView& View() const { return view_; }
    // A click on the radio button of port index 0..3.
    void OnPort(int index);

    // The checked radio button: 0..3 for "COM1" to "COM4".
    int PortIndex() const { return view_.portIndex; }

private:
    CSelectSerialPortView view_;
};
