// The main window end to end: the entry functions, the real ZEI links and the simulated plant.
#include <gtest/gtest.h>

#include "app/EntryFunctions.h"
#include "core/FirmwareUpdate.h"
#include "core/ModuleInfoDlgs.h"
#include "core/WorkbenchDlg.h"
#include "links/SelectEthernetDlg.h"
#include "links/SelectSerialPortDlg.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"
#include "talvo/sim/Simulator.h"

namespace {

using namespace talvo::sim;

// Runs the main window against a simulated plant of one PLC with a single module in slot 2, once
// over Ethernet and once over the serial link. The fixture starts the simulator, then points the
// links at it through environment variables, so the simulator has to be up before an entry
// function is called. Run queues the scripted answers for the selection dialog and the main window
// first, because both windows open and close inside that blocking call. The test then follows one
// configuration through file, edit, module and back, checking the status text after each step.
SScenario OnePlc(bool serial) {
    SScenario scenario;
    SDeviceSpec device;
    device.ip = "127.0.0.1";
    device.mac = {0x00, 0xE0, 0x62, 0x10, 0x20, 0x30};
    device.platform = 2;
    device.serial = serial;
    SBaseSpec base;
    base.base = 0;
    SModuleSpec module;
    module.slot = 2;
    module.config.source = SConfigSpec::Source::Described;
    module.config.name = "Conveyor";
    base.modules.push_back(module);
    device.bases.push_back(base);
    scenario.devices.push_back(device);
    return scenario;
}

class EndToEnd : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The workbench state belongs to the process, so it is reset here; otherwise the Ethernet
        // run could leak into the serial one.
        WorkbenchProcessState() = {};
        SSimOptions options;
        // The third octet comes from the process id and lies between 40 and 239, which keeps most
        // parallel test processes apart: id 1234 gives 34, hence 127.0.74.
        options.subnet = "127.0." + std::to_string(40 + (getpid() % 200));
        options.serial = GetParam();
        std::string error;
        ASSERT_TRUE(sim.Start(options, error)) << error;
        broadcast.emplace("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
        if (GetParam()) com1.emplace("ZEI_COM1", sim.SerialPath());
    }

    // Runs the entry function of the link under test; `work` drives the main window once it has
    // its module.
    void Run(const std::function<void(CWorkbenchDlg&)>& work) {
        ui.ExpectModal<CWorkbenchDlg>([&](CWorkbenchDlg& w) {
            loop.PumpMessages();
            ASSERT_FALSE(w.HasEnded());
            work(w);
        });
        if (GetParam()) {
            ui.ExpectModal<CSelectSerialPortDlg>(IDOK);
        } else {
            ui.ExpectModal<CSelectEthernetDlg>([&](CSelectEthernetDlg& select) {
                loop.PumpMessages(); // the first scan
                // Index 0 is picked below, so the scan must have found exactly the one simulated
                // PLC.
                ASSERT_EQ(select.Entries().size(), 1u);
                select.OnSelChange(0);
                select.OnOK();
            });
        }
        const std::string folder = dir.File("project.ox").string();
        EXPECT_EQ(GetParam() ? TalvoWBDlg_ZEI_S(nullptr, 0, folder.c_str(), "line")
                             : TalvoWBDlg_ZEI(nullptr, 0, folder.c_str(), "line"),
                  0);
    }

    // Members are destroyed in reverse order, so the environment overrides are undone before the
    // simulator they point to goes away.
    CSimulator sim{OnePlc(GetParam())};
    // Optional because their values exist only once the simulator has started; com1 stays empty in
    // the Ethernet run.
    std::optional<CScopedEnv> broadcast, com1;
    CTempDir dir;
    CEventLoop loop{SystemClock()};
    CEventLoop::CScope loopScope{loop};
    CScriptedUiHost ui;
    IUiHost::CScope uiScope{ui};
};

