#include "OnlineSession.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>

#include "Interrupt.h"
#include "config/Captions.h"
#include "links/DeviceFinder.h"
#include "links/ModuleProtocol.h"
#include "links/ZeiApi.h"
#include "links/ZeiEthernetLink.h"
#include "links/ZeiSerialLink.h"
#include "platform/Files.h"
#include "platform/SerialPorts.h"

namespace talvo::cli {

namespace {

// The n of "COMn" (any case, 1..4), or 0.
unsigned ComNumber(const std::string& text) {
    const SDeviceName name = ParseDeviceName(text);
    return name.kind == SDeviceName::SERIAL && name.port <= 4 ? unsigned(name.port) : 0;
}

} // namespace

// ---- Progress -----------------------------------------------------------------------------------

CProgressLine::CProgressLine(bool asked) : tty_(IsTerminal(2)) { shown_ = asked || tty_; }

// Closes a line still open from the previous task. With lastTenth_ at -1 the first Show prints
// even at 0%, and until a non-empty name is set here Show prints nothing.
void CProgressLine::Begin(std::string what, std::string unit) {
    End();
    what_ = std::move(what);
    unit_ = std::move(unit);
    lastTenth_ = -1;
}

// On a terminal each call rewrites the same line; otherwise a new line appears only when the tenth
// changes. For 37 of 120 the terminal shows 30% (3700 / 120), and a log gets one line for tenth 3,
// also 30%.
void CProgressLine::Show(uint32_t done, uint32_t total) {
    if (!shown_ || total == 0 || what_.empty()) return;
    if (done > total) done = total;
    // The product is formed in 64 bits, since done * 10 would overflow 32 bits above 429,496,729.
    const int tenth = int(uint64_t(done) * 10 / total);
    if (tty_) {
        // The carriage return goes back to the line start without a newline, and the trailing
        // spaces cover remains of a slightly longer text. open_ records that a newline is still
        // owed.
        std::fprintf(stderr, "\r%s: %u of %u %s (%d%%)  ", what_.c_str(), done, total, unit_.c_str(),
                     int(uint64_t(done) * 100 / total));
        open_ = true;
    } else if (tenth != lastTenth_) {
        std::fprintf(stderr, "%s: %u of %u %s (%d%%)\n", what_.c_str(), done, total, unit_.c_str(), tenth * 10);
    }
    lastTenth_ = tenth;
    std::fflush(stderr);
}

// Ends the open progress line first, so the note does not get appended to it.
void CProgressLine::Note(const std::string& text) {
    if (!shown_) return;
    End();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// Clearing open_ makes further calls print nothing, so callers may end the line without knowing
// its state.
void CProgressLine::End() {
    if (open_) std::fprintf(stderr, "\n");
    open_ = false;
}

// ---- The gate -----------------------------------------------------------------------------------

int32_t CGatedZei::WriteSharedRAM(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                                  const uint8_t* data) {
    // With the gate set, an interruption stops the write before it reaches the inner library; the
    // caller sees an ordinary device error, and refused counts how often this happened.
    if (gate && Interrupted()) {
        ++refused;
        return ZEI_ERR_NO_DEVICE;
    }
    const int32_t rc = inner_.WriteSharedRAM(d, base, slot, address, length, data);
    // A command is reported only after the write succeeded, and only when it is a single byte at
    // SR_COMMAND; a longer block starting there is not reported.
    if (rc == 0 && address == SR_COMMAND && length == 1 && onCommand) onCommand(data[0]);
    return rc;
}

// ---- Options and texts --------------------------------------------------------------------------

void AddDeviceOptions(CLI::App* sub, OnlineOptions& o, bool module) {
    // The parser writes straight into `o`, so it must outlive parsing. The two options exclude
    // each other, but neither is required here; CheckDevice reports when both are absent.
    auto* device =
        sub->add_option("--device", o.device,
                        "The controller: its IP address (127.0.0.2) or Ethernet address (00:E0:62:10:00:02), "
                        "as talvo discover lists them");
    auto* serial =
        sub->add_option("--serial", o.serial,
                        "The serial port COM1 .. COM4 instead of --device (ZEI_COM<n> names the port's device, "
                        "default /dev/ttyS<n-1>)");
    device->excludes(serial);
    serial->excludes(device);
    if (module)
        sub->add_option("--module", o.module, "The module as BASE:SLOT (talvo modules lists them), e.g. 0:1")
            ->required();
}

std::string BroadcastSettingProblem() { return ZeiBroadcastSettingProblem(); }

bool CheckDevice(const OnlineOptions& o) {
    if (o.device.empty() && o.serial.empty()) {
        PrintError("--device or --serial is required (talvo discover lists the controllers on the network)");
        return false;
    }
    if (!o.module.empty()) {
        uint16_t address = 0;
        if (!ParseModule(o.module, address)) {
            PrintError("--module " + o.module + ": expected BASE:SLOT, e.g. 0:1 (talvo modules lists them)");
            return false;
        }
    }
    if (!o.serial.empty()) {
        const unsigned n = ComNumber(o.serial);
        if (n == 0) {
            PrintError("--serial " + o.serial + ": expected COM1 .. COM4");
            return false;
        }
        const std::string path = ComPortPath(n);
        if (PathInfo(path).error != 0) {
            PrintError("--serial " + o.serial + ": " + path + " does not exist (ZEI_COM" + std::to_string(n) +
                       " names the port's device)");
            return false;
        }
        return true;
    }
    if (const std::string problem = BroadcastSettingProblem(); !problem.empty()) {
        PrintError(problem);
        return false;
    }
    return true;
}

// Packs the base into the high byte and the slot into the low byte: "1:2" gives 0x0102, or 258. On
// failure `address` keeps its old value.
bool ParseModule(const std::string& text, uint16_t& address) {
    unsigned base = 0, slot = 0;
    char extra = 0;
    // sscanf's %u would also take leading blanks or a sign, so the text must start with a digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    if (std::sscanf(text.c_str(), "%u:%u%c", &base, &slot, &extra) != 2 || base > 255 || slot > 255) return false;
    address = uint16_t(base << 8 | slot);
    return true;
}

std::string ModeName(uint8_t mode) {
    switch (mode) {
    case MODE_STARTUP: return "startup";
    case MODE_PROGRAM: return "program";
    case MODE_RUN: return "run";
    case MODE_BOOT: return "boot";
    case MODE_OFFLINE: return "offline";
    default: return "unknown";
    }
}

std::string ModeText(uint8_t mode) {
    if (mode == MODE_UNKNOWN) return "an unknown mode (its mode could not be read)";
    const std::string text = ModeLabelText(mode);
    return (text.empty() ? ModeName(mode) : text) + " mode";
}

// Rebuilds the options as typed, so the hint printed by Refused can be used as a command again.
std::string DeviceArguments(const OnlineOptions& o) {
    std::string text = o.serial.empty() ? "--device " + o.device : "--serial " + o.serial;
    if (!o.module.empty()) text += " --module " + o.module;
    return text;
}

bool Refused(uint8_t mode, ESessionOperation operation, const OnlineOptions& o, const std::string& nothing,
             const std::string& needed, const char* switchTo) {
    if (ModeAllows(mode, operation)) return false;
    std::string text = nothing + ": the module is in " + ModeText(mode) + "; " + needed;
    if (switchTo != nullptr) text += " (talvo mode " + DeviceArguments(o) + " " + switchTo + ")";
    PrintError(text + ".");
    return true;
}

// Turns a listed "00 E0 62 10 00 02" into the colon form that --device shows in its help.
std::string MacText(const std::string& listed) {
    std::string out;
    for (char c : listed) out += c == ' ' ? ':' : c;
    return out;
}

// ---- The session --------------------------------------------------------------------------------

namespace {
constexpr int DISCOVERY_SCANS = 3;                         // queries for a device that did not answer
constexpr const char* WORKBENCH_TITLE = "TALVO Workbench"; // the title the module's messages carry
} // namespace

COnlineSession::COnlineSession(const OnlineOptions& options)
    : options_(options), loop_(SystemClock()), zei_(ZeiLibrary()), progress_(options.progress), host_(progress_) {}

COnlineSession::~COnlineSession() {
    module_.reset();
    link_.reset();
    progress_.End();
}

bool COnlineSession::OpenDevice() {
    if (!options_.serial.empty()) {
        const unsigned n = ComNumber(options_.serial);
        if (n == 0) {
            PrintError("--serial " + options_.serial + ": expected COM1 .. COM4");
            return false;
        }
        auto link = std::make_unique<CZeiSerialLink>(loop_, linkUi_, nullptr, zei_);
        if (link->OpenPort(int(n)) == 0) {
            if (!Interrupted()) {
                const std::string path = ComPortPath(n);
                PrintError("--serial " + options_.serial + ": " + path + " could not be opened (" +
                           SerialPortOpenProblem(path) + ").");
            }
            return false;
        }
        link_ = std::move(link);
        return true;
    }
    // The device is looked for by its name among those that answer; a query or its answer may be
    // lost on the way, so the network is asked again while the device is missing.
    const SDeviceName name = ParseDeviceName(options_.device);
    auto link = std::make_unique<CZeiEthernetLink>(loop_, linkUi_, nullptr, zei_);
    ZEITransportRec transport = link->Transport();
    CDeviceFinder finder(zei_);
    int answered = 0;
    std::optional<ZEIDeviceRec> match;
    for (int scan = 0; scan < DISCOVERY_SCANS && !match && !Interrupted(); ++scan) {
        const SDiscovery found = finder.Query(transport);
        answered = std::max(answered, int(found.records.size()));
        for (const ZEIDeviceRec& rec : found.records)
            if (NamesDevice(name, rec)) match = rec;
    }
    if (Interrupted()) return false;
    if (!match) {
        if (answered == 0) {
            const char* env = std::getenv("ZEI_BROADCAST_ADDR");
            PrintError("No device " + options_.device +
                       " was found: no ZEI device answered at all (the query went to " +
                       (env && *env ? std::string(env) + ", set by ZEI_BROADCAST_ADDR"
                                    : std::string("255.255.255.255:28784")) +
                       ").");
        } else {
            PrintError("No device " + options_.device + " was found (" + std::to_string(answered) +
                       " other devices answered; talvo discover lists the controllers).");
        }
        return false;
    }
    // Only a controller that may hold TALVO modules is worked on.
    const std::vector<SClassifiedDevice> looked = finder.Classify(transport, {*match});
    if (!looked[0].Controller()) {
        PrintError("The device " + options_.device +
                   " answers, but it is not a controller that holds TALVO modules (the workbench lists base "
                   "controllers and PC-based controllers only).");
        return false;
    }
    if (link->OpenFoundDevice(looked[0].record, ZEI_PROTOCOL_UDP) == 0) {
        PrintError("The device " + options_.device + " answered, but it could not be opened.");
        return false;
    }
    link_ = std::move(link);
    return true;
}

int COnlineSession::Run(bool needModule, const std::function<int(COnlineSession&)>& work, int failure) {
    CEventLoop::CScope loopScope(loop_);
    uint16_t address = MODULE_ADDRESS_NONE;
    if (needModule && !ParseModule(options_.module, address)) {
        PrintError("--module " + options_.module + ": expected BASE:SLOT, e.g. 0:1");
        return failure;
    }
    if (!OpenDevice()) return failure;
    module_ = std::make_unique<CModuleSession>(*link_, loop_, host_);
    modules_ = module_->ListModules(&listFailed_);
    if (listFailed_ && !Interrupted()) PrintError(std::string(CAPTION_ERROR) + ": Error reading base definition.");
    if (needModule) {
        bool listed = false;
        for (const SModuleEntry& m : modules_) listed = listed || m.address == address;
        if (!listed) {
            if (!Interrupted()) {
                std::vector<uint16_t> sorted;
                for (const SModuleEntry& m : modules_) sorted.push_back(m.address);
                std::sort(sorted.begin(), sorted.end());
                std::string list;
                for (uint16_t a : sorted)
                    list += (list.empty() ? "" : ", ") + std::to_string(a >> 8) + ":" + std::to_string(a & 0xFF);
                PrintError("No TALVO module at " + options_.module + " on this device" +
                           (list.empty() ? std::string(" (it lists none)") : " (its modules: " + list + ")") + ".");
            }
            return failure;
        }
        if (Interrupted()) return failure;
        module_->SelectModule(address);
        selection_ = module_->Read(store_);
        progress_.End();
        // The read's failures concern the module the command is about.
        if (!Interrupted())
            for (const std::string& text : selection_.failures) PrintError(std::string(WORKBENCH_TITLE) + ": " + text);
    }
    progress_.End();
    workRan_ = true;
    const int result = work(*this);
    link_->StopModePolling();
    link_->StopScanTimePolling();
    link_->StopMonitorPolling();
    progress_.End();
    return result;
}

} // namespace talvo::cli
