#include "iomap/MemoryMapReport.h"
#include "config/Captions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/InputFunction.h"
#include "config/Outputs.h"
#include "platform/Files.h"

namespace {

// The empty line between the two lists is written even when one of them has no lines, so a section
// keeps its layout. The text is later saved byte for byte, so the line ends have to be in it
// already.
void AppendSection(std::string& text, const std::string& header, const CItemLines& lines) {
    text += header;
    text += "\r\n\r\n";
    for (const std::string& line : lines.input) text += "\t" + line + "\r\n";
    text += "\r\n";
    for (const std::string& line : lines.output) text += "\t" + line + "\r\n";
    text += "\r\n\r\n";
}

} // namespace

std::string BuildMemoryMapReport(const CIOConfigBlock& io, const CItemForm& form) {
    std::string text;
    for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
        const CInputFunction* function = io.Function(slot);
        if (!function) continue;
        std::string name;
        function->ShortName(name);
        char header[32];
        std::snprintf(header, sizeof header, "Ch%d/Fn%d - ", slot / 2 + 1, slot % 2 + 1);
        AppendSection(text, header + name, BuildFunctionItems(io, slot, form));
    }
    for (int output = 0; output < IO_OUTPUT_COUNT; ++output) {
        const int32_t type = io.outputs[size_t(output)].type;
        // An assigned output still gets its header when BuildOutputItems returns no lines for it.
        if (type == OUT_UNASSIGNED) continue;
        std::string typeText;
        OutputTypeText(type, typeText);
        char header[32];
        std::snprintf(header, sizeof header, "Output %d - ", output);
        AppendSection(text, header + typeText, BuildOutputItems(io, output, form));
    }
    return text;
}

int SaveMemoryMapReport(const std::string& path, std::string_view text) {
    return talvo::WriteFileAtomic(path, text.data(), text.size());
}

CFontSpec ReportShownFont(const CFontSpec& font, bool chosen) {
    if (chosen) return font;
    CFontSpec fixed = font;
    fixed.face = REPORT_FIXED_FACE;
    return fixed;
}

namespace {

struct CPaperLine {
    std::string text;
    bool title = false; // the first paper line of an unindented line
    bool blank = false;
};

// The report's lines as they go on paper: tabs expanded, long lines continued at their indentation.
std::vector<CPaperLine> PaperLines(std::string_view text, int columns) {
    std::vector<CPaperLine> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const bool last = end == std::string_view::npos;
        std::string_view raw = text.substr(at, last ? std::string_view::npos : end - at);
        at = last ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string line;
        for (char c : raw) {
            if (c == '\t') {
                do line += ' ';
                while (line.size() % REPORT_TAB_COLUMNS != 0);
            } else if (c != '\r') {
                line += c;
            }
        }
        const size_t indent =
            std::min(line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '),
                     size_t(columns / 2));
        const bool blank = line.find_first_not_of(' ') == std::string::npos;
        const bool title = !blank && line[0] != ' ';
        size_t from = 0;
        bool first = true;
        do {
            const size_t room = size_t(columns) - (first ? 0 : indent);
            CPaperLine paper;
            paper.text = (first ? std::string() : std::string(indent, ' ')) + line.substr(from, room);
            paper.title = first && title;
            paper.blank = blank;
            out.push_back(std::move(paper));
            from += room;
            first = false;
        } while (from < line.size());
    }
    return out;
}

// `text` cut to `columns`; `fromLeft` keeps its end (a path's file name).
std::string Fit(const std::string& text, size_t columns, bool fromLeft = false) {
    if (text.size() <= columns) return text;
    if (columns <= 3) return text.substr(0, columns);
    return fromLeft ? "..." + text.substr(text.size() - (columns - 3)) : text.substr(0, columns - 3) + "...";
}

std::string Pair(const std::string& left, const std::string& right, size_t columns) {
    const std::string l = Fit(left, right.size() + 2 < columns ? columns - right.size() - 2 : 0);
    return l + std::string(columns > l.size() + right.size() ? columns - l.size() - right.size() : 1, ' ') + right;
}

} // namespace

