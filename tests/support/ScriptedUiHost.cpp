#include "support/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Newlines and quotes are escaped so that a multi-line text still takes one line in the history.
// Backslashes pass unchanged, so the result is for reading and cannot be parsed back.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out + "\"";
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

const char* KindName(CScriptedUiHost::EKind kind) {
    switch (kind) {
    case CScriptedUiHost::EKind::MessageBox: return "MessageBox";
    case CScriptedUiHost::EKind::OpenFile: return "OpenFile";
    case CScriptedUiHost::EKind::SaveFile: return "SaveFile";
    case CScriptedUiHost::EKind::RunModal: return "RunModal";
    case CScriptedUiHost::EKind::RangePrompt: return "RangePrompt";
    case CScriptedUiHost::EKind::PrintText: return "PrintText";
    case CScriptedUiHost::EKind::ChooseFont: return "ChooseFont";
    }
    return "?";
}

std::string FontText(const CFontSpec& f) {
    return Quote(f.face) + " " + std::to_string(f.pointSize) + "pt" + (f.bold ? " bold" : "") +
        (f.italic ? " italic" : "");
}

// The answer to an unexpected message box: the one that does least.
int CautiousAnswer(uint32_t flags) {
    // The order of the ids is the order of preference: a Yes/No/Cancel box gives Cancel and a
    // Yes/No box gives No. A box with none of the three, such as one with only OK, gives its first
    // button.
    const std::vector<int> buttons = MessageBoxButtons(flags);
    for (int id : {IDCANCEL, IDNO, IDABORT}) {
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) return id;
    }
    return buttons.front();
}

} // namespace

bool CTextMatch::Matches(std::string_view actual) const {
    switch (mode_) {
    case EMode::Exact: return actual == text_;
    case EMode::Contains: return actual.find(text_) != std::string_view::npos;
    case EMode::Any:
    default: return true;
    }
}

std::string CTextMatch::Describe() const {
    switch (mode_) {
    case EMode::Exact: return Quote(text_);
    case EMode::Contains: return "containing " + Quote(text_);
    case EMode::Any:
    default: return "any";
    }
}

