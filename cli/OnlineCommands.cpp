// discover, modules, read, write, mode, info, firmware: the module online, through the main
// window's logic with the console UI host (the same sequences and messages as the windows).
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <limits>

#include "Commands.h"
#include "config/Captions.h"
#include "config/IOConfigBlock.h"
#include "core/FirmwareUpdate.h"
#include "core/ModuleInfoDlgs.h"
#include "core/WorkbenchDlg.h"
#include "links/SelectEthernetDlg.h"
#include "links/OfflineSetupDlg.h"
#include "links/SelectSerialPortDlg.h"
#include "links/ZeiEthernetLink.h"
#include "links/ZeiSerialLink.h"
#include "platform/ConsoleUiHost.h"

namespace talvo::cli {

namespace {

// The console host, counting the error messages it shows so a command can fail on them.
class CCliUiHost final : public IUiHost {
public:
    explicit CCliUiHost(CConsoleUiOptions options) : console_(std::move(options)) {}
    CConsoleUiHost& Console() { return console_; }
    int Errors() const { return errors_; }

    // Failures also counts the plain boxes with only an OK button: the module transfers report
    // their failures that way ("Error reading configuration!", "Configuration was corrupted!").
    int Failures() const { return failures_; }

    int MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) override {
        const bool titledError = IsFailureCaption(caption);
        if (titledError) ++errors_;
        if (titledError || MessageBoxButtons(flags) == std::vector<int>{IDOK}) ++failures_;
        return console_.MessageBox(owner, text, caption, flags);
    }
    std::optional<std::string> OpenFile(CMessageTarget* o, const CFileRequest& r) override { return console_.OpenFile(o, r); }
    std::optional<std::string> SaveFile(CMessageTarget* o, const CFileRequest& r) override { return console_.SaveFile(o, r); }
    int RunModal(CMessageTarget* o, IModalDialog& d) override { return console_.RunModal(o, d); }
    std::optional<std::pair<int, int>> RangePrompt(CMessageTarget* o, int lo, int hi) override { return console_.RangePrompt(o, lo, hi); }
    bool PrintText(CMessageTarget* o, std::string_view t, const CFontSpec& f) override { return console_.PrintText(o, t, f); }
    std::optional<CFontSpec> ChooseFont(CMessageTarget* o, const CFontSpec& f) override { return console_.ChooseFont(o, f); }
    void BeginWaitCursor() override { console_.BeginWaitCursor(); }
    void EndWaitCursor() override { console_.EndWaitCursor(); }
    void ShowModeless(CMessageTarget* o, IModelessWindow& w) override { console_.ShowModeless(o, w); }
    void CloseModeless(IModelessWindow& w) override { console_.CloseModeless(w); }

private:
    CConsoleUiHost console_;
    int errors_ = 0;
    int failures_ = 0;
};

struct OnlineOptions {
    std::string device;
    std::string serial;
    std::string module;
    bool json = false;
    bool yes = false;
};

std::string Normalized(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c)) || c == '.') out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// "BASE:SLOT" as a module address (slot in the low byte, base in the high byte).
bool ParseModule(const std::string& text, uint16_t& address) {
    unsigned base = 0, slot = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &base, &slot, &extra) != 2 || base > 255 || slot > 255) return false;
    address = uint16_t(base << 8 | slot);
    return true;
}

struct DeviceInfo {
    std::string mac, ip, type, name, id, description;
};

// Runs the Select Ethernet Device scan inside `dialog` and reads every entry's information.
std::vector<DeviceInfo> ReadDevices(CEventLoop& loop, CSelectEthernetDlg& dialog) {
    loop.PumpMessages(); // the first scan, posted at opening
    std::vector<DeviceInfo> devices;
    for (size_t i = 0; i < dialog.Entries().size(); ++i) {
        dialog.OnSelChange(int(i));
        devices.push_back({dialog.Entries()[i], dialog.IpAddrText(), dialog.TypeText(), dialog.NameText(),
                           dialog.IdText(), dialog.DescText()});
    }
    return devices;
}

