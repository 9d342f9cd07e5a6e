// Scenario.h - what a simulated plant consists of: ZEI devices, their bases
// and slots, TALVO modules with their stored configuration, versions, input
// signals and faults. Read from a JSON scenario file (docs/simulator.md) or
// taken from the built-in demo plant.
#ifndef TALVO_SIM_SCENARIO_H
#define TALVO_SIM_SCENARIO_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvo::sim {

// Version in the module's 4-byte form: major, minor, build.
struct SVersion {
    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t build = 0;
    uint32_t Number() const { return (uint32_t(major) << 24) | (uint32_t(minor) << 16) | build; }
    bool IsZero() const { return major == 0 && minor == 0 && build == 0; }
    bool operator==(const SVersion&) const = default;
};

// Module modes (shared RAM address 0).
constexpr uint8_t MODE_STARTUP = 0;
constexpr uint8_t MODE_PROGRAM = 1;
constexpr uint8_t MODE_RUN = 2;
constexpr uint8_t MODE_BOOT = 3;

// One input function of the IO configuration (slot 0..3 = Ch1/Fn1 .. Ch2/Fn2).
struct SFunctionSpec {
    int slot = 0;
    uint8_t type = 0;       // 1 counter, 2 quad counter, 3 pulse catch, 4 edge timer, 5 dual edge timer
    bool countDown = false; // counter
    int countEdges = 0;     // counter: 0 rising, 1 falling, 2 both; quad: 0 1X, 1 2X, 2 4X
    bool reset = false;
    int resetMode = 0; // 0 rising, 1 falling, 2 high level, 3 low level
    bool inhibit = false;
    int inhibitLevel = 0; // 0 high, 1 low
    bool capture = false;
    int captureEdge = 0; // 0 rising, 1 falling
    int32_t resetValue = 0;
    bool highPulses = true; // pulse catch polarity
    int32_t minWidthUs = 25;
    int32_t outWidthMs = 25;
    int timingEdges = 0; // edge timers: 0 r->r, 1 r->f, 2 f->r, 3 f->f
    bool freeRun = false;
};

struct SOutputSpec {
    int output = 0;
    uint8_t type = 0; // output type code 0..8
    uint8_t flags = 0;
    uint8_t command = 0;
    uint8_t param8 = 0;
    uint16_t param16 = 0;
    int32_t param32 = 0;
};

// The configuration image a module holds when the plant starts.
struct SConfigSpec {
    enum class Source { Fresh, Described, File, Empty } source = Source::Fresh;
    std::string name;
    std::string description;
    std::vector<SFunctionSpec> functions;
    std::vector<SOutputSpec> outputs;
    std::string file;           // 16384-byte image or .twb file (Source::File)
    std::vector<uint8_t> image; // filled when the scenario is loaded (File)
};

// A simulated signal wired to input terminals of one channel: a pulse train on one terminal, an
// encoder on two (phase A, phase B), a switch on one, or the pulses of one of the module's own
// pulse outputs wired back to a terminal.
struct SSignalSpec {
    enum class Kind { Pulse, Quadrature, Switch, Output } kind = Kind::Pulse;
    int channel = 1;        // 1 or 2
    int terminal = 0;       // 0 A, 1 B, 2 C, 3 D; an encoder's phase A
    double frequencyHz = 0; // pulse: periods per second; encoder: quadrature cycles per second
    bool reverse = false;   // encoder: B leads A (counts down)
    int terminalB = 1;      // an encoder's phase B
    // Switch: closed (high) for onMs, then open for offMs, over and over, from delayMs on;
    // offMs 0 = closed for good (from delayMs on).
    uint32_t onMs = 0;
    uint32_t offMs = 0;
    uint32_t delayMs = 0;
    int output = 0; // Output: the pulse output 0..3 whose pulses drive the terminal
};

struct SModuleFaults {
    bool commandNeverClears = false; // the command byte keeps the command code
    bool refuseAll = false;          // every command ends with 0xFF
    std::vector<uint8_t> refuse;     // these command codes end with 0xFF
    bool oldFirmware = false;        // byte 3 reads 0; configuration commands refused
    enum class Image { Ok, UnsupportedVersion, BadChecksum } storedImage = Image::Ok;
    bool stuckInBoot = false;    // starts in Boot mode and never leaves it
    bool noHardwareInfo = false; // CMD_READ_HW_INFO ends with 0xFF
    int stuckSramAddress = -1;   // a shared-RAM byte whose bits in stuckSramMask read 0
    uint8_t stuckSramMask = 0;
};