std::vector<CPrintedPage> PaginateReport(std::string_view text, const CReportHeading& heading,
                                         const std::string& printed, int lines, int columns) {
    constexpr int HEADER_LINES = 3;
    columns = std::max(columns, 8);
    const int body = std::max(1, lines - HEADER_LINES - 1);
    const std::vector<CPaperLine> paper = PaperLines(text, columns);

    std::vector<CPrintedPage> pages(1);
    int row = 0;
    for (size_t i = 0; i < paper.size(); ++i) {
        if (row == 0 && paper[i].blank) continue; // a page starts with text
        if (paper[i].title && row > 0) {
            // The title, the lines up to its REPORT_KEEP_WITH_TITLE-th item line, or its whole
            // section when shorter, stay together.
            int block = 1, items = 0;
            for (size_t j = i + 1; j < paper.size() && !paper[j].title && items < REPORT_KEEP_WITH_TITLE; ++j) {
                ++block;
                if (!paper[j].blank) ++items;
            }
            if (row + block > body && block <= body) row = body;
        }
        if (row == body) {
            pages.emplace_back();
            row = 0;
            if (paper[i].blank) continue;
        }
        pages.back().lines.push_back(paper[i].text);
        ++row;
    }

    const std::string name = heading.configuration.empty() ? "(no name)" : heading.configuration;
    const std::string module = "Module: " + (heading.module.empty() ? std::string("-") : heading.module);
    const std::string controller =
        "Controller: " + (heading.controller.empty() ? std::string("-") : heading.controller);
    const std::string date = "Printed: " + printed;
    const size_t width = size_t(columns);
    for (size_t p = 0; p < pages.size(); ++p) {
        const std::string page = "Page " + std::to_string(p + 1) + " of " + std::to_string(pages.size());
        pages[p].header = {Pair("Memory Map Report: " + name, page, width), Pair(module, controller, width),
                           Pair("File: " +
                                    Fit(heading.file.empty() ? "-" : heading.file,
                                        width > date.size() + 8 ? width - date.size() - 8 : 1, true),
                                date, width)};
    }
    return pages;
}

namespace {

// The date on paper: the local date and time to the minute.
std::string PrintDate(int64_t wallSeconds) {
    const std::time_t t = std::time_t(wallSeconds);
    char text[64] = "";
    if (const std::tm* local = std::localtime(&t)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
    return text;
}

// The report as the host prints it.
class CReportPrint final : public IPrintDocument {
public:
    CReportPrint(const std::string& text, const CReportHeading& heading, std::string date, CFontSpec font)
        : text_(text), heading_(heading), date_(std::move(date)), font_(std::move(font)) {}
    CFontSpec Font() const override { return font_; }
    std::vector<CPrintedPage> Pages(int lines, int columns) const override {
        return PaginateReport(text_, heading_, date_, lines, columns);
    }

private:
    const std::string& text_;
    const CReportHeading& heading_;
    std::string date_;
    CFontSpec font_;
};

} // namespace

CMemoryMapReportDlg::CMemoryMapReportDlg(IUiHost& ui, std::string text, CReportHeading heading, IClock& clock)
    : ui_(ui), heading_(std::move(heading)), clock_(clock) {
    view_.text = std::move(text);
}

bool CMemoryMapReportDlg::OnSave() {
    CFileRequest request;
    request.title = "Save As";
    request.filter = REPORT_FILTER;
    request.defaultName = REPORT_DEFAULT_NAME;
    request.defaultExtension = REPORT_DEFAULT_EXTENSION;
    request.askBeforeOverwrite = true;
    std::optional<std::string> path = ui_.SaveFile(this, request);
    // Cancelling the file choice gives no message, but returns false just as a failed write does.
    if (!path) return false;
    const int rc = SaveMemoryMapReport(*path, view_.text);
    if (rc != 0) {
        ui_.MessageBox(this, "Error writing report to file!\n\n" + std::string(std::strerror(rc)), CAPTION_ERROR,
                       MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool CMemoryMapReportDlg::OnPrint() {
    const CReportPrint document(view_.text, heading_, PrintDate(clock_.WallSeconds()), view_.shownFont);
    return ui_.PrintDocument(this, document);
}

void CMemoryMapReportDlg::OnFont() {
    if (std::optional<CFontSpec> chosen = ui_.ChooseFont(this, view_.shownFont)) {
        view_.font = *chosen;
        chosen_ = true;
        view_.shownFont = ReportShownFont(view_.font, chosen_);
        NotifyViewChanged();
    }
}
