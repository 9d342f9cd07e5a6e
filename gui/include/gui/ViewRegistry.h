#pragma once
// The typed registry through which the Qt host finds the view of a logic class: one factory per
// dialog class, keyed by the class's type. A view is a QDialog that shows the logic's state and
// forwards the person's actions to its handlers.
#include <QDialog>
#include <functional>

#include "platform/UiHost.h"
#include "platform/WindowLogic.h"

class CQtUiHost;

// What every dialog view has: the logic it shows, a refresh from the logic's state, and the
// forwarding of Enter (OnOK), Esc and the window's close box (OnCancel) to the logic.
class CDialogView : public QDialog {
    Q_OBJECT
public:
    CDialogView(IModalDialog& logic, CQtUiHost& host, QWidget* parent);
    IModalDialog& Logic() const { return logic_; }
    CQtUiHost& Host() const { return host_; }
    // Shows the logic's current state.
    virtual void Refresh() = 0;
    // Runs a handler of the logic as the person's action and shows the state it leaves.
    void Act(const std::function<void()>& handler);

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Names every control for tests and tools (NameForTools) before the window first shows.
    void showEvent(QShowEvent* event) override;

private:
    IModalDialog& logic_;
    CQtUiHost& host_;
};

// The views of the desktop, found through the platform's typed registry by the logic's class:
// dialog views for modal windows, plain windows for modeless ones.
struct CDesktopViews {
    CViewRegistry<CDialogView*, CQtUiHost&, QWidget*> dialogs;
    CViewRegistry<QWidget*, CQtUiHost&, QWidget*> modeless;
};

// The registry with the views of every window the desktop has.
CDesktopViews& DesktopViews();
