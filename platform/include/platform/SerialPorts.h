#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Serial ports of the machine, through libserialport. Pseudo-terminals, which libserialport does
// not open, are driven through termios instead (the simulator's serial line is one).
//
// Results: 0 = success, otherwise an operating-system error number (errno); ETIMEDOUT when a write
// did not finish in its time. Nothing here throws.

// Line settings in the codes of the ZEI serial address area: parity 0 none, 1 odd, 2 even,
// 3 mark, 4 space; stop bits 0 one, 1 one and a half, 2 two.
struct CSerialSettings {
    uint32_t baudRate = 57600;
    uint8_t dataBits = 8;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
};

class TALVO_PLATFORM_API CSerialPort {
public:
    virtual ~CSerialPort();

    // Opens the device at `path` for reading and writing, not shared (a second open of the same
    // port is refused with EWOULDBLOCK), and applies `settings`. `port` is empty on failure.
    static int Open(const std::string& path, const CSerialSettings& settings, std::unique_ptr<CSerialPort>& port);

    // Drives a descriptor that is already open (a pipe or socket pair standing in for a line in
    // tests), without changing its settings; the port closes it.
    static std::unique_ptr<CSerialPort> Adopt(int fd);

    // Reads at most n bytes: returns as soon as at least one byte came, or when timeoutMs passed
    // (then *got is 0). *got is 0 too when the line was hung up.
    virtual int ReadSome(uint8_t* buffer, size_t n, uint32_t timeoutMs, size_t* got) = 0;
    // Writes all n bytes within timeoutMs.
    virtual int Write(const uint8_t* data, size_t n, uint32_t timeoutMs) = 0;
    // True when the port is driven through termios (a pseudo-terminal), false through libserialport.
    virtual bool IsPseudoTerminal() const = 0;
};

// What the machine says about one port path.
struct CSerialPortInfo {
    std::string path;        // e.g. /dev/ttyUSB0
    bool present = false;    // the device exists
    std::string description; // libserialport's description, or "pseudo-terminal"; empty if absent
};

// The serial ports of the machine, and what one path reaches. A seam for tests.
class TALVO_PLATFORM_API ISerialPortCatalog {
public:
    virtual ~ISerialPortCatalog();
    // Every port libserialport finds, in its order.
    virtual std::vector<CSerialPortInfo> ListPorts() = 0;
    virtual CSerialPortInfo Describe(const std::string& path) = 0;
};

// The machine's own ports.
TALVO_PLATFORM_API ISerialPortCatalog& SystemSerialPorts();

// The device path of COMn (1..255): the environment variable ZEI_COMn, else /dev/ttyS(n-1).
// Empty for n out of range.
TALVO_PLATFORM_API std::string ComPortPath(unsigned n);
// Why the serial port at `path` cannot be opened now, in words ("another program is using it",
// "No such file or directory", ...); it opens the port to find out and closes it again.
TALVO_PLATFORM_API std::string SerialPortOpenProblem(const std::string& path);
// The environment variable that maps a path to COMn ("ZEI_COM1").
TALVO_PLATFORM_API std::string ComPortSetting(unsigned n);