TEST_P(EndToEnd, ReadAfterSelectionThenWriteFileThenEdit) {
    Run([&](CWorkbenchDlg& w) {
        const CWorkbenchView& v = w.View();
        ASSERT_EQ(v.modules.size(), 1u);
        EXPECT_EQ(v.modules[0].text, "Base 0 : Slot 2");
        EXPECT_EQ(v.name, "Conveyor");
        EXPECT_EQ(v.modeLabel.Text(), "Program");
        EXPECT_EQ(v.configStatus.Text(), "Same as Module");
        EXPECT_EQ(v.commStatus.Text(), "Ok");
        EXPECT_EQ(v.booterVersion, "0.9.3");
        EXPECT_EQ(v.osVersion, "1.4.12");

        ui.ExpectSaveFile("Save As", dir.File("line.twb").string()).DefaultName("line.twb");
        w.OnWriteFile();
        // The copy came from the module and has just been saved unchanged, so it now matches both.
        EXPECT_EQ(v.configStatus.Text(), "Same as Both");

        ui.ExpectModal<CEditModuleInfoDlg>([](CEditModuleInfoDlg& d) {
            d.SetName("Conveyor 2");
            d.OnOK();
        });
        w.OnEditInfo();
        EXPECT_EQ(v.configStatus.Text(), "**Changed**");

        // Written to the module and read back, the edit is what the module holds.
        w.OnWriteModule();
        w.OnReadModule();
        EXPECT_EQ(v.name, "Conveyor 2");
        EXPECT_EQ(v.configStatus.Text(), "Same as Module");

        // The label names the current mode while the button offers the opposite one.
        w.OnModeButton();
        EXPECT_EQ(v.modeLabel.Text(), "Run");
        EXPECT_EQ(v.modeButtonText, "Goto PROGRAM!");

        ui.ExpectModal<CHardwareInfoDlg>([](CHardwareInfoDlg& d) {
            EXPECT_EQ(d.View().partNumber, "M5-TALVO");
            EXPECT_EQ(d.View().hardwareRevision, "A1");
            d.OnOK();
        });
        w.OnHardwareInfo();
        w.OnOK();
        EXPECT_TRUE(w.HasEnded());
    });
}

// Update Firmware proposes the firmware file the build made beside the workbench library, and the
// module takes it: after its restart it runs the file's version.
TEST_P(EndToEnd, UpdateFirmwareWithTheShippedFile) {
    Run([&](CWorkbenchDlg& w) {
        const std::string folder =
            std::filesystem::path(TALVO_LIBRARY_FOLDER "/images/m5-talvo/").lexically_normal().string();
        EXPECT_EQ(WorkbenchLibraryFolder() + "images/m5-talvo/", folder);
        ui.ExpectOpenFile("Open", folder + "M5TALVO.CEB").DefaultFolder(folder).DefaultName("M5TALVO.CEB");
        ui.ExpectModal<CConfirmFirmwareUpdateDlg>([](CConfirmFirmwareUpdateDlg& d) {
            EXPECT_EQ(d.View().currentOsVersion, "1.4.12");
            EXPECT_EQ(d.View().newOsVersion, "1.5.0");
            d.OnOK();
        });
        w.OnUpdateFirmware();
        ui.Verify();
        // The module restarts with the new firmware (generous time: the machine may be loaded).
        for (int waited = 0; waited < 20000 && w.Link()->moduleMode != talvo::sim::MODE_PROGRAM; waited += 250) {
            loop.RunFor(250);
            w.Link()->RefreshModuleMode();
        }
        w.ReadModuleConfig();
        EXPECT_EQ(w.View().osVersion, "1.5.0");
        sim.WithModule(OnePlc(false).devices[0].mac, 0, 2, [](CTalvoModule& m) {
            EXPECT_EQ(m.OsVersion(), (SVersion{1, 5, 0}));
        });
        w.OnOK();
    });
}

INSTANTIATE_TEST_SUITE_P(Links, EndToEnd, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Serial" : "Ethernet"; });

} // namespace
