// "IO Map": the two map addresses with their Enable boxes and ranges, and the four columns of the
// current tab, each with its input-data and output-data lists.
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/QtUiHost.h"
#include "gui/Views.h"

namespace {
// Compares the count and then each text first and leaves the list alone when nothing differs,
// because clearing it would throw away the scroll position on every refresh. Any difference, even
// in one line, rebuilds the whole list.
void ShowLines(QListWidget* list, const std::vector<std::string>& lines) {
    bool same = list->count() == int(lines.size());
    for (int i = 0; same && i < list->count(); ++i) same = list->item(i)->text() == Latin1(lines[size_t(i)]);
    if (same) return;
    list->clear();
    for (const std::string& l : lines) list->addItem(Latin1(l));
}
} // namespace

CIOMapWindow::CIOMapWindow(CIOMapDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(CIOMapDlg::TITLE);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);

    auto mapGroup = [this](const char* title, const char* label, const char* rangeLabel, QLineEdit*& edit,
                           QCheckBox*& enable, QLineEdit*& range, const QString& mnemonicLabel,
                           const QString& enableText) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* g = new QGridLayout(box);
        edit = new QLineEdit(box);
        edit->setAccessibleName(QString::fromLatin1(label).remove(':'));
        edit->setMaxLength(12);
        enable = new QCheckBox(enableText, box);
        enable->setAccessibleName(
            QStringLiteral("%1 %2").arg(QString::fromLatin1(CIOMapDlg::ENABLE_LABEL), QString::fromLatin1(title)));
        range = ValueField(QString::fromLatin1(rangeLabel), box, 14);
        g->addWidget(Caption(mnemonicLabel, edit, box), 0, 0);
        g->addWidget(edit, 0, 1);
        g->addWidget(enable, 0, 2);
        g->addWidget(new QLabel(QString::fromLatin1(rangeLabel), box), 1, 0);
        g->addWidget(range, 1, 1, 1, 2);
        g->setColumnStretch(1, 1);
        return box;
    };
    QGroupBox* in =
        mapGroup(CIOMapDlg::INPUT_GROUP, CIOMapDlg::INPUT_LABEL, CIOMapDlg::INPUT_RANGE_LABEL, inputEdit_, inputEnable_,
                 inputRange_, QStringLiteral("Starting V location for &inputs:"), QStringLiteral("&Enable"));
    QGroupBox* out = mapGroup(CIOMapDlg::OUTPUT_GROUP, CIOMapDlg::OUTPUT_LABEL, CIOMapDlg::OUTPUT_RANGE_LABEL,
                              outputEdit_, outputEnable_, outputRange_,
                              QStringLiteral("Starting V location for &outputs:"), QStringLiteral("E&nable"));
    BindCheck(inputEnable_, [this](bool on) { Act([this, on] { logic_.OnInputEnable(on); }); });
    BindCheck(outputEnable_, [this](bool on) { Act([this, on] { logic_.OnOutputEnable(on); }); });
    BindText(inputEdit_, [this](const std::string& t) { Act([this, t] { logic_.OnInputAddressChange(t); }); });
    BindText(outputEdit_, [this](const std::string& t) { Act([this, t] { logic_.OnOutputAddressChange(t); }); });

    tabs_ = new QTabBar(this);
    tabs_->addTab(QString::fromLatin1(CIOMapDlg::TAB_NAMES[0]));
    tabs_->addTab(QString::fromLatin1(CIOMapDlg::TAB_NAMES[1]));
    tabs_->setAccessibleName(QStringLiteral("Functions"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab != logic_.CurrentTab()) Act([this, tab] { logic_.OnSelectTab(tab); });
    });

    auto* page = new QFrame(this);
    page->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* cols = new QGridLayout(page);
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    for (int c = 0; c < CIOMapDlg::COLUMN_COUNT; ++c) {
        CColumnWidgets& w = columns_[size_t(c)];
        w.header = new QLabel(page);
        w.header->setAlignment(Qt::AlignCenter);
        QFont bold = w.header->font();
        bold.setBold(true);
        w.header->setFont(bold);
        w.upper = new QListWidget(page);
        w.lower = new QListWidget(page);
        for (QListWidget* l : {w.upper, w.lower}) {
            l->setMinimumHeight(lineHeight * 8 + 6);
            l->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 24);
            l->setSelectionMode(QAbstractItemView::NoSelection);
        }
        cols->addWidget(w.header, 0, c);
        cols->addWidget(new QLabel(QString::fromLatin1(CIOMapDlg::UPPER_LIST_LABEL), page), 1, c);
        cols->addWidget(w.upper, 2, c);
        cols->addWidget(new QLabel(QString::fromLatin1(CIOMapDlg::LOWER_LIST_LABEL), page), 3, c);
        cols->addWidget(w.lower, 4, c);
        cols->setColumnStretch(c, 1);
    }
    cols->setRowStretch(2, 5);
    cols->setRowStretch(4, 4);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QPushButton* report =
        buttons->addButton(QString::fromLatin1(CIOMapDlg::REPORT_BUTTON).prepend('&'), QDialogButtonBox::ActionRole);
    report->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(report, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnReport(); }); });

    auto* maps = new QHBoxLayout;
    maps->addWidget(in, 1);
    maps->addWidget(out, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(maps);
    v->addWidget(tabs_);
    v->setSpacing(6);
    v->addWidget(page, 1);
    v->addWidget(buttons);
}

void CIOMapWindow::Refresh() {
    SetChecked(inputEnable_, logic_.InputEnableChecked());
    SetChecked(outputEnable_, logic_.OutputEnableChecked());
    inputEnable_->setEnabled(logic_.EnableBoxesEnabled());
    outputEnable_->setEnabled(logic_.EnableBoxesEnabled());
    inputEdit_->setEnabled(logic_.InputEditEnabled());
    outputEdit_->setEnabled(logic_.OutputEditEnabled());
    SetText(inputEdit_, logic_.InputAddressText());
    SetText(outputEdit_, logic_.OutputAddressText());
    SetText(inputRange_, logic_.InputRangeText());
    SetText(outputRange_, logic_.OutputRangeText());
    {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(logic_.CurrentTab());
    }
    for (int c = 0; c < CIOMapDlg::COLUMN_COUNT; ++c) {
        const CIOMapDlg::CColumn& col = logic_.Column(c);
        CColumnWidgets& w = columns_[size_t(c)];
        SetText(w.header, col.header);
        ShowLines(w.upper, col.inputLines);
        ShowLines(w.lower, col.outputLines);
        w.upper->setEnabled(col.inputEnabled);
        w.lower->setEnabled(col.outputEnabled);
        w.upper->setAccessibleName(
            QStringLiteral("%1 %2").arg(w.header->text(), QString::fromLatin1(CIOMapDlg::UPPER_LIST_LABEL)).trimmed());
        w.lower->setAccessibleName(
            QStringLiteral("%1 %2").arg(w.header->text(), QString::fromLatin1(CIOMapDlg::LOWER_LIST_LABEL)).trimmed());
    }
    switch (logic_.FocusRequest()) {
    case CIOMapDlg::FOCUS_INPUT_EDIT: inputEdit_->setFocus(); break;
    case CIOMapDlg::FOCUS_OUTPUT_EDIT: outputEdit_->setFocus(); break;
    case CIOMapDlg::FOCUS_NONE: break;
    }
    logic_.TakeFocus();
}
