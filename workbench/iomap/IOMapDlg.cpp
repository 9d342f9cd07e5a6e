#include "iomap/IOMapDlg.h"
#include "config/Captions.h"

#include <cstdio>

#include "config/InputFunction.h"
#include "config/Outputs.h"
#include "iomap/MemoryMapReport.h"

CIOMapDlg::CIOMapDlg(IUiHost& ui, CIOConfigBlock& io, int32_t isIoController, CReportHeading heading)
    : ui_(ui), io_(io), fixed_(isIoController != 0), heading_(std::move(heading)),
      view_(std::make_unique<CIOMapView>()) {
    Load();
}

CIOMapDlg::~CIOMapDlg() = default;

const CIOMapView& CIOMapDlg::View() const { return *view_; }

void CIOMapDlg::TakeFocus() {
    // Both copies are cleared: if focus_ kept its value, the next Publish would request the focus
    // again.
    focus_ = FOCUS_NONE;
    view_->focusRequest = FOCUS_NONE;
}

void CIOMapDlg::Publish() {
    CIOMapView& v = *view_;
    v.fixedForm = fixed_;
    v.inputEnableChecked = inputChecked_;
    v.outputEnableChecked = outputChecked_;
    v.enableBoxesEnabled = EnableBoxesEnabled();
    v.inputEditEnabled = InputEditEnabled();
    v.outputEditEnabled = OutputEditEnabled();
    v.inputAddressText = inputText_;
    v.outputAddressText = outputText_;
    v.inputRangeText = inputRange_;
    v.outputRangeText = outputRange_;
    v.currentTab = tab_;
    v.columns = columns_;
    v.focusRequest = focus_;
    NotifyViewChanged();
}

void CIOMapDlg::OnInitDialog() { Load(); }

void CIOMapDlg::Load() {
    // An unset stored address gives an unticked box and an empty text; a stored 1032 gives a
    // ticked box and "V2010". The fixed form ignores the stored addresses.
    inputChecked_ = !fixed_ && io_.inputMapAddress != MAP_ADDRESS_UNSET;
    outputChecked_ = !fixed_ && io_.outputMapAddress != MAP_ADDRESS_UNSET;
    inputText_ = inputChecked_ ? MapAddressText(io_.inputMapAddress) : std::string();
    outputText_ = outputChecked_ ? MapAddressText(io_.outputMapAddress) : std::string();
    tab_ = TAB_INPUT_FUNCTIONS;
    focus_ = FOCUS_NONE;
    Rebuild();
}

void CIOMapDlg::OnInputEnable(bool checked) {
    if (fixed_) return;
    // The text stays when the box is cleared, so ticking it again brings the old address back.
    inputChecked_ = checked;
    if (checked) focus_ = FOCUS_INPUT_EDIT;
    Rebuild();
}

void CIOMapDlg::OnOutputEnable(bool checked) {
    if (fixed_) return;
    outputChecked_ = checked;
    if (checked) focus_ = FOCUS_OUTPUT_EDIT;
    Rebuild();
}

void CIOMapDlg::OnInputAddressChange(const std::string& text) {
    if (!InputEditEnabled()) return;
    inputText_ = text;
    Rebuild();
}

void CIOMapDlg::OnOutputAddressChange(const std::string& text) {
    if (!OutputEditEnabled()) return;
    outputText_ = text;
    Rebuild();
}

void CIOMapDlg::OnSelectTab(int tab) {
    if (tab != TAB_INPUT_FUNCTIONS && tab != TAB_OUTPUT_FUNCTIONS) return;
    tab_ = tab;
    Rebuild();
}

int32_t CIOMapDlg::InputAddress() const {
    return !fixed_ && inputChecked_ ? ReadMapAddress(inputText_) : MAP_ADDRESS_UNSET;
}

int32_t CIOMapDlg::OutputAddress() const {
    return !fixed_ && outputChecked_ ? ReadMapAddress(outputText_) : MAP_ADDRESS_UNSET;
}

CItemForm CIOMapDlg::CurrentForm() const {
    return fixed_ ? CItemForm::Fixed() : CItemForm::Plc(InputAddress(), OutputAddress());
}

void CIOMapDlg::OnOK() {
    // Text without a readable address counts as unset here, and so do both addresses in the fixed
    // form; OK then stores MAP_ADDRESS_UNSET for them.
    const int32_t x = InputAddress(), y = OutputAddress();
    if (MapRangesOverlap(x, y)) {
        ui_.MessageBox(this, OVERLAP_MESSAGE, CAPTION_ERROR, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    io_.inputMapAddress = x;
    io_.outputMapAddress = y;
    EndDialog(IDOK);
}

void CIOMapDlg::OnReport() {
    CReportHeading heading = heading_;
    heading.configuration = io_.name;
    CMemoryMapReportDlg report(ui_, BuildMemoryMapReport(io_, CurrentForm()), std::move(heading));
    ui_.RunModal(this, report);
}

void CIOMapDlg::Rebuild() {
    const CItemForm form = CurrentForm();
    if (fixed_) {
        inputRange_.clear();
        outputRange_.clear();
    } else {
        inputRange_ = MapRangeText(form.inputAddress, INPUT_BLOCK_WORDS);
        outputRange_ = MapRangeText(form.outputAddress, OUTPUT_BLOCK_WORDS);
    }
    // The index is a function slot on one tab and an output on the other; slot 2 gives "Ch2/Fn1".
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        CColumn& column = columns_[size_t(i)];
        // Starting from an empty column keeps the header and lines of the previous tab from
        // surviving where a slot has no function.
        column = CColumn{};
        char header[32];
        CItemLines lines;
        if (tab_ == TAB_INPUT_FUNCTIONS) {
            if (const CInputFunction* function = io_.Function(i)) {
                std::string name;
                function->ShortName(name);
                std::snprintf(header, sizeof header, "Ch%d/Fn%d - ", i / 2 + 1, i % 2 + 1);
                column.header = header + name;
                lines = BuildFunctionItems(io_, i, form);
            }
        } else {
            std::string typeText;
            OutputTypeText(io_.outputs[size_t(i)].type, typeText);
            std::snprintf(header, sizeof header, "Output %d - ", i);
            column.header = header + typeText;
            lines = BuildOutputItems(io_, i, form);
        }
        column.inputLines = std::move(lines.input);
        column.outputLines = std::move(lines.output);
        // A block without an address still lists its items as offsets from n, but its list is
        // marked disabled.
        column.inputEnabled = fixed_ || form.inputAddress != MAP_ADDRESS_UNSET;
        column.outputEnabled = fixed_ || form.outputAddress != MAP_ADDRESS_UNSET;
    }
    Publish();
}

bool RunIOMapDlg(IUiHost& ui, CMessageTarget* owner, CIOConfigBlock& io, int32_t isIoController) {
    CIOMapDlg dialog(ui, io, isIoController);
    return ui.RunModal(owner, dialog) == IDOK;
}
