#pragma once

#include "platform/Export.h"
#include "platform/MessageTarget.h"
#include "platform/WindowLogic.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Message box flags: one button set, one icon, one default button.
constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_OKCANCEL = 0x00000001;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x00000002;
constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
constexpr uint32_t MB_YESNO = 0x00000004;
constexpr uint32_t MB_RETRYCANCEL = 0x00000005;
constexpr uint32_t MB_TYPEMASK = 0x0000000F;

constexpr uint32_t MB_ICONHAND = 0x00000010;
constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x00000020;
constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONASTERISK = 0x00000040;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr uint32_t MB_ICONMASK = 0x000000F0;

constexpr uint32_t MB_DEFBUTTON1 = 0x00000000;
constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
constexpr uint32_t MB_DEFBUTTON3 = 0x00000200;
constexpr uint32_t MB_DEFMASK = 0x00000F00;

// Answers of message boxes and modal dialogs.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The buttons of a message box with these flags, left to right (an unknown set counts as MB_OK).
TALVO_PLATFORM_API std::vector<int> MessageBoxButtons(uint32_t flags);
// The button the box would take on Enter: the MB_DEFBUTTONn one, or the first.
TALVO_PLATFORM_API int MessageBoxDefaultButton(uint32_t flags);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", or "#<n>" for anything else.
TALVO_PLATFORM_API std::string ButtonName(int id);

// A file dialog. `filter` is a list of "description|patterns" pairs separated by '|' and ended by
// "||", patterns separated by ';' ("Workbench Files (*.twb)|*.twb|All Files (*.*)|*.*||").
// `defaultExtension` is without the dot; a dialog appends it to a name given without one.
struct CFileRequest {
    std::string title{};
    std::string filter{};
    std::string defaultFolder{};
    std::string defaultName{};
    std::string defaultExtension{};
    // Only an existing file can be chosen (open dialogs).
    bool fileMustExist = false;
    // Choosing an existing file asks whether to replace it first (save dialogs).
    bool askBeforeOverwrite = false;
};

struct CFileFilterEntry {
    std::string description;
    std::vector<std::string> patterns;
};
// Splits a filter string; a description without patterns at the end is dropped.
TALVO_PLATFORM_API std::vector<CFileFilterEntry> ParseFileFilter(std::string_view filter);

// A font for printing or display.
struct CFontSpec {
    std::string face{};
    int pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool operator==(const CFontSpec&) const = default;
};

// One printed page: the header lines at its top, then the body's lines.
struct CPrintedPage {
    std::vector<std::string> header;
    std::vector<std::string> lines;
    bool operator==(const CPrintedPage&) const = default;
};

// A text printed page by page. The host measures the paper in lines and columns of the document's
// font and asks the document for its pages; the document decides what goes on each (its header,
// where a page ends) and keeps every line within `columns` characters and every page within
// `lines` lines, a header line, one blank line and the body.
class IPrintDocument {
public:
    virtual ~IPrintDocument() = default;
    virtual CFontSpec Font() const = 0;
    virtual std::vector<CPrintedPage> Pages(int lines, int columns) const = 0;
};

// The logic of a modal dialog, run by IUiHost::RunModal. The host calls BeginModal and
// OnInitDialog, then forwards the user's actions to the dialog's handlers until one of them calls
// EndDialog; RunModal returns the value given there. OnOK and OnCancel end the dialog by default;
// a dialog that validates its fields overrides OnOK and ends only when they are valid.
// The host finds the view of the dialog by its class (CViewRegistry, platform/WindowLogic.h).
class TALVO_PLATFORM_API IModalDialog : public CWindowLogic {
public:
    ~IModalDialog() override;

    virtual void OnInitDialog() {}
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    void EndDialog(int result) { endResult_ = result; }
    bool HasEnded() const { return endResult_.has_value(); }
    int EndResult() const { return endResult_.value_or(IDCANCEL); }
    // Called by the host before OnInitDialog: clears the result of an earlier run.
    void BeginModal() { endResult_.reset(); }

private:
    std::optional<int> endResult_;
};

// The logic of a modeless window (the firmware update status now; the monitor and the profile
// graph later). Its owner creates it and shows it with IUiHost::ShowModeless; the window stays on
// screen, beside its owner, until CloseModeless (use CModelessWindow). The logic outlives its view:
// the host destroys the view in CloseModeless and never touches the logic after it.
class TALVO_PLATFORM_API IModelessWindow : public CWindowLogic {
public:
    ~IModelessWindow() override;

    // The window's close box or Escape; the logic decides (the default does nothing).
    virtual void OnClose() {}
    // Whether the window takes the person's input while its owner runs a long operation
    // (IUiHost::BeginBusy): the firmware status window's Cancel does.
    virtual bool AcceptsInputWhileBusy() const { return false; }
};

// Pieces done of pieces to do in a long operation (bytes, blocks, records); total 0 = unknown.
struct CProgress {
    uint32_t done = 0;
    uint32_t total = 0;
    bool operator==(const CProgress&) const = default;
};