// Everything an online command needs: the loop, the console host, the link and the main window.
class COnlineSession {
public:
    explicit COnlineSession(const OnlineOptions& options) : options_(options), ui_(MakeOptions(options)) {}

    // Opens the device and, when `needModule`, selects the module; then runs `work` inside the
    // main window and leaves it. Returns work's exit status, or EXIT_FAILED.
    int Run(bool needModule, const std::function<int(CWorkbenchDlg&)>& work) {
        CEventLoop::CScope loopScope(loop_);
        IUiHost::CScope uiScope(ui_);
        uint16_t address = 0xFFFF;
        if (needModule && !ParseModule(options_.module, address)) {
            PrintError("--module: expected BASE:SLOT, e.g. 0:1");
            return EXIT_FAILED;
        }
        bool deviceChosen = false;
        // The first module of the list is selected (and its configuration read) right after the
        // device is chosen; another module's selection reads it again.
        int failuresAtChoice = 0;
        ui_.Console().SetModalHandler<CSelectEthernetDlg>([&](CSelectEthernetDlg& select) {
            const std::string wanted = Normalized(options_.device);
            // Only the wanted device is asked for its definition and information: the others on
            // the network (however many answer the query) cost no time.
            select.SetScanFilter([wanted, device = options_.device](const ZEIDeviceRec& rec) {
                char ip[16];
                std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", rec.address[4], rec.address[5], rec.address[6], rec.address[7]);
                return Normalized(NodeAddressText(rec)) == wanted || device == ip;
            });
            std::vector<DeviceInfo> devices = ReadDevices(loop_, select);
            for (size_t i = 0; i < devices.size(); ++i) {
                if (Normalized(devices[i].mac) == wanted || devices[i].ip == options_.device) {
                    select.OnSelChange(int(i));
                    select.OnOK();
                    deviceChosen = true;
                    failuresAtChoice = ui_.Failures();
                    return;
                }
            }
            PrintError("No device " + options_.device + " was found.");
            select.OnCancel();
        });
        ui_.Console().SetModalHandler<CSelectSerialPortDlg>([&](CSelectSerialPortDlg& select) {
            unsigned n = 0;
            char extra = 0;
            if (std::sscanf(options_.serial.c_str(), "COM%u%c", &n, &extra) != 1 || n < 1 || n > 4) {
                PrintError("--serial: expected COM1 .. COM4");
                select.OnCancel();
                return;
            }
            select.OnPort(int(n - 1));
            select.OnOK();
            deviceChosen = true;
            failuresAtChoice = ui_.Failures();
        });
        ui_.Console().SetModalHandler<COfflineSetupDlg>([](COfflineSetupDlg& d) { d.OnCancel(); });
        int result = EXIT_FAILED;
        ui_.Console().SetModalHandler<CWorkbenchDlg>([&](CWorkbenchDlg& w) {
            loop_.PumpMessages(); // device selection and the module list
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
                    PrintError("No TALVO module at " + options_.module + " on this device.");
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
                }
                selectionFailed_ = ui_.Failures() != failuresBefore;
                if (ui_.Errors() != errorsBefore) {
                    LeaveWithoutQuestion(w);
                    return;
                }
            }
            result = work(w);
            LeaveWithoutQuestion(w);
        });
        std::unique_ptr<CModuleLink> link;
        if (!options_.serial.empty()) link = std::make_unique<CZeiSerialLink>(loop_, ui_, nullptr);
        else link = std::make_unique<CZeiEthernetLink>(loop_, ui_, nullptr);
        {
            CWorkbenchDlg dialog(link.get(), ui_, loop_, "", "");
            if (configure_) configure_(dialog);
            ui_.RunModal(nullptr, dialog);
        }
        link.reset();
        if (!deviceChosen) return EXIT_FAILED;
        return result;
    }

    CCliUiHost& Ui() { return ui_; }
    // Whether the module's selection (and the read of its configuration) reported a failure.
    bool SelectionFailed() const { return selectionFailed_; }
    CEventLoop& Loop() { return loop_; }
    // Called with the main window before it runs (hooks, firmware folder).
    std::function<void(CWorkbenchDlg&)> configure_;

