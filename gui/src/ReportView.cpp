// "Memory Map Report": the report text in an editable view in the font the logic shows it in,
// Save..., Print..., Font... and Close.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/QtUiHost.h"
#include "gui/Views.h"

CMemoryMapReportWindow::CMemoryMapReportWindow(CMemoryMapReportDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(CMemoryMapReportDlg::TITLE);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    text_ = new QPlainTextEdit(this);
    text_->setAccessibleName(QStringLiteral("Report"));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setTabStopDistance(QFontMetrics(QtFont(logic.View().shownFont)).horizontalAdvance(' ') * REPORT_TAB_COLUMNS);
    BindText(text_, [this](const std::string& t) {
        // The report's lines end with CR LF, as it is saved.
        std::string s;
        for (char c : t) {
            if (c == '\n') s += '\r';
            s += c;
        }
        if (s != logic_.Text()) logic_.SetText(s);
    });
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("&Save..."), QDialogButtonBox::ActionRole);
    QPushButton* print = buttons->addButton(QStringLiteral("&Print..."), QDialogButtonBox::ActionRole);
    QPushButton* fontButton = buttons->addButton(QStringLiteral("&Font..."), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnSave(); }); });
    connect(print, &QPushButton::clicked, this, [this] {
        setEnabled(false);
        Act([this] { logic_.OnPrint(); });
        setEnabled(true);
    });
    connect(fontButton, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnFont(); }); });
    connect(close, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnClose(); }); });
    auto* v = new QVBoxLayout(this);
    v->addWidget(text_, 1);
    v->addWidget(buttons);
    const QFontMetrics fm(QtFont(logic.View().shownFont));
    resize(fm.horizontalAdvance(QLatin1Char('M')) * 72, fm.lineSpacing() * 40);
}

void CMemoryMapReportWindow::Refresh() {
    QString t = Latin1(logic_.Text());
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text_->toPlainText() != t) {
        const QSignalBlocker block(text_);
        text_->setPlainText(t);
    }
    const QFont f = QtFont(logic_.View().shownFont);
    if (text_->font() != f) {
        text_->setFont(f);
        text_->setTabStopDistance(QFontMetrics(f).horizontalAdvance(' ') * REPORT_TAB_COLUMNS);
    }
}
