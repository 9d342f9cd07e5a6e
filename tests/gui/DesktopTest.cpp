// One run of TALVOwbD --demo in this process, driven through the windows as a person would: the
// device (after its list's filter narrowed the list and widened it again) and a module (read at
// once: "Same as Module"), Program, Write Module, Read Module, Write File and Read File through
// Qt's file dialogs, and leaving with the discard question.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <sys/wait.h>
#include <algorithm>
#include "GuiFixtures.h"
#include "TalvoVersion.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "core/ConfigFile.h"
#include "gui/Application.h"
#include "gui/QtUiHost.h"
#include "gui/UiScript.h"
#include "gui/WorkbenchWindow.h"
#include "support/Fixtures.h"

namespace {

void Rename(CUiScript& s, const QString& name) {
    s.WaitForWindow("TALVO Workbench").Click("Edit...").WaitForWindow("Edit Module Info").Then([&s, name] {
        auto* edit = s.Current()->findChild<QLineEdit*>(QStringLiteral("name"));
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
    });
    s.Click("OK").WaitForWindow("TALVO Workbench");
}

// F1 opens the user manual with its pictures in a window beside the main window.
TEST(DesktopTest, F1OpensTheUserManual) {
    TestApp();
    CUiScript s;
    SelectFirstDevice(s);
    s.WaitUntil([] { return MainWindow() != nullptr && MainWindow()->Workbench().View().selectedModule == 0; },
                "module");
    QString text;
    int pictures = 0, missing = 0;
    bool f1 = false;
    s.Then([&f1] {
         // The window's F1 action (what the key triggers: the offscreen platform has no key focus).
         for (QAction* action : MainWindow()->actions())
             if (action->shortcut() == QKeySequence(Qt::Key_F1)) {
                 f1 = true;
                 action->trigger();
             }
     })
        .WaitUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->windowTitle() == "TALVO Workbench User Manual") {
                        auto* browser = w->findChild<QTextBrowser*>(QStringLiteral("userManual"));
                        if (browser == nullptr) return false;
                        text = browser->toPlainText();
                        // Every picture the manual shows is found beside it.
                        for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
                            for (auto it = b.begin(); !it.atEnd(); ++it) {
                                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                                if (!image.isValid()) continue;
                                ++pictures;
                                if (browser->document()
                                        ->resource(QTextDocument::ImageResource, QUrl(image.name()))
                                        .isNull())
                                    ++missing;
                            }
                        w->close();
                        return true;
                    }
                return false;
            },
            "the manual's window")
        .Click("Quit");
    CDesktopOptions options;
    options.demo = true;
    const int rc = RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_TRUE(f1);
    EXPECT_TRUE(text.contains("Commissioning a module, step by step")) << text.left(200).toStdString();
    EXPECT_GE(pictures, 10);
    EXPECT_EQ(missing, 0);
}