private:
    static CConsoleUiOptions MakeOptions(const OnlineOptions& o) {
        CConsoleUiOptions options;
        options.answer = o.yes ? EConsoleAnswer::Yes : EConsoleAnswer::Cancel;
        options.defaultCaption = CWorkbenchDlg::TITLE;
        return options;
    }

    // The configuration read here is not an edit the user made: nothing is discarded by leaving.
    void LeaveWithoutQuestion(CWorkbenchDlg& w) {
        if (w.ConfigStatus() == CONFIG_STATUS_CHANGED) ui_.Console().Options().presetAnswers.push_back(IDOK);
        w.Leave();
        if (!w.HasEnded()) w.EndDialog(IDOK);
    }

    const OnlineOptions& options_;
    bool selectionFailed_ = false;
    CEventLoop loop_{SystemClock()};
    CCliUiHost ui_;
};

void AddDeviceOptions(CLI::App* sub, OnlineOptions& o, bool module) {
    auto* device = sub->add_option("--device", o.device, "The ZEI device: its IP address or Ethernet address (MAC)");
    auto* serial = sub->add_option("--serial", o.serial, "The serial port COM1 .. COM4 (ZEI_COM<n> names its device) instead of --device");
    device->excludes(serial);
    serial->excludes(device);
    if (module) sub->add_option("--module", o.module, "The module as BASE:SLOT")->required();
}

bool CheckDevice(const OnlineOptions& o) {
    if (o.device.empty() && o.serial.empty()) {
        PrintError("--device or --serial is required");
        return false;
    }
    return true;
}

std::string ModeName(uint8_t mode) {
    switch (mode) {
    case 0: return "startup";
    case 1: return "program";
    case 2: return "run";
    case 3: return "boot";
    case 0xFE: return "offline";
    default: return "unknown";
    }
}

// The mode as the main window's label shows it; the mode's name when the label is empty.
std::string ModeText(const CWorkbenchDlg& w) {
    const std::string text = w.View().modeLabel.Text();
    return text.empty() ? ModeName(w.Link()->moduleMode) : text;
}

void DrawProgress(const CFirmwareStatusView& status) {
    if (!isatty(2) || status.rangeMax == 0) return;
    const int width = 40;
    const int filled = int(uint64_t(status.pos) * width / status.rangeMax);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), ' ').c_str(), int(uint64_t(status.pos) * 100 / status.rangeMax));
    if (status.pos >= status.rangeMax) std::fprintf(stderr, "\n");
    std::fflush(stderr);
}


// The main window's button for an action is disabled: the action would do nothing. Says so, and
// what to do, and is true; false when the button is enabled.
bool Refused(const CWorkbenchDlg& w, WorkbenchButton button, const OnlineOptions& o, const std::string& nothing,
             const std::string& needed, const char* switchTo) {
    if (w.View().enabled[button]) return false;
    std::string text = nothing + ": the module is in " + ModeText(w) + " mode; " + needed;
    if (switchTo != nullptr) {
        const std::string device = o.serial.empty() ? "--device " + o.device : "--serial " + o.serial;
        text += " (talvo mode " + device + " --module " + o.module + " " + switchTo + ")";
    }
    PrintError(text + ".");
    return true;
}

// Receives the link's data notifications while the monitor runs.
class CMonitorTarget final : public CMessageTarget {
public:
    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM) override {
        if (msg == WM_MODULE_DATA_NOTIFY && wParam == 0) ++updates;
        return 0;
    }
    int updates = 0;
};

std::string MonitorLine(const uint8_t* s, const CIOConfigBlock* io);

// Monitor I/O on the command line: status lines instead of the window, until `count` lines
// (0 = until interrupted) were printed.
class CLineMonitor final : public IModalDialog {
public:
    struct CView {};
    using ViewType = CView;
    const CView& View() const { return view_; }