struct SModuleTiming {
    uint32_t commandMs = 2;     // time until an ordinary command finishes
    uint32_t bootEnterMs = 300; // CMD_ENTER_BOOT until mode 3
    uint32_t eraseMs = 500;     // CMD_ERASE_OS until done
    uint32_t restartMs = 1500;  // CMD_FINISH_OS_UPDATE until Program mode
    uint32_t scanTimeUs = 420;  // typical scan time
};

struct SModuleSpec {
    int slot = 0;
    enum class Kind { Talvo, Other } kind = Kind::Talvo;
    std::vector<uint8_t> id;     // entry data of the base definition (Other; Talvo: by platform)
    uint8_t mode = MODE_PROGRAM; // mode after power-up
    SVersion osVersion{1, 4, 12};
    SVersion booterVersion{0, 9, 3};
    bool booterAt17 = true;           // CMD_READ_BOOTER_VERSION fills address 17 (else it stays 0)
    SVersion minOsVersion{1, 0, 0};   // lowest OS version a download may carry
    bool skipConfirm = false;         // information bytes 4-7 = 0xFFFFFFFF
    std::string hwRevision = "A1";    // two characters, "" = no information (0xFF 0xFF)
    uint32_t serialNumber = 0x000123; // low 24 bits; the top byte is the model code
    SConfigSpec config;
    std::vector<SSignalSpec> signals;
    SModuleTiming timing;
    SModuleFaults faults;
};

struct SBaseSpec {
    int base = 0;
    bool ioController = true; // false: the base is run by a PLC CPU (output reads apply)
    std::vector<SModuleSpec> modules;
};

struct SDeviceFaults {
    double lossRate = 0;    // probability that a request is lost
    uint32_t dropEvery = 0; // every Nth request is lost (0 = never)
    uint32_t dropNext = 0;  // the next N requests are lost
    bool duplicateReplies = false;
    uint32_t lateEvery = 0; // every Nth reply leaves lateMs late
    uint32_t lateNext = 0;  // the next N replies leave lateMs late
    uint32_t lateMs = 400;
    uint32_t replyDelayMs = 0; // every reply leaves this much later
    uint32_t badCrcEvery = 0;  // every Nth reply carries a wrong CRC
    uint32_t badCrcNext = 0;   // the next N replies carry a wrong CRC
    uint32_t badCrcAt = 0;     // the Nth reply from now carries a wrong CRC (0 = none)
};

struct SDeviceSpec {
    std::string ip; // 127.0.0.0/8
    std::array<uint8_t, 6> mac{};
    uint8_t platform = 2;  // definition byte 0
    uint8_t family = 0;    // definition byte 2
    bool fVariant = false; // definition byte 15
    bool noUnicast = false;
    bool serial = false; // also served on the pseudo-terminal
    SVersion version{2, 3, 41};
    std::optional<uint32_t> nodeNumber;     // setup type 32
    std::optional<std::string> nodeName;    // setup type 22
    std::optional<std::string> description; // setup type 38
    std::string scrambleKey;                // accept scrambled requests with this key
    std::vector<SBaseSpec> bases;
    SDeviceFaults faults;
};

struct SScenario {
    std::vector<SDeviceSpec> devices;
};

// The built-in demo plant (docs/simulator.md lists it).
SScenario DemoPlant();

// Parses a scenario; on failure returns false with a message naming the item.
// Files named by the scenario are read relative to baseDir.
bool ParseScenario(const std::string& json, SScenario& out, std::string& error, const std::string& baseDir = ".");
bool LoadScenario(const std::string& path, SScenario& out, std::string& error);

// The device type name of a platform/family/"-F" combination.
std::string DeviceTypeName(uint8_t platform, uint8_t family, bool fVariant);

// Text forms used in scenarios and reports.
bool ParseMac(const std::string& text, std::array<uint8_t, 6>& mac);
std::string FormatMac(const std::array<uint8_t, 6>& mac);

} // namespace talvo::sim

#endif
