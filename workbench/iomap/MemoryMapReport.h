#pragma once
// The memory map report: the item lines of every used function slot and assigned output as one
// plain text (CR LF line ends), and the "Memory Map Report" window that shows, saves and prints it.
#include <string>
#include <string_view>
#include <vector>

#include "config/IOConfigBlock.h"
#include "iomap/IOMapItems.h"
#include "platform/Clock.h"
#include "platform/UiHost.h"

// One section per function slot with a function ("Ch%d/Fn%d - <short name>"), then one per output
// that is not "Unassigned" ("Output %d - <type text>"); in each, the input-data lines, an empty
// line and the output-data lines, every item line TAB-indented.
std::string BuildMemoryMapReport(const CIOConfigBlock& io, const CItemForm& form);

// Writes `text` byte for byte to `path` through a temporary file, so an existing file survives a
// failed write. 0 on success, otherwise the errno of the failing step.
int SaveMemoryMapReport(const std::string& path, std::string_view text);

inline constexpr const char* REPORT_DEFAULT_NAME = "IOMap.txt";
inline constexpr const char* REPORT_DEFAULT_EXTENSION = "txt";
inline constexpr const char* REPORT_FILTER = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";

// What the printed report names at the top of every page.
struct CReportHeading {
    std::string configuration; // the IO configuration's name
    std::string module;        // as the module list shows it ("Base 0 : Slot 1")
    std::string controller;    // the controller's type and address
    std::string file;          // the file the configuration was last read from or written to; empty: none
    bool operator==(const CReportHeading&) const = default;
};

// The report's fixed face: every glyph has the same advance, so the columns line up, on every
// Debian machine (fonts-dejavu-core), whatever fontconfig makes of "monospace" there.
inline constexpr const char* REPORT_FIXED_FACE = "DejaVu Sans Mono";
// Item lines of a section kept on the page of its title.
inline constexpr int REPORT_KEEP_WITH_TITLE = 3;
// Columns between the report's tab stops, on screen and on paper.
inline constexpr int REPORT_TAB_COLUMNS = 4;

// The font the report is shown and printed in: until the person chooses one, the window's
// initial font (10-point "Arial") in the fixed face at its size and style; then the choice.
CFontSpec ReportShownFont(const CFontSpec& font, bool chosen);

// The pages of `text` on paper of `lines` lines of `columns` characters: on each, three header
// lines (the configuration and "Page n of m", the module and the controller, the file and
// `printed`, the date), a blank line and the body. Tabs are expanded to REPORT_TAB_COLUMNS, a line
// too long for the paper goes on in the next line at its indentation, a page starts with no blank
// line, and a section's title (an unindented line) moves to the next page unless it and its
// first REPORT_KEEP_WITH_TITLE item lines fit on this one.
std::vector<CPrintedPage> PaginateReport(std::string_view text, const CReportHeading& heading,
                                         const std::string& printed, int lines, int columns);

// The window's logic. The view shows Text() in an editable text view in View().shownFont and
// hands the person's edits back through SetText, so that Save and Print take exactly what is
// shown.
struct CMemoryMapReportView {
    std::string text;
    CFontSpec font{"Arial", 10, false, false};
    CFontSpec shownFont = ReportShownFont(font, false);
};

class CMemoryMapReportDlg : public IModalDialog, public CMessageTarget {
public:
    static constexpr const char* TITLE = "Memory Map Report";

    // `heading` is printed on every page with the date of `clock`.
    CMemoryMapReportDlg(IUiHost& ui, std::string text, CReportHeading heading = {}, IClock& clock = SystemClock());

    using ViewType = CMemoryMapReportView;
    const CMemoryMapReportView& View() const { return view_; }
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    const std::string& Text() const { return view_.text; }
    // The person edited the text.
    void SetText(std::string text) { view_.text = std::move(text); }
    const CFontSpec& Font() const { return view_.font; }
    const CReportHeading& Heading() const { return heading_; }

    // "Save...": asks for a file ("IOMap.txt" proposed) and writes the current text to it; a failed
    // write is reported and leaves any earlier file as it was. True when the file was written.
    bool OnSave();
    // "Print...": prints the current text in the font it is shown in, page by page with the
    // heading (PaginateReport).
    bool OnPrint();
    // "Font...": the font chooser, started from the font shown; the choice replaces it.
    void OnFont();
    // "Close" ends the dialog; the text goes with it.
    void OnClose() { EndDialog(IDCANCEL); }

private:
    IUiHost& ui_;
    CReportHeading heading_;
    IClock& clock_;
    bool chosen_ = false;
    CMemoryMapReportView view_;
};
