#include "gui/Application.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "TalvoVersion.h"
#include "app/EntryFunctions.h"
#include "app/TraceFile.h"
#include "gui/QtUiHost.h"
#include "links/DeviceFinder.h"
#include "links/ZeiApi.h"
#include "links/ZeiSerialLink.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/SerialPorts.h"
#include "zei.h"
#ifdef TALVO_HAVE_SIM
#include "talvo/sim/Scenario.h"
#include "talvo/sim/Simulator.h"
#endif

namespace {
// The optional device after --ethernet or --serial: a word that is no option and no file there.
bool IsDeviceArgument(const std::string& a) {
    return !a.empty() && a[0] != '-' && talvo::PathInfo(a).kind == talvo::EPathKind::MISSING;
}
} // namespace

bool ParseDesktopArguments(const std::vector<std::string>& args, CDesktopOptions& o, std::string& error) {
    bool linkGiven = false;
    auto takeLink = [&](CDesktopOptions::ELink link, const std::string& name) {
        if (linkGiven && o.link != link) {
            error = name + " cannot be combined with another link option";
            return false;
        }
        linkGiven = true;
        o.link = link;
        return true;
    };
    bool filesOnly = false; // after "--" every argument is a FILE
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (filesOnly || (!a.empty() && a[0] != '-' && a != "/Uninstall")) {
            // A configuration file to open: one that is there and can be read, else a typing error.
            const talvo::CPathInfo file = talvo::PathInfo(a);
            if (file.kind != talvo::EPathKind::REGULAR) {
                error = a + (file.kind == talvo::EPathKind::MISSING ? ": no such file" : ": is not a file");
                return false;
            }
            o.openFiles.push_back(a);
            continue;
        }
        o.optionArgs.push_back(a);
        if (a == "--") {
            filesOnly = true;
            continue;
        }
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-') {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            o.optionArgs.push_back(out);
            return true;
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "/Uninstall" || a == "--uninstall") {
            o.uninstall = true;
        } else if (a == "--ethernet") {
            if (!takeLink(CDesktopOptions::ELink::Ethernet, a)) return false;
            // The device is optional: without it the workbench shows its device selection.
            if (i + 1 < args.size() && IsDeviceArgument(args[i + 1])) o.optionArgs.push_back(o.device = args[++i]);
        } else if (a == "--serial") {
            if (!takeLink(CDesktopOptions::ELink::Serial, a)) return false;
            if (i + 1 < args.size() && IsDeviceArgument(args[i + 1])) o.optionArgs.push_back(o.device = args[++i]);
            if (!o.device.empty()) {
                if (ParseDeviceName(o.device).kind != SDeviceName::SERIAL) {
                    error = "--serial takes a port COM1 .. COM255, not '" + o.device + "'";
                    return false;
                }
            }
        } else if (a == "--comm-server") {
            // The comm-server link (TalvoWBDlg_OXP) with the link id of the programming software.
            if (!takeLink(CDesktopOptions::ELink::CommServer, a) || !value(o.commServerLink)) return false;
            const std::string& id = o.commServerLink;
            if (ParseDeviceName(id, true).kind != SDeviceName::COMM_LINK) {
                error = "--comm-server takes a link id (a number), not '" + id + "'";
                return false;
            }
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--folder") {
            if (!value(o.folder)) return false;
            // The folder the file dialogs start in: a name that is no folder is a typing error.
            const talvo::CPathInfo folder = talvo::PathInfo(o.folder);
            if (folder.kind != talvo::EPathKind::DIRECTORY) {
                error = "--folder " + o.folder + (folder.error != 0 ? ": no such folder" : ": is not a folder");
                return false;
            }
        } else if (a == "--file") {
            if (!value(o.file)) return false;
        } else {
            error = "unknown argument '" + a + "'";
            return false;
        }
    }
    if (o.link == CDesktopOptions::ELink::CommServer && o.offline) {
        error = "--comm-server cannot be combined with --offline";
        return false;
    }
    if (o.offline && !o.device.empty()) {
        error = "--offline cannot be combined with a device";
        return false;
    }
    if (!o.openFiles.empty()) {
        if (!o.file.empty()) {
            error = "--file cannot be combined with a FILE to open";
            return false;
        }
        // Without a link option a file is opened offline; the file dialogs then propose it.
        if (!linkGiven) o.offline = true;
        const std::filesystem::path first(o.openFiles.front());
        if (o.folder.empty()) o.folder = first.has_parent_path() ? first.parent_path().string() : ".";
        o.file = first.filename().string();
    }
    return true;
}

