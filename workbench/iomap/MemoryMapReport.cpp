/*
 * Joins the item lines of the used slots and assigned outputs into one text and lets the window
 * save, print and restyle it. BuildMemoryMapReport makes the text once, from the form it is given.
 * From then on the copy in view_ is what Save and Print use, so later address changes do not reach
 * it while the person's edits do.
 */
#include "iomap/MemoryMapReport.h"
#include "config/Captions.h"

#include <cstdio>
#include <cstring>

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

CMemoryMapReportDlg::CMemoryMapReportDlg(IUiHost& ui, std::string text) : ui_(ui) { view_.text = std::move(text); }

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

bool CMemoryMapReportDlg::OnPrint() { return ui_.PrintText(this, view_.text, view_.font); }

void CMemoryMapReportDlg::OnFont() {
    // A cancelled chooser leaves the font alone and sends no notification.
    if (std::optional<CFontSpec> chosen = ui_.ChooseFont(this, view_.font)) {
        view_.font = *chosen;
        NotifyViewChanged();
    }
}
