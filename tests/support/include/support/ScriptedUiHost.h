#pragma once

#include "platform/UiHost.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

// How an expected text is compared with the one the code passes.
class CTextMatch {
public:
    CTextMatch() = default; // anything
    // A plain string must match exactly.
    CTextMatch(const char* text) : mode_(EMode::Exact), text_(text) {}
    CTextMatch(std::string text) : mode_(EMode::Exact), text_(std::move(text)) {}

    static CTextMatch Any() { return {}; }
    static CTextMatch Exact(std::string text) { return CTextMatch(EMode::Exact, std::move(text)); }
    static CTextMatch Contains(std::string text) { return CTextMatch(EMode::Contains, std::move(text)); }

    bool Matches(std::string_view actual) const;
    std::string Describe() const;

private:
    enum class EMode { Any, Exact, Contains };
    CTextMatch(EMode mode, std::string text) : mode_(mode), text_(std::move(text)) {}

    EMode mode_ = EMode::Any;
    std::string text_;
};

inline CTextMatch Exact(std::string text) { return CTextMatch::Exact(std::move(text)); }
inline CTextMatch Contains(std::string text) { return CTextMatch::Contains(std::move(text)); }
inline CTextMatch AnyText() { return CTextMatch::Any(); }

// A UI host for tests. The test lists every interaction it expects, in order, with the answer to
// give. A call that does not match the next expectation, a call when none is left, an answer that
// the box does not offer, a dialog left open by its script and expectations left over when the host
// is destroyed (or at Verify) are GoogleTest failures that show the call, what was expected and the
// interactions so far. An unexpected call gets the cautious answer (Cancel, No, nothing).
class CScriptedUiHost final : public IUiHost {
public:
    enum class EKind { MessageBox, OpenFile, SaveFile, RunModal, RangePrompt, PrintText, ChooseFont };

    // One expected interaction; the setters refine what is checked and return the same object.
    class CExpectation {
    public:
        // Message box: its caption and exact flags (buttons, icon and default button).
        CExpectation& Caption(CTextMatch caption);
        CExpectation& Flags(uint32_t flags);
        // File dialogs: the other fields of the request (the title is given at Expect...).
        CExpectation& DefaultName(CTextMatch name);
        CExpectation& DefaultFolder(CTextMatch folder);
        CExpectation& Extension(CTextMatch extension);
        CExpectation& Filter(CTextMatch filter);
        // The dialog's flags: only existing files, ask before replacing a file.
        CExpectation& FileMustExist(bool mustExist);
        CExpectation& AskBeforeOverwrite(bool ask);
        // Print: the font; ChooseFont: the font it starts from.
        CExpectation& Font(CFontSpec font);

    private:
        friend class CScriptedUiHost;
        std::string Describe() const;

        EKind kind = EKind::MessageBox;
        CTextMatch text; // message text, file dialog title, dialog name, printed text
        CTextMatch caption;
        std::optional<uint32_t> flags;
        CTextMatch defaultName, defaultFolder, extension, filter;
        std::optional<bool> fileMustExist, askBeforeOverwrite;
        std::optional<CFontSpec> font;
        std::optional<std::pair<int, int>> bounds; // RangePrompt's min and max
        int answer = IDCANCEL;
        std::optional<std::string> path;
        std::optional<std::pair<int, int>> range;
        std::optional<CFontSpec> chosenFont;
        bool printed = true;
        std::function<void(IModalDialog&)> drive;
        std::optional<std::type_index> dialogType;
    };

    CScriptedUiHost();
    ~CScriptedUiHost() override;
    CScriptedUiHost(const CScriptedUiHost&) = delete;
    CScriptedUiHost& operator=(const CScriptedUiHost&) = delete;

