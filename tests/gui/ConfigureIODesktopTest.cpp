// Configure IO end to end in TALVOwbD, driven through the windows as a person would: on the demo
// plant a quadrature counter with a Rate scaling through the wizard and output 0 in level mode
// with a default command, written to the module and read back; offline on a PLC CPU the reminder
// to map the outputs and the I/O map it opens.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>

#include "GuiTestMain.h"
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

CWorkbenchWindow* Main() {
    return qobject_cast<CWorkbenchWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("TALVO Workbench")));
}
std::string Status() { return Main() != nullptr ? Main()->Workbench().View().configStatus.Text() : std::string(); }
CIOConfigBlock* IO() { return Main() != nullptr ? Main()->Workbench().Store().IOConfig() : nullptr; }
std::vector<uint8_t> Bytes(const CIOConfigBlock& io) {
    std::vector<uint8_t> b(IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE);
    io.Encode(b);
    return b;
}

TEST(ConfigureIODesktopTest, QuadCounterWithRateScalingAndALevelDefaultWrittenAndReadBack) {
    TestApp();
    using namespace ScriptSteps;
    CUiScript s;
    std::vector<uint8_t> configured, readBack;
    std::vector<std::string> statuses;
    auto status = [&](const std::string& expected, const char* what) {
        s.WaitUntil([expected] { return Status() == expected; }, std::string(what) + ": " + expected).Then([&statuses] {
            statuses.push_back(Status());
        });
    };
    s.WaitForWindow("Select Ethernet Device")
        .WaitUntil([&s] { return s.Current()->findChild<QListWidget*>()->count() > 0; }, "devices")
        .Click("Select");
    status("Same as Module", "automatic read");
    s.Then([] {
         if (Main()->Workbench().View().modeLabel.Text() == "Run") Main()->ModeButton()->click();
     }).WaitUntil([] { return Main()->Workbench().View().modeLabel.Text() == "Program"; }, "Program mode");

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
    Press(s, "OK");
    status("**Changed**", "Configure IO");
    s.Then([&] { configured = Bytes(*IO()); });
    s.Click("Write Module");
    status("Same as Module", "write");
    s.Click("Read Module");
    status("Same as Module", "read back");
    s.Then([&] { readBack = Bytes(*IO()); });
    s.Click("Quit");

    CDesktopOptions options;
    options.demo = true;
    CTempDir dir;
    options.folder = dir.Path().string();
    const int rc = RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Same as Module", "**Changed**", "Same as Module", "Same as Module"}));
    ASSERT_FALSE(readBack.empty());
    EXPECT_EQ(readBack, configured) << "the module holds what Configure IO made";

    // What Configure IO made is what was asked for.
    CIOConfigBlock io;
    ASSERT_TRUE(io.Decode(readBack));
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

TEST(ConfigureIODesktopTest, OfflinePlcCpuRemindsToMapTheOutputsAndOpensTheIOMap) {
    TestApp();
    using namespace ScriptSteps;
    CUiScript s;
    int32_t outputMap = -2;
    std::string note;
    s.WaitForWindow("Offline Setup").Click("OK");
    s.WaitUntil([] { return Main() != nullptr && !Main()->Workbench().View().modules.empty(); }, "offline module");
    s.Click("Config IO...").WaitForWindow("Configure IO");
    Pick(s, "Input C", "Pulse Catch"); // takes its enable from the PLC's outputs
    Press(s, "OK");
    s.WaitForWindow("Attention!").Then([&] {
        for (QLabel* l : s.Current()->findChildren<QLabel*>())
            if (l->text().startsWith("NOTE:")) note = l->text().toStdString();
    });
    Press(s, "OK, let's map them now.");
    s.WaitForWindow("IO Map").Then([&s] {
        for (QCheckBox* box : s.Current()->findChildren<QCheckBox*>())
            if (box->accessibleName() == "Enable Output Data Map" && !box->isChecked()) box->click();
    });
    Type(s, "Starting V location for outputs", "V2030");
    Press(s, "OK");
    s.WaitForWindow("TALVO Workbench").Then([&] { outputMap = IO()->outputMapAddress; });
    s.Click("Quit")
        .WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, "question")
        .Then([] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QMetaObject::invokeMethod(
                box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
        });

    CDesktopOptions options;
    options.offline = true;
    const int rc = RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(note.rfind("NOTE: The current IO configuration uses output data from the PLC", 0), 0u) << note;
    EXPECT_EQ(outputMap, 02030);
}

} // namespace