    CLineMonitor(CEventLoop& loop, CModuleLink& link, CIOConfigBlock* io, int count, int interval)
        : loop_(loop), link_(link), io_(io), count_(count), interval_(interval) {}
    void OnInitDialog() override {
        CMonitorTarget target;
        link_.StartMonitorPolling(&target);
        for (int n = 0; count_ == 0 || n < count_; ++n) {
            loop_.RunFor(uint32_t(interval_));
            std::printf("%s\n", MonitorLine(link_.statusMirror, io_).c_str());
            // A standard output that fails ends the monitor; main reports it.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) break;
        }
        link_.StopMonitorPolling();
        EndDialog(IDOK);
    }

private:
    CView view_;
    CEventLoop& loop_;
    CModuleLink& link_;
    CIOConfigBlock* io_;
    int count_, interval_;
};

class CLineMonitorWindows final : public CWorkbenchWindowFactory {
public:
    CLineMonitorWindows(CEventLoop& loop, int count, int interval) : loop_(loop), count_(count), interval_(interval) {}
    std::unique_ptr<IModalDialog> CreateMonitor(IUiHost&, CModuleLink& link, CIOConfigBlock* io) override {
        return std::make_unique<CLineMonitor>(loop_, link, io, count_, interval_);
    }

private:
    CEventLoop& loop_;
    int count_, interval_;
};

int32_t StatusWord32(const uint8_t* s, size_t at) {
    return int32_t(uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24);
}

// One status line: input terminals, outputs, and per function slot D1, D2 and its status byte.
std::string MonitorLine(const uint8_t* s, const CIOConfigBlock* io) {
    std::string line = "in";
    const unsigned terminals = unsigned(s[0]) | unsigned(s[1]) << 8;
    for (int c = 0; c < 2; ++c) {
        line += c == 0 ? " Ch1 " : " Ch2 ";
        for (int t = 0; t < 4; ++t) line += (terminals >> (4 * c + t)) & 1 ? char('A' + t) : '-';
    }
    line += "  out ";
    const unsigned outputs = unsigned(s[2]) | unsigned(s[3]) << 8;
    for (int o = 0; o < 4; ++o) line += (outputs >> (4 * o)) & 1 ? char('0' + o) : '-';
    static const char* const slots[] = {"Ch1/Fn1", "Ch1/Fn2", "Ch2/Fn1", "Ch2/Fn2"};
    for (int slot = 0; slot < 4; ++slot) {
        if (!io || !io->Function(slot)) continue;
        char text[96];
        std::snprintf(text, sizeof text, "  %s D1=%d D2=%d S=%02X", slots[slot], StatusWord32(s, size_t(6 + 8 * slot)),
                      StatusWord32(s, size_t(10 + 8 * slot)), unsigned(s[38 + slot]));
        line += text;
    }
    return line;
}

} // namespace