    CExpectation& ExpectMessageBox(CTextMatch text, int answer);
    CExpectation& ExpectMessageBox(CTextMatch text, CTextMatch caption, int answer);
    CExpectation& ExpectOpenFile(CTextMatch title, std::optional<std::string> path);
    CExpectation& ExpectSaveFile(CTextMatch title, std::optional<std::string> path);
    // RunModal of a dialog of class TDialog (exactly); `drive` plays the person: it calls the
    // dialog's handlers (and usually ends with OnOK or OnCancel). It runs after OnInitDialog, and
    // not at all when OnInitDialog already ended the dialog.
    template <WindowLogicClass TDialog, class F>
    requires std::invocable<F&, TDialog&> CExpectation& ExpectModal(F drive) {
        CExpectation& e = AddModal(typeid(TDialog));
        e.drive = [drive = std::move(drive)](IModalDialog& dialog) mutable { drive(static_cast<TDialog&>(dialog)); };
        return e;
    }
    // RunModal answered by OnOK (IDOK) or OnCancel (IDCANCEL) right after OnInitDialog.
    template <WindowLogicClass TDialog>
    CExpectation& ExpectModal(int answer) {
        CExpectation& e = AddModal(typeid(TDialog));
        e.answer = answer;
        return e;
    }

    // Modeless windows are not interactions the script lists: a test may attach to every window of
    // a class when it is shown (e.g. to watch its view or press its buttons). A window still shown
    // when the host is destroyed fails the test.
    template <WindowLogicClass TWindow, class F>
    void OnModeless(F handler) {
        modeless_.Add<TWindow>(std::move(handler));
    }
    const std::vector<IModelessWindow*>& ShownModeless() const { return shownModeless_; }

    // Long operations: the busy depth, and every KeepAlive with the busy depth at that moment
    // (KeepAlive outside a busy pair fails the test). `onKeepAlive` plays a host that paints.
    int BusyDepth() const { return busyDepth_; }
    const std::vector<CProgress>& KeepAlives() const { return keepAlives_; }
    std::function<void(const CProgress&)> onKeepAlive;
    CExpectation& ExpectRangePrompt(int minValue, int maxValue, std::optional<std::pair<int, int>> answer);
    CExpectation& ExpectPrintText(CTextMatch text, bool printed = true);
    CExpectation& ExpectChooseFont(std::optional<CFontSpec> answer);

    // Fails the test for every expectation not yet consumed, then forgets them.
    void Verify();
    std::size_t PendingExpectations() const { return expected_.size(); }
    // One line per interaction so far, e.g. MessageBox("Comm Error", "Error!", 0x30) -> OK.
    const std::vector<std::string>& History() const { return history_; }
    // The wait cursor: current nesting and how often it was shown.
    int WaitCursorDepth() const { return waitDepth_; }
    int WaitCursorCount() const { return waitCount_; }
    // Every text passed to PrintText.
    const std::vector<std::string>& PrintedTexts() const { return printedTexts_; }
    // PrintDocument takes the document's pages for paper of this many lines and columns, keeps them
    // (PrintedPages) and plays PrintText with their body lines (each ended by CR LF), so that
    // ExpectPrintText matches the text that reaches the paper.
    int printLines = 60, printColumns = 80;
    const std::vector<CPrintedPage>& PrintedPages() const { return printedPages_; }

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

private:
    CExpectation& AddModal(const std::type_info& type);
    CExpectation& Add(EKind kind, CTextMatch text);
    // Takes the next expectation when it is of `kind` and `matches` it; otherwise reports the call
    // and returns nothing (the expectation stays).
    std::optional<CExpectation> Take(EKind kind, const std::string& call,
                                     const std::function<std::string(const CExpectation&)>& mismatch);
    std::optional<std::string> FileDialog(EKind kind, const CFileRequest& request);
    void Fail(const std::string& what) const;

    std::deque<CExpectation> expected_;
    std::vector<std::string> history_;
    std::vector<std::string> printedTexts_;
    std::vector<CPrintedPage> printedPages_;
    int waitDepth_ = 0;
    int waitCount_ = 0;
    CViewRegistry<void> modeless_;
    std::vector<IModelessWindow*> shownModeless_;
    int busyDepth_ = 0;
    std::vector<CProgress> keepAlives_;
};
