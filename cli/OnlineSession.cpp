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
#include "links/ModuleProtocol.h"
#include "links/OfflineSetupDlg.h"
#include "links/SelectEthernetDlg.h"
#include "links/SelectSerialPortDlg.h"
#include "links/ZeiApi.h"
#include "links/ZeiEthernetLink.h"
#include "links/ZeiSerialLink.h"
#include "platform/Files.h"
#include "platform/SerialPorts.h"

namespace talvo::cli {

namespace {

// A stream that drops everything: the console host's messages while they are to stay unseen.
class CNullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c == EOF ? 0 : c; }
};
std::ostream& NullStream() {
    static CNullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

std::string Normalized(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c)) || c == '.')
            out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string RecordIp(const ZEIDeviceRec& rec) {
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", rec.address[4], rec.address[5], rec.address[6], rec.address[7]);
    return ip;
}

// Whether `text` names a device by its IP address or its Ethernet address (any separators).
bool NamesDevice(const std::string& text, const std::string& mac, const std::string& ip) {
    return text == ip || (text.find('.') == std::string::npos && Normalized(mac) == Normalized(text));
}

// The n of "COMn" (any case, 1..4), or 0.
unsigned ComNumber(const std::string& text) {
    unsigned n = 0;
    char extra = 0;
    std::string upper;
    for (char c : text) upper += char(std::toupper(static_cast<unsigned char>(c)));
    return std::sscanf(upper.c_str(), "COM%u%c", &n, &extra) == 1 && n >= 1 && n <= 4 ? n : 0;
}

} // namespace

// ---- Progress -----------------------------------------------------------------------------------

CProgressLine::CProgressLine(bool asked) : tty_(IsTerminal(2)) { shown_ = asked || tty_; }

void CProgressLine::Begin(std::string what, std::string unit) {
    End();
    what_ = std::move(what);
    unit_ = std::move(unit);
    lastTenth_ = -1;
}

void CProgressLine::Show(uint32_t done, uint32_t total) {
    if (!shown_ || total == 0 || what_.empty()) return;
    if (done > total) done = total;
    const int tenth = int(uint64_t(done) * 10 / total);
    if (tty_) {
        std::fprintf(stderr, "\r%s: %u of %u %s (%d%%)  ", what_.c_str(), done, total, unit_.c_str(),
                     int(uint64_t(done) * 100 / total));
        open_ = true;
    } else if (tenth != lastTenth_) {
        std::fprintf(stderr, "%s: %u of %u %s (%d%%)\n", what_.c_str(), done, total, unit_.c_str(), tenth * 10);
    }
    lastTenth_ = tenth;
    std::fflush(stderr);
}

void CProgressLine::Note(const std::string& text) {
    if (!shown_) return;
    End();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

void CProgressLine::End() {
    if (open_) std::fprintf(stderr, "\n");
    open_ = false;
}

// ---- The gate -----------------------------------------------------------------------------------

int32_t CGatedZei::WriteSharedRAM(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                                  const uint8_t* data) {
    if (gate && Interrupted()) {
        ++refused;
        return ZEI_ERR_NO_DEVICE;
    }
    const int32_t rc = inner_.WriteSharedRAM(d, base, slot, address, length, data);
    if (rc == 0 && address == SR_COMMAND && length == 1 && onCommand) onCommand(data[0]);
    return rc;
}

// ---- The host -----------------------------------------------------------------------------------

int CCliUiHost::MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) {
    const bool titledError = IsFailureCaption(caption);
    if (titledError) ++errors_;
    if (titledError || MessageBoxButtons(flags) == std::vector<int>{IDOK}) {
        ++failures_;
        failureTexts_.emplace_back(text);
    }
    // A question the command answers by itself is the windows' business, not the terminal's; so
    // is everything after an interruption, which the command sums up in its own words.
    CConsoleUiOptions& options = console_.Options();
    const bool hidden = quiet || Interrupted() || !options.presetAnswers.empty();
    if (quiet && !Interrupted() && options.presetAnswers.empty())
        held.push_back((caption.empty() ? options.defaultCaption : std::string(caption)) + ": " + std::string(text));
    std::ostream* previous = options.messages;
    if (hidden) options.messages = &NullStream();
    std::fflush(stdout);
    const int answer = console_.MessageBox(owner, text, caption, flags);
    options.messages = previous;
    return answer;
}

// ---- Options and texts --------------------------------------------------------------------------