void AddOnlineCommands(CLI::App& app, CommandSet& commands) {
    {
        auto* sub = app.add_subcommand("discover", "Scan for ZEI devices as Select Ethernet Device does, with their information");
        auto o = std::make_shared<OnlineOptions>();
        sub->add_flag("--json", o->json, "One JSON array");
        commands.Add(sub, [o] {
            CEventLoop loop{SystemClock()};
            CEventLoop::CScope loopScope(loop);
            CCliUiHost ui(CConsoleUiOptions{});
            IUiHost::CScope uiScope(ui);
            std::vector<DeviceInfo> devices;
            ui.Console().SetModalHandler<CSelectEthernetDlg>([&](CSelectEthernetDlg& d) {
                devices = ReadDevices(loop, d);
                d.OnCancel();
            });
            {
                CZeiEthernetLink link(loop, ui, nullptr);
                link.SelectDevice();
            }
            if (o->json) {
                Json list = Json::array();
                for (const auto& d : devices)
                    list.push_back({{"mac", d.mac}, {"ip", d.ip}, {"type", d.type}, {"name", d.name}, {"id", d.id}, {"description", d.description}});
                std::printf("%s\n", list.dump(2).c_str());
            } else {
                for (const auto& d : devices)
                    std::printf("%s  %-15s  %-10s  %s  %s  %s\n", d.mac.c_str(), d.ip.c_str(), d.type.c_str(), d.name.c_str(),
                                d.id.c_str(), d.description.c_str());
            }
            return devices.empty() ? EXIT_FAILED : EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand("modules", "The TALVO modules of a device, as the Installed Modules list shows them");
        auto o = std::make_shared<OnlineOptions>();
        AddDeviceOptions(sub, *o, false);
        sub->add_flag("--json", o->json, "One JSON array");
        commands.Add(sub, [o] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            COnlineSession session(*o);
            return session.Run(false, [&](CWorkbenchDlg& w) {
                Json list = Json::array();
                for (const auto& m : w.View().modules) {
                    if (o->json) list.push_back({{"address", m.address}, {"text", m.text}});
                    else std::printf("%d:%d  %s\n", m.address >> 8, m.address & 0xFF, m.text.c_str());
                }
                if (o->json) std::printf("%s\n", list.dump(2).c_str());
                return EXIT_OK;
            });
        });
    }
    {
        auto* sub = app.add_subcommand("read", "Read a module's configuration into a .twb file");
        auto o = std::make_shared<OnlineOptions>();
        auto out = std::make_shared<std::string>();
        AddDeviceOptions(sub, *o, true);
        sub->add_option("-o,--output", *out, "The .twb file to write")->required();
        commands.Add(sub, [o, out] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            COnlineSession session(*o);
            return session.Run(true, [&](CWorkbenchDlg& w) {
                // The module's configuration was read when the module was selected. A module
                // outside Program and Run gives none, and a failed read leaves a fresh default
                // configuration: neither is written to the file.
                const uint8_t mode = w.Link()->moduleMode;
                if (mode != 1 && mode != 2) {
                    PrintError("Nothing was read: the module is in " + ModeText(w) +
                               " mode; its configuration can be read in Program or Run mode.");
                    return EXIT_FAILED;
                }
                if (session.SelectionFailed() || w.OldFirmware() != 0) {
                    PrintError("Nothing was written to " + *out + ": the module's configuration could not be read.");
                    return EXIT_FAILED;
                }
                session.Ui().Console().Options().savePaths.push_back(*out);
                const int before = session.Ui().Failures();
                w.OnWriteFile();
                return session.Ui().Failures() == before ? EXIT_OK : EXIT_FAILED;
            });
        });
    }
    {
        auto* sub = app.add_subcommand("write", "Write a .twb file to a module (in Program mode)");
        auto o = std::make_shared<OnlineOptions>();
        auto file = std::make_shared<std::string>();
        AddDeviceOptions(sub, *o, true);
        sub->add_option("FILE", *file, "The .twb file")->required();
        commands.Add(sub, [o, file] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            // A configuration that breaks the rules of Configure IO never reaches a module.
            if (std::string error; !FileKeepsRules(*file, error)) {
                PrintError("Nothing was sent: " + error);
                return EXIT_FAILED;
            }
            COnlineSession session(*o);
            return session.Run(true, [&](CWorkbenchDlg& w) {
                if (w.Link()->moduleMode != 1) {
                    PrintError("Nothing was sent: the module is in " + w.View().modeLabel.Text() +
                               " mode; it takes a configuration only in Program mode (talvo mode ... program).");
                    return EXIT_FAILED;
                }
                if (w.OldFirmware() != 0) {
                    PrintError("Nothing was sent: the module did not show that it can take a configuration "
                               "(its firmware is too old, or its configuration could not be read).");
                    return EXIT_FAILED;
                }
                session.Ui().Console().Options().openPaths.push_back(*file);
                const int before = session.Ui().Failures();
                w.OnReadFile();
                if (session.Ui().Failures() != before) return EXIT_FAILED;
                w.OnWriteModule();
                if (session.Ui().Failures() != before) {
                    PrintError("The configuration was not written completely.");
                    return EXIT_FAILED;
                }
                // Write Module reads the mode again and sends nothing outside Program mode.
                if (w.Link()->moduleMode != 1) {
                    PrintError("Nothing was sent: the module left Program mode (now " + ModeText(w) + ").");
                    return EXIT_FAILED;
                }
                std::printf("Written; configuration status: %s\n", w.View().configStatus.Text().c_str());
                return w.ConfigStatus() == CONFIG_STATUS_SAME_AS_BOTH ? EXIT_OK : EXIT_FAILED;
            });
        });
    }
    {
        auto* sub = app.add_subcommand("mode", "Show the module's mode, or switch it to program or run");
        auto o = std::make_shared<OnlineOptions>();
        auto target = std::make_shared<std::string>();
        AddDeviceOptions(sub, *o, true);
        sub->add_option("MODE", *target, "program or run")->check(CLI::IsMember({"program", "run"}));
        commands.Add(sub, [o, target] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            COnlineSession session(*o);
            return session.Run(true, [&](CWorkbenchDlg& w) {
                const uint8_t mode = w.Link()->moduleMode;
                if (!target->empty() && ModeName(mode) != *target) {
                    if (mode != 1 && mode != 2) {
                        PrintError("The module is in " + w.View().modeLabel.Text() + " mode; it cannot be switched now.");
                        return EXIT_FAILED;
                    }
                    w.OnModeButton();
                }
                std::printf("%s\n", w.View().modeLabel.Text().c_str());
                return target->empty() || ModeName(w.Link()->moduleMode) == *target ? EXIT_OK : EXIT_FAILED;
            });
        });
    }
    {
        auto* sub = app.add_subcommand("info", "Mode, scan times, OS and booter versions and hardware information of a module");
        auto o = std::make_shared<OnlineOptions>();
        AddDeviceOptions(sub, *o, true);
        sub->add_flag("--json", o->json, "One JSON object");
        commands.Add(sub, [o] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            COnlineSession session(*o);
            return session.Run(true, [&](CWorkbenchDlg& w) {
                session.Loop().RunFor(600); // a few scan-time pollings
                std::string part, revision, serial;
                session.Ui().Console().SetModalHandler<CHardwareInfoDlg>([&](CHardwareInfoDlg& info) {
                    part = info.View().partNumber;
                    revision = info.View().hardwareRevision;
                    serial = info.View().serialNumber;
                    info.OnOK();
                });
                const int before = session.Ui().Errors();
                // Outside Program, Run and Boot mode the module gives no hardware information.
                const bool refused = Refused(w, BTN_HARDWARE_INFO, *o, "No hardware information",
                                             "the module gives it in Program, Run or Boot mode", nullptr);
                if (!refused) w.OnHardwareInfo();
                const CWorkbenchView& v = w.View();
                if (o->json) {
                    Json j = {{"mode", w.Link()->moduleMode}, {"modeText", v.modeLabel.Text()}, {"scanTime", v.scanTime},
                              {"maxScanTime", v.maxScanTime}, {"osVersion", v.osVersion}, {"booterVersion", v.booterVersion},
                              {"partNumber", part}, {"hardwareRevision", revision}, {"serialNumber", serial}};
                    std::printf("%s\n", j.dump(2).c_str());
                } else {
                    std::printf("Module Mode: %s\nScan Time: %s\nMax Scan Time: %s\nOS Version: %s\nBooter version: %s\n"
                                "Part Number: %s\nHardware Revision: %s\nSerial Number: %s\n",
                                v.modeLabel.Text().c_str(), v.scanTime.c_str(), v.maxScanTime.c_str(), v.osVersion.c_str(),
                                v.booterVersion.c_str(), part.c_str(), revision.c_str(), serial.c_str());
                }
                return !refused && session.Ui().Errors() == before ? EXIT_OK : EXIT_FAILED;
            });
        });
    }
    {
        auto* sub = app.add_subcommand("firmware", "Download a firmware file (.ceb) into a module");
        auto o = std::make_shared<OnlineOptions>();
        auto file = std::make_shared<std::string>();
        AddDeviceOptions(sub, *o, true);
        sub->add_option("FILE", *file, "The firmware file")->required();
        sub->add_flag("--yes", o->yes, "Do not ask before the download");
        commands.Add(sub, [o, file] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            COnlineSession session(*o);
            session.Ui().Console().SetModelessHandler<CFirmwareStatusDlg>([](CFirmwareStatusDlg& status) {
                status.onViewChanged = [&status] { DrawProgress(status.View()); };
            });
            return session.Run(true, [&](CWorkbenchDlg& w) {
                bool confirmed = true;
                session.Ui().Console().SetModalHandler<CConfirmFirmwareUpdateDlg>([&](CConfirmFirmwareUpdateDlg& d) {
                    const CConfirmFirmwareUpdateView& c = d.View();
                    confirmed = o->yes;
                    if (!o->yes && isatty(0)) {
                        std::fprintf(stderr, "Replace OS %s by %s from %s? [y/N] ", c.currentOsVersion.c_str(),
                                     c.newOsVersion.c_str(), c.filePath.c_str());
                        std::string answer;
                        std::getline(std::cin, answer);
                        confirmed = answer == "y" || answer == "Y" || answer == "yes";
                    }
                    if (confirmed) d.OnOK();
                    else d.OnCancel();
                });
                if (Refused(w, BTN_UPDATE_FIRMWARE, *o, "Nothing was downloaded",
                            "it takes new firmware in Program or Boot mode", w.Link()->moduleMode == 2 ? "program" : nullptr))
                    return EXIT_FAILED;
                session.Ui().Console().Options().openPaths.push_back(*file);
                const int before = session.Ui().Errors();
                w.OnUpdateFirmware();
                if (!confirmed) {
                    PrintError("Nothing was downloaded (not confirmed; --yes confirms).");
                    return EXIT_FAILED;
                }
                if (session.Ui().Errors() != before) return EXIT_FAILED;
                // The module restarts with the new firmware; wait for it, then read its versions.
                for (int waited = 0; waited < 15000; waited += 250) {
                    w.Link()->RefreshModuleMode();
                    if (w.Link()->moduleMode == 1 || w.Link()->moduleMode == 2) break;
                    session.Loop().RunFor(250);
                }
                if (w.Link()->moduleMode == 1 || w.Link()->moduleMode == 2) w.ReadModuleConfig();
                std::printf("OS Version: %s\n", w.View().osVersion.c_str());
                return EXIT_OK;
            });
        });
    }
    {
        auto* sub = app.add_subcommand("monitor", "Live status lines of a module: inputs, outputs, function values");
        auto o = std::make_shared<OnlineOptions>();
        auto count = std::make_shared<int>(0);
        auto interval = std::make_shared<int>(250);
        AddDeviceOptions(sub, *o, true);
        sub->add_option("--count", *count, "Stop after this many lines (default: run until interrupted)")->check(CLI::Range(0, std::numeric_limits<int>::max()));
        sub->add_option("--interval", *interval, "Milliseconds between lines (default 250)")->check(CLI::Range(50, 60000));
        commands.Add(sub, [o, count, interval] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            COnlineSession session(*o);
            session.configure_ = [&](CWorkbenchDlg& w) {
                w.SetWindowFactory(std::make_unique<CLineMonitorWindows>(session.Loop(), *count, *interval));
            };
            return session.Run(true, [&](CWorkbenchDlg& w) {
                if (Refused(w, BTN_MONITOR, *o, "Nothing to monitor", "the module is monitored in Run mode",
                            w.Link()->moduleMode == 1 ? "run" : nullptr))
                    return EXIT_FAILED;
                const int before = session.Ui().Errors();
                w.OnMonitor();
                return session.Ui().Errors() == before ? EXIT_OK : EXIT_FAILED;
            });
        });
    }
}

} // namespace talvo::cli
