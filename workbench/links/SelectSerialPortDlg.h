#pragma once
// Select Serial Port: one of the radio buttons "COM1" to "COM4". Beside each radio button the port
// it reaches (the ZEI_COMn setting, default /dev/ttyS(n-1)) and what the machine says of it; below
// them the machine's other serial ports with the setting that maps one to a COMn.
#include <string>
#include <vector>

#include "platform/SerialPorts.h"
#include "platform/UiHost.h"

inline constexpr int SERIAL_PORT_CHOICES = 4;

// One radio button's port.
struct CSerialPortChoice {
    std::string name;        // "COM1"
    std::string path;        // the device it reaches, e.g. "/dev/ttyS0"
    bool present = false;    // the machine has that device
    std::string description; // what the machine says of it (empty when absent)
    std::string text;        // shown beside the radio button: "/dev/ttyS0 (16550A)", "/dev/ttyS0 (not present)"
};

// A port of the machine that no radio button reaches (a USB adapter).
struct CSerialPortOther {
    std::string path;        // "/dev/ttyUSB0"
    std::string description; // "FT232R USB UART"
    std::string setting;     // the environment setting that maps it: "ZEI_COM1=/dev/ttyUSB0"
    std::string text;        // "/dev/ttyUSB0 (FT232R USB UART): ZEI_COM1=/dev/ttyUSB0 makes it COM1"
};

// Everything Select Serial Port shows: the checked radio button (0..3 for "COM1" to "COM4"), the
// port each radio button reaches, and the machine's other ports.
struct CSelectSerialPortView {
    int portIndex = 0;
    std::vector<CSerialPortChoice> choices;
    std::vector<CSerialPortOther> others;
};

class CSelectSerialPortDlg final : public IModalDialog {
public:
    // `portIndex` is checked at opening (0 = "COM1"); out-of-range values check "COM1". The ports
    // are read from `ports` at construction.
    explicit CSelectSerialPortDlg(int portIndex, ISerialPortCatalog& ports = SystemSerialPorts());

    using ViewType = CSelectSerialPortView;
    const CSelectSerialPortView& View() const { return view_; }
    // A click on the radio button of port index 0..3.
    void OnPort(int index);

    // The checked radio button: 0..3 for "COM1" to "COM4".
    int PortIndex() const { return view_.portIndex; }

    // The four radio buttons' ports, COM1 first.
    const std::vector<CSerialPortChoice>& Choices() const { return view_.choices; }
    // The machine's other serial ports, in the order the machine lists them.
    const std::vector<CSerialPortOther>& OtherPorts() const { return view_.others; }

private:
    void ReadPorts(ISerialPortCatalog& ports);

    CSelectSerialPortView view_;
};
