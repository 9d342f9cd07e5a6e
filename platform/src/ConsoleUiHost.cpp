#include "platform/ConsoleUiHost.h"

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace {

bool Has(const std::vector<int>& buttons, int id) {
    return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
}

// Falls back to the leftmost button when none is preferred. The list must not be empty;
// MessageBoxButtons sees to that by treating an unknown set as MB_OK.
int FirstOf(const std::vector<int>& buttons, std::initializer_list<int> preferred) {
    for (int id : preferred) {
        if (Has(buttons, id)) return id;
    }
    return buttons.front();
}

// The fallbacks cover boxes that lack the wanted button: Yes on MB_ABORTRETRYIGNORE gives IDRETRY,
// and No on a plain MB_OK box gives IDOK, its only button.
int PolicyAnswer(EConsoleAnswer policy, uint32_t flags) {
    const std::vector<int> buttons = MessageBoxButtons(flags);
    switch (policy) {
    case EConsoleAnswer::Yes: return FirstOf(buttons, {IDYES, IDOK, IDRETRY});
    case EConsoleAnswer::No: return FirstOf(buttons, {IDNO, IDCANCEL, IDABORT});
    case EConsoleAnswer::DefaultButton: return MessageBoxDefaultButton(flags);
    case EConsoleAnswer::Cancel:
    default: return FirstOf(buttons, {IDCANCEL, IDNO, IDABORT});
    }
}

// A text as the terminal may show it: control characters (ESC, BEL, CR ...; names from outside
// may hold them) as \xNN, so that nothing written can move the cursor, recolour or retitle the
// terminal or overwrite what was said. Line breaks and tabs stay.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", unsigned(u));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

CConsoleUiHost::CConsoleUiHost(CConsoleUiOptions options) : options_(std::move(options)) {}

std::ostream& CConsoleUiHost::Messages() const { return options_.messages ? *options_.messages : std::cerr; }

std::ostream& CConsoleUiHost::Printer() const { return options_.printer ? *options_.printer : std::cout; }

void CConsoleUiHost::ShowModeless(CMessageTarget*, IModelessWindow& window) {
    if (const Handlers::Entry* show = modelessHandlers_.Find(window)) (*show)(window);
}

// Drops the callback a handler may have hooked to the window, so later change notifications reach
// nothing.
void CConsoleUiHost::CloseModeless(IModelessWindow& window) { window.onViewChanged = nullptr; }

int CConsoleUiHost::MessageBox(CMessageTarget*, std::string_view text, std::string_view caption, uint32_t flags) {
    const std::vector<int> buttons = MessageBoxButtons(flags);
    std::ostream& out = Messages();
    const std::string_view title = caption.empty() ? std::string_view(options_.defaultCaption) : caption;
    if (!title.empty()) out << Printable(title) << ": ";
    out << Printable(text) << '\n';

    int answer = PolicyAnswer(options_.answer, flags);
    if (!options_.presetAnswers.empty()) {
        const int preset = options_.presetAnswers.front();
        options_.presetAnswers.pop_front();
        if (Has(buttons, preset))
            answer = preset;
        else
            out << "  (preset answer " << ButtonName(preset) << " is not offered here)\n";
    }
    if (buttons.size() > 1) out << "  -> " << ButtonName(answer) << '\n';
    out.flush();
    return answer;
}

std::optional<std::string> CConsoleUiHost::OpenFile(CMessageTarget*, const CFileRequest& request) {
    if (options_.openPaths.empty()) {
        Messages() << request.title << ": no file given, cancelled\n";
        return std::nullopt;
    }
    std::string path = std::move(options_.openPaths.front());
    options_.openPaths.pop_front();
    return path;
}

// With the default extension twb, "plant" becomes "plant.twb", while "plant.txt" stays as it is.
std::optional<std::string> CConsoleUiHost::SaveFile(CMessageTarget*, const CFileRequest& request) {
    if (options_.savePaths.empty()) {
        Messages() << request.title << ": no file given, cancelled\n";
        return std::nullopt;
    }
    std::string path = std::move(options_.savePaths.front());
    options_.savePaths.pop_front();
    // As a save dialog does: a name typed without an extension gets the default one.
    if (!request.defaultExtension.empty() && !path.empty() && path.back() != '/' &&
        std::filesystem::path(path).extension().empty())
        path += "." + request.defaultExtension;
    return path;
}

int CConsoleUiHost::RunModal(CMessageTarget*, IModalDialog& dialog) {
    dialog.BeginModal();
    dialog.OnInitDialog();
    // OnInitDialog may already have ended the dialog; that result stands and no handler runs.
    if (dialog.HasEnded()) return dialog.EndResult();
    if (const Handlers::Entry* drive = modalHandlers_.Find(dialog))
        (*drive)(dialog);
    else
        Messages() << WindowClassName(dialog) << ": not available on the command line, cancelled\n";
    // Also reached when a handler returned without ending the dialog.
    if (!dialog.HasEnded()) dialog.OnCancel();
    // A dialog whose OnCancel refuses to end still ends here: the console cannot ask again.
    return dialog.HasEnded() ? dialog.EndResult() : IDCANCEL;
}

std::optional<std::pair<int, int>> CConsoleUiHost::RangePrompt(CMessageTarget*, int minValue, int maxValue) {
    if (!options_.range) return std::nullopt;
    const auto [from, to] = *options_.range;
    // Both limits are inclusive: for 1..10, the range 1..10 passes and 0..5 does not. The option
    // is not consumed, so it answers later prompts too.
    if (from < minValue || to > maxValue || from > to) {
        Messages() << "range " << from << ".." << to << " is outside " << minValue << ".." << maxValue
                   << ", cancelled\n";
        return std::nullopt;
    }
    return options_.range;
}

bool CConsoleUiHost::PrintText(CMessageTarget*, std::string_view text, const CFontSpec&) {
    std::ostream& out = Printer();
    out << text;
    if (!text.empty() && text.back() != '\n') out << '\n';
    // Flushing first lets a failed write of buffered text show in the stream state returned below.
    out.flush();
    return static_cast<bool>(out);
}

std::optional<CFontSpec> CConsoleUiHost::ChooseFont(CMessageTarget*, const CFontSpec&) { return options_.font; }
