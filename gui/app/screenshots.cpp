// talvo-screenshots DIR - renders every window of the desktop workbench in representative states
// to PNG files, driving TALVOwbD's run on the simulated demo plant (run it on the offscreen platform).
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTabBar>
#include <cstdio>
#include <fstream>

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"
#include "core/ConfigFile.h"
#include "gui/Application.h"
#include "gui/MonitorViews.h"
#include "gui/QtUiHost.h"
#include "gui/UiScript.h"
#include "gui/WorkbenchWindow.h"

// Configure IO and its windows (ConfigureIOShots.cpp).
void ConfigureIOShots(CUiScript& s, void (*shot)(QWidget*, const char*));
void MapOutputsPromptShot(CUiScript& s, void (*shot)(QWidget*, const char*));
// The pulse profiles (ProfileShots.cpp).
void ProfileShots(CUiScript& s, void (*shot)(QWidget*, const char*));

namespace {

QString g_dir;
int g_failures = 0;

// The controls of `w` that a screen reader could not name: every widget that takes the focus
// must have a name (its own text, its caption's, or a set accessible name).
QStringList Unnamed(QWidget* w) {
    QStringList out;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(w) || c->focusPolicy() == Qt::NoFocus || c->focusProxy() != nullptr) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        if (a == nullptr || !a->text(QAccessible::Name).trimmed().isEmpty()) continue;
        out << QString::fromLatin1(c->metaObject()->className()) + QLatin1Char('/') + c->objectName();
    }
    return out;
}

void Shot(QWidget* w, const char* name) {
    if (const QStringList unnamed = Unnamed(w); !unnamed.isEmpty()) {
        std::fprintf(stderr, "talvo-screenshots: %s: controls without an accessible name: %s\n", name,
                     unnamed.join(QStringLiteral(", ")).toLocal8Bit().constData());
        ++g_failures;
    }
    const QString path = g_dir + "/" + name + ".png";
    if (CUiScript::Grab(w, path)) {
        std::printf("%s\n", path.toLocal8Bit().constData());
    } else {
        std::fprintf(stderr, "talvo-screenshots: %s was not rendered\n", name);
        ++g_failures;
    }
}

CWorkbenchWindow* MainWindow() {
    return qobject_cast<CWorkbenchWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("TALVO Workbench")));
}

// A firmware file for the demo plant's M5 modules: header, no extra header, a small image.
std::string WriteFirmware(const QString& dir) {
    const std::string path = (dir + "/M5TALVO.CEB").toStdString();
    std::vector<uint8_t> bytes(155 + 120000, 0);
    bytes[2] = 2;  // platform
    bytes[4] = 5;  // kind
    bytes[73] = 1; // 1.5.0
    bytes[74] = 5;
    for (size_t i = 155; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Accepts the open file dialog with `path`.
void AnswerFileDialog(CUiScript& s, const std::string& path) {
    s.WaitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, "file dialog")
        .Then([path] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            const QFileInfo file(QString::fromStdString(path));
            d->setDirectory(file.absolutePath());
            if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(file.fileName());
            else
                d->selectFile(file.absoluteFilePath());
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        });
}

// Opens a window with `button`, shoots it, closes it with `close` and waits for `back` again.
void ShotWindow(CUiScript& s, const char* button, const char* title, const char* name, const char* close,
                const char* back = "TALVO Workbench") {
    s.Click(QString::fromLatin1(button))
        .WaitForWindow(QString::fromLatin1(title))
        .Then([&s, name] { Shot(s.Current(), name); })
        .Click(QString::fromLatin1(close))
        .WaitForWindow(QString::fromLatin1(back));
}

// The device selection once it lists the demo plant's devices.
CUiScript& WaitForDevices(CUiScript& s) {
    return s.WaitForWindow(QStringLiteral("Select Ethernet Device"))
        .WaitUntil(
            [] {
                auto* l =
                    CUiScript::ActiveWindowTitled(QStringLiteral("Select Ethernet Device"))->findChild<QListWidget*>();
                return l != nullptr && l->count() > 0;
            },
            "devices");
}

void Leave(CUiScript& s) {
    s.WaitForWindow(QStringLiteral("TALVO Workbench")).Click(QStringLiteral("Quit")).Pause(300).Then([] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            QMetaObject::invokeMethod(
                box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
    });
}

bool Run(const CDesktopOptions& options, const std::function<void(CUiScript&)>& script) {
    CUiScript s;
    script(s);
    RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    if (!s.Failure().empty()) {
        std::fprintf(stderr, "talvo-screenshots: %s\n", s.Failure().c_str());
        if (MainWindow() != nullptr)
            std::fprintf(stderr, "  main window: mode \"%s\", enabled %d\n",
                         MainWindow()->Workbench().View().modeLabel.Text().c_str(), int(MainWindow()->isEnabled()));
        ++g_failures;
        return false;
    }
    return true;
}

