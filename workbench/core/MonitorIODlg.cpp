/*
 * Drives the monitor dialog from start to end: both pages are set up first, then the state of
 * output reads is queried, then monitor polling starts with this dialog as its target. Each data
 * notification refreshes the two pages and then samples the trend. The polling_ flag pairs every
 * start with one stop, whether the dialog ends through OnOK or is destroyed while still polling.
 */
#include "core/MonitorIODlg.h"

#include "config/Captions.h"
#include "core/ModuleTransfer.h"
#include "links/ModuleLink.h"

CMonitorIODlg::CMonitorIODlg(IUiHost& ui, CModuleLink& link, CIOConfigBlock* io, CEventLoop* loop, IClock& clock)
    : ui_(ui), link_(link), loop_(loop), clock_(clock), inputs_(link, io), outputs_(ui, link, io),
      trend_(ui, link, io, clock) {}

CMonitorIODlg::~CMonitorIODlg() {
    if (polling_) link_.StopMonitorPolling();
    // The link holds a bare pointer to the window it notifies; it is cleared only when it is this
    // dialog, so another window's registration survives.
    if (link_.monitorNotifyWindow == this) link_.monitorNotifyWindow = nullptr;
    DetachFromLoops();
}

void CMonitorIODlg::Changed() {
    ++view_.revision;
    NotifyViewChanged();
}

void CMonitorIODlg::OnInitDialog() {
    view_.tab = TAB_INPUTS;
    inputs_.Start();
    outputs_.Start();
    view_.outputReadState = OUTPUT_READS_NOT_APPLICABLE;
    bool ask = false;
    // For an I/O controller the state stays not applicable, which hides the button and skips the
    // question.
    if (link_.isIoController == 0) {
        view_.outputReadState = QueryOutputReads(link_);
        ask = view_.outputReadState == OUTPUT_READS_ENABLED;
    }
    // The question comes once the dialog runs; without a loop, right after the start.
    const bool posted = ask && loop_ != nullptr && loop_->PostMessage(this, WM_ASK_SUSPEND_READS);
    polling_ = true;
    link_.StartMonitorPolling(this);
    ShowReadState();
    if (ask && !posted) AskSuspend();
}

void CMonitorIODlg::AskSuspend() {
    if (HasEnded()) return;
    if (ui_.MessageBox(this, SUSPEND_QUESTION, CAPTION_ATTENTION, MB_YESNO) == IDYES) {
        view_.outputReadState = SetOutputReads(link_, 0);
        ShowReadState();
    }
}

void CMonitorIODlg::ShowReadState() {
    view_.readsButtonVisible = view_.outputReadState != OUTPUT_READS_NOT_APPLICABLE;
    switch (view_.outputReadState) {
    case OUTPUT_READS_NOT_APPLICABLE: view_.readsButtonText.clear(); break;
    case OUTPUT_READS_SUSPENDED: view_.readsButtonText = READS_SUSPENDED; break;
    case OUTPUT_READS_ENABLED: view_.readsButtonText = READS_ENABLED; break;
    default: view_.readsButtonText = READS_UNKNOWN; break;
    }
    Changed();
}

LRESULT CMonitorIODlg::OnMessage(uint32_t msg, WPARAM wParam, LPARAM) {
    if (msg == WM_ASK_SUSPEND_READS) {
        AskSuspend();
    } else if (msg == WM_MODULE_DATA_NOTIFY && !HasEnded()) {
        // The pages refresh before the trend samples; after the dialog has ended, notifications
        // still in the queue are dropped.
        inputs_.Refresh(wParam);
        outputs_.Refresh(wParam);
        trend_.Sample();
    }
    return 0;
}

void CMonitorIODlg::OnSelectTab(int tab) {
    if (tab != TAB_INPUTS && tab != TAB_OUTPUTS) return;
    view_.tab = tab;
    Changed();
}

void CMonitorIODlg::OnOutputReads() {
    if (!view_.readsButtonVisible) return;
    // An unknown state (-1) asks for 0, suspend, just as enabled does; only suspended asks for 1.
    view_.outputReadState = SetOutputReads(link_, view_.outputReadState == OUTPUT_READS_SUSPENDED ? 1 : 0);
    ShowReadState();
}

void CMonitorIODlg::OnOK() {
    if (polling_) link_.StopMonitorPolling();
    polling_ = false;
    trend_.StopRecording();
    EndDialog(IDOK);
}
