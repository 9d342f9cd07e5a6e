// talvo-screenshots DIR - renders every window of the desktop workbench in representative states
// to PNG files, driving TALVOwbD's run on the simulated demo plant (run it on the offscreen platform).
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTabBar>
#include <cstdio>
#include <fstream>

#include "gui/Application.h"
#include "gui/QtUiHost.h"
#include "gui/UiScript.h"
#include "gui/WorkbenchWindow.h"

namespace {

QString g_dir;
int g_failures = 0;

void Shot(QWidget* w, const char* name) {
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
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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

void Leave(CUiScript& s) {
    s.WaitForWindow(QStringLiteral("TALVO Workbench")).Click(QStringLiteral("Quit")).Pause(300).Then([] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            QMetaObject::invokeMethod(box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TALVO"));
    QCoreApplication::setApplicationName(QStringLiteral("TALVOwbD-screenshots"));
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(g_dir);
    const std::string firmware = WriteFirmware(g_dir);
    const std::string configFile = (g_dir + "/Feeder.twb").toStdString();

    // Online over Ethernet: device selection, the module in Run and Program, every dialog, the
    // firmware windows and Boot mode after a cancelled download.
    CDesktopOptions demo;
    demo.demo = true;
    demo.folder = g_dir.toStdString();
    Run(demo, [&](CUiScript& s) {
        s.WaitForWindow(QStringLiteral("Select Ethernet Device"))
            .WaitUntil([] {
                auto* l = CUiScript::ActiveWindowTitled(QStringLiteral("Select Ethernet Device"))->findChild<QListWidget*>();
                return l != nullptr && l->count() > 0;
            }, "devices")
            .Pause(300)
            .Then([&] { Shot(s.Current(), "select-ethernet"); })
            .Click(QStringLiteral("Select"))
            .WaitUntil([] { return MainWindow() != nullptr && MainWindow()->Workbench().View().osVersion != "--------"; },
                       "module read")
            .Pause(800)
            .Then([] { Shot(MainWindow(), "main-run"); })
            .Then([] { MainWindow()->ModeButton()->click(); })
            .WaitUntil([] { return MainWindow()->Workbench().View().modeLabel.Text() == "Program"; }, "Program mode")
            .Pause(600)
            .Then([] { Shot(MainWindow(), "main-program"); })
            .Click(QStringLiteral("Hardware Info"))
            .WaitForWindow(QStringLiteral("Hardware Information"))
            .Then([&] { Shot(s.Current(), "hardware-info"); })
            .Click(QStringLiteral("OK"))
            .WaitForWindow(QStringLiteral("TALVO Workbench"))
            .Click(QStringLiteral("Edit..."))
            .WaitForWindow(QStringLiteral("Edit Module Info"))
            .Then([&] { Shot(s.Current(), "edit-module-info"); })
            .Click(QStringLiteral("Cancel"))
            .WaitForWindow(QStringLiteral("TALVO Workbench"))
            .Click(QStringLiteral("I/O Map..."))
            .WaitForWindow(QStringLiteral("IO Map"))
            .Then([&] { Shot(s.Current(), "io-map-inputs"); })
            .Then([&] { s.Current()->findChild<QTabBar*>()->setCurrentIndex(1); })
            .Pause(100)
            .Then([&] { Shot(s.Current(), "io-map-outputs"); })
            .Click(QStringLiteral("Report..."))
            .WaitForWindow(QStringLiteral("Memory Map Report"))
            .Then([&] { Shot(s.Current(), "memory-map-report"); })
            .Click(QStringLiteral("Close"))
            .WaitForWindow(QStringLiteral("IO Map"))
            .Click(QStringLiteral("Cancel"))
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
            .Click(QStringLiteral("Clear Config"))
            .WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, "question")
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
            .WaitUntil([] {
                QWidget* w = CUiScript::ActiveWindowTitled(QStringLiteral("Firmware update status"));
                return w != nullptr && w->findChild<QProgressBar*>()->value() > w->findChild<QProgressBar*>()->maximum() / 3;
            }, "download", 30000)
            .Then([] { Shot(CUiScript::ActiveWindowTitled(QStringLiteral("Firmware update status")), "firmware-status"); })
            .Then([] {
                QWidget* w = CUiScript::ActiveWindowTitled(QStringLiteral("Firmware update status"));
                CUiScript::FindButton(w, QStringLiteral("Cancel"))->click();
            })
            .WaitUntil([] {
                return MainWindow() != nullptr && MainWindow()->isEnabled() &&
                       MainWindow()->Workbench().View().modeLabel.Text() == "Boot";
            }, "Boot mode", 30000)
            .Pause(600)
            .Then([] { Shot(MainWindow(), "main-boot"); });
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
            .Then([] { Shot(MainWindow(), "main-offline"); })
            .Click(QStringLiteral("I/O Map..."))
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
            .Then([&] { Shot(s.Current(), "io-map-plc"); })
            .Click(QStringLiteral("Report..."))
            .WaitForWindow(QStringLiteral("Memory Map Report"))
            .Then([&] { Shot(s.Current(), "memory-map-report-plc"); })
            .Click(QStringLiteral("Close"))
            .WaitForWindow(QStringLiteral("IO Map"))
            .Click(QStringLiteral("Cancel"));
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
