#pragma once

#include "platform/Export.h"
#include "platform/UiHost.h"

#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

// How the console host answers a message box that no preset answer covers.
enum class EConsoleAnswer {
    Cancel,        // Cancel, else No, else the only button: nothing is done that was not asked for
    No,            // No, else Cancel, else Abort, else the only button
    Yes,           // "yes to all": Yes, else OK, else Retry, else the first button
    DefaultButton, // the box's default button
};

// What the command line decided beforehand: the console host takes every answer from here.
struct CConsoleUiOptions {
    EConsoleAnswer answer = EConsoleAnswer::Cancel;
    // Answers for the next message boxes, in order; one that is not a button of its box is
    // reported and the policy answers instead.
    std::deque<int> presetAnswers;
    // Paths for the next open and save dialogs, in order; when none is left, the dialog is cancelled.
    std::deque<std::string> openPaths;
    std::deque<std::string> savePaths;
    // The answer of RangePrompt; cancelled when unset or outside the allowed range.
    std::optional<std::pair<int, int>> range;
    // The answer of ChooseFont; cancelled when unset.
    std::optional<CFontSpec> font;
    // Title shown for a message box without a caption.
    std::string defaultCaption;
    // Where messages go (default std::cerr) and where printed text goes (default std::cout).
    std::ostream* messages = nullptr;
    std::ostream* printer = nullptr;
};

// The UI host of the command line: shows messages on stderr and answers from preset choices.
class TALVO_PLATFORM_API CConsoleUiHost final : public IUiHost {
public:
    explicit CConsoleUiHost(CConsoleUiOptions options = {});

    // Logic for a dialog class that can run on the command line: it drives the dialog's handlers
    // (e.g. from command-line flags) and ends it. A dialog without one is cancelled.
    //   host.SetModalHandler<CSelectSerialPortDlg>([](CSelectSerialPortDlg& d) { d.OnPort(0); d.OnOK(); });
    using Handlers = CViewRegistry<void>;
    template <WindowLogicClass TDialog, class F>
    void SetModalHandler(F handler) {
        modalHandlers_.Add<TDialog>(std::move(handler));
    }
    Handlers& ModalHandlers() { return modalHandlers_; }
    // What the command line shows for a modeless window class, called when one is shown (e.g. it
    // sets the window's onViewChanged to draw a progress bar); CloseModeless clears onViewChanged.
    template <WindowLogicClass TWindow, class F>
    void SetModelessHandler(F handler) {
        modelessHandlers_.Add<TWindow>(std::move(handler));
    }

    CConsoleUiOptions& Options() { return options_; }
    int WaitCursorDepth() const { return waitDepth_; }

    int MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) override;
    std::optional<std::string> OpenFile(CMessageTarget* owner, const CFileRequest& request) override;
    std::optional<std::string> SaveFile(CMessageTarget* owner, const CFileRequest& request) override;
    int RunModal(CMessageTarget* owner, IModalDialog& dialog) override;
    std::optional<std::pair<int, int>> RangePrompt(CMessageTarget* owner, int minValue, int maxValue) override;
    bool PrintText(CMessageTarget* owner, std::string_view text, const CFontSpec& font) override;
    std::optional<CFontSpec> ChooseFont(CMessageTarget* owner, const CFontSpec& current) override;
    void BeginWaitCursor() override { ++waitDepth_; }
    void EndWaitCursor() override {
        if (waitDepth_ > 0) --waitDepth_;
    }
    void ShowModeless(CMessageTarget* owner, IModelessWindow& window) override;
    void CloseModeless(IModelessWindow& window) override;

private:
    std::ostream& Messages() const;
    std::ostream& Printer() const;

    CConsoleUiOptions options_;
    Handlers modalHandlers_;
    Handlers modelessHandlers_;
    int waitDepth_ = 0;
};
