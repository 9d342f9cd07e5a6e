#pragma once
// The reminder the main window shows after Configure IO when the configuration takes data from the
// PLC's outputs but the module's output data are not mapped to PLC memory.
#include "config/Captions.h"
#include "editors/ChildWindows.h"
#include "platform/UiHost.h"

struct CMapOutputsPromptView {
    static constexpr const char* TITLE = CAPTION_ATTENTION;
    static constexpr const char* NOTE =
        "NOTE: The current IO configuration uses output data from the PLC to enable and/or configure some of the "
        "TALVO's functions. The TALVO's outputs are currently unmapped, and as a result, unavailable to the PLC "
        "program.";
    static constexpr const char* ADVICE =
        "If you intend to access these outputs, you'll need to map them to PLC memory.";
    static constexpr const char* OK_BUTTON = "OK, let's map them now.";
    static constexpr const char* LATER_BUTTON = "I'd rather map them later.";
    static constexpr const char* CHECK_BOX = "Don't show this message again";

    bool dontShowAgain = false;
};

class CMapOutputsPromptDlg : public IMapOutputsPrompt, public CMessageTarget {
public:
    using ViewType = CMapOutputsPromptView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override { NotifyViewChanged(); }
    void OnDontShowAgain(bool checked);
    // "OK, let's map them now." is OnOK, "I'd rather map them later." OnCancel; both keep the box.

    const CMapOutputsPromptView& View() const { return view_; }
    bool MapNow() const { return EndResult() == IDOK; }
    bool DontShowAgain() const override { return view_.dontShowAgain; }

private:
    CMapOutputsPromptView view_;
};
