#pragma once
// IUiHost on Qt Widgets: message boxes, file dialogs (Qt's own, not the platform's, so that tests
// and assistive technology can drive them), modal runs of logic classes through the view registry,
// the wait cursor, the range prompt, printing of text and the font chooser.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/EventLoopBridge.h"
#include "gui/ViewRegistry.h"
#include "platform/UiHost.h"

class QDialog;

class CQtUiHost final : public IUiHost {
public:
    // The application's title: the caption of messages that have none.
    static constexpr const char* APP_TITLE = "TALVO Workbench";

    explicit CQtUiHost(CEventLoop& loop, CDesktopViews& views = DesktopViews());
    ~CQtUiHost() override;

    int MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) override;
    std::optional<std::string> OpenFile(CMessageTarget* owner, const CFileRequest& request) override;
    std::optional<std::string> SaveFile(CMessageTarget* owner, const CFileRequest& request) override;
    int RunModal(CMessageTarget* owner, IModalDialog& dialog) override;
    std::optional<std::pair<int, int>> RangePrompt(CMessageTarget* owner, int minValue, int maxValue) override;
    bool PrintText(CMessageTarget* owner, std::string_view text, const CFontSpec& font) override;
    bool PrintDocument(CMessageTarget* owner, const IPrintDocument& document) override;
    std::optional<CFontSpec> ChooseFont(CMessageTarget* owner, const CFontSpec& current) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void ShowModeless(CMessageTarget* owner, IModelessWindow& window) override;
    void CloseModeless(IModelessWindow& window) override;
    void BeginBusy(CMessageTarget* owner) override;
    void EndBusy(CMessageTarget* owner) override;
    void KeepAlive(const CProgress& progress) override;

    bool Busy() const { return busyDepth_ > 0; }
    // Whether `window` is a question asked now (it takes input while busy).
    bool IsAsking(const QWidget* window) const;
    // Shows the progress of a long operation (null when none is shown); the main window sets it.
    std::function<void(const CProgress&, bool busy)> onProgress;

    CEventLoop& Loop() const { return loop_; }
    // Runs a person's action: no timer tick of the platform loop is delivered while it runs (also
    // not inside the dialogs it opens, except Monitor I/O, which lives on the link's monitor
    // timer), so a tick never lands between the steps of a handler.
    void Dispatch(const std::function<void()>& action);

    // The window that shows a logic class (a CMessageTarget or an IModalDialog), for owners.
    void RegisterWindow(const void* logic, QWidget* window);
    void UnregisterWindow(const void* logic);
    QWidget* WindowOf(const void* logic) const;

    // Called with every dialog view and every message box or file dialog right after it is shown
    // (tests answer them from here; null = nothing).
    std::function<void(QWidget*)> onWindowShown;
    // When set, printing skips the print dialog and writes a PDF there (tests, screenshots).
    std::string printToFile;
    // A dialog whose view is not built answers Cancel; the first CSelectEthernetDlg and
    // CSelectSerialPortDlg answer Cancel when this is set (TALVOwbD --offline).
    bool cancelFirstDeviceSelection = false;
    // A configuration file the main window reads as soon as it shows a module (TALVOwbD FILE):
    // its Read File runs with this path in place of the file dialog. Taken once.
    std::string readFileAtStart;
    // The next open-file dialog is answered with `path` without being shown (nullopt: shown again).
    void AnswerNextOpenFile(std::optional<std::string> path) { nextOpenFile_ = std::move(path); }
    int WaitCursorDepth() const { return waitDepth_; }

private:
    std::optional<std::string> nextOpenFile_;
    QWidget* Parent(CMessageTarget* owner) const;
    // Runs Qt's loop until `done` says so (the modal loop of a dialog view).
    void RunUntil(const std::function<bool()>& done);
    void Shown(QWidget* window);
    // The printer of a print: the PDF file of printToFile, or the one the person chooses.
    bool ChoosePrinter(CMessageTarget* owner, class QPrinter& printer);
    // Around a question (box, dialog, file dialog) the person must answer now.
    void BeginAsk(QWidget* window);
    void EndAsk(QWidget* window);
    // Runs `dialog` as such a question, the loop's timers held meanwhile; what exec() returns.
    int Ask(QDialog& dialog);

    CEventLoop& loop_;
    CDesktopViews& views_;
    CEventLoopBridge bridge_;
    std::unordered_map<const void*, QPointer<QWidget>> windows_;
    std::vector<QPointer<CDialogView>> openViews_;
    int waitDepth_ = 0;
    int busyDepth_ = 0;
    std::vector<bool> askArrows_; // per open question: whether it put the arrow over the wait cursor
    std::unordered_map<const IModelessWindow*, QPointer<QWidget>> modeless_;
    class CBusyFilter* busyFilter_ = nullptr;
    // The timer holds of the actions running now (Dispatch), outermost first.
    std::vector<std::unique_ptr<CEventLoop::CTimerHold>> dispatchHolds_;
};
