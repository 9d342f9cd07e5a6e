// Monitor I/O on the desktop: the view of each page against its logic (offscreen), and one run of
// TALVOwbD over the simulated comm server in front of a plant whose base is run by a PLC CPU: the
// output-read question, the encoder moving a counter, its reset through the control bit, a pulse
// output run to a position, a CSV recording, and the question about output reads on leaving.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>

#include <fstream>
#include <sstream>

#include "FakeModule.h"
#include "GuiFixtures.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "gui/Application.h"
#include "gui/MonitorViews.h"
#include "gui/QtUiHost.h"
#include "gui/UiScript.h"
#include "gui/WorkbenchWindow.h"
#include "support/Fixtures.h"

namespace {

// The view shows the logic's state, and its buttons reach the logic's handlers.
TEST(MonitorView, ShowsThePagesAndForwardsThePersonsActions) {
    TestApp();
    CManualClock clock{1'000'000};
    CEventLoop loop{clock};
    CQtUiHost host(loop);
    CFakeModuleLink link{loop};
    CIOConfigBlock io;
    auto counter = std::make_unique<CCounter>();
    counter->resetInput = 3;
    io.SetFunction(0, std::move(counter));
    io.outputs[0].type = OUT_STEP;
    link.ram[STATUS_BLOCK_ADDR + 6] = 42;   // slot 0's count
    link.ram[STATUS_BLOCK_ADDR + 2] = 0x09; // output 0: pulse active
    CMonitorIODlg dlg(host, link, &io, &loop, clock);
    dlg.BeginModal();
    dlg.OnInitDialog();
    CMonitorIOWindow view(dlg, host, nullptr);
    dlg.onViewChanged = [&] { view.Refresh(); };
    view.Refresh();

    auto* count = Named<QLineEdit>(&view, QStringLiteral("Ch1/Fn1 value 1"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("42"));
    auto* out0 = Named<CStatusLabelWidget>(&view, QStringLiteral("Out 0"));
    ASSERT_NE(out0, nullptr);
    EXPECT_EQ(out0->text(), QStringLiteral("Pulse:Active"));
    EXPECT_EQ(out0->Label().Background(), COLOUR_GREEN);
    auto* reset = Named<QPushButton>(&view, QStringLiteral("Ch1/Fn1 control bit 2"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset Count"));
    EXPECT_FALSE(Named<QPushButton>(&view, QStringLiteral("Ch1/Fn1 control bit 1"))->isEnabled());
    reset->click();
    EXPECT_EQ(link.outputMirror[40], 0x02);
    EXPECT_TRUE(reset->isChecked());
    EXPECT_TRUE(view.findChild<QTabBar*>(QStringLiteral("pages"))->tabText(0) ==
                QStringLiteral("I/O Status && Input Functions"));
    EXPECT_FALSE(Named<QPushButton>(&view, QStringLiteral("Output reads"))->isVisible());

    // The output page: the command list, the parameter typed, Process Command.
    view.findChild<QTabBar*>(QStringLiteral("pages"))->setCurrentIndex(1);
    EXPECT_EQ(dlg.View().tab, 1);
    auto* command = Named<QComboBox>(&view, QStringLiteral("Output 0 command"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->count(), 4);
    EXPECT_FALSE(Named<QComboBox>(&view, QStringLiteral("Output 1 command"))->isEnabled());
    const int run = command->findText(QStringLiteral("0x22 - Run to Position Mode"));
    command->setCurrentIndex(run);
    Q_EMIT command->activated(run);
    auto* p3 = Named<QLineEdit>(&view, QStringLiteral("Output 0 parameter 3"));
    EXPECT_TRUE(p3->isEnabled());
    p3->setText(QStringLiteral("-2"));
    Named<QPushButton>(&view, QStringLiteral("Output 0 Process Command"))->click();
    EXPECT_EQ(link.outputMirror[16], 0x22);
    EXPECT_EQ(link.outputMirror[0], 0xFE);
    EXPECT_EQ(link.outputMirror[44], 0x80);

    // The trend's controls.
    CUiScript::FindButton(&view, QStringLiteral("Pause"))->click();
    EXPECT_TRUE(dlg.Trend().View().paused);
    EXPECT_NE(CUiScript::FindButton(&view, QStringLiteral("Resume")), nullptr);
    CUiScript::FindButton(&view, QStringLiteral("Done"))->click();
    EXPECT_TRUE(dlg.HasEnded());
    dlg.onViewChanged = nullptr;
}

// Choosing a command changes the output page's labels, never the window's size: the Done button
// stays where the person's mouse is.
TEST(MonitorView, KeepsItsSizeWhenACommandIsChosen) {
    TestApp();
    CManualClock clock{1'000'000};
    CEventLoop loop{clock};
    CQtUiHost host(loop);
    CFakeModuleLink link{loop};
    CIOConfigBlock io;
    io.SetFunction(0, std::make_unique<CCounter>());
    io.outputs[0].type = OUT_STEP;
    io.outputs[2].type = OUT_DISCRETE_CH1_FN1;
    CMonitorIODlg dlg(host, link, &io, &loop, clock);
    dlg.BeginModal();
    dlg.OnInitDialog();
    CMonitorIOWindow view(dlg, host, nullptr);
    dlg.onViewChanged = [&] { view.Refresh(); };
    view.Refresh();
    view.show();
    view.findChild<QTabBar*>(QStringLiteral("pages"))->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QSize size = view.size();
    QAbstractButton* done = CUiScript::FindButton(&view, QStringLiteral("Done"));
    ASSERT_NE(done, nullptr);
    const QPoint at = done->mapTo(&view, QPoint(0, 0));
    for (const char* name : {"output0Command", "output2Command"}) {
        auto* command = view.findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_NE(command, nullptr);
        for (int i = 0; i < command->count(); ++i) {
            command->setCurrentIndex(i);
            Q_EMIT command->activated(i);
            QCoreApplication::processEvents();
            EXPECT_EQ(view.size(), size) << name << " " << command->itemText(i).toStdString();
            EXPECT_EQ(done->mapTo(&view, QPoint(0, 0)), at) << name << " " << command->itemText(i).toStdString();
        }
    }
    dlg.onViewChanged = nullptr;
}

CMonitorIOWindow* Monitor() {
    return qobject_cast<CMonitorIOWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("Monitor I/O")));
}
// Uses Monitor() without a null check, so it may be called only while the monitor window is the
// active one; the script waits for that window first.
CMonitorIODlg& Logic() { return static_cast<CMonitorIODlg&>(Monitor()->Logic()); }
// Compares the whole text, so another message box that happens to be open is not taken for the
// expected question and the wait goes on.
QMessageBox* Box(const std::string& text) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box != nullptr && box->text().toStdString() == text ? box : nullptr;
}

// The demo plant's Feeder with its base run by a PLC CPU: the module reads PLC outputs.
const char* PLC_CPU_PLANT = R"({"devices": [{
  "ip": "127.0.0.2", "mac": "00:E0:62:10:00:02", "platform": 2, "family": 0,
  "nodeNumber": 1, "nodeName": "Press line", "description": "M5 base controller",
  "bases": [{"base": 0, "ioController": false, "modules": [
    {"slot": 1, "kind": "talvo", "mode": "run",
     "configuration": {"name": "Feeder", "description": "Up counter on Ch1, encoder on Ch2",
        "functions": [{"slot": 0, "type": "upCounter"}, {"slot": 2, "type": "quadCounter", "multiplier": 4}],
        "outputs": [{"output": 0, "type": 1}, {"output": 1, "type": 7}, {"output": 2, "type": 3}]},
     "signals": [{"channel": 1, "kind": "pulse", "terminal": "A", "frequencyHz": 100},
                 {"channel": 2, "kind": "quadrature", "frequencyHz": 25}]}]}]
}]})";

