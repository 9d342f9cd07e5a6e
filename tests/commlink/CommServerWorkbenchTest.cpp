// The main window end to end over TalvoWBDlg_OXP: libOXPLink.so loaded from beside the workbench,
// the simulated comm server in front of a simulated plant, and the same module read over Ethernet.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "EndpointDir.h"
#include "app/EntryFunctions.h"
#include "commserver/SimCommServer.h"
#include "config/ConfigStore.h"
#include "core/WorkbenchDlg.h"
#include "links/SelectEthernetDlg.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"
#include "talvo/sim/Simulator.h"

namespace {

using namespace talvo::sim;

// Runs the workbench entry functions against a simulated plant and checks what the window shows,
// what reaches the module and what stays attached afterwards. The fixture starts the plant, then a
// comm server over it, and points environment variables at both. A test queues its expected
// windows on the scripted UI host before calling an entry function, so the checks in those
// callbacks run inside that call. Image bytes are copied out of each window because they are
// compared after both windows are gone. The last test works without plant or server and covers
// failures to load the link library.
class CRecorder final : public CMessageTarget {
public:
    std::vector<std::pair<uint32_t, WPARAM>> got;
    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM) override {
        got.emplace_back(msg, wParam);
        return 0;
    }
};

// Monitor I/O for the test: runs `run` with the link when it opens and ends with OK.
class CMonitorProbe : public IModalDialog {
public:
    struct CView {};
    using ViewType = CView;
    const CView& View() const { return view_; }
    explicit CMonitorProbe(std::function<void()> run) : run_(std::move(run)) {}
    void OnInitDialog() override {
        run_();
        EndDialog(IDOK);
    }

private:
    CView view_;
    std::function<void()> run_;
};

// Replaces the monitor window only; the other windows still come from the base factory. `monitor`
// must be set before the window is opened, because calling an empty std::function throws.
class CMonitorProbeWindows : public CWorkbenchWindowFactory {
public:
    std::function<void(CModuleLink&)> monitor;
    std::unique_ptr<IModalDialog> CreateMonitor(IUiHost&, CModuleLink& link, CIOConfigBlock*) override {
        // The probe keeps references to this factory and to the link, so both have to outlive it.
        return std::make_unique<CMonitorProbe>([this, &link] { monitor(link); });
    }
};

class OverCommServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Process-wide state is reset first, so nothing an earlier test left in this process
        // carries over.
        WorkbenchProcessState() = {};
        SSimOptions options;
        // Process id 1234 gives 1234 % 250 = 234 and so subnet 127.1.234, which mostly keeps test
        // processes running side by side apart.
        options.subnet = "127.1." + std::to_string(getpid() % 250);
        std::string error;
        ASSERT_TRUE(plant.Start(options, error)) << error;
        broadcast.emplace("ZEI_BROADCAST_ADDR", plant.BroadcastAddress());
        const std::string dir = endpoints.Sub("ipc");
        ipcDir.emplace("TALVO_IPC_DIR", dir);
        program.emplace("TALVO_COMMSERVER_PROGRAM", "/bin/false"); // the server below must be the one
        SCommServerConfig config = DefaultCommServerConfig(DemoPlant());
        // Periods of 20 to 200 ms stay far below the five seconds that RunUntil allows.
        config.ratePeriodMs = {20, 50, 50, 50, 50, 200};
        server = std::make_unique<CSimCommServer>(plant, config);
        ASSERT_TRUE(server->Start(dir, error)) << error;
    }
    // Looks at the condition before running the loop, so one that already holds returns at once.
    // The deadline counts only after a failed look, and the steady clock keeps it unaffected by
    // changes of the system time.
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop.RunFor(5);
        }
        return true;
    }
    // Returns a copy taken inside the callback, so a caller compares a fixed snapshot. It stays
    // all zero if the callback does not run.
    std::array<uint8_t, 256> ModuleRam() {
        std::array<uint8_t, 256> ram{};
        plant.WithModule(DemoPlant().devices[0].mac, 0, 1, [&](CTalvoModule& m) { ram = m.SharedRam(); });
        return ram;
    }

    // Members are destroyed in reverse order: the server goes before the environment overrides,
    // the endpoint directory and the plant it was built on.
    CSimulator plant{DemoPlant()};
    CTempDir tmp;
    CEndpointDir endpoints;
    std::optional<CScopedEnv> broadcast, ipcDir, program;
    std::unique_ptr<CSimCommServer> server;
    CEventLoop loop{SystemClock()};
    CEventLoop::CScope loopScope{loop};
    CScriptedUiHost ui;
    IUiHost::CScope uiScope{ui};
};