// Like the setters below, this changes the expectation where it lies in the queue and returns it,
// so calls can be chained directly onto an Expect function.
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::Caption(CTextMatch m) {
    caption = std::move(m);
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::Flags(uint32_t f) {
    flags = f;
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::DefaultName(CTextMatch m) {
    defaultName = std::move(m);
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::DefaultFolder(CTextMatch m) {
    defaultFolder = std::move(m);
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::Extension(CTextMatch m) {
    extension = std::move(m);
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::Filter(CTextMatch m) {
    filter = std::move(m);
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::FileMustExist(bool b) {
    fileMustExist = b;
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::AskBeforeOverwrite(bool b) {
    askBeforeOverwrite = b;
    return *this;
}
CScriptedUiHost::CExpectation& CScriptedUiHost::CExpectation::Font(CFontSpec f) {
    font = std::move(f);
    return *this;
}

// Each case closes the parenthesis itself, because the optional parts have to go in before it.
// Optional checks that were not set are left out, as they play no part in the matching.
std::string CScriptedUiHost::CExpectation::Describe() const {
    std::string s = std::string(KindName(kind)) + "(";
    switch (kind) {
    case EKind::MessageBox:
        s += "text " + text.Describe() + ", caption " + caption.Describe();
        if (flags) s += ", flags " + Hex(*flags);
        s += ") -> " + ButtonName(answer);
        break;
    case EKind::OpenFile:
    case EKind::SaveFile:
        s += "title " + text.Describe() + ", name " + defaultName.Describe() + ", folder " + defaultFolder.Describe() +
            ", extension " + extension.Describe() + ") -> " + (path ? Quote(*path) : std::string("cancel"));
        break;
    case EKind::RunModal:
        s += text.Describe() + ")" + (drive ? " driven by the script" : " -> " + ButtonName(answer));
        break;
    case EKind::RangePrompt:
        // bounds is read without a test: ExpectRangePrompt is the one function that queues this
        // kind, and it sets them.
        s += std::to_string(bounds->first) + ", " + std::to_string(bounds->second) + ") -> " +
            (range ? std::to_string(range->first) + ".." + std::to_string(range->second) : "cancel");
        break;
    case EKind::PrintText:
        s += "text " + text.Describe() + (font ? ", font " + FontText(*font) : "") + ") -> " +
            (printed ? "printed" : "cancel");
        break;
    case EKind::ChooseFont: s += ") -> " + (chosenFont ? FontText(*chosenFont) : std::string("cancel")); break;
    }
    return s;
}

CScriptedUiHost::CScriptedUiHost() = default;

CScriptedUiHost::~CScriptedUiHost() {
    // Runs first and empties the queue, so the reports below do not list the same leftover
    // expectations again.
    Verify();
    if (waitDepth_ != 0) Fail("the wait cursor was begun " + std::to_string(waitDepth_) + " more time(s) than ended");
    if (busyDepth_ != 0) Fail("BeginBusy was called " + std::to_string(busyDepth_) + " more time(s) than EndBusy");
    // The class name is read through the stored pointer, so a window has to go through
    // CloseModeless before it is destroyed.
    for (IModelessWindow* w : shownModeless_) Fail("the modeless window " + WindowClassName(*w) + " was never closed");
}

// ADD_FAILURE is non-fatal: the test goes on after the report, so every caller must still return
// something the code under test can work with.
void CScriptedUiHost::Fail(const std::string& what) const {
    std::ostringstream msg;
    msg << "Scripted UI host: " << what;
    if (!expected_.empty()) {
        msg << "\n  still expected:";
        for (const CExpectation& e : expected_) msg << "\n    " << e.Describe();
    }
    msg << "\n  interactions so far:";
    if (history_.empty()) msg << " none";
    for (const std::string& h : history_) msg << "\n    " << h;
    ADD_FAILURE() << msg.str();
}

void CScriptedUiHost::Verify() {
    if (expected_.empty()) return;
    Fail(std::to_string(expected_.size()) + " expected interaction(s) did not happen");
    // Forgotten once reported, so a test that calls Verify itself does not get the same failure
    // again from the destructor.
    expected_.clear();
}

CScriptedUiHost::CExpectation& CScriptedUiHost::Add(EKind kind, CTextMatch text) {
    // Adding at the end of a deque leaves references to its other elements valid, so a test may
    // hold on to one expectation while it queues more. The reference ends when Take removes the
    // element.
    CExpectation& e = expected_.emplace_back();
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

// The answer cannot be checked against the buttons yet, because the flags are known only when the
// box is shown; MessageBox does that.
CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectMessageBox(CTextMatch text, int answer) {
    CExpectation& e = Add(EKind::MessageBox, std::move(text));
    e.answer = answer;
    return e;
}

CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectMessageBox(CTextMatch text, CTextMatch caption, int answer) {
    return ExpectMessageBox(std::move(text), answer).Caption(std::move(caption));
}

// An empty path stands for a cancelled dialog, here and in ExpectSaveFile.
CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectOpenFile(CTextMatch title, std::optional<std::string> path) {
    CExpectation& e = Add(EKind::OpenFile, std::move(title));
    e.path = std::move(path);
    return e;
}

CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectSaveFile(CTextMatch title, std::optional<std::string> path) {
    CExpectation& e = Add(EKind::SaveFile, std::move(title));
    e.path = std::move(path);
    return e;
}

CScriptedUiHost::CExpectation& CScriptedUiHost::AddModal(const std::type_info& type) {
    // The name serves the messages; the type stored next is what RunModal compares.
    CExpectation& e = Add(EKind::RunModal, Exact(WindowClassName(type)));
    e.dialogType = std::type_index(type);
    return e;
}

CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectRangePrompt(int minValue, int maxValue,
                                                                  std::optional<std::pair<int, int>> answer) {
    CExpectation& e = Add(EKind::RangePrompt, {});
    e.bounds = std::pair{minValue, maxValue};
    e.range = answer;
    return e;
}

CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectPrintText(CTextMatch text, bool printed) {
    CExpectation& e = Add(EKind::PrintText, std::move(text));
    e.printed = printed;
    return e;
}

CScriptedUiHost::CExpectation& CScriptedUiHost::ExpectChooseFont(std::optional<CFontSpec> answer) {
    // The empty match accepts anything, and ChooseFont compares nothing but the kind, so the
    // current font is not checked.
    CExpectation& e = Add(EKind::ChooseFont, {});
    e.chosenFont = std::move(answer);
    return e;
}

// The mismatch callback returns the reason for a difference, or an empty string when the call
// fits. On success nothing is written to the history: the caller adds its line once the outcome is
// known.
std::optional<CScriptedUiHost::CExpectation> CScriptedUiHost::Take(
    EKind kind, const std::string& call, const std::function<std::string(const CExpectation&)>& mismatch) {
    if (expected_.empty()) {
        // Recorded before Fail, so that the report's list of interactions ends with this very
        // call.
        history_.push_back(call + " -> unexpected");
        Fail("unexpected call " + call + "; no further interaction was expected");
        return std::nullopt;
    }
    const CExpectation& next = expected_.front();
    // The callback runs only when the kinds agree, so it may rely on fields that belong to its
    // kind, such as bounds. After a mismatch the expectation stays at the front, and a later call
    // can still meet it.
    std::string why = next.kind != kind ? std::string("expected ") + KindName(next.kind) : mismatch(next);
    if (!why.empty()) {
        history_.push_back(call + " -> unexpected");
        Fail("unexpected call " + call + " (" + why + ")\n  next expected: " + next.Describe());
        return std::nullopt;
    }
    // Moved out and removed before returning, because the caller may cause further calls while it
    // uses the result: a dialog's script in RunModal can open a message box, which must find the
    // next expectation at the front.
    CExpectation e = std::move(expected_.front());
    expected_.pop_front();
    return e;
}

int CScriptedUiHost::MessageBox(CMessageTarget*, std::string_view text, std::string_view caption, uint32_t flags) {
    const std::string call = "MessageBox(" + Quote(text) + ", " + Quote(caption) + ", " + Hex(flags) + ")";
    auto e = Take(EKind::MessageBox, call, [&](const CExpectation& x) -> std::string {
        if (!x.text.Matches(text)) return "text should be " + x.text.Describe();
        if (!x.caption.Matches(caption)) return "caption should be " + x.caption.Describe();
        // Flags are compared as a whole and only when the test set them: with 0x30 expected, 0x31
        // is refused with "flags should be 0x30".
        if (x.flags && *x.flags != flags) return "flags should be " + Hex(*x.flags);
        return {};
    });
    if (!e) return CautiousAnswer(flags);
    const std::vector<int> buttons = MessageBoxButtons(flags);
    // An answer without a button on the box is a mistake in the script. The expectation has been
    // used up by now, and the code under test gets the cautious answer instead of an id it could
    // not receive from a real box.
    if (std::find(buttons.begin(), buttons.end(), e->answer) == buttons.end()) {
        history_.push_back(call + " -> " + ButtonName(e->answer) + " (not offered)");
        Fail("the script answers " + ButtonName(e->answer) + " to " + call + ", which the box does not offer");
        return CautiousAnswer(flags);
    }
    history_.push_back(call + " -> " + ButtonName(e->answer));
    return e->answer;
}

// Shared by OpenFile and SaveFile, which differ only in the kind. The fields are compared in turn
// and the first difference is the one reported.
std::optional<std::string> CScriptedUiHost::FileDialog(EKind kind, const CFileRequest& r) {
    const std::string call = std::string(KindName(kind)) + "(title " + Quote(r.title) + ", name " +
        Quote(r.defaultName) + ", folder " + Quote(r.defaultFolder) + ", extension " + Quote(r.defaultExtension) +
        ", filter " + Quote(r.filter) + ")";
    auto e = Take(kind, call, [&](const CExpectation& x) -> std::string {
        if (!x.text.Matches(r.title)) return "title should be " + x.text.Describe();
        if (!x.defaultName.Matches(r.defaultName)) return "default name should be " + x.defaultName.Describe();
        if (!x.defaultFolder.Matches(r.defaultFolder)) return "default folder should be " + x.defaultFolder.Describe();
        if (!x.extension.Matches(r.defaultExtension)) return "extension should be " + x.extension.Describe();
        if (!x.filter.Matches(r.filter)) return "filter should be " + x.filter.Describe();
        // The two switches have three states: unset means not checked, while true and false must
        // both equal the request.
        if (x.fileMustExist && *x.fileMustExist != r.fileMustExist)
            return std::string("the file ") + (*x.fileMustExist ? "should" : "should not") + " have to exist";
        if (x.askBeforeOverwrite && *x.askBeforeOverwrite != r.askBeforeOverwrite)
            return std::string("the dialog ") + (*x.askBeforeOverwrite ? "should" : "should not") +
                " ask before overwriting";
        return {};
    });
    // To the caller an unexpected dialog looks just like a cancelled one.
    if (!e) return std::nullopt;
    history_.push_back(call + " -> " + (e->path ? Quote(*e->path) : std::string("cancel")));
    return e->path;
}

std::optional<std::string> CScriptedUiHost::OpenFile(CMessageTarget*, const CFileRequest& request) {
    return FileDialog(EKind::OpenFile, request);
}

std::optional<std::string> CScriptedUiHost::SaveFile(CMessageTarget*, const CFileRequest& request) {
    return FileDialog(EKind::SaveFile, request);
}

int CScriptedUiHost::RunModal(CMessageTarget*, IModalDialog& dialog) {
    const std::string name = WindowClassName(dialog);
    const std::string call = "RunModal(" + Quote(name) + ")";
    auto e = Take(EKind::RunModal, call, [&](const CExpectation& x) -> std::string {
        // The exact dynamic type is required, so a class derived from the expected one does not
        // match. The cast to TDialog in the driven ExpectModal depends on this.
        const bool same = x.dialogType ? *x.dialogType == std::type_index(typeid(dialog)) : x.text.Matches(name);
        return same ? std::string() : "dialog should be " + x.text.Describe();
    });
    // Done before the check for an expectation, so that EndDialog acts on a begun dialog on both
    // paths. An unexpected dialog is ended at once, without OnInitDialog or its button handlers.
    dialog.BeginModal();
    if (!e) {
        dialog.EndDialog(IDCANCEL);
        return IDCANCEL;
    }
    // The dialog's own script may lead to further interactions; they are recorded after this one.
    const std::size_t at = history_.size();
    // Nested interactions append their own lines and may reallocate the vector, so this line is
    // later completed through its index; a reference could dangle, and back() could be another
    // call's line.
    history_.push_back(call);
    dialog.OnInitDialog();
    // OnInitDialog may end the dialog itself. The script is then skipped and the result set there
    // is the one returned.
    if (!dialog.HasEnded()) {
        // A drive function takes precedence over the answer. Without one, IDOK presses OK and any
        // other answer takes the cancel route.
        if (e->drive)
            e->drive(dialog);
        else if (e->answer == IDOK)
            dialog.OnOK();
        else
            dialog.OnCancel();
    }
    // A handler may leave the dialog open, for instance an OnOK that refuses the input. That fails
    // the test, and the dialog is ended here so the caller still gets a result.
    if (!dialog.HasEnded()) {
        history_[at] += " -> left open";
        Fail(call + ": the dialog was still open when its script ended");
        dialog.EndDialog(IDCANCEL);
        return IDCANCEL;
    }
    // The result comes from the dialog, not from the script, because its handlers may end it with
    // another value than the expected answer.
    history_[at] += " -> " + ButtonName(dialog.EndResult());
    return dialog.EndResult();
}

std::optional<std::pair<int, int>> CScriptedUiHost::RangePrompt(CMessageTarget*, int minValue, int maxValue) {
    const std::string call = "RangePrompt(" + std::to_string(minValue) + ", " + std::to_string(maxValue) + ")";
    auto e = Take(EKind::RangePrompt, call, [&](const CExpectation& x) -> std::string {
        // Both ends have to agree: a prompt for 1 to 20 does not meet an expectation of 1 to 10.
        return *x.bounds == std::pair{minValue, maxValue} ? std::string() : "bounds differ";
    });
    if (!e) return std::nullopt;
    history_.push_back(
        call + " -> " +
        (e->range ? std::to_string(e->range->first) + ".." + std::to_string(e->range->second) : std::string("cancel")));
    return e->range;
}

// Only the description is shortened: a text of 75 characters shows its first 60 and "...".
// Matching and printedTexts_ use the full text.
bool CScriptedUiHost::PrintText(CMessageTarget*, std::string_view text, const CFontSpec& font) {
    const std::string call =
        "PrintText(" + Quote(text.substr(0, 60)) + (text.size() > 60 ? "..." : "") + ", " + FontText(font) + ")";
    auto e = Take(EKind::PrintText, call, [&](const CExpectation& x) -> std::string {
        if (!x.text.Matches(text)) return "text should be " + x.text.Describe();
        if (x.font && !(*x.font == font)) return "font should be " + FontText(*x.font);
        return {};
    });
    if (!e) return false;
    // Kept even when the scripted answer is cancel, but not for an unexpected call, which has
    // returned by now.
    printedTexts_.emplace_back(text);
    history_.push_back(call + " -> " + (e->printed ? "printed" : "cancel"));
    return e->printed;
}

bool CScriptedUiHost::PrintDocument(CMessageTarget* owner, const IPrintDocument& document) {
    printedPages_ = document.Pages(printLines, printColumns);
    std::string body;
    for (const CPrintedPage& page : printedPages_)
        for (const std::string& line : page.lines) body += line + "\r\n";
    return PrintText(owner, body, document.Font());
}

std::optional<CFontSpec> CScriptedUiHost::ChooseFont(CMessageTarget*, const CFontSpec& current) {
    const std::string call = "ChooseFont(" + FontText(current) + ")";
    auto e = Take(EKind::ChooseFont, call, [&](const CExpectation& x) -> std::string {
        return x.font && !(*x.font == current) ? "starting font should be " + FontText(*x.font) : std::string();
    });
    if (!e) return std::nullopt;
    history_.push_back(call + " -> " + (e->chosenFont ? FontText(*e->chosenFont) : std::string("cancel")));
    return e->chosenFont;
}

void CScriptedUiHost::BeginWaitCursor() {
    // The depth falls again with each EndWaitCursor, while the count only grows, so a test can
    // tell that the cursor was shown after it has gone.
    ++waitDepth_;
    ++waitCount_;
}

void CScriptedUiHost::EndWaitCursor() {
    // Reported without counting down, so the depth never goes negative and a later pair still
    // balances.
    if (waitDepth_ == 0) {
        Fail("EndWaitCursor without BeginWaitCursor");
        return;
    }
    --waitDepth_;
}

void CScriptedUiHost::ShowModeless(CMessageTarget*, IModelessWindow& window) {
    // Windows are told apart by address, so two windows of one class can be shown together, but
    // the same one not twice.
    if (std::find(shownModeless_.begin(), shownModeless_.end(), &window) != shownModeless_.end()) {
        Fail("ShowModeless of " + WindowClassName(window) + ", which is shown already");
        return;
    }
    shownModeless_.push_back(&window);
    history_.push_back("ShowModeless(" + Quote(WindowClassName(window)) + ")");
    // Runs last, when the window is already listed and recorded, so a handler sees it in
    // ShownModeless and may close it right away. A class without a handler is just listed.
    if (const auto* attach = modeless_.Find(window)) (*attach)(window);
}

void CScriptedUiHost::CloseModeless(IModelessWindow& window) {
    auto it = std::find(shownModeless_.begin(), shownModeless_.end(), &window);
    // Closing a window that is not shown does nothing, so closing twice is allowed and leaves one
    // line in the history.
    if (it == shownModeless_.end()) return;
    shownModeless_.erase(it);
    // Detaches the view callback, so nothing a test hung there is called through this window after
    // the close.
    window.onViewChanged = nullptr;
    history_.push_back("CloseModeless(" + Quote(WindowClassName(window)) + ")");
}

// Busy calls nest, and the operation counts as over only when the depth is back at zero.
void CScriptedUiHost::BeginBusy(CMessageTarget*) { ++busyDepth_; }

void CScriptedUiHost::EndBusy(CMessageTarget*) {
    if (busyDepth_ == 0) {
        Fail("EndBusy without BeginBusy");
        return;
    }
    --busyDepth_;
}

void CScriptedUiHost::KeepAlive(const CProgress& progress) {
    // Reported, but not dropped: the progress is still stored and passed to onKeepAlive, so the
    // test's other checks see the full sequence.
    if (busyDepth_ == 0) Fail("KeepAlive outside a long operation");
    keepAlives_.push_back(progress);
    if (onKeepAlive) onKeepAlive(progress);
}
