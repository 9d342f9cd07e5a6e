#pragma once
// "Configure IO": the channel tabs with the terminal lists of the shown channel, the output lists,
// and the two function groups with their panels. Picks go to the working copy (CIOEditState);
// the output buttons open the default output settings, the Scaling buttons the scaling wizard.
// OK commits the working copy to the store's IO configuration; Cancel discards it.
#include <array>
#include <memory>
#include <string>

#include "config/IOEditState.h"
#include "editors/DialogFields.h"
#include "editors/FunctionPanels.h"
#include "platform/UiHost.h"

class CConfigStore;

struct CConfigureIOView {
    static constexpr const char* TITLE = "Configure IO";
    static constexpr std::array<const char*, 2> TABS = {"Channel 1", "Channel 2"};
    static constexpr const char* INPUTS_GROUP = "Inputs";
    static constexpr std::array<const char*, 4> TERMINAL_LABELS = {"A", "B", "C", "D"};
    static constexpr const char* OUTPUTS_TAB = "Outputs";
    static constexpr std::array<const char*, IO_OUTPUT_COUNT> OUTPUT_LABELS = {"0", "1", "2", "3"};

    int channel = -1; // the selected tab; -1 before the first channel is shown
    // The lists of terminals A..D of the shown channel and of outputs 0..3; entries carry their
    // values, a slaved entry -1 (its list disabled).
    std::array<IOChoiceList, 4> inputs{};
    std::array<IOChoiceList, IO_OUTPUT_COUNT> outputs{};
    // Groups "Function 1" and "Function 2".
    std::array<CFunctionGroupView, 2> groups{};
    // The dialog template of the panel placed over each group (PanelTemplate), 0 for none; the
    // panel itself (its View() and handlers) is Panel(function).
    std::array<int, 2> panelTemplate{};
    // The serial number of that panel (CFunctionPanel::Serial), 0 for none: a view rebuilds the
    // panel's widgets when it changes.
    std::array<unsigned, 2> panelSerial{};
};

class CConfigureIODlg : public IModalDialog,
                        public CMessageTarget,
                        private IFunctionPanelHost,
                        private IFunctionGroupHost {
public:
    CConfigureIODlg(IUiHost& ui, CConfigStore& store);
    ~CConfigureIODlg() override;

    using ViewType = CConfigureIOView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    void OnSelectTab(int channel);
    // A pick of the entry at `index` in the list of terminal 1..4 (A..D) of the shown channel.
    void OnPickInput(int terminal, int index);
    // A pick of the entry at `index` in the list of output 0..3.
    void OnPickOutput(int output, int index);
    // Output button `output` of group `function` (0 = "Function 1").
    void OnOutputButton(int function, int output);
    // The Scaling button of group `function`.
    void OnScaling(int function);
    void OnOK() override;
    void OnCancel() override;

    const CConfigureIOView& View() const { return view_; }
    // The panel of group `function` on the shown channel (null when the slot is empty); the view
    // forwards the panel's own actions to it.
    CFunctionPanel* Panel(int function) const;
    const CIOEditState& State() const { return state_; }
    // Whether tables were added, edited or deleted in the store from within the dialog (they stay
    // changed whether the dialog ends with OK or Cancel).
    bool StoreModified() const { return storeModified_; }

private:
    // IFunctionPanelHost
    std::unique_ptr<IFunctionPanel> CreatePanel(CIOEditState& state, int channel, int function,
                                                CInputFunction& workingFunction) override;
    void ClearFunctionGroups(int channel) override;
    // IFunctionGroupHost
    CFunctionGroupView* Group(int channel, int function) override;
    void PanelChanged() override;

    void ShowChannel(int channel);
    void RebuildLists();
    // Notifies the view once at the end of a handler, however often panels changed inside it.
    class CBatch;

    IUiHost& ui_;
    CConfigStore& store_;
    CIOConfigBlock* io_;
    std::unique_ptr<CIOConfigBlock> spare_; // loaded when the store holds no IO configuration
    bool storeModified_ = false;
    int batchDepth_ = 0;
    unsigned panelSerial_ = 0;
    CConfigureIOView view_;
    CIOEditState state_; // last: destroyed (with its panels) first
};
