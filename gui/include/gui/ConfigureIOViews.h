#pragma once
// The views of Configure IO and the windows it opens: the dialog with its function panels, the
// default output settings, the scaling wizard's pages, the map-outputs prompt and the preset
// table editors. Each shows its logic's View() in Refresh and forwards actions through Act.
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <array>
#include <vector>

#include "editors/ConfigureIODlg.h"
#include "editors/DefaultOutputDlgs.h"
#include "editors/MapOutputsPromptDlg.h"
#include "editors/PresetEntryDlg.h"
#include "editors/PresetTableDlg.h"
#include "editors/PresetTableListDlg.h"
#include "editors/ScalingWizard.h"
#include "gui/ViewRegistry.h"
#include "gui/Widgets.h"

class QDialogButtonBox;

// The pictogram `icon` (PanelIcon) drawn with the painter at whatever size and pixel density it
// is asked for; disabled it is drawn in the palette's disabled colour.
QIcon PanelPictogram(int icon);
// What a pictogram shows, in words (the accessible description of its button).
QString PanelPictogramText(int icon);

// A field whose text is the logic's, with a spin control's arrows (and the Up and Down keys) that
// ask the logic for the next value: the text stays as typed, the logic decides what a step does.
class CTextSpinBox final : public QAbstractSpinBox {
public:
    explicit CTextSpinBox(QWidget* parent);
    void Show(const std::string& text);
    QLineEdit* Edit() const { return lineEdit(); }
    void stepBy(int steps) override;
    std::function<void(int steps)> onStep;
    std::function<void(const std::string&)> onText;
    // Which ways a step goes now (both when unset).
    std::function<StepEnabled()> canStep;

protected:
    StepEnabled stepEnabled() const override;
};

// Fills a single-selection list from entries without sending selection signals.
void ShowChoiceList(QListWidget* list, const std::vector<std::string>& texts, int selection);

// ---- Configure IO -------------------------------------------------------------------------------

// The widgets of one function panel, placed over its function group; rebuilt when the dialog
// places another panel there.
class CFunctionPanelWidget : public QWidget {
    Q_OBJECT
public:
    CFunctionPanelWidget(CDialogView& dialog, CFunctionPanel& panel, QWidget* parent);
    virtual void Refresh() = 0;
    CFunctionPanel& Panel() const { return panel_; }
    // The panel's title label ("Counter", "Pulse Catch", ...).
    QLabel* TitleLabel() const { return title_; }

protected:
    // An option button: the pictogram, the tooltip, the caption as accessible name.
    QToolButton* OptionButton(const QString& accessibleName, const std::function<void()>& handler);
    void ShowOption(QToolButton* button, const COptionButton& option, bool textButton = false);
    QLineEdit* Edit(const QString& accessibleName, const std::function<void(const std::string&)>& handler);
    static void ShowEdit(QLineEdit* edit, const std::string& text);
    QLabel* Terminal(QWidget* parent);
    void Act(const std::function<void()>& handler);

    CDialogView& dialog_;
    CFunctionPanel& panel_;
    QLabel* title_;
};

// Creates the widgets of `panel` (by its class); null for a panel this view does not know.
CFunctionPanelWidget* CreateFunctionPanelWidget(CDialogView& dialog, CFunctionPanel& panel, QWidget* parent);

