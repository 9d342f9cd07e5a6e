// "Edit Preset Entry", "Edit Preset Table" and the "Output Preset Tables" list.
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/ConfigureIOViews.h"
#include "gui/ProfileViews.h"
#include "gui/QtUiHost.h"
#include "gui/Views.h"

// ---- Edit Preset Entry --------------------------------------------------------------------------

CPresetEntryWindow::CPresetEntryWindow(CPresetEntryDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CPresetEntryView::TITLE));
    const int ch = QFontMetrics(font()).averageCharWidth();
    value_ = new QLineEdit(this);
    value_->setAccessibleName(QStringLiteral("Preset Value"));
    value_->setMaxLength(16);
    value_->setFixedWidth(ch * 16 + 12);
    BindText(value_, [this](const std::string& t) { Act([this, t] { logic_.OnValueChange(t); }); });
    units_ = new QLabel(this);
    units_->setAccessibleName(QStringLiteral("Units"));
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(Caption(QStringLiteral("Preset &Value:"), value_, this));
    valueRow->addWidget(value_);
    valueRow->addWidget(units_);
    valueRow->addStretch(1);

    auto* group = new QGroupBox(QString::fromLatin1(CPresetEntryView::FUNCTION_GROUP), this);
    auto* g = new QGridLayout(group);
    auto* radios = new QButtonGroup(this);
    static const char* const mnemonics[PRESET_FUNCTION_COUNT] = {"&Set",       "&Reset",  "Pulse &On",
                                                                 "Pulse O&ff", "&Toggle", "Reset &Count"};
    for (int i = 0; i < PRESET_FUNCTION_COUNT; ++i) {
        functions_[size_t(i)] = new QRadioButton(QString::fromLatin1(mnemonics[i]), group);
        radios->addButton(functions_[size_t(i)], i);
        g->addWidget(functions_[size_t(i)], i % 3, i / 3);
        BindChoice(functions_[size_t(i)], [this, i] { Act([this, i] { logic_.OnFunction(i); }); });
    }
    pulse_ = new QLineEdit(this);
    pulse_->setAccessibleName(QStringLiteral("Pulse Time"));
    pulse_->setMaxLength(8);
    pulse_->setFixedWidth(ch * 8 + 12);
    BindText(pulse_, [this](const std::string& t) { Act([this, t] { logic_.OnPulseTimeChange(t); }); });
    auto* pulseRow = new QHBoxLayout;
    pulseRow->addWidget(Caption(QStringLiteral("&Pulse Time:"), pulse_, this));
    pulseRow->addWidget(pulse_);
    pulseRow->addWidget(new QLabel(QString::fromLatin1(CPresetEntryView::PULSE_TIME_UNIT), this));
    pulseRow->addStretch(1);

    auto* v = new QVBoxLayout(this);
    v->addLayout(valueRow);
    v->addWidget(group);
    v->addLayout(pulseRow);
    v->addWidget(OkCancel(this));
    setFixedSize(sizeHint());
}

void CPresetEntryWindow::Refresh() {
    const CPresetEntryView& v = logic_.View();
    SetText(value_, v.valueText);
    SetText(units_, v.unitsText);
    for (int i = 0; i < PRESET_FUNCTION_COUNT; ++i) SetChecked(functions_[size_t(i)], v.function == i);
    SetText(pulse_, v.pulseTimeText);
    pulse_->setEnabled(v.pulseTimeEnabled);
}

// ---- Edit Preset Table --------------------------------------------------------------------------

