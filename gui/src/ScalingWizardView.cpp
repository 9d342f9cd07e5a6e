// The scaling wizard's pages: Select Scaling Type, Output Settings and the Position, Rate and
// Interval settings with their live calculators. Each page is a dialog of its own with the
// wizard's buttons: "< Back", the default "Next >", "OK" or "Finish", and "Cancel" (also Esc).
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/ConfigureIOViews.h"
#include "gui/QtUiHost.h"
#include "gui/Views.h"

namespace {

// Makes a name for assistive technology from a visible caption: "Rate:" becomes "Rate". The colon
// has to be the last character, because blanks are trimmed after it is removed.
QString Plain(const char* caption) {
    QString t = QString::fromLatin1(caption);
    if (t.endsWith(':')) t.chop(1);
    return t.trimmed();
}

// Gives `caption` a mnemonic on its first letter not taken yet in the window.
QString WithMnemonic(const QString& caption, QString& taken) {
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption[i].toLower();
        // With "unbc" taken, "Normal" skips its N and becomes "N&ormal", and O joins the taken
        // letters. Captions handled earlier therefore get the first choice.
        if (!c.isLetter() || taken.contains(c)) continue;
        taken += c;
        QString t = caption;
        t.insert(i, '&');
        return t;
    }
    // With no free letter left the caption stays without a mnemonic.
    return caption;
}

// A wrapped text `width` wide, as tall as its lines need (a top-level window does not ask).
QLabel* WrappedLabel(const QString& text, QWidget* parent, int width = 0) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A width of 0 leaves the size to the layout the label is put in.
    if (width > 0) {
        l->setFixedWidth(width);
        l->setMinimumHeight(std::max(0, l->heightForWidth(width))); // an empty text has no height (-1)
    }
    return l;
}

} // namespace

// ---- the buttons of every page ------------------------------------------------------------------

CWizardPageView::CWizardPageView(CScalingWizardPage& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), page_(logic) {}

// The row is handed back for the page to place in its own layout. An empty backText makes no Back
// button, which suits a page with nothing before it.
QWidget* CWizardPageView::WizardButtons(const QString& backText, const QString& nextText) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    if (!backText.isEmpty()) {
        back_ = Button(backText, row);
        connect(back_, &QPushButton::clicked, this, [this] { Act([this] { page_.OnBack(); }); });
        h->addWidget(back_);
    }
    next_ = new QPushButton(nextText, row);
    next_->setDefault(true);
    // accept is virtual and CDialogView overrides it, so Next ends in the logic's OnOK and does
    // not close the page by itself. Enter takes the same way through the default button.
    connect(next_, &QPushButton::clicked, this, &QDialog::accept);
    h->addWidget(next_);
    h->addSpacing(8);
    QPushButton* cancel = Button(QStringLiteral("Cancel"), row);
    // The same path as Esc: the override of reject asks the logic's OnCancel.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    h->addWidget(cancel);
    return row;
}

// ---- Select Scaling Type ------------------------------------------------------------------------

CScalingTypeWindow::CScalingTypeWindow(CScalingTypePage& logic, CQtUiHost& host, QWidget* parent)
    : CWizardPageView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CScalingTypeView::TITLE));
    auto* table = new QFrame(this);
    table->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    table->setBackgroundRole(QPalette::Base);
    table->setAutoFillBackground(true);
    auto* g = new QGridLayout(table);
    g->setHorizontalSpacing(14);
    g->setVerticalSpacing(10);
    auto header = [&](int column, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), table);
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        g->addWidget(l, 0, column);
    };
    header(0, CScalingTypeView::HEADING);
    for (size_t c = 0; c < CScalingTypeView::COLUMNS.size(); ++c) header(int(c) + 1, CScalingTypeView::COLUMNS[c]);
    auto* line = new QFrame(table);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    g->addWidget(line, 1, 0, 1, 4);
    auto* group = new QButtonGroup(this);
    const int ch = QFontMetrics(font()).averageCharWidth();
    static const char* const mnemonics[4] = {"&None", "&Position", "&Rate", "&Interval"};
    for (int t = 0; t < 4; ++t) {
        const CScalingTypeRow& row = CScalingTypeView::ROWS[size_t(t)];
        types_[size_t(t)] = new QRadioButton(QString::fromLatin1(mnemonics[t]), table);
        group->addButton(types_[size_t(t)], t);
        BindChoice(types_[size_t(t)], [this, t] { Act([this, t] { logic_.OnType(t); }); });
        g->addWidget(types_[size_t(t)], t + 2, 0, Qt::AlignTop);
        g->addWidget(WrappedLabel(QString::fromLatin1(row.function).trimmed(), table, ch * 36), t + 2, 1);
        g->addWidget(WrappedLabel(QString::fromLatin1(row.usedWith), table, ch * 18), t + 2, 2);
        g->addWidget(WrappedLabel(QString::fromLatin1(row.notes), table, ch * 44), t + 2, 3);
        types_[size_t(t)]->setAccessibleDescription(QString::fromLatin1(row.function).trimmed());
    }
    auto* v = new QVBoxLayout(this);
    v->addWidget(table, 1);
    v->addWidget(WizardButtons(QString(), QStringLiteral("&Next >")));
    setFixedSize(sizeHint());
}

