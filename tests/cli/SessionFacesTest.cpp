// The same operation from each face — the desktop's main window, the talvo command and a plant
// worker — goes through the module session: the session is told of every module it reaches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "PlantOperations.h"
#include "app/EntryFunctions.h"
#include "core/ModuleSession.h"
#include "core/WorkbenchDlg.h"
#include "links/DeviceFinder.h"
#include "links/SelectEthernetDlg.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"
#include "talvo/sim/Simulator.h"

namespace {

using namespace talvo::sim;

constexpr uint16_t MODULE = 0x0002; // base 0, slot 2

SScenario OnePlc() {
    SScenario scenario;
    SDeviceSpec device;
    device.ip = "127.0.0.1";
    device.mac = {0x00, 0xE0, 0x62, 0x10, 0x20, 0x31};
    SBaseSpec base;
    SModuleSpec module;
    module.slot = 2;
    module.config.source = SConfigSpec::Source::Described;
    module.config.name = "Conveyor";
    base.modules.push_back(module);
    device.bases.push_back(base);
    scenario.devices.push_back(device);
    return scenario;
}

class SessionFaces : public ::testing::Test {
protected:
    void SetUp() override {
        SSimOptions options;
        options.subnet = "127.1." + std::to_string(40 + (getpid() % 200));
        std::string error;
        ASSERT_TRUE(sim.Start(options, error)) << error;
        broadcast.emplace("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
        ip = sim.Devices().front().ip;
        CModuleSession::SetProbe([this](const char* operation, uint16_t address) {
            reached.push_back(std::string(operation) + " " + std::to_string(address));
        });
    }
    void TearDown() override { CModuleSession::SetProbe(nullptr); }

    CSimulator sim{OnePlc()};
    std::optional<CScopedEnv> broadcast;
    std::string ip;
    std::vector<std::string> reached;
    CTempDir dir;
};

const std::string READ = "Read " + std::to_string(MODULE);

TEST_F(SessionFaces, TheDesktopReadsThroughTheSession) {
    CEventLoop loop{SystemClock()};
    CEventLoop::CScope loopScope{loop};
    CScriptedUiHost ui;
    IUiHost::CScope uiScope{ui};
    ui.ExpectModal<CWorkbenchDlg>([&](CWorkbenchDlg& w) {
        loop.PumpMessages();
        ASSERT_EQ(w.Link()->moduleAddress, MODULE);
        reached.clear();
        w.OnReadModule();
        w.OnCancel();
    });
    ui.ExpectModal<CSelectEthernetDlg>([&](CSelectEthernetDlg& select) {
        loop.PumpMessages();
        ASSERT_EQ(select.Entries().size(), 1u);
        select.OnSelChange(0);
        select.OnOK();
    });
    const std::string folder = dir.File("project.ox").string();
    EXPECT_EQ(TalvoWBDlg_ZEI(nullptr, 0, folder.c_str(), "line"), 0);
    EXPECT_EQ(reached, std::vector<std::string>{READ});
}

TEST_F(SessionFaces, TheCommandLineReadsThroughTheSession) {
    CLI::App app;
    talvo::cli::CommandSet commands;
    talvo::cli::AddOnlineCommands(app, commands);
    const std::string out = dir.File("read.twb").string();
    std::vector<std::string> args = {"read", "--device", ip, "--module", "0:2", "-o", out};
    std::reverse(args.begin(), args.end()); // CLI11 takes them last first
    app.parse(args);
    int status = -1;
    for (auto& [sub, action] : commands.actions)
        if (sub->parsed()) status = action();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reached, std::vector<std::string>{READ});
}

TEST_F(SessionFaces, APlantWorkerReadsThroughTheSession) {
    ZEIOpen(ZEI_API_VERSION);
    ZEITransportRec transport{};
    transport.kind = ZEI_TRANSPORT_SOCKET;
    transport.protocol = ZEI_PROTOCOL_UDP;
    ASSERT_EQ(ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr), 0);
    const SDiscovery found = CDeviceFinder(ZeiLibrary()).Query(transport);
    ASSERT_EQ(found.records.size(), 1u);
    talvo::cli::SPlantOptions options;
    options.operation = talvo::cli::EPlantOperation::Backup;
    options.dir = dir.Path().string();
    const talvo::cli::SDeviceResult result = talvo::cli::RunOnDevice(transport, found.records[0], options, {}, nullptr);
    ZEICloseTransport(&transport);
    ZEIClose();
    ASSERT_EQ(result.modules.size(), 1u);
    EXPECT_TRUE(result.modules[0].ok) << result.modules[0].status;
    EXPECT_EQ(reached, std::vector<std::string>{READ});
}

} // namespace
