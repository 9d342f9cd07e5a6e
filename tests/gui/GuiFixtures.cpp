#include "GuiFixtures.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

int CViewFixture::Run(IModalDialog& dialog, const std::function<void(QWidget*)>& drive) {
    host.onWindowShown = [&](QWidget* w) {
        host.onWindowShown = nullptr;
        QTimer::singleShot(0, w, [w, drive] { drive(w); });
    };
    return host.RunModal(nullptr, dialog);
}

CWorkbenchWindow* MainWindow() {
    return qobject_cast<CWorkbenchWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("TALVO Workbench")));
}
std::string ConfigStatus() {
    return MainWindow() != nullptr ? MainWindow()->Workbench().View().configStatus.Text() : std::string();
}
std::string ModeText() {
    return MainWindow() != nullptr ? MainWindow()->Workbench().View().modeLabel.Text() : std::string();
}
bool ModuleRead() { return MainWindow() != nullptr && MainWindow()->Workbench().View().osVersion != "--------"; }

void SelectFirstDevice(CUiScript& s) {
    s.WaitForWindow("Select Ethernet Device")
        .WaitUntil(
            [&s] { return s.Current()->findChild<QListWidget*>(QStringLiteral("ethernetDevices"))->count() > 0; },
            "devices")
        .Click("Select");
}

void ToProgramMode(CUiScript& s) {
    s.Then([] {
         // Pressed only in Run; a module already in Program goes straight on to the wait.
         if (ModeText() == "Run") MainWindow()->ModeButton()->click();
     }).WaitUntil([] { return ModeText() == "Program"; }, "Program mode");
}

CUiScript& AnswerFileDialog(CUiScript& s, const QString& path) {
    return s
        .WaitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
                   "file dialog")
        .Then([path] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // As a person does: the folder, then the name typed into the name field.
            d->setDirectory(QFileInfo(path).absolutePath());
            if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(path).fileName());
            else
                d->selectFile(path);
            // Queued so that this step returns before the dialog closes. It is called by name
            // because accept() is protected in QFileDialog.
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        });
}

// The click is queued, so the calling step finishes before the box closes. The box must contain
// the given button, as the lookup result is used unchecked.
void Answer(QMessageBox* box, QMessageBox::StandardButton button) {
    QMetaObject::invokeMethod(
        box, [box, button] { box->button(button)->click(); }, Qt::QueuedConnection);
}

CUiScript& AnswerMessageBox(CUiScript& s, QMessageBox::StandardButton button, const std::string& what,
                            std::string* text, std::string* title) {
    return s.WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, what)
        .Then([button, text, title] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (text != nullptr) *text = box->text().toStdString();
            if (title != nullptr) *title = box->windowTitle().toStdString();
            Answer(box, button);
        });
}

void CStatusTrail::Expect(const std::string& expected, const char* what) {
    // The label names the step that got stuck, for example "edit: **Changed**". The queued step
    // keeps a pointer to this trail, which must therefore outlive the run.
    s_.WaitUntil([expected] { return ConfigStatus() == expected; }, std::string(what) + ": " + expected).Then([this] {
        seen.push_back(ConfigStatus());
    });
}

int RunScript(const CDesktopOptions& options, CUiScript& s) {
    return RunDesktop(options, [&s](CQtUiHost&) { s.Start(); });
}

bool CCommServerProcess::Start(const std::string& endpoints, const std::vector<std::string>& args) {
#ifdef TALVO_COMMSERVER_PATH
    // The argument list is made before the fork: the child only calls what is safe there.
    std::vector<std::string> words{TALVO_COMMSERVER_PATH, "--endpoint-dir", endpoints};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not be changed or resized before
    // execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid_ == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execv(TALVO_COMMSERVER_PATH, argv.data());
        // Reached only if execv failed. _exit leaves without running the parent's exit handlers or
        // flushing its copied buffers; the pipe then closes and Start() returns false.
        _exit(127);
    }
    // Without closing the parent's own write end, fgets would never see the end of the pipe if the
    // server died before reporting ready.
    close(out[1]);
    lines_ = fdopen(out[0], "r");
    bool ready = false;
    char line[256];
    while (!ready && std::fgets(line, sizeof line, lines_) != nullptr) {
        const std::string l = line;
        // Drops the four-character prefix and the final newline: "zei abc" with its newline has 8
        // characters, so 3 are kept, "abc".
        if (l.rfind("zei ", 0) == 0) zei_ = l.substr(4, l.size() - 5);
        ready = l.rfind("ready", 0) == 0;
    }
    if (!ready) return false;
    ipc_.emplace("TALVO_IPC_DIR", endpoints);
    program_.emplace("TALVO_COMMSERVER_PROGRAM", "/bin/false"); // the server above must be the one
    return true;
#else
    (void)endpoints;
    (void)args;
    return false;
#endif
}

// Can be called again, as the destructor does after RunOverCommServer, because both members are
// reset. waitpid collects the ended process, and the pipe stays open until then so the server can
// still write.
void CCommServerProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (lines_ != nullptr) {
        fclose(lines_);
        lines_ = nullptr;
    }
}

int RunOverCommServer(CUiScript& s, CCommServerProcess& server) {
    CDesktopOptions options;
    options.link = CDesktopOptions::ELink::CommServer;
    options.commServerLink = "0";
    const int rc = RunScript(options, s);
    server.Stop();
    return rc;
}
