#pragma once
// Compare with File: the differences between the configuration on screen and a .twb file or an
// exported .json file, each as its field path with the value on screen and the value in the
// file, found by the engine of `talvo diff`. The file is read once, when the window is made; the
// window changes nothing, neither the configuration nor the file.
#include <string>
#include <vector>

#include "platform/UiHost.h"

class CConfigStore;

struct CCompareRow {
    std::string field;    // "io.slots[0].function.countEdges", "image byte 25 (...)"
    std::string onScreen; // the value as JSON text; "(none)" where the screen has no such field
    std::string inFile;
};

struct CCompareFileView {
    std::string title;
    std::string file;    // the file compared
    std::string summary; // how many differences, the same, or why nothing was compared
    std::vector<CCompareRow> rows;
};

class CCompareFileDlg : public IModalDialog {
public:
    static constexpr const char* TITLE = "Compare with File";
    // The open-file dialog's filter of the main window's File menu.
    static constexpr const char* FILTER = "TALVO Files (*.twb;*.json)|*.twb;*.json|All Files (*.*)|*.*||";

    // Compares `store` (left as it is) with the file at `path`.
    CCompareFileDlg(CConfigStore& store, const std::string& path);

    using ViewType = CCompareFileView;
    const CCompareFileView& View() const { return view_; }

private:
    CCompareFileView view_;
};
