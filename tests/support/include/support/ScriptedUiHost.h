#pragma once

#include "platform/UiHost.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
        // Print: the font.
        CExpectation& Font(CFontSpec font);

    private:
        friend class CScriptedUiHost;
        std::string Describe() const;

        EKind kind = EKind::MessageBox;
        CTextMatch text; // message text, file dialog title, dialog name, printed text
        CTextMatch caption;
        std::optional<uint32_t> flags;
        CTextMatch defaultName, defaultFolder, extension, filter;
        std::optional<CFontSpec> font;
        std::optional<std::pair<int, int>> bounds; // RangePrompt's min and max
        int answer = IDCANCEL;
        std::optional<std::string> path;
        std::optional<std::pair<int, int>> range;
        std::optional<CFontSpec> chosenFont;
        bool printed = true;
        std::function<void(IModalDialog&)> drive;
    };

    CScriptedUiHost();
    ~CScriptedUiHost() override;
    CScriptedUiHost(const CScriptedUiHost&) = delete;
    CScriptedUiHost& operator=(const CScriptedUiHost&) = delete;

    CExpectation& ExpectMessageBox(CTextMatch text, int answer);
    CExpectation& ExpectMessageBox(CTextMatch text, CTextMatch caption, int answer);
    CExpectation& ExpectOpenFile(CTextMatch title, std::optional<std::string> path);
    CExpectation& ExpectSaveFile(CTextMatch title, std::optional<std::string> path);
    // RunModal of the dialog class `dialogName`; `drive` plays the person: it calls the dialog's
    // handlers (and usually ends with OnOK or OnCancel). It runs after OnInitDialog, and not at all
    // when OnInitDialog already ended the dialog.
    CExpectation& ExpectModal(CTextMatch dialogName, std::function<void(IModalDialog&)> drive);
    // RunModal answered by OnOK (IDOK) or OnCancel (IDCANCEL) right after OnInitDialog.
    CExpectation& ExpectModal(CTextMatch dialogName, int answer);
    // The same with the dialog's own type; a dialog of another type fails the test.
    template <class TDialog>
    CExpectation& ExpectModalAs(CTextMatch dialogName, std::function<void(TDialog&)> drive);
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

    int MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) override;
    std::optional<std::string> OpenFile(CMessageTarget* owner, const CFileRequest& request) override;
    std::optional<std::string> SaveFile(CMessageTarget* owner, const CFileRequest& request) override;
    int RunModal(CMessageTarget* owner, IModalDialog& dialog) override;
    std::optional<std::pair<int, int>> RangePrompt(CMessageTarget* owner, int minValue, int maxValue) override;
    bool PrintText(CMessageTarget* owner, std::string_view text, const CFontSpec& font) override;
    std::optional<CFontSpec> ChooseFont(CMessageTarget* owner, const CFontSpec& current) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

private:
    CExpectation& Add(EKind kind, CTextMatch text);
    // Takes the next expectation when it is of `kind` and `matches` it; otherwise reports the call
    // and returns nothing (the expectation stays).
    std::optional<CExpectation> Take(EKind kind, const std::string& call,
                                     const std::function<std::string(const CExpectation&)>& mismatch);
    std::optional<std::string> FileDialog(EKind kind, const CFileRequest& request);
    void Fail(const std::string& what) const;
    static void ReportBadCast(const char* dialogName);

    std::deque<CExpectation> expected_;
    std::vector<std::string> history_;
    std::vector<std::string> printedTexts_;
    int waitDepth_ = 0;
    int waitCount_ = 0;
};

template <class TDialog>
CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectModalAs(CTextMatch dialogName,
                                                              std::function<void(TDialog&)> drive) {
    return ExpectModal(std::move(dialogName), [drive = std::move(drive)](IModalDialog& dialog) {
        if (auto* typed = dynamic_cast<TDialog*>(&dialog))
            drive(*typed);
        else
            ReportBadCast(dialog.DialogName());
    });
}