#ifdef TALVO_COMMSERVER_PATH
TEST(MonitorDesktop, CommissioningAnOutputAndRecordingOverTheCommServer) {
    TestApp();
    CTempDir dir;
    const std::string scenario = dir.File("plant.json").string();
    std::ofstream(scenario) << PLC_CPU_PLANT;
    const std::string endpoints = (dir.Path() / "ipc").string();
    const QString csv = QString::fromStdString(dir.File("run.csv").string());
    CCommServerProcess server;
    ASSERT_TRUE(server.Start(endpoints, {"--scenario", scenario, "--select", "1"}));
    CScopedEnv broadcast("ZEI_BROADCAST_ADDR", "127.255.255.255:9");

    std::string question, readsAfterYes, before, leaveQuestion;
    bool heldAtZero = false, complete = false;
    int readStateAfter = -9;
    uint64_t rows = 0;
    auto value = [] { return Logic().Inputs().View().slots[2].valueText[0]; };
    CUiScript s(10);
    s.WaitUntil([] { return ConfigStatus() == "Same as Module"; }, "module read")
        .Click(QStringLiteral("Monitor I/O"))
        .WaitUntil([] { return Box(CMonitorIODlg::SUSPEND_QUESTION) != nullptr; }, "the output-read question")
        .Then([&] {
            question = Box(CMonitorIODlg::SUSPEND_QUESTION)->windowTitle().toStdString();
            Answer(Box(CMonitorIODlg::SUSPEND_QUESTION), QMessageBox::Yes);
        })
        .WaitForWindow(QStringLiteral("Monitor I/O"))
        .WaitUntil([] { return Logic().View().outputReadState == 0; }, "reads suspended")
        .Then([&] {
            readsAfterYes =
                CUiScript::FindButton(Monitor(), QString::fromLatin1(CMonitorIODlg::READS_SUSPENDED)) != nullptr
                ? "button"
                : "no button";
            before = value();
        })
        // The encoder turns the quad counter on Ch2/Fn1.
        .WaitUntil([&] { return value() != before && !value().empty(); }, "the counter moves")
        .Then([] { Named<QPushButton>(Monitor(), QStringLiteral("Ch2/Fn1 control bit 2"))->click(); })
        .WaitUntil([&] { return value() == "0" && Logic().Inputs().View().slots[2].status[1].Text() == "On"; },
                   "reset to 0 while Reset Count is held")
        .Pause(300)
        .Then([&] {
            heldAtZero = value() == "0";
            Named<QPushButton>(Monitor(), QStringLiteral("Ch2/Fn1 control bit 2"))->click();
        })
        .WaitUntil([&] { return value() != "0"; }, "counting again")
        // Output 0, a pulse output: run to position 5000.
        .Then([] {
            Monitor()->findChild<QTabBar*>(QStringLiteral("pages"))->setCurrentIndex(1);
            auto* command = Named<QComboBox>(Monitor(), QStringLiteral("Output 0 command"));
            const int i = command->findText(QStringLiteral("0x22 - Run to Position Mode"));
            command->setCurrentIndex(i);
            Q_EMIT command->activated(i);
            auto* p3 = Named<QLineEdit>(Monitor(), QStringLiteral("Output 0 parameter 3"));
            p3->setText(QStringLiteral("5000"));
            Named<QPushButton>(Monitor(), QStringLiteral("Output 0 Enable Output"))->click();
            Named<QPushButton>(Monitor(), QStringLiteral("Output 0 Process Command"))->click();
        })
        .WaitUntil([] { return Logic().Outputs().View().outputs[0].status[5].Text() == "On"; }, "Command Complete")
        .Then([&] {
            const CMonitorOutputView& o = Logic().Outputs().View().outputs[0];
            complete = o.statusLabel[5] == "Command Complete" && o.status[4].Text() == "Off";
        })
        // A recording of the values while the encoder turns.
        .Click(QStringLiteral("Record..."));
    AnswerFileDialog(s, csv)
        .WaitForWindow(QStringLiteral("Monitor I/O"))
        .WaitUntil([] { return Logic().Trend().View().rowsRecorded >= 20; }, "rows recorded")
        .Click(QStringLiteral("Stop Recording"))
        .Then([&] { rows = Logic().Trend().View().rowsRecorded; })
        .Click(QStringLiteral("Done"));
    AnswerMessageBox(s, QMessageBox::Yes, "leaving", &leaveQuestion)
        .WaitForWindow(QStringLiteral("TALVO Workbench"))
        .WaitUntil([] { return MainWindow()->Workbench().OutputReadState() == 1; }, "reads enabled again")
        .Then([&] { readStateAfter = MainWindow()->Workbench().OutputReadState(); })
        .Click(QStringLiteral("Quit"));
    const int rc = RunOverCommServer(s, server);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(question, "Attention!");
    EXPECT_EQ(readsAfterYes, "button");
    EXPECT_TRUE(heldAtZero);
    EXPECT_TRUE(complete);
    EXPECT_EQ(leaveQuestion,
              "TALVO reading of controller outputs is currently suspended.\n\nWould you like me to re-enable them?");
    EXPECT_EQ(readStateAfter, 1);

    // The recording: the header, one row per change, the encoder's count rising with the time.
    std::ifstream in(csv.toStdString());
    std::string header, row;
    ASSERT_TRUE(std::getline(in, header));
    EXPECT_EQ(header.rfind("time_s,time_utc,ch1_fn1_d1,", 0), 0u);
    std::vector<std::vector<std::string>> table;
    while (std::getline(in, row)) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::vector<std::string> cells;
        std::stringstream ss(row);
        std::string cell;
        while (std::getline(ss, cell, ',')) cells.push_back(cell);
        if (!row.empty() && row.back() == ',') cells.push_back("");
        table.push_back(cells);
    }
    EXPECT_EQ(table.size(), rows);
    ASSERT_GE(table.size(), 20u);
    for (const auto& r : table) ASSERT_EQ(r.size(), 34u);
    EXPECT_LT(std::stod(table.front()[0]), std::stod(table.back()[0]));
    // The wall-clock time beside the elapsed time: UTC, ISO 8601, to the millisecond, and today.
    EXPECT_EQ(table.front()[1].size(), 24u);
    EXPECT_EQ(table.front()[1].substr(0, 10), IsoUtcTime(SystemClock().WallMs()).substr(0, 10));
    EXPECT_LE(table.front()[1], table.back()[1]);
    EXPECT_LT(std::stol(table.front()[10]), std::stol(table.back()[10])) << "ch2_fn1_d1 follows the encoder";
    EXPECT_EQ(table.back()[10], table.back()[12]) << "unscaled: the scaled value is the count";
    EXPECT_EQ(table.back()[30], "145") << "output 0: Command Complete, Output Active, Output Enabled";
}
#endif

} // namespace