CPresetTableWindow::CPresetTableWindow(CPresetTableDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CPresetTableView::TITLE));
    const QFontMetrics fm(font());
    file_ = ValueField(QStringLiteral("File Number"), this, 5);
    file_->setFixedWidth(fm.averageCharWidth() * 5 + 12);
    name_ = new QLineEdit(this);
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setMaxLength(int(PRESET_NAME_MAX));
    name_->setMinimumWidth(fm.averageCharWidth() * 20);
    BindText(name_, [this](const std::string& t) { Act([this, t] { logic_.OnNameChange(t); }); });
    scales_ = new QListWidget(this);
    scales_->setAccessibleName(QStringLiteral("Scales"));
    scales_->setFixedHeight(fm.height() * 3 + 16);
    connect(scales_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != logic_.View().scaleSelection) Act([this, row] { logic_.OnSelectScale(row); });
    });
    list_ = new QListWidget(this);
    list_->setAccessibleName(QStringLiteral("Presets"));
    list_->setMinimumSize(fm.averageCharWidth() * 40, fm.height() * 12);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != logic_.View().selection) Act([this, row] { logic_.OnSelChange(row); });
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        Act([this, row] { logic_.OnDblClk(row); });
    });

    auto button = [this](const char* text, std::function<void(CPresetTableDlg&)> handler) {
        QPushButton* b = Button(QString::fromLatin1(text), this);
        connect(b, &QPushButton::clicked, this, [this, handler] { Act([this, handler] { handler(logic_); }); });
        return b;
    };
    add_ = button(CPresetTableView::ADD_BUTTON, [](CPresetTableDlg& d) { d.OnAdd(); });
    edit_ = button(CPresetTableView::EDIT_BUTTON, [](CPresetTableDlg& d) { d.OnEdit(); });
    delete_ = button(CPresetTableView::DELETE_BUTTON, [](CPresetTableDlg& d) { d.OnDelete(); });
    up_ = button("Move &Up", [](CPresetTableDlg& d) { d.OnMoveUp(); });
    down_ = button("Move Do&wn", [](CPresetTableDlg& d) { d.OnMoveDown(); });
    ascending_ = button("Sort Asce&nding", [](CPresetTableDlg& d) { d.OnSortAscending(); });
    descending_ = button("Sort Descend&ing", [](CPresetTableDlg& d) { d.OnSortDescending(); });

    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QString::fromLatin1(CPresetTableView::FILE_NUMBER_LABEL), this), 0, 0);
    top->addWidget(file_, 0, 1, Qt::AlignLeft);
    top->addWidget(Caption(QStringLiteral("Na&me:"), name_, this), 1, 0);
    top->addWidget(name_, 1, 1);
    top->addWidget(Caption(QStringLiteral("S&cales:"), scales_, this), 0, 2, Qt::AlignTop | Qt::AlignRight);
    top->addWidget(scales_, 0, 3, 2, 1);
    top->setColumnStretch(3, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add_, edit_, delete_}) buttons->addWidget(b);
    buttons->addSpacing(12);
    for (QPushButton* b : {up_, down_}) buttons->addWidget(b);
    buttons->addSpacing(12);
    for (QPushButton* b : {ascending_, descending_}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(list_, 1);
    middle->addLayout(buttons);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(middle, 1);
    v->addWidget(OkCancel(this));
    setSizeGripEnabled(true);
}

void CPresetTableWindow::Refresh() {
    const CPresetTableView& v = logic_.View();
    SetText(file_, v.fileNumberText);
    SetText(name_, v.nameText);
    ShowChoiceList(scales_, v.scales, v.scaleSelection);
    ShowChoiceList(list_, v.lines, v.selection);
    add_->setEnabled(v.addEnabled);
    edit_->setEnabled(v.editEnabled);
    delete_->setEnabled(v.deleteEnabled);
    up_->setEnabled(v.moveUpEnabled);
    down_->setEnabled(v.moveDownEnabled);
    ascending_->setEnabled(v.sortEnabled);
    descending_->setEnabled(v.sortEnabled);
}

// ---- registration -------------------------------------------------------------------------------

namespace {
// Registers a factory that makes a TWindow for a TLogic. TWindow must derive from CDialogView and
// have a constructor taking logic, host and parent in that order; a mismatch fails to compile. The
// factory returns a bare pointer, and `parent` is handed on to the window.
template <class TLogic, class TWindow>
void AddDialog(CDesktopViews& r) {
    r.dialogs.Add<TLogic>([](TLogic& logic, CQtUiHost& host, QWidget* parent) -> CDialogView* {
        return new TWindow(logic, host, parent);
    });
}
} // namespace

// Ties each dialog logic of this group to its window. A logic class added to the group needs a
// line here, keyed by its own type.
void AddConfigureIOViews(CDesktopViews& r) {
    AddDialog<CConfigureIODlg, CConfigureIOWindow>(r);
    AddDialog<CDefaultLevelDlg, CDefaultLevelWindow>(r);
    AddDialog<CDefaultPresetDlg, CDefaultPresetWindow>(r);
    AddDialog<CMapOutputsPromptDlg, CMapOutputsPromptWindow>(r);
    AddDialog<CScalingTypePage, CScalingTypeWindow>(r);
    AddDialog<COutputSettingsPage, COutputSettingsWindow>(r);
    // The position, rate and interval pages are separate logic types shown by one window class, so
    // CScalingSettingsWindow must accept each of them. A change to that window affects all three.
    AddDialog<CPositionSettingsPage, CScalingSettingsWindow>(r);
    AddDialog<CRateSettingsPage, CScalingSettingsWindow>(r);
    AddDialog<CIntervalSettingsPage, CScalingSettingsWindow>(r);
    AddDialog<CPresetEntryDlg, CPresetEntryWindow>(r);
    AddDialog<CPresetTableDlg, CPresetTableWindow>(r);
    // The table list is the store list window every list of the configuration's blocks uses.
    r.dialogs.Add<CPresetTableListDlg>(
        [](CPresetTableListDlg& logic, CQtUiHost& host, QWidget* parent) -> CDialogView* {
            // AddDialog does not fit here because this constructor also takes a title and a group
            // caption, placed between the logic and the host.
            return new CStoreListWindow(logic, CPresetTableListView::TITLE, CPresetTableListView::GROUP_CAPTION, host,
                                        parent);
        });
}
