#pragma once
// What the desktop tests share: the views' fixture, the main window's state, the steps a person
// takes in TALVOwbD (the device, Program mode, file dialogs, message boxes) and a simulated comm
// server in a process of its own.
#include <gtest/gtest.h>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <sys/types.h>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestMain.h"
#include "gui/Application.h"
#include "gui/QtUiHost.h"
#include "gui/UiScript.h"
#include "gui/WorkbenchWindow.h"
#include "support/Fixtures.h"

// The control below `root` with the accessible name `name`, or nullptr.
template <class T>
T* Named(QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

// A view's test: the application, a host on its own loop, and a dialog run modally.
class CViewFixture : public ::testing::Test {
protected:
    CViewFixture() { TestApp(); }
    // Runs `dialog` modally; `drive` gets the window once it is shown and must end it.
    int Run(IModalDialog& dialog, const std::function<void(QWidget*)>& drive);

    CEventLoop loop;
    CQtUiHost host{loop};
};

// The main window while it is the active one, and what it shows.
CWorkbenchWindow* MainWindow();
std::string ConfigStatus();
std::string ModeText();
bool ModuleRead(); // the main window shows a module's OS version

// The steps of a person at the windows.
void SelectFirstDevice(CUiScript& s);                           // the first device found in "Select Ethernet Device"
void ToProgramMode(CUiScript& s);                               // Run -> Program where the module is in Run
CUiScript& AnswerFileDialog(CUiScript& s, const QString& path); // the folder, then the name typed
void Answer(QMessageBox* box, QMessageBox::StandardButton button);
// Waits for a message box, keeps its text and title where asked, and answers it with `button`.
CUiScript& AnswerMessageBox(CUiScript& s, QMessageBox::StandardButton button, const std::string& what,
                            std::string* text = nullptr, std::string* title = nullptr);

// The configuration status reached after each step, in order.
class CStatusTrail {
public:
    explicit CStatusTrail(CUiScript& s) : s_(s) {}
    void Expect(const std::string& expected, const char* what);
    std::vector<std::string> seen;

private:
    CUiScript& s_;
};

// TALVOwbD in this process with `options`, the script started with its windows.
int RunScript(const CDesktopOptions& options, CUiScript& s);

// The simulated comm server (its own program, as the real one is) until Stop(): its endpoints in
// TALVO_IPC_DIR, and no other server started in its place.
class CCommServerProcess {
public:
    CCommServerProcess() = default;
    CCommServerProcess(const CCommServerProcess&) = delete;
    CCommServerProcess& operator=(const CCommServerProcess&) = delete;
    ~CCommServerProcess() { Stop(); }
    // Starts it with --endpoint-dir `endpoints` and `args`; true once it says it is ready.
    bool Start(const std::string& endpoints, const std::vector<std::string>& args);
    void Stop();
    const std::string& Zei() const { return zei_; } // the ZEI address it answers on, where it said one

private:
    pid_t pid_ = -1;
    FILE* lines_ = nullptr;
    std::string zei_;
    std::optional<CScopedEnv> ipc_, program_;
};

// TALVOwbD over `server` with no link id given (0: the server's own selection), the script started with
// its windows; the server is stopped when the workbench has closed.
int RunOverCommServer(CUiScript& s, CCommServerProcess& server);