std::string DesktopUsage() {
    return "usage: TALVOwbD [--ethernet [IP|MAC] | --serial [COMn] | --comm-server LINKID | --offline] [--demo]\n"
           "                [--folder DIR] [--file NAME | [--] FILE...]\n"
           "       TALVOwbD --help | --version | /Uninstall\n"
           "\n"
           "Opens the TALVO Workbench.\n"
           "  --ethernet [IP|MAC]  reach the module over Ethernet; a device given is opened first,\n"
           "                       otherwise the workbench shows the device selection (the default)\n"
           "  --serial [COMn]      reach the module over a serial port (ZEI_COM<n> names its device)\n"
           "  --comm-server LINKID reach the module through the programming software's comm server\n"
           "  --offline            edit a configuration without a module (the Offline Setup)\n"
           "  --demo               start the simulated demo plant in this process on loopback and\n"
           "                       open the workbench on it; with --comm-server, start the simulated\n"
           "                       comm server (talvo-commserver beside TALVOwbD) for the link instead\n"
           "                       of the program TALVO_COMMSERVER_PROGRAM names\n"
           "  --folder DIR         the folder proposed by the configuration file dialogs\n"
           "  --file NAME          the configuration file name proposed\n"
           "  FILE...              open these configuration files (.twb), offline unless a link is\n"
           "                       given; each further FILE in a TALVOwbD of its own\n"
           "  /Uninstall           remove the desktop's settings for this user and exit\n"
           "Exit codes: 0 done, 1 failed (device not found, plant not started), 2 bad command line.\n";
}

std::string DesktopVersion() { return std::string("TALVOwbD ") + TALVO_VERSION_STRING; }

int RemoveDesktopSettings() {
    QSettings settings;
    const QString path = settings.fileName();
    settings.clear();
    settings.sync();
    if (QFile::exists(path)) QFile::remove(path);
    return 0;
}

std::string StartDesktopForFile(const CDesktopOptions& options, const std::string& file) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return file + ": not opened: this program's own path is unknown (" + ec.message() + ")";
    std::vector<std::string> args;
    for (const std::string& a : options.optionArgs)
        if (a != "--") args.push_back(a);
    args.push_back("--");
    args.push_back(file);
    // A workbench of its own: none of this one's open files goes along.
    ProcessId pid = 0;
    CStartOptions start;
    start.closeOthers = true;
    if (int rc = StartProcess(self.string(), args, &pid, start); rc != 0)
        return file + ": not opened: " + self.string() + " did not start (" + std::strerror(rc) + ")";
    return {};
}

// ---- Demo plant --------------------------------------------------------------------------------

struct CDemoPlant::SImpl {
#ifdef TALVO_HAVE_SIM
    std::unique_ptr<talvo::sim::CSimulator> sim;
#endif
};

CDemoPlant::CDemoPlant() : impl_(std::make_unique<SImpl>()) {}
CDemoPlant::~CDemoPlant() {
#ifdef TALVO_HAVE_SIM
    if (impl_->sim) impl_->sim->Stop();
#endif
}

bool CDemoPlant::Start(bool serial, std::string& error) {
#ifdef TALVO_HAVE_SIM
    impl_->sim = std::make_unique<talvo::sim::CSimulator>(talvo::sim::DemoPlant());
    talvo::sim::SSimOptions options;
    options.port = 0;
    options.serial = serial;
    return impl_->sim->Start(options, error);
#else
    (void)serial;
    error = "this build has no simulator";
    return false;
#endif
}

