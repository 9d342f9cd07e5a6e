#pragma once
// Finding and opening the device that holds the TALVO modules, for every face: the Select
// Ethernet Device dialog, TALVOwbD's --ethernet and --serial, the talvo command and the plant
// workers. A device is named by its IP address, its Ethernet address (any separators), a serial
// port COMn or a comm-server link id; discovery asks the network who answers (with room for every
// answer), and the classification opens each answer and reads its definition to tell controllers
// that may hold TALVO modules from other devices.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "links/ZeiApi.h"

// How many devices one discovery takes at most. A query reports how many answered; when that is
// more than its room, the network is asked again with room for all of them, up to this many.
inline constexpr int DISCOVERY_MAX_DEVICES = 4096;
// The room of the first query.
inline constexpr int DISCOVERY_FIRST_ROOM = ZEI_SCAN_MAX_ANSWERS;
// Queries one discovery makes at most while more answer than there was room for.
inline constexpr int DISCOVERY_MAX_QUERIES = 3;

// Setup data items read for the Device Information.
inline constexpr uint16_t SETUP_NODE_IP = 16;
inline constexpr uint16_t SETUP_NODE_NAME = 22;
inline constexpr uint16_t SETUP_NODE_NUMBER = 32;
inline constexpr uint16_t SETUP_DESCRIPTION = 38;
// A device status meaning "this setup item is not set".
inline constexpr int32_t SETUP_NOT_SET = 110;
inline constexpr uint16_t SETUP_TEXT_MAX = 256;

// Where the dialog keeps the IPv4 address of a UDP device in its record (bytes 22-25).
inline constexpr size_t DEVREC_IP_COPY = 22;

// How a device is opened: the reply wait, the re-sends, addressed broadcast.
struct SDeviceOpening {
    uint16_t timeoutMs;
    uint16_t retries;
    uint32_t addressedBroadcast;
};
// The device a link works on, reached over Ethernet.
inline constexpr SDeviceOpening ETHERNET_OPENING{100, 2, 1};
// The device a link works on, reached over a serial port.
inline constexpr SDeviceOpening SERIAL_OPENING{250, 3, 0};
// A device looked at during a scan (its definition, its Device Information).
inline constexpr SDeviceOpening SCAN_OPENING{250, 3, 1};

// Opens `device` on `transport`; on failure the library is let release what the open left behind.
int32_t OpenZeiDevice(IZeiApi& zei, ZEITransportRec& transport, ZEIDeviceRec& device, const SDeviceOpening& opening);
inline constexpr uint32_t ZEI_SERIAL_BAUD = 57600;
// A zeroed record whose address area names serial port `port` (1 = COM1) with the line settings
// the workbench uses (8 data bits, no parity, one stop bit, 57600 baud).
ZEIDeviceRec SerialDeviceRecord(int port);

// A device as a person names it.
struct SDeviceName {
    enum EKind { NONE, IP, MAC, SERIAL, COMM_LINK } kind = NONE;
    std::string text;       // as given
    std::string mac;        // MAC: the 12 hex digits, upper case
    int port = 0;           // SERIAL: n of COMn (1..255)
    unsigned long link = 0; // COMM_LINK: the link id
};
// "127.0.0.2" (IP), "00:E0:62:10:00:02" or "00E062100002" (MAC: 12 hex digits, any of the
// separators ':', '-', ' '), "COM2" (any case, SERIAL).
// NONE for anything else. A comm-server link id is a plain number and is taken only with
// `commLink` (a number is never an Ethernet address).
SDeviceName ParseDeviceName(const std::string& text, bool commLink = false);
// Whether `name` (IP or MAC) names the discovered `device`.
bool NamesDevice(const SDeviceName& name, const ZEIDeviceRec& device);

// A discovered device's addresses as the command line shows them: "00:E0:62:10:00:02", "127.0.0.2"
// (for UDP, from its address area).
std::string DeviceMacText(const ZEIDeviceRec& device);
std::string DeviceIpText(const ZEIDeviceRec& device);
// A MAC's hex digits only, upper case, so that MACs compare whatever separators were typed.
std::string DeviceHexDigits(const std::string& text);
// Whether `wanted` (an IP, or a MAC with any separators) names the device of `mac` and `ip`.
bool DeviceTextMatches(const std::string& wanted, const std::string& mac, const std::string& ip);

// What one discovery found.
struct SDiscovery {
    int32_t result = 0; // 0, or the failure of the query (the records are then empty)
    int answered = 0;   // devices that answered the fullest query (may exceed the records kept)
    std::vector<ZEIDeviceRec> records;
};

// A discovered device after a look at its definition.
struct SClassifiedDevice {
    ZEIDeviceRec record{}; // closed again
    int32_t openResult = 0;
    int32_t definitionResult = ZEI_ERR_TIMEOUT; // not read while the open failed
    std::array<uint8_t, ZEI_DEVICE_DEF_SIZE> definition{};
    bool Read() const { return openResult == 0 && definitionResult == 0; }
    // A base controller or a PC-based controller (by its family): a device that may hold TALVO
    // modules. Only a device whose definition was read is known not to be one.
    bool Controller() const;
};

// What a device says about itself: the Device Information of the selection dialog.
struct SDeviceInformation {
    std::string type, ip, name, id, description;
    bool ipKnown = false;        // with IPX the address comes from setup data, which may fail
    const char* error = nullptr; // the dialog's message naming the step that failed, or null
};

class CDeviceFinder {
public:
    explicit CDeviceFinder(IZeiApi& zei) : zei_(zei) {}

    // Asks the network on the open `transport` who answers, with room for every answer up to
    // DISCOVERY_MAX_DEVICES, and keeps the record of every device that answered one of its queries
    // (the fullest answer and any device a later query found besides). Each record gets a copy
    // of address bytes 4-7 (with UDP, its IPv4 address) at bytes 22-25.
    SDiscovery Query(ZEITransportRec& transport);
    // Opens each record (SCAN_OPENING), reads the definitions of all of them at once (every device
    // gets its sends and its wait, but they wait together), and closes them again. In order.
    std::vector<SClassifiedDevice> Classify(ZEITransportRec& transport, const std::vector<ZEIDeviceRec>& records);

    // Opens `record` on the open `transport` (SCAN_OPENING) and reads its node number, node name,
    // description, definition (the type name) and, with IPX, its IPv4 address; closes it again.
    SDeviceInformation ReadInformation(ZEITransportRec& transport, ZEIDeviceRec& record, uint16_t protocol);

private:
    IZeiApi& zei_;
};