TEST(DesktopTest, DemoPlantFromDeviceSelectionToLeavingWithTheDiscardQuestion) {
    TestApp();
    CTempDir dir;
    const QString file = QString::fromStdString(dir.File("line.twb").string());
    std::string question, questionTitle;
    CUiScript s;
    CStatusTrail status(s); // the configuration status after each step
    // The filter above the device list narrows it as it is typed and says how many answered.
    auto listed = [&s] { return s.Current()->findChild<QListWidget*>()->count(); };
    auto filter = [&s] { return s.Current()->findChild<QLineEdit*>(QStringLiteral("filter")); };
    s.WaitForWindow("Select Ethernet Device")
        .WaitUntil([&] { return listed() == 3; }, "the demo plant's three controllers")
        .Then([&] { filter()->setText(QStringLiteral("press LINE")); })
        .WaitUntil([&] { return listed() == 1; }, "the one named Press line")
        .Then([&] {
            EXPECT_EQ(s.Current()->findChild<QLabel*>(QStringLiteral("count"))->text(),
                      QStringLiteral("Showing 1 of 3 devices that answered."));
            filter()->clear();
        })
        .WaitUntil([&] { return listed() == 3; }, "every controller again");
    SelectFirstDevice(s);
    s.WaitUntil([] { return MainWindow() != nullptr && MainWindow()->Workbench().View().selectedModule == 0; },
                "module");
    status.Expect("Same as Module", "automatic read");
    ToProgramMode(s);
    s.Click("Write Module");
    status.Expect("Same as Module", "write");
    CQtUiHost* host = nullptr;
    CProgress shown; // the largest progress the main window showed during Read Module
    bool waitCursor = false;
    s.Then([&] {
        auto windowProgress = host->onProgress;
        host->onProgress = [&, windowProgress](const CProgress& p, bool busy) {
            windowProgress(p, busy);
            QProgressBar* bar = MainWindow()->ProgressBar();
            if (p.total > shown.total && bar->isVisible() && bar->maximum() == int(p.total)) shown = p;
            waitCursor = waitCursor || host->WaitCursorDepth() > 0;
        };
    });
    s.Click("Read Module");
    status.Expect("Same as Module", "read back");
    s.Click("Write File");
    AnswerFileDialog(s, file);
    status.Expect("Same as Both", "Write File");
    Rename(s, "Changed");
    status.Expect("**Changed**", "edit");
    std::string readQuestion;
    AnswerMessageBox(s.Click("Read File"), QMessageBox::Ok, "read question", &readQuestion);
    AnswerFileDialog(s, file);
    status.Expect("Same as Both", "Read File");
    Rename(s, "Changed again");
    status.Expect("**Changed**", "edit");
    AnswerMessageBox(s.Click("Quit"), QMessageBox::Ok, "question", &question, &questionTitle);

    CDesktopOptions options;
    options.demo = true;
    options.folder = dir.Path().string();
    const int rc = RunDesktop(options, [&](CQtUiHost& ui) {
        host = &ui;
        s.Start();
    });

    EXPECT_EQ(s.Failure(), "");
    EXPECT_TRUE(s.Done());
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(status.seen,
              (std::vector<std::string>{"Same as Module", "Same as Module", "Same as Module", "Same as Both",
                                        "**Changed**", "Same as Both", "**Changed**"}));
    EXPECT_GT(shown.total, 0u) << "the transfer showed its pieces";
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(QFileInfo(file).size(), 256 + 16384)
        << QDir(QString::fromStdString(dir.Path().string())).entryList().join(" ").toStdString();
    EXPECT_EQ(questionTitle, "Attention!");
    EXPECT_EQ(question, "Exiting now will discard configuration changes.\n\nContinue?");
    EXPECT_EQ(readQuestion, "Selecting a new module will discard changes.\n\nContinue?");
}

// A click on another module over changes asks first; Cancel returns the list's selection to the
// module in use, whose configuration stays loaded. (The clicked entry used to stay highlighted.)
TEST(DesktopTest, DecliningTheDiscardQuestionSelectsTheCurrentModuleAgain) {
    TestApp();
    CUiScript s;
    SelectFirstDevice(s);
    s.WaitUntil([] { return MainWindow() != nullptr && ModuleRead() && MainWindow()->ModuleList()->count() > 1; },
                "modules");
    Rename(s, "Changed");
    uint16_t inUse = 0;
    std::string question;
    s.WaitUntil([] { return ConfigStatus() == "**Changed**"; }, "changed").Then([&] {
        inUse = MainWindow()->Workbench().Link()->moduleAddress;
        QListWidget* list = MainWindow()->ModuleList();
        ASSERT_EQ(list->currentRow(), 0);
        // The click runs after this step, as a person's would: the question may open inside it.
        QTimer::singleShot(0, list, [list] {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        });
    });
    AnswerMessageBox(s, QMessageBox::Cancel, "discard question", &question);
    s.WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr; }, "answered")
        .Pause(100)
        .Then([&] {
            QListWidget* list = MainWindow()->ModuleList();
            EXPECT_EQ(list->currentRow(), 0);
            ASSERT_EQ(list->selectedItems().size(), 1);
            EXPECT_EQ(list->selectedItems().front(), list->item(0));
            EXPECT_EQ(MainWindow()->Workbench().View().selectedModule, 0);
            EXPECT_EQ(MainWindow()->Workbench().Link()->moduleAddress, inUse);
            EXPECT_EQ(MainWindow()->Workbench().View().name, "Changed");
        });
    AnswerMessageBox(s.Click("Quit"), QMessageBox::Ok, "leaving");
    CDesktopOptions options;
    options.demo = true;
    EXPECT_EQ(RunScript(options, s), DESKTOP_OK);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_TRUE(s.Done());
    EXPECT_EQ(question, "Selecting a new module will discard changes.\n\nContinue?");
}