class CConfigureIOWindow final : public CDialogView {
    Q_OBJECT
public:
    CConfigureIOWindow(CConfigureIODlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

    QListWidget* InputList(int terminal) const { return inputs_[size_t(terminal)]; }
    QListWidget* OutputList(int output) const { return outputs_[size_t(output)]; }
    CFunctionPanelWidget* PanelWidget(int function) const { return groups_[size_t(function)].panel; }
    QPushButton* OutputButton(int function, int output) const {
        return groups_[size_t(function)].buttons[size_t(output)];
    }
    QLabel* OutputLabel(int function, int output) const { return groups_[size_t(function)].labels[size_t(output)]; }
    QToolButton* ScalingButton(int function) const { return groups_[size_t(function)].scaling; }
    QTabBar* Tabs() const { return tabs_; }

private:
    struct CGroupWidgets {
        QGroupBox* box = nullptr;
        QWidget* area = nullptr; // where the panel is placed
        QPointer<CFunctionPanelWidget> panel;
        unsigned serial = 0;
        std::array<QPushButton*, IO_OUTPUT_COUNT> buttons{};
        std::array<QLabel*, IO_OUTPUT_COUNT> labels{};
        QToolButton* scaling = nullptr;
    };
    void ShowList(QListWidget* list, const IOChoiceList& choices);
    // True when the group's panel was rebuilt.
    bool ShowGroup(int function);
    // Tab goes through the tabs, the terminal lists, each group's panel and buttons, the outputs,
    // then OK and Cancel, also after a panel was rebuilt.
    void OrderTabs();

    CConfigureIODlg& logic_;
    QTabBar* tabs_;
    std::array<QListWidget*, 4> inputs_{};
    std::array<QLabel*, 4> inputLabels_{};
    std::array<QListWidget*, IO_OUTPUT_COUNT> outputs_{};
    std::array<CGroupWidgets, 2> groups_{};
    QDialogButtonBox* buttons_ = nullptr;
};

// ---- Default output settings --------------------------------------------------------------------

class CDefaultLevelWindow final : public CDialogView {
    Q_OBJECT
public:
    CDefaultLevelWindow(CDefaultLevelDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CDefaultLevelDlg& logic_;
    std::array<QRadioButton*, 5> commands_{};
    QLineEdit* level_;
    QLabel* units_;
    CTextSpinBox* deadband_; // the deadband's text with the spin control's arrows
};

class CDefaultPresetWindow final : public CDialogView {
    Q_OBJECT
public:
    CDefaultPresetWindow(CDefaultPresetDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CDefaultPresetDlg& logic_;
    std::array<QRadioButton*, 3> commands_{};
    QLineEdit* table_;
    QPushButton *selectTable_, *editPreset_;
    QListWidget* scales_;
    QLineEdit* preset_;
};

class CMapOutputsPromptWindow final : public CDialogView {
    Q_OBJECT
public:
    CMapOutputsPromptWindow(CMapOutputsPromptDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CMapOutputsPromptDlg& logic_;
    QCheckBox* dontShow_;
};

// ---- Scaling wizard -----------------------------------------------------------------------------

// "< Back", "Next >"/"OK"/"Finish" (the default) and "Cancel" of a wizard page.
class CWizardPageView : public CDialogView {
    Q_OBJECT
public:
    CWizardPageView(CScalingWizardPage& logic, CQtUiHost& host, QWidget* parent);

protected:
    // The button row; `back` null for a page without Back.
    QWidget* WizardButtons(const QString& backText, const QString& nextText);
    CScalingWizardPage& page_;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
};

class CScalingTypeWindow final : public CWizardPageView {
    Q_OBJECT
public:
    CScalingTypeWindow(CScalingTypePage& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CScalingTypePage& logic_;
    std::array<QRadioButton*, 4> types_{};
};

class COutputSettingsWindow final : public CWizardPageView {
    Q_OBJECT
public:
    COutputSettingsWindow(COutputSettingsPage& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    COutputSettingsPage& logic_;
    QLineEdit* units_;
    std::array<QRadioButton*, OUTPUT_FORMAT_COUNT> formats_{};
};

// The Position, Rate and Interval settings pages: their fields by group, the time base radios, the
// smoothing slider and the calculator with its preview.
class CScalingSettingsWindow final : public CWizardPageView {
    Q_OBJECT
public:
    CScalingSettingsWindow(CScalingSettingsPage& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    struct CFieldWidgets {
        QLineEdit* edit = nullptr;    // the field's text (inside `spin` for a spin field)
        CTextSpinBox* spin = nullptr; // a field with a spin control, or null
        QLabel* units = nullptr;      // the engineering units after the field, or null
    };
    CScalingSettingsPage& logic_;
    std::vector<CFieldWidgets> fields_;
    std::array<QRadioButton*, 4> timeBases_{};
    QSlider* smoothing_ = nullptr;
    QLineEdit* preview_;
};

// ---- Preset tables ------------------------------------------------------------------------------

class CPresetEntryWindow final : public CDialogView {
    Q_OBJECT
public:
    CPresetEntryWindow(CPresetEntryDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CPresetEntryDlg& logic_;
    QLineEdit *value_, *pulse_;
    QLabel* units_;
    std::array<QRadioButton*, PRESET_FUNCTION_COUNT> functions_{};
};

class CPresetTableWindow final : public CDialogView {
    Q_OBJECT
public:
    CPresetTableWindow(CPresetTableDlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;

private:
    CPresetTableDlg& logic_;
    QLineEdit *file_, *name_;
    QListWidget *scales_, *list_;
    QPushButton *add_, *edit_, *delete_, *up_, *down_, *ascending_, *descending_;
};

// Adds the views of this file's windows to the registry.
void AddConfigureIOViews(CDesktopViews& views);