// ---- Monitor I/O ---------------------------------------------------------------------------------

CMonitorIOWindow* MonitorWindow() {
    return qobject_cast<CMonitorIOWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("Monitor I/O")));
}

template <class T>
T* Named(QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

// As a person does on the output page: a command from the list, a parameter typed, a button.
void ChooseCommand(int output, const QString& text) {
    auto* combo = Named<QComboBox>(MonitorWindow(), QStringLiteral("Output %1 command").arg(output));
    const int i = combo != nullptr ? combo->findText(text) : -1;
    if (i < 0) return;
    combo->setCurrentIndex(i);
    Q_EMIT combo->activated(i);
}
void TypeParameter(int output, int parameter, const QString& text) {
    if (auto* edit =
            Named<QLineEdit>(MonitorWindow(), QStringLiteral("Output %1 parameter %2").arg(output).arg(parameter))) {
        edit->setText(text);
        Q_EMIT edit->textEdited(text);
    }
}
// Ticks a check button unless it is ticked already (the module keeps what an earlier run set).
void Press(const QString& name) {
    if (auto* b = Named<QPushButton>(MonitorWindow(), name); b != nullptr && !b->isChecked()) b->click();
}
void ShowTab(int tab) { MonitorWindow()->findChild<QTabBar*>()->setCurrentIndex(tab); }

// The second configuration of the Feeder for the monitor: every function type and output kind.
// Ch1: pulse catch, dual edge timer; Ch2: the encoder on a scaled quad counter with reset and
// capture, an edge timer with an interval scaling. Outputs: pulse (step/dir), a discrete output
// at the encoder's preset, and one at the timer's level.
void MonitorConfiguration(CIOConfigBlock& io) {
    io.SetFunction(0, std::make_unique<CPulseCatch>());
    io.SetScaling(0, nullptr);
    io.SetFunction(1, std::make_unique<CDualEdgeTimer>());
    io.SetScaling(1, nullptr);
    auto quad = std::make_unique<CQuadCounter>();
    quad->countEdges = 2;
    quad->resetInput = 3;
    quad->captureInput = 4;
    io.SetFunction(2, std::move(quad));
    auto position = std::make_unique<CPositionScaling>();
    position->maxRaw = 4000;
    position->maxScaled = 360.0f;
    position->SetUnits("deg");
    io.SetScaling(2, std::move(position));
    auto timer = std::make_unique<CEdgeTimer>();
    timer->freeRun = 1;
    io.SetFunction(3, std::move(timer));
    auto interval = std::make_unique<CIntervalScaling>();
    interval->SetUnits("ms");
    interval->format = FORMAT_FLOAT;
    io.SetScaling(3, std::move(interval));
    io.outputs[0].type = OUT_STEP;
    io.outputs[1].type = OUT_DIRECTION;
    io.outputs[2].type = OUT_DISCRETE_CH2_FN1;
    io.outputs[3].type = OUT_DISCRETE_CH2_FN2;
}

// Monitor I/O on both configurations: the input page with the encoder turning and the output page
// with commands given, each at the size the dialog opens with.
void MonitorShots(CUiScript& s, const char* name) {
    const std::string inputs = std::string("monitor-inputs-") + name, outputs = std::string("monitor-outputs-") + name;
    s.Click(QStringLiteral("Monitor I/O"))
        .WaitUntil([] { return MonitorWindow() != nullptr; }, "Monitor I/O")
        .Pause(2500)
        .Then([inputs] { Shot(MonitorWindow(), inputs.c_str()); })
        .Then([] {
            ShowTab(1);
            ChooseCommand(0, QStringLiteral("0x22 - Run to Position Mode"));
            TypeParameter(0, 3, QStringLiteral("5000"));
            Press(QStringLiteral("Output 0 Enable Output"));
            Press(QStringLiteral("Output 0 Process Command"));
            ChooseCommand(2, QStringLiteral("0x14 - Edit Table Entry"));
            ChooseCommand(3, QStringLiteral("0x30 - Update Level"));
        })
        .Pause(800)
        .Then([outputs] { Shot(MonitorWindow(), outputs.c_str()); })
        .Click(QStringLiteral("Done"))
        .WaitForWindow(QStringLiteral("TALVO Workbench"));
}

// Qt's warnings about widget sizes and layouts are mistakes of a view: each one fails the run.
QtMessageHandler g_previousHandler = nullptr;

void CountLayoutWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg &&
        (text.startsWith(QLatin1String("QWidget::")) || text.startsWith(QLatin1String("QLayout")) ||
         text.contains(QLatin1String("Layout::"))))
        ++g_failures;
    if (g_previousHandler != nullptr) g_previousHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    g_previousHandler = qInstallMessageHandler(CountLayoutWarnings);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TALVO"));
    QCoreApplication::setApplicationName(QStringLiteral("TALVOwbD-screenshots"));
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_dir);
    const std::string firmware = WriteFirmware(g_dir);
    const std::string configFile = (g_dir + "/Feeder.twb").toStdString();
    const std::string freshFile = (g_dir + "/Fresh.twb").toStdString();
    {
        CConfigStore fresh;
        fresh.Reset(true);
        WriteTwbFile(freshFile, fresh);
    }

    // Online over Ethernet: device selection, the module in Run and Program, every dialog, the
    // firmware windows and Boot mode after a cancelled download.
    CDesktopOptions demo;
    demo.demo = true;
    demo.folder = g_dir.toStdString();
    Run(demo, [&](CUiScript& s) {
        WaitForDevices(s)
            .Pause(300)
            .Then([&] { Shot(s.Current(), "select-ethernet"); })
            .Then([&] { s.Current()->findChild<QLineEdit*>(QStringLiteral("filter"))->setText("press"); })
            .Pause(300)
            .Then([&] { Shot(s.Current(), "select-ethernet-filtered"); })
            .Then([&] { s.Current()->findChild<QLineEdit*>(QStringLiteral("filter"))->clear(); })
            .Pause(100)
            .Click(QStringLiteral("Select"))
            .WaitUntil(
                [] { return MainWindow() != nullptr && MainWindow()->Workbench().View().osVersion != "--------"; },
                "module read")
            .Pause(800)
            .Then([] { Shot(MainWindow(), "main-run"); })
            .Then([] { MainWindow()->ModeButton()->click(); })
            .WaitUntil([] { return MainWindow()->Workbench().View().modeLabel.Text() == "Program"; }, "Program mode")
            .Pause(600)
            .Then([] { Shot(MainWindow(), "main-program"); });
        ShotWindow(s, "Hardware Info", "Hardware Information", "hardware-info", "OK");
        ShotWindow(s, "Edit...", "Edit Module Info", "edit-module-info", "Cancel");
        s.Click(QStringLiteral("I/O Map..."))
            .WaitForWindow(QStringLiteral("IO Map"))
            .Then([&] { Shot(s.Current(), "io-map-inputs"); })
            .Then([&] { s.Current()->findChild<QTabBar*>()->setCurrentIndex(1); })
            .Pause(100)
            .Then([&] { Shot(s.Current(), "io-map-outputs"); });
        ShotWindow(s, "Report...", "Memory Map Report", "memory-map-report", "Close", "IO Map");
        s.Click(QStringLiteral("Cancel"))
            .WaitForWindow(QStringLiteral("TALVO Workbench"))
            .Then([] {
                for (QAction* a : MainWindow()->findChildren<QAction*>())
                    if (a->text() == QStringLiteral("&About TALVO Workbench..."))
                        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
            })
            .WaitForWindow(QStringLiteral("About TALVO Workbench"))
            .Then([&] { Shot(s.Current(), "about"); })
            .Click(QStringLiteral("OK"))
            .WaitForWindow(QStringLiteral("TALVO Workbench"))
            .Then([] {
                for (QAction* a : MainWindow()->findChildren<QAction*>())
                    if (a->text() == QStringLiteral("&Compare with File..."))
                        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
            });
        // The module's configuration against a fresh one: a list of differences.
        AnswerFileDialog(s, freshFile);
        s.WaitForWindow(QStringLiteral("Compare with File"))
            .Then([&] { Shot(s.Current(), "compare-with-file"); })
            .Click(QStringLiteral("OK"))
            .WaitForWindow(QStringLiteral("TALVO Workbench"))
            .Click(QStringLiteral("Clear Config"))
            .WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                       "question")
            .Then([] { Shot(QApplication::activeModalWidget(), "message-clear-config"); })
            .Then([] { QMetaObject::invokeMethod(QApplication::activeModalWidget(), "reject", Qt::QueuedConnection); })
            .WaitForWindow(QStringLiteral("TALVO Workbench"))
            .Click(QStringLiteral("Write File"));
        AnswerFileDialog(s, configFile);
        s.WaitUntil([] { return MainWindow()->Workbench().View().configStatus.Text() == "Same as Both"; }, "Write File")
            .Click(QStringLiteral("Update Firmware"));
        AnswerFileDialog(s, firmware);
        s.WaitForWindow(QStringLiteral("Confirm Firmware Update"))
            .Then([&] { Shot(s.Current(), "confirm-firmware-update"); })
            .Click(QStringLiteral("OK"))
            .WaitUntil(
                [] {
                    QWidget* w = CUiScript::ActiveWindowTitled(QStringLiteral("Firmware update status"));
                    return w != nullptr &&
                        w->findChild<QProgressBar*>()->value() > w->findChild<QProgressBar*>()->maximum() / 3;
                },
                "download", 30000)
            .Then([] {
                Shot(CUiScript::ActiveWindowTitled(QStringLiteral("Firmware update status")), "firmware-status");
            })
            .Then([] {
                QWidget* w = CUiScript::ActiveWindowTitled(QStringLiteral("Firmware update status"));
                CUiScript::FindButton(w, QStringLiteral("Cancel"))->click();
            })
            .WaitUntil(
                [] {
                    return MainWindow() != nullptr && MainWindow()->isEnabled() &&
                        MainWindow()->Workbench().View().modeLabel.Text() == "Boot";
                },
                "Boot mode", 30000)
            .Pause(600)
            .Then([] { Shot(MainWindow(), "main-boot"); });
        Leave(s);
    });

    // Monitor I/O on the demo plant's Feeder (up counter, the encoder on a quad counter, a pulse
    // output and a discrete one at a preset), then on a configuration written to it with every
    // other function type and output kind.
    Run(demo, [&](CUiScript& s) {
        WaitForDevices(s)
            .Click(QStringLiteral("Select"))
            .WaitUntil(
                [] {
                    return MainWindow() != nullptr &&
                        MainWindow()->Workbench().View().configStatus.Text() == "Same as Module";
                },
                "module read");
        MonitorShots(s, "feeder");
        s.Then([] { MainWindow()->ModeButton()->click(); })
            .WaitUntil([] { return MainWindow()->Workbench().View().modeLabel.Text() == "Program"; }, "Program mode")
            .Then([] {
                MonitorConfiguration(*MainWindow()->Workbench().Store().IOConfig());
                MainWindow()->Refresh();
            })
            .Click(QStringLiteral("Write Module"))
            .WaitUntil([] { return MainWindow()->Workbench().View().configStatus.Text() == "Same as Module"; },
                       "written")
            .Pause(500)
            .Then([] { MainWindow()->ModeButton()->click(); })
            .WaitUntil([] { return MainWindow()->Workbench().View().modeLabel.Text() == "Run"; }, "Run mode");
        MonitorShots(s, "all-kinds");
        Leave(s);
    });

    // Offline: the Offline Setup and the main window with a configuration read from a file.
    CDesktopOptions offline;
    offline.offline = true;
    Run(offline, [&](CUiScript& s) {
        s.WaitForWindow(QStringLiteral("Offline Setup"))
            .Then([&] { Shot(s.Current(), "offline-setup"); })
            .Click(QStringLiteral("OK"))
            .WaitUntil([] { return MainWindow() != nullptr && !MainWindow()->Workbench().View().modules.empty(); },
                       "offline module")
            .Click(QStringLiteral("Read File"));
        AnswerFileDialog(s, configFile);
        s.WaitUntil([] { return MainWindow()->Workbench().View().name == "Feeder"; }, "configuration read")
            .Pause(300)
            .Then([] { Shot(MainWindow(), "main-offline"); });
        MapOutputsPromptShot(s, Shot);
        ConfigureIOShots(s, Shot);
        ProfileShots(s, Shot);
        s.Click(QStringLiteral("I/O Map..."))
            .WaitForWindow(QStringLiteral("IO Map"))
            .Then([&] {
                // A PLC CPU base: the data blocks mapped into V memory.
                QWidget* w = s.Current();
                for (QCheckBox* box : w->findChildren<QCheckBox*>())
                    if (!box->isChecked()) box->click();
                const QString texts[] = {QStringLiteral("V2000"), QStringLiteral("V2030")};
                int i = 0;
                for (QLineEdit* edit : w->findChildren<QLineEdit*>())
                    if (!edit->isReadOnly() && i < 2) {
                        edit->setText(texts[i]);
                        Q_EMIT edit->textEdited(texts[i++]);
                    }
            })
            .Pause(200)
            .Then([&] { Shot(s.Current(), "io-map-plc"); });
        ShotWindow(s, "Report...", "Memory Map Report", "memory-map-report-plc", "Close", "IO Map");
        s.Click(QStringLiteral("Cancel"));
        Leave(s);
    });

    // Serial: the port selection (cancelled, then Offline Setup cancelled: the workbench closes).
    CDesktopOptions serial;
    serial.link = CDesktopOptions::ELink::Serial;
    Run(serial, [&](CUiScript& s) {
        s.WaitForWindow(QStringLiteral("Select Serial Port"))
            .Then([&] { Shot(s.Current(), "select-serial-port"); })
            .Click(QStringLiteral("Cancel"))
            .WaitForWindow(QStringLiteral("Offline Setup"))
            .Click(QStringLiteral("Cancel"));
    });
    QFile::remove(QString::fromStdString(firmware));
    QFile::remove(QString::fromStdString(configFile));
    return g_failures == 0 ? 0 : 1;
}