TEST(DesktopTest, CommandLineOptions) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    } cases[] = {
        {{"--ethernet"}, true},
        {{"--ethernet", "127.0.0.2", "--folder", "/tmp", "--file", "a.twb"}, true},
        {{"--serial", "COM2"}, true},
        {{"--serial", "COM0"}, false},
        {{"--serial", "ttyS1"}, false},
        {{"--offline", "--demo"}, true},
        {{"--ethernet", "--serial"}, false},
        {{"--folder"}, false},
        {{"--folder", "/nonexistent-talvo-folder"}, false},
        {{"--folder", "/dev/null"}, false},
        {{"/Uninstall"}, true},
        {{"--comm-server", "1"}, true},
        {{"--comm-server", "x1"}, false},
        {{"--comm-server", "1", "--demo"}, true},
        {{"--comm-server", "1", "--offline"}, false},
        {{"--bogus"}, false},
    };
    for (const Case& c : cases) {
        CDesktopOptions o;
        std::string error;
        EXPECT_EQ(ParseDesktopArguments(c.args, o, error), c.ok) << c.args.front() << " " << error;
    }
    CDesktopOptions o;
    std::string error;
    ASSERT_TRUE(ParseDesktopArguments({"--serial", "COM3", "--file", "x"}, o, error));
    EXPECT_EQ(o.link, CDesktopOptions::ELink::Serial);
    EXPECT_EQ(o.device, "COM3");
    EXPECT_EQ(o.file, "x");
}

// TALVOwbD FILE...: files to open, offline unless a link is given; the first one's folder and name
// are proposed by the file dialogs. (A FILE used to be an unknown argument.)
TEST(DesktopTest, FilesToOpenOnTheCommandLine) {
    CTempDir dir;
    const std::string a = dir.File("a.twb").string(), b = dir.File("-b.twb").string(), missing = dir.File("no.twb");
    WriteFileBytes(a, "x");
    WriteFileBytes(b, "x");
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> files;
        bool offline;
        std::string errorPart;
    } cases[] = {
        {{a}, true, {a}, true, ""},
        {{a, "--", b}, true, {a, b}, true, ""},
        {{"--ethernet", a}, true, {a}, false, ""},
        {{"--ethernet", "127.0.0.2", a}, true, {a}, false, ""},
        {{"--demo", a}, true, {a}, true, ""},
        {{missing}, false, {}, false, "no.twb: no such file"},
        {{dir.Path().string()}, false, {}, false, ": is not a file"},
        {{a, "--file", "x.twb"}, false, {}, false, "--file cannot be combined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        CDesktopOptions o;
        std::string error;
        ASSERT_EQ(ParseDesktopArguments(c.args, o, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.openFiles, c.files);
        EXPECT_EQ(o.offline, c.offline);
        EXPECT_EQ(o.folder, dir.Path().string());
        EXPECT_EQ(o.file, "a.twb");
        EXPECT_EQ(std::find(o.optionArgs.begin(), o.optionArgs.end(), a), o.optionArgs.end());
    }
}

// TALVOwbD FILE opens the Offline Setup as --offline does, then reads the file as Read File does.
TEST(DesktopTest, AFileOnTheCommandLineIsReadOffline) {
    TestApp();
    CTempDir dir;
    CConfigStore store;
    store.IOConfig()->name = "From the file";
    const std::string path = dir.File("line 4.twb").string();
    ASSERT_EQ(WriteTwbFile(path, store), 0);
    CDesktopOptions options;
    std::string error;
    ASSERT_TRUE(ParseDesktopArguments({path}, options, error)) << error;
    CUiScript s;
    s.WaitForWindow("Offline Setup").Click("OK");
    s.WaitUntil([] { return MainWindow() != nullptr && MainWindow()->Workbench().View().name == "From the file"; },
                "file read")
        .Then([&] {
            const CWorkbenchDlg& w = MainWindow()->Workbench();
            EXPECT_EQ(w.Link()->moduleMode, MODE_OFFLINE);
            EXPECT_EQ(w.ConfigStatus(), CONFIG_STATUS_SAME_AS_FILE);
            EXPECT_EQ(w.Folder(), dir.Path().string() + "/");
            EXPECT_EQ(w.FileName(), "line 4");
        });
    s.Click("Quit");
    EXPECT_EQ(RunScript(options, s), DESKTOP_OK);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_TRUE(s.Done());
}

} // namespace

