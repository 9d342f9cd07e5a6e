#pragma once
// The view of the main window "TALVO Workbench" (CWorkbenchDlg): every control of the window in its
// groups, filled from CWorkbenchView after each refresh of the logic.
#include <QListWidget>
#include <QPointer>
#include <array>

#include "core/WorkbenchDlg.h"
#include "gui/StatusLabelWidget.h"
#include "gui/ViewRegistry.h"
#include "gui/Widgets.h"

class QGroupBox;

class CWorkbenchWindow final : public CDialogView {
    Q_OBJECT
public:
    CWorkbenchWindow(CWorkbenchDlg& logic, CQtUiHost& host, QWidget* parent);
    ~CWorkbenchWindow() override;
    void Refresh() override;

    CWorkbenchDlg& Workbench() const { return logic_; }
    // Tests and the screenshots reach the controls by their texts; these are the ones without.
    QListWidget* ModuleList() const { return modules_; }
    QPushButton* ModeButton() const { return modeButton_; }
    QLineEdit* TotalBlocksField() const { return totalBlocks_; }
    QPushButton* ButtonOf(WorkbenchButton which) const { return buttons_[size_t(which)]; }
    QPushButton* TestSrButton() const { return testSr_; }
    class QProgressBar* ProgressBar() const {
        return progress_;
    }

    // Help > User Manual (F1): the manual (share/talvo-workbench/manual/manual.md beside the
    // program's folder) in a window of its own; the window, or null when the manual is missing.
    QWidget* ShowManual();
    static QString ManualPath();

    // Called after every paint of the window (the benchmark's first-paint mark).
    static inline std::function<void()> onPainted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QGroupBox* BuildCurrentPlc();
    QGroupBox* BuildModules();
    QGroupBox* BuildConfigInformation();
    QGroupBox* BuildCurrentModule();
    QGroupBox* BuildModuleStatus();
    QGroupBox* BuildModuleConfiguration();
    QGroupBox* BuildConfigOperations();
    QGroupBox* BuildUtility();
    QGroupBox* BuildSpecial();
    QPushButton* Action(WorkbenchButton which, const QString& text, std::function<void(CWorkbenchDlg&)> handler,
                        QWidget* parent);

    void ShowProgress(const CProgress& progress, bool busy);

    CWorkbenchDlg& logic_;
    QPointer<QWidget> manual_;
    bool selectionPending_ = false; // a change of the module list's row waits to be taken
    class QProgressBar* progress_ = nullptr;
    std::array<QPushButton*, BTN_COUNT> buttons_{};
    QLineEdit *type_ = nullptr, *addressText_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    CStatusLabelWidget *commStatus_ = nullptr, *configStatus_ = nullptr, *modeLabel_ = nullptr,
                       *outputsAddress_ = nullptr;
    QListWidget* modules_ = nullptr;
    QLineEdit *totalBlocks_ = nullptr, *freeBlocks_ = nullptr, *name_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLineEdit *scanTime_ = nullptr, *maxScanTime_ = nullptr, *booterVersion_ = nullptr, *osVersion_ = nullptr;
    std::array<QPlainTextEdit*, 4> inputs_{};
    std::array<QLineEdit*, 4> outputs_{};
    QLineEdit *inputsAddress_ = nullptr, *totalPresetTables_ = nullptr, *totalPulseProfiles_ = nullptr;
    QPushButton *modeButton_ = nullptr, *testSr_ = nullptr, *selectPlc_ = nullptr, *clearConfig_ = nullptr,
                *quit_ = nullptr;
};
