#include "editors/ConfigureIODlg.h"

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/Outputs.h"
#include "editors/DefaultOutputDlgs.h"
#include "editors/ScalingWizard.h"

class CConfigureIODlg::CBatch {
public:
    explicit CBatch(CConfigureIODlg& dlg) : dlg_(dlg) { ++dlg_.batchDepth_; }
    ~CBatch() {
        if (--dlg_.batchDepth_ == 0) {
            for (int f = 0; f < 2; ++f) {
                CFunctionPanel* panel = dlg_.Panel(f);
                bool shown = panel && panel->Visible();
                dlg_.view_.panelTemplate[size_t(f)] = shown ? panel->TemplateId() : 0;
                dlg_.view_.panelSerial[size_t(f)] = shown ? panel->Serial() : 0;
            }
            dlg_.NotifyViewChanged();
        }
    }

private:
    CConfigureIODlg& dlg_;
};

CConfigureIODlg::CConfigureIODlg(IUiHost& ui, CConfigStore& store)
    : ui_(ui), store_(store), io_(store.IOConfig()), state_(this) {
    view_.groups[0].caption = "Function 1";
    view_.groups[1].caption = "Function 2";
}

CConfigureIODlg::~CConfigureIODlg() = default;

std::unique_ptr<IFunctionPanel> CConfigureIODlg::CreatePanel(CIOEditState& state, int channel, int function,
                                                             CInputFunction& workingFunction) {
    std::unique_ptr<CFunctionPanel> panel = CreateFunctionPanel(*this, state, channel, function, workingFunction);
    if (panel) panel->SetSerial(++panelSerial_);
    return panel;
}

void CConfigureIODlg::ClearFunctionGroups(int channel) {
    if (channel != state_.shownChannel) return;
    for (auto& group : view_.groups) group.Clear();
}

CFunctionGroupView* CConfigureIODlg::Group(int channel, int function) {
    if (channel < 0 || channel != state_.shownChannel || function < 0 || function > 1) return nullptr;
    return &view_.groups[size_t(function)];
}

void CConfigureIODlg::PanelChanged() {
    if (batchDepth_ == 0) NotifyViewChanged(); // else once at the end of the handler
}

CFunctionPanel* CConfigureIODlg::Panel(int function) const {
    if (state_.shownChannel < 0) return nullptr;
    return dynamic_cast<CFunctionPanel*>(state_.Panel(state_.shownChannel, function));
}

void CConfigureIODlg::RebuildLists() {
    int c = state_.shownChannel;
    for (int t = 0; t < 4; ++t) view_.inputs[size_t(t)] = state_.InputChoices(c < 0 ? 0 : c, TERMINAL_A + t);
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) view_.outputs[size_t(n)] = state_.OutputChoices(n);
}

void CConfigureIODlg::ShowChannel(int channel) {
    state_.ShowChannel(channel); // the panels of the channel shown so far apply their edits and hide
    view_.channel = state_.shownChannel;
    RebuildLists();
}

void CConfigureIODlg::OnInitDialog() {
    CBatch batch(*this);
    for (auto& group : view_.groups) group.Clear();
    if (!io_) {
        spare_ = std::make_unique<CIOConfigBlock>();
        io_ = spare_.get();
    }
    state_.Load(*io_);
    ShowChannel(0);
}

void CConfigureIODlg::OnSelectTab(int channel) {
    if ((channel != 0 && channel != 1) || state_.shownChannel < 0) return; // before opening, after OK
    CBatch batch(*this);
    ShowChannel(channel);
}

void CConfigureIODlg::OnPickInput(int terminal, int index) {
    if (terminal < TERMINAL_A || terminal > TERMINAL_D || state_.shownChannel < 0) return;
    const IOChoiceList& list = view_.inputs[size_t(terminal - TERMINAL_A)];
    if (!list.enabled || index < 0 || index >= int(list.items.size())) return;
    CBatch batch(*this);
    state_.ChooseInput(state_.shownChannel, terminal, list.items[size_t(index)].value);
    RebuildLists();
}

void CConfigureIODlg::OnPickOutput(int output, int index) {
    if (output < 0 || output >= IO_OUTPUT_COUNT || state_.shownChannel < 0) return;
    const IOChoiceList& list = view_.outputs[size_t(output)];
    if (!list.enabled || index < 0 || index >= int(list.items.size())) return;
    CBatch batch(*this);
    state_.ChooseOutput(output, list.items[size_t(index)].value);
    RebuildLists();
}

void CConfigureIODlg::OnOutputButton(int function, int output) {
    if (function < 0 || function > 1 || output < 0 || output >= IO_OUTPUT_COUNT || state_.shownChannel < 0) return;
    if (!view_.groups[size_t(function)].buttonVisible[size_t(output)]) return;
    int c = state_.shownChannel;
    OutputAssignment& record = state_.outputs[size_t(output)];
    CBatch batch(*this);
    if (state_.OutputDataMode(c, function) == OUTPUT_MODE_PRESET) {
        CDefaultPresetDlg dialog(ui_, record, store_, state_, c, function);
        ui_.RunModal(this, dialog);
        storeModified_ = storeModified_ || dialog.StoreModified();
    } else {
        CDefaultLevelDlg dialog(ui_, record, state_.Scaling(c, function));
        ui_.RunModal(this, dialog);
    }
    state_.RefreshPanels(c);
}

void CConfigureIODlg::OnScaling(int function) {
    if (function < 0 || function > 1 || state_.shownChannel < 0 || !view_.groups[size_t(function)].scalingVisible)
        return;
    CBatch batch(*this);
    CScalingWizard wizard(ui_, this, state_, state_.shownChannel, function);
    wizard.Run();
    RebuildLists();
    state_.RefreshPanels(state_.shownChannel);
}

void CConfigureIODlg::OnOK() {
    if (state_.shownChannel < 0) return; // not opened, or already committed
    {
        CBatch batch(*this);
        state_.Commit(*io_);
        // A store without an IO configuration (only after a failed read) takes the one made here.
        if (spare_ && store_.Count() == 0) store_.Add(std::move(spare_));
    }
    EndDialog(IDOK);
}

void CConfigureIODlg::OnCancel() { EndDialog(IDCANCEL); }