std::string CDemoPlant::BroadcastAddress() const {
#ifdef TALVO_HAVE_SIM
    return impl_->sim ? impl_->sim->BroadcastAddress() : std::string();
#else
    return {};
#endif
}

std::string CDemoPlant::SerialPath() const {
#ifdef TALVO_HAVE_SIM
    return impl_->sim ? impl_->sim->SerialPath() : std::string();
#else
    return {};
#endif
}

std::string CDemoPlant::FirstDeviceIp() const {
#ifdef TALVO_HAVE_SIM
    if (impl_->sim && !impl_->sim->Devices().empty()) return impl_->sim->Devices().front().ip;
#endif
    return {};
}

// ---- Opening a device for the workbench --------------------------------------------------------

namespace {

// A device the host opened on its own transport, as a host hands it to the entry functions.
struct CHostDevice {
    ZEITransportRec transport{};
    ZEIDeviceRec device{};
    bool transportOpen = false;
    bool deviceOpen = false;
    ~CHostDevice() {
        if (deviceOpen) ZEICloseDevice(&device);
        if (transportOpen) ZEICloseTransport(&transport);
    }
};

bool OpenEthernet(const std::string& wanted, CHostDevice& host, std::string& error) {
    host.transport.kind = ZEI_TRANSPORT_SOCKET;
    host.transport.protocol = ZEI_PROTOCOL_UDP;
    if (ZEIOpenTransport(&host.transport, ZEI_API_VERSION, nullptr) != 0) {
        error = "the network transport cannot be opened";
        return false;
    }
    host.transportOpen = true;
    const SDeviceName name = ParseDeviceName(wanted);
    const SDiscovery found = CDeviceFinder(ZeiLibrary()).Query(host.transport);
    for (const ZEIDeviceRec& rec : found.records) {
        if (!NamesDevice(name, rec)) continue;
        host.device = rec;
        if (OpenZeiDevice(ZeiLibrary(), host.transport, host.device, ETHERNET_OPENING) != 0) {
            error = "the device " + wanted + " does not answer";
            return false;
        }
        host.deviceOpen = true;
        return true;
    }
    error = "no device " + wanted + " was found";
    return false;
}

bool OpenSerial(const std::string& port, CHostDevice& host, std::string& error) {
    host.transport.kind = ZEI_TRANSPORT_SERIAL;
    host.transport.protocol = ZEI_PROTOCOL_SERIAL;
    if (ZEIOpenTransport(&host.transport, ZEI_API_VERSION, nullptr) != 0) {
        error = "the serial transport cannot be opened";
        return false;
    }
    host.transportOpen = true;
    const int comPort = ParseDeviceName(port).port;
    host.device = SerialDeviceRecord(comPort);
    if (OpenZeiDevice(ZeiLibrary(), host.transport, host.device, SERIAL_OPENING) != 0) {
        const std::string path = ComPortPath(comPort);
        error = "the serial port " + port + " (" + path + ") cannot be opened: " + SerialPortOpenProblem(path);
        if (std::getenv(ComPortSetting(comPort).c_str()) == nullptr)
            error += " (" + ComPortSetting(comPort) + " names the port's device)";
        return false;
    }
    host.deviceOpen = true;
    return true;
}

void Complain(const std::string& text) { std::fprintf(stderr, "TALVOwbD: %s\n", text.c_str()); }

} // namespace

