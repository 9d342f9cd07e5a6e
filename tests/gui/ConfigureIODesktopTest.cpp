// Configure IO end to end in TALVOwbD, driven through the windows as a person would: a quadrature
// counter with a Rate scaling through the wizard and output 0 in level mode with a default
// command, written to the module and read back, on the demo plant over ZEI and through the PLC
// over the simulated comm server (there with the reminder to map the outputs and the I/O map it
// opens); offline on a PLC CPU the reminder alone.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>

#include "GuiFixtures.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/Outputs.h"
#include "config/Scaling.h"
#include "gui/Application.h"
#include "gui/QtUiHost.h"
#include "gui/ScriptSteps.h"
#include "gui/WorkbenchWindow.h"
#include "support/Fixtures.h"

namespace {

CIOConfigBlock* IO() { return MainWindow() != nullptr ? MainWindow()->Workbench().Store().IOConfig() : nullptr; }
std::vector<uint8_t> Bytes(const CIOConfigBlock& io) {
    std::vector<uint8_t> b(IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE);
    io.Encode(b);
    return b;
}

// Configure IO from the main window up to its OK: a quadrature counter on Ch1/Fn1 with a Rate
// scaling made through the wizard, output 0 driven by it in level mode with a default command.
void QuadCounterWithRateAndLevelDefault(CUiScript& s) {
    using namespace ScriptSteps;
    s.Click("Config IO...").WaitForWindow("Configure IO");
    Pick(s, "Input A", "Quad Counter");
    Press(s, "Scaling Function 1");
    s.WaitForWindow("Scaling Wizard - Select Scaling Type");
    Press(s, "Rate");
    Press(s, "Next >");
    s.WaitForWindow("Scaling Wizard - Output Settings");
    Type(s, "Engineering Units", "RPM");
    Press(s, "Next >");
    s.WaitForWindow("Scaling Wizard - Rate Settings");
    Type(s, "Counts / unit", "4");
    Type(s, "Calc Interval", "200");
    Press(s, "minutes");
    Press(s, "Finish");
    s.WaitForWindow("Configure IO");
    Pick(s, "Output 0", "Discrete on Ch1/Fn1");
    Press(s, "0 : Level");
    s.WaitForWindow("Default Output Settings (Level Mode)");
    Press(s, "OFF when value is less than level");
    Type(s, "Level", "1500");
    Type(s, "Deadband", "2.5");
    Press(s, "OK");
    s.WaitForWindow("Configure IO");
    s.WaitUntil([&s] { return ScriptSteps::VisibleButton(s.Current(), "0 : Level *") != nullptr; },
                "the default's star");
}

// The I/O map's output data map switched on from V2030, and its OK.
void MapTheOutputsFromV2030(CUiScript& s) {
    using namespace ScriptSteps;
    s.WaitForWindow("IO Map").Then([&s] {
        for (QCheckBox* box : s.Current()->findChildren<QCheckBox*>())
            if (box->accessibleName() == "Enable Output Data Map" && !box->isChecked()) box->click();
    });
    Type(s, "Starting V location for outputs", "V2030");
    Press(s, "OK");
}

// The configuration as Configure IO left it, written to the module, read back, and Quit.
void WriteReadBackAndQuit(CUiScript& s, CStatusTrail& status, std::vector<uint8_t>& configured,
                          std::vector<uint8_t>& readBack) {
    s.Then([&] { configured = Bytes(*IO()); });
    s.Click("Write Module");
    status.Expect("Same as Module", "write");
    s.Click("Read Module");
    status.Expect("Same as Module", "read back");
    s.Then([&] { readBack = Bytes(*IO()); });
    s.Click("Quit");
}

void ExpectQuadCounterWithRateAndLevelDefault(const std::vector<uint8_t>& image) {
    CIOConfigBlock io;
    ASSERT_TRUE(io.Decode(image));
    auto* quad = dynamic_cast<CCounter*>(io.Function(0));
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->type, IFT_QUAD_COUNTER);
    auto* rate = dynamic_cast<CRateScaling*>(io.Scaling(0));
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->Units(), "RPM");
    EXPECT_EQ(rate->countsPerUnit, 4.0f);
    EXPECT_EQ(rate->calcIntervalMs, 200);
    EXPECT_EQ(rate->timeBase, TIMEBASE_MINUTES);
    EXPECT_EQ(rate->format, FORMAT_INTEGER);
    const OutputAssignment& out = io.outputs[0];
    EXPECT_EQ(out.type, OUT_DISCRETE_CH1_FN1);
    EXPECT_EQ(out.flags & OUT_FLAG_DEFAULT, OUT_FLAG_DEFAULT);
    EXPECT_EQ(out.command, 0x81);
    EXPECT_EQ(out.param16, 25);
    EXPECT_EQ(out.param32, 1500);
}

