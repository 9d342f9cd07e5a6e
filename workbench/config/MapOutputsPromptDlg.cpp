#include "config/MapOutputsPromptDlg.h"

void CMapOutputsPromptDlg::OnDontShowAgain(bool checked) {
    view_.dontShowAgain = checked;
    Changed();
}

bool RunMapOutputsPrompt(IUiHost& ui, CMessageTarget* owner, bool& dontShowAgain) {
    CMapOutputsPromptDlg dialog;
    bool mapNow = ui.RunModal(owner, dialog) == IDOK;
    dontShowAgain = dialog.DontShowAgain();
    return mapNow;
}