void AddDeviceOptions(CLI::App* sub, OnlineOptions& o, bool module) {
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

bool ParseModule(const std::string& text, uint16_t& address) {
    unsigned base = 0, slot = 0;
    char extra = 0;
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

std::string ModeText(const CWorkbenchDlg& w) {
    if (w.Link()->moduleMode == MODE_UNKNOWN) return "an unknown mode (its mode could not be read)";
    const std::string text = w.View().modeLabel.Text();
    return (text.empty() ? ModeName(w.Link()->moduleMode) : text) + " mode";
}

std::string DeviceArguments(const OnlineOptions& o) {
    std::string text = o.serial.empty() ? "--device " + o.device : "--serial " + o.serial;
    if (!o.module.empty()) text += " --module " + o.module;
    return text;
}

bool Refused(const CWorkbenchDlg& w, WorkbenchButton button, const OnlineOptions& o, const std::string& nothing,
             const std::string& needed, const char* switchTo) {
    if (w.View().enabled[button]) return false;
    std::string text = nothing + ": the module is in " + ModeText(w) + "; " + needed;
    if (switchTo != nullptr) text += " (talvo mode " + DeviceArguments(o) + " " + switchTo + ")";
    PrintError(text + ".");
    return true;
}

std::string MacText(const std::string& listed) {
    std::string out;
    for (char c : listed) out += c == ' ' ? ':' : c;
    return out;
}

// ---- The session --------------------------------------------------------------------------------

namespace {
constexpr int DISCOVERY_SCANS = 3; // queries for a device that did not answer
} // namespace

COnlineSession::COnlineSession(const OnlineOptions& options)
    : options_(options), loop_(SystemClock()), ui_([&] {
          CConsoleUiOptions o;
          o.answer = options.yes ? EConsoleAnswer::Yes : EConsoleAnswer::Cancel;
          o.defaultCaption = CWorkbenchDlg::TITLE;
          return o;
      }()),
      zei_(ZeiLibrary()), progress_(options.progress) {}

COnlineSession::~COnlineSession() { progress_.End(); }

void COnlineSession::LeaveWithoutQuestion(CWorkbenchDlg& w) {
    // The configuration read here is not an edit the user made: nothing is discarded by leaving.
    if (w.ConfigStatus() == CONFIG_STATUS_CHANGED) ui_.Console().Options().presetAnswers.push_back(IDOK);
    w.Leave();
    if (!w.HasEnded()) w.EndDialog(IDOK);
    ui_.Console().Options().presetAnswers.clear();
}

int COnlineSession::Run(bool needModule, const std::function<int(CWorkbenchDlg&)>& work, int failure) {
    CEventLoop::CScope loopScope(loop_);
    IUiHost::CScope uiScope(ui_);
    uint16_t address = MODULE_ADDRESS_NONE;
    if (needModule && !ParseModule(options_.module, address)) {
        PrintError("--module " + options_.module + ": expected BASE:SLOT, e.g. 0:1");
        return failure;
    }
    bool deviceChosen = false;
    // The first module of the list is selected (and its configuration read) right after the
    // device is chosen; another module's selection reads it again.
    int failuresAtChoice = 0;
    ui_.Console().SetModalHandler<CSelectEthernetDlg>([&](CSelectEthernetDlg& select) {
        // Only the wanted device is asked for its definition and information: the others on the
        // network (however many answer the query) cost no time.
        int answered = 0, matched = 0;
        select.SetScanFilter([&](const ZEIDeviceRec& rec) {
            ++answered;
            const bool wanted = NamesDevice(options_.device, NodeAddressText(rec), RecordIp(rec));
            if (wanted) ++matched;
            return wanted;
        });
        loop_.PumpMessages(); // the first scan, posted at opening
        // A query or its answer may be lost on the way: the network is asked again while the
        // device is missing, as a person would press Scan again.
        for (int scan = 0; scan < DISCOVERY_SCANS && !Interrupted(); ++scan) {
            if (scan > 0) {
                answered = matched = 0;
                select.OnScan();
            }
            for (size_t i = 0; i < select.Entries().size(); ++i) {
                select.OnSelChange(int(i));
                if (NamesDevice(options_.device, select.Entries()[i], select.IpAddrText())) {
                    select.OnOK();
                    deviceChosen = true;
                    failuresAtChoice = ui_.Failures();
                    // The first module is read next, unasked: its messages wait until it is known
                    // whether it is the module the command is about.
                    ui_.quiet = true;
                    return;
                }
            }
            if (matched > 0) break; // it answers, but is not a controller the workbench lists
        }
        if (Interrupted()) {
            // nothing was asked of a module yet
        } else if (matched > 0) {
            PrintError("The device " + options_.device +
                       " answers, but it is not a controller that holds TALVO modules (the workbench lists base "
                       "controllers and PC-based controllers only).");
        } else if (answered == 0) {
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
        select.OnCancel();
    });
    ui_.Console().SetModalHandler<CSelectSerialPortDlg>([&](CSelectSerialPortDlg& select) {
        const unsigned n = ComNumber(options_.serial);
        if (n == 0) {
            PrintError("--serial " + options_.serial + ": expected COM1 .. COM4");
            select.OnCancel();
            return;
        }
        select.OnPort(int(n - 1));
        select.OnOK();
        deviceChosen = true;
        failuresAtChoice = ui_.Failures();
        ui_.quiet = true;
    });
    ui_.Console().SetModalHandler<COfflineSetupDlg>([](COfflineSetupDlg& d) { d.OnCancel(); });
    int result = failure;
    ui_.Console().SetModalHandler<CWorkbenchDlg>([&](CWorkbenchDlg& w) {
        loop_.PumpMessages(); // device selection and the module list
        // What was held back: the controller's own failures always; the first module's only when
        // it is the module asked for.
        ui_.quiet = false;
        const bool firstIsWanted = needModule && w.Link() != nullptr && w.Link()->moduleAddress == address;
        for (const std::string& m : ui_.held)
            if (firstIsWanted || m.find("base definition") != std::string::npos) PrintError(m);
        ui_.held.clear();
        // A device chosen that did not open leaves the window without a device (or ends it).
        if (deviceChosen && (w.HasEnded() || w.OwnsLink()) && !Interrupted()) {
            if (!options_.serial.empty()) {
                const std::string path = ComPortPath(ComNumber(options_.serial));
                PrintError("--serial " + options_.serial + ": " + path + " could not be opened (" +
                           SerialPortOpenProblem(path) + ").");
            } else {
                PrintError("The device " + options_.device + " answered, but it could not be opened.");
            }
        }
        if (w.HasEnded()) return;
        if (!deviceChosen || w.OwnsLink()) {
            LeaveWithoutQuestion(w);
            return;
        }
        if (needModule) {
            const auto& modules = w.View().modules;
            int index = -1;
            for (size_t i = 0; i < modules.size(); ++i)
                if (modules[i].address == address) index = int(i);
            if (index < 0) {
                if (!Interrupted()) {
                    std::string list;
                    for (const auto& m : modules)
                        list += (list.empty() ? "" : ", ") + std::to_string(m.address >> 8) + ":" +
                            std::to_string(m.address & 0xFF);
                    PrintError("No TALVO module at " + options_.module + " on this device" +
                               (list.empty() ? std::string(" (it lists none)") : " (its modules: " + list + ")") + ".");
                }
                LeaveWithoutQuestion(w);
                return;
            }
            const int errorsBefore = ui_.Errors();
            int failuresBefore = failuresAtChoice;
            if (w.Link()->moduleAddress != address || w.View().selectedModule != index) {
                failuresBefore = ui_.Failures();
                // A failed read of the first module leaves a configuration that is not the
                // module's; it is no edit of the user's, so nothing is discarded here either.
                if (w.ConfigStatus() == CONFIG_STATUS_CHANGED) ui_.Console().Options().presetAnswers.push_back(IDOK);
                w.OnSelectModule(index);
                ui_.Console().Options().presetAnswers.clear();
            }
            selectionFailed_ = ui_.Failures() != failuresBefore;
            if (ui_.Errors() != errorsBefore) {
                LeaveWithoutQuestion(w);
                return;
            }
        }
        progress_.End();
        workRan_ = true;
        result = work(w);
        LeaveWithoutQuestion(w);
    });
    ui_.onKeepAlive = [this](const CProgress& p) { progress_.Show(p.done, p.total); };
    std::unique_ptr<CModuleLink> link;
    if (!options_.serial.empty())
        link = std::make_unique<CZeiSerialLink>(loop_, ui_, nullptr, zei_);
    else
        link = std::make_unique<CZeiEthernetLink>(loop_, ui_, nullptr, zei_);
    {
        CWorkbenchDlg dialog(link.get(), ui_, loop_, "", "");
        if (configure_) configure_(dialog);
        ui_.RunModal(nullptr, dialog);
    }
    link.reset();
    progress_.End();
    if (!deviceChosen) {
        if (!options_.serial.empty() && !Interrupted() && ui_.Failures() == 0)
            PrintError("--serial " + options_.serial + ": the port could not be opened, or no device answered on it.");
        return failure;
    }
    return result;
}

} // namespace talvo::cli