void CScalingTypeWindow::Refresh() {
    const CScalingTypeView& v = logic_.View();
    for (int t = 0; t < 4; ++t) {
        types_[size_t(t)]->setEnabled(v.enabled[size_t(t)]);
        SetChecked(types_[size_t(t)], v.selected == t);
    }
    const QString text = v.okText == "OK" ? QStringLiteral("OK") : QStringLiteral("&Next >");
    if (next_->text() != text) next_->setText(text);
}

// ---- Output Settings ----------------------------------------------------------------------------

COutputSettingsWindow::COutputSettingsWindow(COutputSettingsPage& logic, CQtUiHost& host, QWidget* parent)
    : CWizardPageView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(COutputSettingsView::TITLE));
    units_ = new QLineEdit(this);
    units_->setAccessibleName(Plain(COutputSettingsView::UNITS_LABEL));
    units_->setMaxLength(int(COutputSettingsView::UNITS_LIMIT));
    units_->setFixedWidth(QFontMetrics(font()).averageCharWidth() * 8 + 12);
    BindText(units_, [this](const std::string& t) { Act([this, t] { logic_.OnUnitsChange(t); }); });
    auto* unitsRow = new QHBoxLayout;
    unitsRow->addWidget(Caption(QStringLiteral("Engineering &Units:"), units_, this));
    unitsRow->addWidget(units_);
    unitsRow->addWidget(new QLabel(QString::fromLatin1(COutputSettingsView::UNITS_HINT), this));
    unitsRow->addStretch(1);

    auto* formatBox = new QGroupBox(QString::fromLatin1(COutputSettingsView::FORMAT_LABEL), this);
    auto* fv = new QVBoxLayout(formatBox);
    auto* group = new QButtonGroup(this);
    QString taken = QStringLiteral("unbc"); // Units, Next, Back, Cancel
    for (int f = 0; f < OUTPUT_FORMAT_COUNT; ++f) {
        formats_[size_t(f)] =
            new QRadioButton(WithMnemonic(QString::fromLatin1(OutputFormatLabel(f)), taken), formatBox);
        group->addButton(formats_[size_t(f)], f);
        fv->addWidget(formats_[size_t(f)]);
        BindChoice(formats_[size_t(f)], [this, f] { Act([this, f] { logic_.OnFormat(f); }); });
    }
    auto* v = new QVBoxLayout(this);
    v->addLayout(unitsRow);
    v->addWidget(formatBox);
    v->addStretch(1);
    v->addWidget(WizardButtons(QStringLiteral("< &Back"), QStringLiteral("&Next >")));
    setFixedSize(sizeHint());
}

void COutputSettingsWindow::Refresh() {
    const COutputSettingsView& v = logic_.View();
    SetText(units_, v.unitsText);
    for (int f = 0; f < OUTPUT_FORMAT_COUNT; ++f) SetChecked(formats_[size_t(f)], v.format == f);
}

// ---- Position, Rate and Interval settings -------------------------------------------------------

