#include "editors/MapOutputsPromptDlg.h"

void CMapOutputsPromptDlg::OnDontShowAgain(bool checked) {
    view_.dontShowAgain = checked;
    NotifyViewChanged();
}