TEST_F(OverCommServer, SelectReadMonitorModeWriteAndTheSameConfigurationOverEthernet) {
    std::vector<uint8_t> viaCommServer;
    ui.ExpectModal<CWorkbenchDlg>([&](CWorkbenchDlg& w) {
        loop.PumpMessages(); // device selection in the server's dialog, the module list, the first read
        ASSERT_FALSE(w.HasEnded());
        // A reference, so the checks further down see the view as each later action leaves it.
        const CWorkbenchView& v = w.View();
        ASSERT_EQ(v.modules.size(), 2u);
        EXPECT_EQ(v.modules[0].text, "Base 0 : Slot 1");
        EXPECT_EQ(v.modules[1].text, "Base 0 : Slot 3");
        EXPECT_EQ(v.addressLabel, "Comm Link:");
        EXPECT_EQ(v.addressText, "Press line");
        EXPECT_EQ(v.typeText, "KC31");
        EXPECT_EQ(v.name, "Feeder");
        EXPECT_EQ(v.modeLabel.Text(), "Run");
        EXPECT_EQ(v.configStatus.Text(), "Same as Module");
        EXPECT_EQ(v.commStatus.Text(), "Ok");
        EXPECT_EQ(v.osVersion, "1.4.12");
        EXPECT_EQ(server->Registrations(), 2u) << "mode and scan-time polling";

        // Monitor I/O: the status block arrives through the server, a changed output block is written.
        CRecorder monitor;
        bool statusArrived = false, outputWritten = false;
        auto windows = std::make_unique<CMonitorProbeWindows>();
        windows->monitor = [&](CModuleLink& link) {
            link.StartMonitorPolling(&monitor);
            statusArrived = RunUntil([&] {
                for (const auto& [msg, wParam] : monitor.got)
                    if (msg == WM_MODULE_DATA_NOTIFY && wParam == 0) return true;
                return false;
            });
            // Flipping a bit guarantees a value different from the present one, whatever that is:
            // 0x00 becomes 0x01 and 0x01 becomes 0x00. The result is looked up in the simulated
            // module itself, not through the link.
            link.outputMirror[0] ^= 0x01;
            const uint8_t wanted = link.outputMirror[0];
            outputWritten = RunUntil([&] { return ModuleRam()[OUTPUT_BLOCK_ADDR] == wanted; });
            // The link was given a pointer to the recorder, a local of this callback, so polling
            // ends before the recorder goes out of scope.
            link.StopMonitorPolling();
        };
        // Has to come before OnMonitor, which would otherwise not open the probe.
        w.SetWindowFactory(std::move(windows));
        ui.ExpectModal<CMonitorProbe>(IDOK);
        w.OnMonitor();
        EXPECT_TRUE(statusArrived);
        EXPECT_TRUE(outputWritten);

        w.OnModeButton();
        EXPECT_EQ(v.modeLabel.Text(), "Program");
        ui.ExpectModal<CEditModuleInfoDlg>([](CEditModuleInfoDlg& d) {
            EXPECT_TRUE(d.SetName("Feeder (server)"));
            d.OnOK();
        });
        w.OnEditInfo();
        EXPECT_EQ(v.configStatus.Text(), "**Changed**");
        w.OnWriteModule();
        // Reading back after the write makes the name and the status below come from the module
        // and not from the edit.
        w.OnReadModule();
        EXPECT_EQ(v.name, "Feeder (server)");
        EXPECT_EQ(v.configStatus.Text(), "Same as Module");
        viaCommServer.assign(w.Store().Image(), w.Store().Image() + CFG_IMAGE_SIZE);
        w.OnOK();
        EXPECT_TRUE(w.HasEnded());
    });
    EXPECT_EQ(TalvoWBDlg_OXP(nullptr, 0, tmp.File("project.ox").c_str(), ""), 0);
    ui.Verify();
    EXPECT_TRUE(server->AttachedLinks().empty()) << "the link was destroyed";
    EXPECT_EQ(server->Registrations(), 0u);

    // The same module over the Ethernet link.
    std::vector<uint8_t> viaEthernet;
    ui.ExpectModal<CWorkbenchDlg>([&](CWorkbenchDlg& w) {
        loop.PumpMessages();
        ASSERT_FALSE(w.HasEnded());
        // The new name was written through the comm server, so finding it here shows that it
        // reached the module.
        EXPECT_EQ(w.View().name, "Feeder (server)");
        viaEthernet.assign(w.Store().Image(), w.Store().Image() + CFG_IMAGE_SIZE);
        w.OnOK();
    });
    ui.ExpectModal<CSelectEthernetDlg>([&](CSelectEthernetDlg& select) {
        loop.PumpMessages();
        // TypeText follows the selection, so each entry is selected in turn until the wanted type
        // shows. Without a match the last entry stays selected.
        for (size_t i = 0; i < select.Entries().size(); ++i) {
            select.OnSelChange(int(i));
            if (select.TypeText() == "M5-LBK") break;
        }
        select.OnOK();
    });
    EXPECT_EQ(TalvoWBDlg_ZEI(nullptr, 0, tmp.File("project.ox").c_str(), ""), 0);
    // The size is checked first, because two empty vectors would compare equal.
    ASSERT_EQ(viaEthernet.size(), CFG_IMAGE_SIZE);
    EXPECT_TRUE(viaEthernet == viaCommServer) << "the image read through the comm server differs";
}