// The simulated comm server for --demo --comm-server: talvo-commserver beside this program, on an
// endpoint folder of its own, so that the demo never reaches (or is taken for) a real server.
bool UseDemoCommServer(std::string& endpointDir, std::string& error) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path program = self.parent_path() / "talvo-commserver";
    if (ec || !talvo::IsExecutableFile(program.string())) {
        error = "the simulated comm server is not beside TALVOwbD (" + program.string() + ")";
        return false;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime != nullptr && *runtime == '/' ? runtime : "/tmp") + "/talvo-demo-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "no folder for the demo comm server's endpoint: " + std::string(std::strerror(errno));
        return false;
    }
    endpointDir = pattern;
    ::setenv("TALVO_IPC_DIR", endpointDir.c_str(), 1);
    ::setenv("TALVO_COMMSERVER_PROGRAM", program.c_str(), 1);
    return true;
}

int RunDesktop(const CDesktopOptions& options, const std::function<void(CQtUiHost&)>& configure) {
    CDemoPlant plant;
    CDesktopOptions o = options;
    std::string demoEndpoints;
    struct CRemoveFolder {
        const std::string& path;
        ~CRemoveFolder() {
            if (!path.empty()) rmdir(path.c_str()); // the server took its socket file with it
        }
    } removeDemoEndpoints{demoEndpoints};
    if (o.demo && o.link == CDesktopOptions::ELink::CommServer) {
        std::string error;
        if (!UseDemoCommServer(demoEndpoints, error)) {
            Complain(error);
            return DESKTOP_FAILED;
        }
    } else if (o.demo) {
        std::string error;
        if (!plant.Start(o.link == CDesktopOptions::ELink::Serial, error)) {
            Complain("the demo plant did not start: " + error);
            return DESKTOP_FAILED;
        }
        ::setenv("ZEI_BROADCAST_ADDR", plant.BroadcastAddress().c_str(), 1);
        if (o.link == CDesktopOptions::ELink::Serial) {
            if (o.device.empty()) o.device = "COM1";
            ::setenv(("ZEI_" + o.device).c_str(), plant.SerialPath().c_str(), 1);
        }
    }

    // A broadcast setting the network library cannot use finds no device: said at once, by name.
    if (o.link == CDesktopOptions::ELink::Ethernet && !o.offline) {
        if (const std::string problem = ZeiBroadcastSettingProblem(); !problem.empty()) {
            Complain(problem);
            return DESKTOP_FAILED;
        }
    }

    // TALVO_TRACE: every frame from the first device search on goes to the file it names.
    CTraceFile trace;
    if (std::string error; !trace.StartFromEnvironment(error)) {
        Complain(error);
        return DESKTOP_FAILED;
    }

    CEventLoop loop;
    CQtUiHost ui(loop);
    ui.cancelFirstDeviceSelection = o.offline;
    if (!o.openFiles.empty()) ui.readFileAtStart = o.openFiles.front();
    const IUiHost::CScope uiScope(ui);
    const CEventLoop::CScope loopScope(loop);
    if (configure) configure(ui);

    CHostDevice host;
    unsigned long linkArgument = 0;
    if (!o.device.empty()) {
        std::string error;
        const bool opened = o.link == CDesktopOptions::ELink::Serial ? OpenSerial(o.device, host, error)
                                                                     : OpenEthernet(o.device, host, error);
        if (!opened) {
            Complain(error);
            return DESKTOP_FAILED;
        }
        linkArgument = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&host.device));
    }
    std::string folder = o.folder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    int rc = 0;
    switch (o.link) {
    case CDesktopOptions::ELink::Serial:
        rc = TalvoWBDlg_ZEI_S(nullptr, linkArgument, folder.c_str(), o.file.c_str());
        break;
    case CDesktopOptions::ELink::CommServer:
        // The link id goes to CreateOXPLink unchanged.
        rc = TalvoWBDlg_OXP(nullptr, ParseDeviceName(o.commServerLink, true).link, folder.c_str(), o.file.c_str());
        break;
    case CDesktopOptions::ELink::Ethernet:
        rc = TalvoWBDlg_ZEI(nullptr, linkArgument, folder.c_str(), o.file.c_str());
        break;
    }
    return rc == 0 ? DESKTOP_OK : DESKTOP_FAILED;
}