// The only way the logic talks to a person. Every call is modal: it returns when the person has
// answered. `owner` is the window the interaction belongs to (may be null): the logic of a window
// that is also a message target (the main window, the I/O map, a link's owner window). A host
// parents the box or dialog on the view it shows for that logic (dynamic_cast<CWindowLogic*>(owner)
// gives the logic whose view it registered).
class TALVO_PLATFORM_API IUiHost {
public:
    virtual ~IUiHost();

    // Shows `text` with `caption` (empty: the application's default title) and the buttons and icon
    // of `flags`; returns the button chosen (IDOK, IDCANCEL, IDYES, IDNO, ...).
    virtual int MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) = 0;
    // A file to open or to save to, as a full path; nothing when cancelled.
    virtual std::optional<std::string> OpenFile(CMessageTarget* owner, const CFileRequest& request) = 0;
    virtual std::optional<std::string> SaveFile(CMessageTarget* owner, const CFileRequest& request) = 0;
    // Runs the dialog modally; IDOK or IDCANCEL (or whatever the dialog ended with).
    virtual int RunModal(CMessageTarget* owner, IModalDialog& dialog) = 0;
    // Asks for a range from..to within [minValue, maxValue]; nothing when cancelled.
    virtual std::optional<std::pair<int, int>> RangePrompt(CMessageTarget* owner, int minValue, int maxValue) = 0;
    // Prints plain text in `font`; false when cancelled or failed.
    virtual bool PrintText(CMessageTarget* owner, std::string_view text, const CFontSpec& font) = 0;
    // Prints `document` page by page in its font; false when cancelled or failed. By default its
    // pages of 60 lines of 80 columns as one text through PrintText (a form feed between pages).
    virtual bool PrintDocument(CMessageTarget* owner, const IPrintDocument& document);
    // Lets the person choose a font, starting from `current`; nothing when cancelled.
    virtual std::optional<CFontSpec> ChooseFont(CMessageTarget* owner, const CFontSpec& current) = 0;

    // The wait cursor, shown while at least one begin is not yet matched by an end. Use CWaitCursor.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // Modeless windows. ShowModeless puts the window's view on screen, owned by `owner`, and
    // returns at once; CloseModeless removes it (a window not shown is ignored). Use
    // CModelessWindow. Hosts without windows show nothing.
    virtual void ShowModeless(CMessageTarget* owner, IModelessWindow& window);
    virtual void CloseModeless(IModelessWindow& window);

    // A long operation of `owner` (a module transfer, a firmware download) runs on the windows'
    // thread between BeginBusy and the matching EndBusy (nested pairs count). Meanwhile the host
    // delivers no user input to any window, except to the modeless windows that accept input while
    // busy, and it does not run the event loop (no posted message, no timer tick). Use CBusyScope.
    virtual void BeginBusy(CMessageTarget* owner);
    virtual void EndBusy(CMessageTarget* owner);
    // Called by the running operation at least after every piece and about every millisecond of
    // its waits: the host repaints its windows (and takes input for the windows that accept it
    // while busy), may show `progress`, and returns at once. It is never called outside a
    // BeginBusy/EndBusy pair.
    virtual void KeepAlive(const CProgress& progress);

    // The host registered for the calling thread with CScope, or null.
    static IUiHost* Current();
    class TALVO_PLATFORM_API CScope {
    public:
        explicit CScope(IUiHost& host);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        IUiHost* previous_;
    };
};

// Shows a modeless window for its lifetime (or until Close).
class CModelessWindow {
public:
    CModelessWindow(IUiHost& host, CMessageTarget* owner, IModelessWindow& window) : host_(&host), window_(window) {
        host_->ShowModeless(owner, window_);
    }
    ~CModelessWindow() { Close(); }
    CModelessWindow(const CModelessWindow&) = delete;
    CModelessWindow& operator=(const CModelessWindow&) = delete;
    void Close() {
        if (host_ != nullptr) host_->CloseModeless(window_);
        host_ = nullptr;
    }

private:
    IUiHost* host_;
    IModelessWindow& window_;
};

// Marks a long operation of `owner` for its lifetime: the host's busy state and the wait cursor.
// (The operation holds its event loop's timers itself, CEventLoop::CTimerHold.)
class CBusyScope {
public:
    CBusyScope(IUiHost& host, CMessageTarget* owner) : host_(host), owner_(owner) {
        host_.BeginBusy(owner_);
        host_.BeginWaitCursor();
    }
    ~CBusyScope() {
        host_.EndWaitCursor();
        host_.EndBusy(owner_);
    }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;
    IUiHost& Host() const { return host_; }

private:
    IUiHost& host_;
    CMessageTarget* owner_;
};

// Shows the wait cursor for its lifetime.
class CWaitCursor {
public:
    explicit CWaitCursor(IUiHost& host) : host_(host) { host_.BeginWaitCursor(); }
    ~CWaitCursor() { host_.EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    IUiHost& host_;
};
