// The default output settings in level and preset mode, and the map-outputs prompt.
#include <QAbstractSpinBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/ConfigureIOViews.h"
#include "gui/QtUiHost.h"
#include "gui/Views.h"

CTextSpinBox::CTextSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    setAccelerated(true);
    BindText(lineEdit(), [this](const std::string& t) {
        if (onText) onText(t);
    });
}

void CTextSpinBox::Show(const std::string& text) {
    SetText(lineEdit(), text);
    update(); // the arrows follow the logic's state
}

// Changes no text here. The step goes to the logic through onStep, and the new value appears when
// the window's Refresh calls Show. Steps is negative for down, and a page key sends 10 or -10 at
// once.
void CTextSpinBox::stepBy(int steps) {
    if (onStep) onStep(steps);
}

// The base class asks this before it steps and when it draws the arrows. A disabled or read-only
// box refuses both directions before canStep is asked; without a canStep callback both directions
// are open.
QAbstractSpinBox::StepEnabled CTextSpinBox::stepEnabled() const {
    if (!isEnabled() || isReadOnly()) return StepNone;
    return canStep ? canStep() : (StepUpEnabled | StepDownEnabled);
}

namespace {
// Works on a copy of the label's font, so family and size stay as they were and the weight alone
// changes. The copy has no effect until setFont hands it back.
void Bold(QLabel* label) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
}
} // namespace

// ---- Level mode ---------------------------------------------------------------------------------

CDefaultLevelWindow::CDefaultLevelWindow(CDefaultLevelDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CDefaultLevelView::TITLE));
    auto* group = new QGroupBox(QString::fromLatin1(CDefaultLevelView::GROUP), this);
    auto* gv = new QVBoxLayout(group);
    static const char* const mnemonics[5] = {
        "&None", "ON when value is &greater than level", "ON when value is &less than level",
        "OFF when value is g&reater than level", "OFF when value is le&ss than level"};
    auto* radios = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        commands_[size_t(i)] = new QRadioButton(QString::fromLatin1(mnemonics[i]), group);
        radios->addButton(commands_[size_t(i)], i);
        gv->addWidget(commands_[size_t(i)]);
        BindChoice(commands_[size_t(i)], [this, i] { Act([this, i] { logic_.OnCommand(i); }); });
    }
    level_ = new QLineEdit(this);
    level_->setAccessibleName(QStringLiteral("Level"));
    level_->setMaxLength(16);
    units_ = new QLabel(this);
    units_->setAccessibleName(QStringLiteral("Units"));
    deadband_ = new CTextSpinBox(this);
    deadband_->setAccessibleName(QStringLiteral("Deadband"));
    deadband_->Edit()->setMaxLength(8);
    const int w = QFontMetrics(font()).averageCharWidth() * 14 + 16;
    level_->setFixedWidth(w);
    deadband_->setFixedWidth(w);
    BindText(level_, [this](const std::string& t) { Act([this, t] { logic_.OnLevelChange(t); }); });
    deadband_->onText = [this](const std::string& t) { Act([this, t] { logic_.OnDeadbandChange(t); }); };
    // The spin moves in tenths of a percent from where the logic has it.
    deadband_->onStep = [this](int steps) {
        const int p = logic_.View().spinPosition + steps;
        Act([this, p] { logic_.OnSpin(p); });
    };
    deadband_->canStep = [this] {
        const int p = logic_.View().spinPosition;
        QAbstractSpinBox::StepEnabled e = QAbstractSpinBox::StepNone;
        if (p < CDefaultLevelView::SPIN_MAX) e |= QAbstractSpinBox::StepUpEnabled;
        if (p > CDefaultLevelView::SPIN_MIN) e |= QAbstractSpinBox::StepDownEnabled;
        return e;
    };

    auto* fields = new QGridLayout;
    fields->addWidget(Caption(QStringLiteral("L&evel = "), level_, this), 0, 0);
    fields->addWidget(level_, 0, 1);
    fields->addWidget(units_, 0, 2);
    fields->addWidget(Caption(QStringLiteral("&Deadband = "), deadband_, this), 1, 0);
    fields->addWidget(deadband_, 1, 1);
    fields->addWidget(new QLabel(QString::fromLatin1(CDefaultLevelView::DEADBAND_UNIT), this), 1, 2);
    fields->setColumnStretch(3, 1);
    auto* v = new QVBoxLayout(this);
    v->addWidget(group);
    v->addLayout(fields);
    v->addWidget(OkCancel(this));
    setFixedSize(sizeHint());
}

void CDefaultLevelWindow::Refresh() {
    const CDefaultLevelView& v = logic_.View();
    for (int i = 0; i < 5; ++i) SetChecked(commands_[size_t(i)], v.command == i);
    SetText(level_, v.levelText);
    SetText(units_, v.unitsText);
    deadband_->Show(v.deadbandText);
    level_->setEnabled(v.editsEnabled);
    deadband_->setEnabled(v.editsEnabled);
}

// ---- Preset mode --------------------------------------------------------------------------------