namespace {

// A device opened by the host before the workbench starts, over Ethernet and over the serial
// pseudo-terminal of the demo plant: the workbench goes straight to its modules.
TEST(DesktopTest, HostOpenedDeviceOverEthernetAndSerial) {
    TestApp();
    struct Case {
        CDesktopOptions::ELink link;
        std::string device;
        std::string addressText;
    } cases[] = {
        {CDesktopOptions::ELink::Ethernet, "127.0.0.2", "00 E0 62 10 00 02"},
        {CDesktopOptions::ELink::Ethernet, "00:E0:62:10:00:03", "00 E0 62 10 00 03"},
        {CDesktopOptions::ELink::Serial, "COM1", "COM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        std::string address, os;
        CUiScript s;
        s.WaitUntil(ModuleRead, "module read")
            .Then([&] {
                // Copied while the main window is up, since MainWindow() has nothing to return
                // once Quit has closed it.
                address = MainWindow()->Workbench().View().addressText;
                os = MainWindow()->Workbench().View().osVersion;
            })
            .Click("Quit");
        CDesktopOptions options;
        options.demo = true;
        options.link = c.link;
        options.device = c.device;
        EXPECT_EQ(RunScript(options, s), DESKTOP_OK);
        EXPECT_EQ(s.Failure(), "");
        EXPECT_EQ(address, c.addressText);
        EXPECT_FALSE(os.empty());
    }
}

TEST(DesktopTest, TalvoTraceAppendsEveryFrameToItsFile) {
    TestApp();
    CTempDir dir;
    const std::string file = dir.File("trace.log").string();
    WriteFileBytes(file, "an earlier run\n");
    CDesktopOptions options;
    options.demo = true;
    options.device = "127.0.0.2";
    {
        CScopedEnv trace("TALVO_TRACE", file);
        CUiScript s;
        s.WaitUntil(ModuleRead, "module read").Click("Quit");
        EXPECT_EQ(RunScript(options, s), DESKTOP_OK);
        EXPECT_EQ(s.Failure(), "");
    }
    // From the host's own device search on; what was in the file stays.
    const std::string text = ReadFileBytes(file);
    EXPECT_EQ(text.rfind("an earlier run\nzei ", 0), 0u) << text.substr(0, 200);
    for (const char* frame : {"request 0x05 query devices", "discovery reply", "request 0x28 read shared RAM for",
                              "reply to 0x28 read shared RAM"})
        EXPECT_NE(text.find(frame), std::string::npos) << frame;

    // A trace file that cannot be written stops the desktop before it starts.
    CScopedEnv trace("TALVO_TRACE", dir.Path().string());
    EXPECT_EQ(RunDesktop(options), DESKTOP_FAILED);
}

TEST(DesktopTest, AnUnknownDeviceFailsWithoutOpeningTheWorkbench) {
    TestApp();
    CDesktopOptions options;
    options.demo = true;
    options.device = "127.0.0.99";
    // No script is passed, so nothing would close a window if one opened; the call has to come
    // back by itself with the failure code.
    EXPECT_EQ(RunDesktop(options), DESKTOP_FAILED);
}

TEST(DesktopTest, UninstallRemovesTheSettingsFile) {
    TestApp();
    // A default QSettings takes its file from the organization and application names, which
    // TestApp() sets, so that call has to come first.
    QSettings settings;
    settings.setValue("mainWindow/geometry", QByteArray("x"));
    // Writes the value to disk now; QSettings may otherwise delay it, and the file has to exist
    // before its removal means anything.
    settings.sync();
    const QString path = settings.fileName();
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(RemoveDesktopSettings(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace

namespace {

// Runs a shell command and returns its exit code, or -1 if it could not be started or was ended by
// a signal. The pipe is read to its end before pclose, so a command with much output does not
// block. Only standard output is collected, unless the command redirects the error stream into it.
int Status(const std::string& command, std::string* out = nullptr) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[512];
    size_t n;
    std::string text;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = pclose(pipe);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DesktopTest, ProgramVersionHelpAndExitCodes) {
    // The single quotes keep a path with spaces together as one word for the shell.
    const std::string program = std::string("'") + TALVOWBD_PATH + "'";
    std::string out;
    EXPECT_EQ(Status(program + " --version", &out), DESKTOP_OK);
    EXPECT_EQ(out, std::string("TALVOwbD ") + TALVO_VERSION_STRING + "\n");
    EXPECT_EQ(Status(program + " --help", &out), DESKTOP_OK);
    EXPECT_NE(out.find("--ethernet [IP|MAC]"), std::string::npos);
    EXPECT_EQ(Status(program + " --bogus 2>/dev/null"), DESKTOP_USAGE);
    // Writing to /dev/full fails as if the disk were full, so a version text that could not be
    // delivered must end in an error code.
    EXPECT_EQ(Status(program + " --version > /dev/full"), DESKTOP_FAILED);
    // A broadcast setting that cannot be used is named, with or without a device, and no window opens.
    for (const char* device : {" 127.0.0.2", ""}) {
        // The timeout ends the program after 20 seconds if it stays open instead of failing, so
        // the test cannot hang. The error stream is joined to the output because the message is
        // searched for there.
        EXPECT_EQ(Status("QT_QPA_PLATFORM=offscreen ZEI_BROADCAST_ADDR=garbage timeout 20 " + program + " --ethernet" +
                             device + " 2>&1",
                         &out),
                  DESKTOP_FAILED);
        EXPECT_NE(out.find("ZEI_BROADCAST_ADDR=\"garbage\" cannot be used"), std::string::npos) << out;
    }
    // A serial port that does not open is named with the reason.
    EXPECT_EQ(
        Status("QT_QPA_PLATFORM=offscreen ZEI_COM3=/etc/passwd timeout 20 " + program + " --serial COM3 2>&1", &out),
        DESKTOP_FAILED);
    EXPECT_NE(out.find("COM3 (/etc/passwd) cannot be opened: it is not a serial port"), std::string::npos) << out;
}

} // namespace

#ifdef TALVO_COMMSERVER_PATH
namespace {

// With no comm server running and no program named to start one, TALVOwbD --comm-server starts
// nothing (never the simulated one): it says once what is missing and how to name the program,
// and the main window opens without a plant.
TEST(DesktopTest, OverTheCommServerWithNoProgramNamedNothingStarts) {
    TestApp();
    CTempDir dir;
    const std::filesystem::path endpoints = dir.File("ipc");
    std::filesystem::create_directories(endpoints);
    std::filesystem::permissions(endpoints, std::filesystem::perms::owner_all);
    const CScopedEnv ipc("TALVO_IPC_DIR", endpoints.string());
    const CScopedEnv program("TALVO_COMMSERVER_PROGRAM", "");
    const CScopedEnv config("XDG_CONFIG_HOME", dir.File("config").string());
    std::string text, title, modules = "none";
    CUiScript s;
    AnswerMessageBox(s, QMessageBox::Ok, "no program named", &text, &title);
    s.WaitUntil([] { return MainWindow() != nullptr; }, "the main window").Then([&] {
        modules = std::to_string(MainWindow()->Workbench().View().modules.size());
    });
    std::string leave;
    AnswerMessageBox(s.Click("Quit"), QMessageBox::Ok, "the leave question", &leave);
    CDesktopOptions options;
    options.link = CDesktopOptions::ELink::CommServer;
    options.commServerLink = "1";
    EXPECT_EQ(RunScript(options, s), DESKTOP_OK);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_NE(text.find("no comm server program is named to start it"), std::string::npos) << text;
    EXPECT_NE(text.find("TALVO_COMMSERVER_PROGRAM"), std::string::npos) << text;
    EXPECT_EQ(title, "Error!");
    EXPECT_EQ(modules, "0") << "no simulated plant";
    EXPECT_TRUE(std::filesystem::is_empty(endpoints)) << "no server was started";
}

// TALVOwbD --comm-server against the simulated comm server (its own program, as the real one is):
// no link id given (0), the server's own selection picks link 1; the workbench reads its module.
TEST(DesktopTest, OverTheCommServer) {
    TestApp();
    CTempDir dir;
    const std::string endpoints = (dir.Path() / "ipc").string();
    // Declared after the folder, so it is destroyed first and the server has stopped before its
    // endpoint folder is removed.
    CCommServerProcess server;
    ASSERT_TRUE(server.Start(endpoints, {"--select", "1", "--udp", "--port", "0"}));
    // Zei() is filled from the server's output during Start(), so this override has to come after
    // it.
    CScopedEnv broadcast("ZEI_BROADCAST_ADDR", server.Zei());

    std::string os, status;
    CUiScript s;
    s.WaitUntil(ModuleRead, "module read")
        .Then([&] {
            os = MainWindow()->Workbench().View().osVersion;
            status = ConfigStatus();
        })
        .Click("Quit");
    const int rc = RunOverCommServer(s, server);
    EXPECT_EQ(rc, DESKTOP_OK);
    EXPECT_EQ(s.Failure(), "");
    EXPECT_FALSE(os.empty());
    EXPECT_EQ(status, "Same as Module");
}

} // namespace
#endif