CScalingSettingsWindow::CScalingSettingsWindow(CScalingSettingsPage& logic, CQtUiHost& host, QWidget* parent)
    : CWizardPageView(logic, host, parent), logic_(logic) {
    const CScalingSettingsView& v = logic.View();
    setWindowTitle(Latin1(v.title));
    QString taken = QStringLiteral("bfc"); // Back, Finish, Cancel
    const int ch = QFontMetrics(font()).averageCharWidth();

    // The grid of each group the fields sit in: caption | field | unit.
    std::array<QGridLayout*, 4> grids{};
    std::array<QGroupBox*, 4> boxes{};
    auto gridOf = [&](int group) -> QGridLayout* {
        if (grids[size_t(group)] != nullptr) return grids[size_t(group)];
        QString title;
        if (group == FIELD_GROUP_UNIT_DEFINITION)
            title = QString::fromLatin1(CScalingSettingsView::UNIT_DEFINITION_GROUP);
        if (group == FIELD_GROUP_CALC_OPTIONS) title = QString::fromLatin1(CScalingSettingsView::CALC_OPTIONS_GROUP);
        if (group == FIELD_GROUP_CALCULATOR) title = Latin1(v.calculatorTitle);
        if (group == FIELD_GROUP_SETTINGS) title = QStringLiteral("Settings");
        boxes[size_t(group)] = new QGroupBox(title, this);
        grids[size_t(group)] = new QGridLayout(boxes[size_t(group)]);
        if (group == FIELD_GROUP_CALCULATOR) {
            QLabel* hint = WrappedLabel(Latin1(v.calculatorHint), boxes[size_t(group)]);
            grids[size_t(group)]->addWidget(hint, 0, 0, 1, 3);
        }
        grids[size_t(group)]->setColumnStretch(2, 1);
        return grids[size_t(group)];
    };

    fields_.resize(v.fields.size());
    for (size_t i = 0; i < v.fields.size(); ++i) {
        const CWizardField& f = v.fields[i];
        CFieldWidgets& w = fields_[i];
        QWidget* input = nullptr;
        const int fieldIndex = int(i);
        if (f.spinMax > f.spinMin) {
            w.spin = new CTextSpinBox(this);
            w.edit = w.spin->Edit();
            input = w.spin;
            const int lo = f.spinMin, hi = f.spinMax;
            // A step goes from the value typed (the lowest value when it cannot be read).
            w.spin->onStep = [this, fieldIndex, lo, hi](int steps) {
                const std::optional<int32_t> now = ParseWholeInteger(logic_.View().fields[size_t(fieldIndex)].text);
                const int next = std::clamp(now ? int(*now) + steps : lo, lo, hi);
                Act([this, fieldIndex, next] { logic_.OnFieldChange(fieldIndex, std::to_string(next)); });
            };
            w.spin->canStep = [this, fieldIndex, lo, hi] {
                const std::optional<int32_t> now = ParseWholeInteger(logic_.View().fields[size_t(fieldIndex)].text);
                QAbstractSpinBox::StepEnabled e = QAbstractSpinBox::StepNone;
                if (!now || *now < hi) e |= QAbstractSpinBox::StepUpEnabled;
                if (!now || *now > lo) e |= QAbstractSpinBox::StepDownEnabled;
                return e;
            };
            w.spin->onText = [this, fieldIndex](const std::string& t) {
                Act([this, fieldIndex, t] { logic_.OnFieldChange(fieldIndex, t); });
            };
        } else {
            w.edit = new QLineEdit(this);
            input = w.edit;
            BindText(w.edit, [this, fieldIndex](const std::string& t) {
                Act([this, fieldIndex, t] { logic_.OnFieldChange(fieldIndex, t); });
            });
        }
        w.edit->setMaxLength(16);
        input->setAccessibleName(Plain(f.label));
        input->setFixedWidth(ch * 14 + (w.spin != nullptr ? 24 : 12));
        QGridLayout* g = gridOf(f.group);
        const int row = g->rowCount();
        g->addWidget(Caption(WithMnemonic(QString::fromLatin1(f.label), taken), input, this), row, 0);
        g->addWidget(input, row, 1);
        if (f.unitsAfter) {
            w.units = new QLabel(this);
            g->addWidget(w.units, row, 2);
        } else if (*f.unit != '\0') {
            g->addWidget(new QLabel(QString::fromLatin1(f.unit), this), row, 2);
        }
    }

    // The time base radios beside the unit definition.
    QGroupBox* timeBase = nullptr;
    if (v.hasTimeBase) {
        timeBase = new QGroupBox(QString::fromLatin1(CScalingSettingsView::TIME_BASE_GROUP), this);
        auto* tv = new QVBoxLayout(timeBase);
        auto* group = new QButtonGroup(this);
        for (int t = 0; t < 4; ++t) {
            timeBases_[size_t(t)] = new QRadioButton(
                WithMnemonic(QString::fromLatin1(CScalingSettingsView::TIME_BASES[size_t(t)]), taken), timeBase);
            group->addButton(timeBases_[size_t(t)], t);
            tv->addWidget(timeBases_[size_t(t)]);
            BindChoice(timeBases_[size_t(t)], [this, t] { Act([this, t] { logic_.OnTimeBase(t); }); });
        }
    }
    // The smoothing slider: in "Calc Options" where the page has them, else a group of its own.
    QGroupBox* smoothingBox = nullptr;
    if (v.hasSmoothing) {
        smoothing_ = new QSlider(Qt::Horizontal, this);
        smoothing_->setRange(CScalingSettingsView::SMOOTHING_MIN, CScalingSettingsView::SMOOTHING_MAX_POSITION);
        smoothing_->setPageStep(1);
        smoothing_->setTickPosition(QSlider::TicksBelow);
        smoothing_->setTickInterval(1);
        smoothing_->setAccessibleName(QString::fromLatin1(CScalingSettingsView::SMOOTHING_LABEL));
        smoothing_->setMinimumWidth(ch * 22);
        connect(smoothing_, &QSlider::valueChanged, this, [this](int p) {
            if (p != logic_.View().smoothing) Act([this, p] { logic_.OnSmoothing(p); });
        });
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromLatin1(CScalingSettingsView::SMOOTHING_MIN_LABEL), this));
        row->addWidget(smoothing_, 1);
        row->addWidget(new QLabel(QString::fromLatin1(CScalingSettingsView::SMOOTHING_MAX_LABEL), this));
        QLabel* caption =
            Caption(WithMnemonic(QString::fromLatin1(CScalingSettingsView::SMOOTHING_LABEL), taken), smoothing_, this);
        if (QGridLayout* g = grids[FIELD_GROUP_CALC_OPTIONS]) {
            const int r = g->rowCount();
            g->addWidget(caption, r, 0);
            g->addLayout(row, r, 1, 1, 2);
        } else {
            smoothingBox = new QGroupBox(this); // the caption names it
            auto* sv = new QHBoxLayout(smoothingBox);
            sv->addWidget(caption);
            sv->addLayout(row, 1);
        }
    }

    // The calculator's preview.
    QGridLayout* calc = gridOf(FIELD_GROUP_CALCULATOR);
    preview_ = ValueField(Plain(CScalingSettingsView::PREVIEW_LABEL), this, 18);
    const int pr = calc->rowCount();
    calc->addWidget(new QLabel(QString::fromLatin1(CScalingSettingsView::PREVIEW_LABEL), this), pr, 0);
    calc->addWidget(preview_, pr, 1, 1, 2);

    auto* v1 = new QVBoxLayout(this);
    if (boxes[FIELD_GROUP_SETTINGS] != nullptr) {
        // Position: the four values need no group title of their own.
        boxes[FIELD_GROUP_SETTINGS]->setTitle(QString());
        boxes[FIELD_GROUP_SETTINGS]->setFlat(true);
        v1->addWidget(boxes[FIELD_GROUP_SETTINGS]);
    }
    if (boxes[FIELD_GROUP_UNIT_DEFINITION] != nullptr || timeBase != nullptr) {
        auto* h = new QHBoxLayout;
        if (boxes[FIELD_GROUP_UNIT_DEFINITION] != nullptr) h->addWidget(boxes[FIELD_GROUP_UNIT_DEFINITION], 1);
        if (timeBase != nullptr) h->addWidget(timeBase);
        v1->addLayout(h);
    }
    if (boxes[FIELD_GROUP_CALC_OPTIONS] != nullptr) v1->addWidget(boxes[FIELD_GROUP_CALC_OPTIONS]);
    if (smoothingBox != nullptr) v1->addWidget(smoothingBox);
    v1->addWidget(boxes[FIELD_GROUP_CALCULATOR]);
    v1->addStretch(1);
    v1->addWidget(WizardButtons(Latin1(v.backText).replace(QStringLiteral("< Back"), QStringLiteral("< &Back")),
                                QStringLiteral("&Finish")));
    setFixedSize(sizeHint());
}

void CScalingSettingsWindow::Refresh() {
    const CScalingSettingsView& v = logic_.View();
    for (size_t i = 0; i < fields_.size() && i < v.fields.size(); ++i) {
        CFieldWidgets& w = fields_[i];
        SetText(w.edit, v.fields[i].text);
        if (w.spin != nullptr) w.spin->update();
        if (w.units != nullptr) SetText(w.units, v.unitsText);
    }
    if (v.hasTimeBase)
        for (int t = 0; t < 4; ++t) SetChecked(timeBases_[size_t(t)], v.timeBase == t);
    if (smoothing_ != nullptr && smoothing_->value() != v.smoothing) {
        const QSignalBlocker block(smoothing_);
        smoothing_->setValue(v.smoothing);
    }
    SetText(preview_, v.previewText);
}
