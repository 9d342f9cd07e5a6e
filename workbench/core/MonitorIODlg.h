#pragma once
// "Monitor I/O": the module's inputs, outputs and input functions live, and its control data
// driven as a PLC program would, through the link's monitor polling. Two pages ("I/O Status &&
// Input Functions", "Output Functions"), the switch for the module's reading of PLC outputs, and
// the trend of the four function values below them.
#include <memory>
#include <string>

#include "core/MonitorPages.h"
#include "core/MonitorTrend.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/UiHost.h"

class CIOConfigBlock;
class CModuleLink;

struct CMonitorIOView {
    int tab = 0;
    int outputReadState = -2;
    bool readsButtonVisible = false;
    std::string readsButtonText;
    uint64_t revision = 0;
};

class CMonitorIODlg : public IModalDialog, public CMessageTarget {
public:
    static constexpr const char* TITLE = "Monitor I/O";
    static constexpr const char* TAB_NAMES[2] = {CMonitorInputsPage::TITLE, CMonitorOutputsPage::TITLE};
    static constexpr const char* DONE_BUTTON = "Done";
    static constexpr const char* SUSPEND_QUESTION =
        "TALVO is currently reading output data from the controller.\n"
        "This will interfere with the I/O Monitor's ability to control TALVO.\n\n"
        "Would you like me to suspend output reads?";
    static constexpr const char* READS_SUSPENDED = "TALVO read of PLC outputs is >>Suspended<< Click to enable.";
    static constexpr const char* READS_ENABLED = "TALVO read of PLC outputs is >>Enabled<< Click to suspend.";
    static constexpr const char* READS_UNKNOWN = "TALVO read of PLC outputs is >>Unknown<<";
    // Posted to itself at the start: the question about output reads, once the dialog runs.
    static constexpr uint32_t WM_ASK_SUSPEND_READS = 0x8070;

    enum { TAB_INPUTS = 0, TAB_OUTPUTS = 1 };

    // `io` may be null; `loop` (may be null) carries the posted question, `clock` times the trend.
    CMonitorIODlg(IUiHost& ui, CModuleLink& link, CIOConfigBlock* io, CEventLoop* loop = nullptr,
                  IClock& clock = SystemClock());
    ~CMonitorIODlg() override;

    using ViewType = CMonitorIOView;
    const CMonitorIOView& View() const { return view_; }

    void OnInitDialog() override;
    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;
    void OnSelectTab(int tab);
    // The output-read button: enable when suspended, else suspend.
    void OnOutputReads();
    // "Done", and closing the window any other way: polling stops, the dialog ends.
    void OnOK() override;
    void OnCancel() override { OnOK(); }

    CMonitorInputsPage& Inputs() { return inputs_; }
    CMonitorOutputsPage& Outputs() { return outputs_; }
    CMonitorTrend& Trend() { return trend_; }
    const CMonitorInputsPage& Inputs() const { return inputs_; }
    const CMonitorOutputsPage& Outputs() const { return outputs_; }
    const CMonitorTrend& Trend() const { return trend_; }
    bool Polling() const { return polling_; }

private:
    void ShowReadState();
    void AskSuspend();
    void Changed();

    IUiHost& ui_;
    CModuleLink& link_;
    CEventLoop* loop_;
    IClock& clock_;
    CMonitorInputsPage inputs_;
    CMonitorOutputsPage outputs_;
    CMonitorTrend trend_;
    bool polling_ = false;
    CMonitorIOView view_;
};