TEST(ConfigureIODesktopTest, QuadCounterWithRateScalingAndALevelDefaultWrittenAndReadBack) {
    TestApp();
    using namespace ScriptSteps;
    CUiScript s;
    std::vector<uint8_t> configured, readBack;
    CStatusTrail status(s);
    SelectFirstDevice(s);
    status.Expect("Same as Module", "automatic read");
    ToProgramMode(s);

    QuadCounterWithRateAndLevelDefault(s);
    Press(s, "OK");
    status.Expect("**Changed**", "Configure IO");
    WriteReadBackAndQuit(s, status, configured, readBack);

    CDesktopOptions options;
    options.demo = true;
    CTempDir dir;
    options.folder = dir.Path().string();
    const int rc = RunScript(options, s);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(status.seen,
              (std::vector<std::string>{"Same as Module", "**Changed**", "Same as Module", "Same as Module"}));
    ASSERT_FALSE(readBack.empty());
    EXPECT_EQ(readBack, configured) << "the module holds what Configure IO made";

    ExpectQuadCounterWithRateAndLevelDefault(readBack);
}

TEST(ConfigureIODesktopTest, OfflinePlcCpuRemindsToMapTheOutputsAndOpensTheIOMap) {
    TestApp();
    using namespace ScriptSteps;
    CUiScript s;
    int32_t outputMap = -2;
    std::string note;
    s.WaitForWindow("Offline Setup").Click("OK");
    s.WaitUntil([] { return MainWindow() != nullptr && !MainWindow()->Workbench().View().modules.empty(); },
                "offline module");
    s.Click("Config IO...").WaitForWindow("Configure IO");
    Pick(s, "Input C", "Pulse Catch"); // takes its enable from the PLC's outputs
    Press(s, "OK");
    s.WaitForWindow("Attention!").Then([&] {
        for (QLabel* l : s.Current()->findChildren<QLabel*>())
            if (l->text().startsWith("NOTE:")) note = l->text().toStdString();
    });
    Press(s, "OK, let's map them now.");
    MapTheOutputsFromV2030(s);
    s.WaitForWindow("TALVO Workbench").Then([&] { outputMap = IO()->outputMapAddress; });
    AnswerMessageBox(s.Click("Quit"), QMessageBox::Ok, "question");

    CDesktopOptions options;
    options.offline = true;
    const int rc = RunScript(options, s);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(note.rfind("NOTE: The current IO configuration uses output data from the PLC", 0), 0u) << note;
    EXPECT_EQ(outputMap, 02030);
}

} // namespace

#ifdef TALVO_COMMSERVER_PATH
namespace {

// The same through the PLC, over the simulated comm server: with the capture input the
// configuration takes data from the PLC's outputs, which are not mapped, so OK brings the reminder;
// its "OK, let's map them now." opens the I/O map; the whole goes to the module and back.
TEST(ConfigureIODesktopTest, OverThePlcTheReminderMapsTheOutputs) {
    TestApp();
    using namespace ScriptSteps;
    CTempDir dir;
    const std::string endpoints = (dir.Path() / "ipc").string();
    CCommServerProcess server;
    ASSERT_TRUE(server.Start(endpoints, {"--select", "1", "--udp", "--port", "0"}));
    CScopedEnv broadcast("ZEI_BROADCAST_ADDR", server.Zei());

    CUiScript s;
    std::vector<uint8_t> configured, readBack;
    CStatusTrail status(s);
    s.WaitUntil(ModuleRead, "module read");
    status.Expect("Same as Module", "automatic read");
    ToProgramMode(s);
    QuadCounterWithRateAndLevelDefault(s);
    Pick(s, "Input D", "Capture Fn 1");
    Press(s, "OK");
    s.WaitForWindow("Attention!");
    Press(s, "OK, let's map them now.");
    MapTheOutputsFromV2030(s);
    status.Expect("**Changed**", "Configure IO and the I/O map");
    WriteReadBackAndQuit(s, status, configured, readBack);

    const int rc = RunOverCommServer(s, server);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(status.seen,
              (std::vector<std::string>{"Same as Module", "**Changed**", "Same as Module", "Same as Module"}));
    ASSERT_FALSE(readBack.empty());
    EXPECT_EQ(readBack, configured);
    ExpectQuadCounterWithRateAndLevelDefault(readBack);
    CIOConfigBlock io;
    ASSERT_TRUE(io.Decode(readBack));
    EXPECT_EQ(io.outputMapAddress, 02030);
    EXPECT_TRUE(dynamic_cast<CCounter*>(io.Function(0))->captureInput != 0);
}

} // namespace
#endif
