#include "platform/UiHost.h"

#include <cxxabi.h>

#include <cstdlib>

namespace {
thread_local IUiHost* g_currentHost = nullptr;
} // namespace

std::vector<int> MessageBoxButtons(uint32_t flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

// The default button is a zero-based index in the bits of MB_DEFMASK: MB_YESNO with MB_DEFBUTTON2
// (0x100) gives index 1, so IDNO. An index past the set falls back to the first button, as
// MB_DEFBUTTON3 with MB_YESNO gives IDYES. front() is valid because MessageBoxButtons returns at
// least one button for any flags.
int MessageBoxDefaultButton(uint32_t flags) {
    const std::vector<int> buttons = MessageBoxButtons(flags);
    const std::size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string ButtonName(int id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return std::string("#").append(std::to_string(id));
    }
}

std::vector<CFileFilterEntry> ParseFileFilter(std::string_view filter) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Equality is allowed so that text after a final bar still counts as a part: "A|*.a||" splits
    // into "A", "*.a" and two empty parts.
    while (start <= filter.size()) {
        const std::size_t bar = filter.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? filter.size() : bar;
        parts.push_back(filter.substr(start, end - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    std::vector<CFileFilterEntry> entries;
    // Parts are taken in pairs of name and patterns; a last part without a partner is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty()) break; // the closing "||"
        CFileFilterEntry entry{std::string(parts[i]), {}};
        std::string_view patterns = parts[i + 1];
        std::size_t p = 0;
        while (p <= patterns.size()) {
            const std::size_t semi = patterns.find(';', p);
            const std::size_t e = semi == std::string_view::npos ? patterns.size() : semi;
            // Empty patterns are left out, so "*.a;;*.b" gives two patterns.
            if (e > p) entry.patterns.emplace_back(patterns.substr(p, e - p));
            if (semi == std::string_view::npos) break;
            p = semi + 1;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

CWindowLogic::~CWindowLogic() = default;

IModalDialog::~IModalDialog() = default;

IModelessWindow::~IModelessWindow() = default;

std::string WindowClassName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // The text is copied before the buffer is released. The demangler allocates with malloc, hence
    // free, which also accepts the null of a failed call.
    std::string text = status == 0 && name != nullptr ? name : type.name();
    std::free(name);
    // Classes local to a source file (tests) are named without their unnamed namespace.
    const std::string local = "(anonymous namespace)::";
    for (size_t at; (at = text.find(local)) != std::string::npos;) text.erase(at, local.size());
    return text;
}

std::string WindowClassName(const CWindowLogic& logic) { return WindowClassName(typeid(logic)); }

void IUiHost::ShowModeless(CMessageTarget*, IModelessWindow&) {}
void IUiHost::CloseModeless(IModelessWindow&) {}
void IUiHost::BeginBusy(CMessageTarget*) {}
void IUiHost::EndBusy(CMessageTarget*) {}
void IUiHost::KeepAlive(const CProgress&) {}

bool IUiHost::PrintDocument(CMessageTarget* owner, const IPrintDocument& document) {
    std::string text;
    const std::vector<CPrintedPage> pages = document.Pages(60, 80);
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0) text += '\f';
        for (const std::string& line : pages[p].header) text += line + "\r\n";
        if (!pages[p].header.empty()) text += "\r\n";
        for (const std::string& line : pages[p].lines) text += line + "\r\n";
    }
    return PrintText(owner, text, document.Font());
}

IUiHost::~IUiHost() = default;

IUiHost* IUiHost::Current() { return g_currentHost; }

// Only the address is kept, so the host must outlive the scope.
IUiHost::CScope::CScope(IUiHost& host) : previous_(g_currentHost) { g_currentHost = &host; }

IUiHost::CScope::~CScope() { g_currentHost = previous_; }
