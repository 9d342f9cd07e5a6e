#pragma once
// What the main window needs to know of two kinds of its child windows, whose logic lives with the
// model they edit (the map-outputs prompt of Configure IO, the preset table and pulse profile lists).
#include "platform/UiHost.h"

// The reminder to map the outputs: ends with IDOK for "OK, let's map them now.".
class IMapOutputsPrompt : public IModalDialog {
public:
    ~IMapOutputsPrompt() override;
    // The check box "Don't show this message again".
    virtual bool DontShowAgain() const = 0;
};

// A list window that changes the store directly (the preset table and pulse profile lists).
class IStoreListDlg : public IModalDialog {
public:
    ~IStoreListDlg() override;
    // Whether the store was changed while the window ran.
    virtual bool Changed() const = 0;
};
