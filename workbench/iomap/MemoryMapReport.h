#pragma once
// The memory map report: the item lines of every used function slot and assigned output as one
// plain text (CR LF line ends), and the "Memory Map Report" window that shows, saves and prints it.
#include <string>
#include <string_view>

#include "config/IOConfigBlock.h"
#include "iomap/IOMapItems.h"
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

// The window's logic. The view shows Text() in an editable text view in Font() and hands the
// person's edits back through SetText, so that Save and Print take exactly what is shown.
struct CMemoryMapReportView {
    std::string text;
    CFontSpec font{"Arial", 10, false, false};
};

class CMemoryMapReportDlg : public IModalDialog, public CMessageTarget {
public:
    static constexpr const char* TITLE = "Memory Map Report";

    CMemoryMapReportDlg(IUiHost& ui, std::string text);

    using ViewType = CMemoryMapReportView;
    const CMemoryMapReportView& View() const { return view_; }
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    const std::string& Text() const { return view_.text; }
    // The person edited the text.
    void SetText(std::string text) { view_.text = std::move(text); }
    const CFontSpec& Font() const { return view_.font; }

    // "Save...": asks for a file ("IOMap.txt" proposed) and writes the current text to it; a failed
    // write is reported and leaves any earlier file as it was. True when the file was written.
    bool OnSave();
    // "Print...": prints the current text in the current font.
    bool OnPrint();
    // "Font...": the font chooser, started from the current font; the choice replaces it.
    void OnFont();
    // "Close" ends the dialog; the text goes with it.
    void OnClose() { EndDialog(IDCANCEL); }

private:
    IUiHost& ui_;
    CMemoryMapReportView view_;
};