// As installed (programs in bin/, the libraries in lib/talvo-workbench/), a program with the
// workbench built in finds libOXPLink.so beside its libraries, not beside itself or in ../lib.
TEST(InstalledLayout, TheProgramFindsTheLinkLibraryInThePrivateLibraryFolder) {
    CTempDir root;
    const std::filesystem::path bin = root.File("usr/bin"), lib = root.File("usr/lib/talvo-workbench");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(lib);
    std::filesystem::copy_file(OXPLINK_PROBE, bin / "probe");
    for (const auto& entry : std::filesystem::directory_iterator(LIBRARY_FOLDER))
        if (entry.path().filename().string().find(".so") != std::string::npos)
            std::filesystem::copy(entry.path(), lib / entry.path().filename(),
                                  std::filesystem::copy_options::copy_symlinks);
    const std::string command = (bin / "probe").string() + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[4096];
    std::string text;
    while (std::fgets(line, sizeof line, out) != nullptr) text += line;
    EXPECT_EQ(pclose(out), 0) << text;
    const std::string path = text.substr(0, text.find('\n'));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(path, lib / "libOXPLink.so", ec)) << text;
    EXPECT_NE(text.find("\nCreateOXPLink found\n"), std::string::npos) << text;
}

TEST_F(OverCommServer, TheRealLibrariesFindEachOther) {
    // canonical resolves symbolic links and ".." parts, so two spellings of one file compare
    // equal.
    EXPECT_EQ(std::filesystem::canonical(OXPLinkPath()), std::filesystem::canonical(OXPLINK_LIBRARY))
        << "a program with the workbench built in finds the library in ../lib";
    void* wb = dlopen(TALVOWB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(wb, nullptr) << dlerror();
    using Entry = int (*)(HWND, unsigned long, const char*, const char*);
    auto entry = reinterpret_cast<Entry>(dlsym(wb, "TalvoWBDlg_OXP"));
    ASSERT_NE(entry, nullptr);
    void* oxp = dlopen(OXPLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(oxp, nullptr) << dlerror();
    EXPECT_NE(dlsym(oxp, "CreateOXPLink"), nullptr);
    // The string is the mangled name of CCommServerLink::SelectDevice(). A null result means that
    // the dynamic symbol table does not offer it.
    EXPECT_EQ(dlsym(oxp, "_ZN15CCommServerLink12SelectDeviceEv"), nullptr) << "only the factory is exported";
    dlclose(oxp);

    // The window of the real libTalvoWB.so over the link handed in by the host (link 2, N1M).
    std::string firstModule;
    ui.ExpectModal<CWorkbenchDlg>([&](CWorkbenchDlg& d) {
        loop.PumpMessages();
        EXPECT_FALSE(d.HasEnded());
        // The 2 is the link number passed to `entry` below.
        EXPECT_EQ(server->AttachedLinks(), std::vector<uint32_t>{2});
        // The handed-in link knows its family, so the PLC's modules are listed as for a chosen one.
        std::vector<uint16_t> listed;
        for (const auto& m : d.View().modules) listed.push_back(m.address);
        // Sorted so that the check does not depend on the order of the list.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<uint16_t>{2, 10}));
        d.OnOK();
    });
    EXPECT_EQ(entry(nullptr, 2, "", ""), 0);
    EXPECT_TRUE(server->AttachedLinks().empty());
    EXPECT_GT(server->MessageCount(COMM_MSG_HELLO), 0u);
    // `entry` points into this library, so it is closed only after the last call.
    dlclose(wb);
}

// A copy of libTalvoWB.so in a folder of its own: without libOXPLink.so beside it, and with a
// library of that name that lacks the factory.
TEST(OXPLinkLoading, AMissingLibraryOrFactoryIsReportedAndNoWindowOpens) {
    CTempDir folder;
    const std::filesystem::path wbCopy = folder.File("libTalvoWB.so");
    std::filesystem::copy_file(TALVOWB_LIBRARY, wbCopy);
    void* wb = dlopen(wbCopy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(wb, nullptr) << dlerror();
    using Entry = int (*)(HWND, unsigned long, const char*, const char*);
    auto entry = reinterpret_cast<Entry>(dlsym(wb, "TalvoWBDlg_OXP"));
    ASSERT_NE(entry, nullptr);
    CEventLoop loop(SystemClock());
    CEventLoop::CScope loopScope(loop);
    CScriptedUiHost ui;
    IUiHost::CScope uiScope(ui);

    ui.ExpectMessageBox("Unable to load OXPLink.dll", "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(entry(nullptr, 1, "", ""), 0);
    ui.Verify();

    // A library that is loaded already (the platform layer) stands in for one without the export.
    Dl_info info{};
    // dladdr returns 0 on failure and leaves no file name to use, hence the ASSERT before
    // dli_fname is read.
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&SystemClock), &info), 0);
    // The link appears only after the first call failed, and the same loaded workbench is called
    // again, so the earlier failure must not be remembered.
    std::filesystem::create_symlink(std::filesystem::canonical(info.dli_fname), folder.File("libOXPLink.so"));
    ui.ExpectMessageBox("Unable to load dynalink CreateOXPLink", "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(entry(nullptr, 1, "", ""), 0);
    ui.Verify();
    dlclose(wb);
}

} // namespace