CDefaultPresetWindow::CDefaultPresetWindow(CDefaultPresetDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CDefaultPresetView::TITLE));
    auto* group = new QGroupBox(QString::fromLatin1(CDefaultPresetView::GROUP), this);
    static const char* const mnemonics[3] = {"&None", "&Load Table", "Use &Single Preset"};
    auto* radios = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        commands_[size_t(i)] = new QRadioButton(QString::fromLatin1(mnemonics[i]), group);
        radios->addButton(commands_[size_t(i)], i);
        BindChoice(commands_[size_t(i)], [this, i] { Act([this, i] { logic_.OnCommand(i); }); });
    }
    table_ = new QLineEdit(group);
    table_->setAccessibleName(QStringLiteral("Table Number"));
    table_->setMaxLength(5);
    table_->setFixedWidth(QFontMetrics(font()).averageCharWidth() * 6 + 12);
    BindText(table_, [this](const std::string& t) { Act([this, t] { logic_.OnTableChange(t); }); });
    selectTable_ = Button(QStringLiteral("Select T&able..."), group);
    connect(selectTable_, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnSelectTable(); }); });
    preset_ = ValueField(QStringLiteral("Single Preset"), group, 30);
    editPreset_ = Button(QStringLiteral("&Edit Preset..."), group);
    connect(editPreset_, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnEditPreset(); }); });
    scales_ = new QListWidget(group);
    scales_->setAccessibleName(QStringLiteral("Scales"));
    scales_->setFixedHeight(QFontMetrics(font()).height() * 2 + 16);
    connect(scales_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != logic_.View().scaleSelection) Act([this, row] { logic_.OnSelectScale(row); });
    });

    auto* g = new QGridLayout(group);
    g->addWidget(commands_[0], 0, 0, 1, 4);
    g->addWidget(commands_[1], 1, 0);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(Caption(QStringLiteral("&Table Number:"), table_, group));
    tableRow->addWidget(table_);
    tableRow->addStretch(1);
    g->addLayout(tableRow, 1, 1, 1, 2);
    g->addWidget(selectTable_, 1, 3);
    g->addWidget(commands_[2], 2, 0);
    g->addWidget(preset_, 2, 1, 1, 2);
    g->addWidget(editPreset_, 2, 3);
    g->addWidget(Caption(QStringLiteral("S&cales:"), scales_, group), 3, 1, Qt::AlignTop);
    g->addWidget(scales_, 3, 2, 1, 2);
    g->setColumnStretch(2, 1);

    auto* v = new QVBoxLayout(this);
    v->addWidget(group);
    v->addWidget(OkCancel(this));
    setTabOrder(commands_[2], table_);
    setTabOrder(table_, selectTable_);
    setTabOrder(selectTable_, editPreset_);
    setTabOrder(editPreset_, scales_);
    setFixedHeight(sizeHint().height());
}

void CDefaultPresetWindow::Refresh() {
    const CDefaultPresetView& v = logic_.View();
    for (int i = 0; i < 3; ++i) SetChecked(commands_[size_t(i)], v.command == i);
    SetText(table_, v.tableText);
    table_->setEnabled(v.tableEnabled);
    selectTable_->setEnabled(v.tableEnabled);
    ShowChoiceList(scales_, v.scales, v.scaleSelection);
    scales_->setEnabled(v.presetEnabled);
    editPreset_->setEnabled(v.presetEnabled);
    preset_->setEnabled(v.presetEnabled);
    SetText(preset_, v.presetText);
}

// ---- Map-outputs prompt -------------------------------------------------------------------------

CMapOutputsPromptWindow::CMapOutputsPromptWindow(CMapOutputsPromptDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CMapOutputsPromptView::TITLE));
    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    auto* note = new QLabel(QString::fromLatin1(CMapOutputsPromptView::NOTE), this);
    auto* advice = new QLabel(QString::fromLatin1(CMapOutputsPromptView::ADVICE), this);
    for (QLabel* l : {note, advice}) {
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    Bold(advice);
    dontShow_ = new QCheckBox(QStringLiteral("&Don't show this message again"), this);
    dontShow_->setAccessibleName(QString::fromLatin1(CMapOutputsPromptView::CHECK_BOX));
    BindCheck(dontShow_, [this](bool on) { Act([this, on] { logic_.OnDontShowAgain(on); }); });

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* now = buttons->addButton(QStringLiteral("&OK, let's map them now."), QDialogButtonBox::AcceptRole);
    now->setDefault(true);
    buttons->addButton(QStringLiteral("I'd rather map them &later."), QDialogButtonBox::RejectRole)
        ->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->addWidget(note);
    text->addSpacing(6);
    text->addWidget(advice);
    text->addSpacing(6);
    text->addWidget(dontShow_);
    auto* h = new QHBoxLayout;
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addSpacing(10);
    h->addLayout(text, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(h);
    v->addWidget(buttons);
    note->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 60);
    setFixedSize(sizeHint());
}

void CMapOutputsPromptWindow::Refresh() { SetChecked(dontShow_, logic_.View().dontShowAgain); }
