#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "gui/CompareFileWindow.h"
#include "gui/Views.h"
#include "gui/Widgets.h"

CCompareFileWindow::CCompareFileWindow(CCompareFileDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(Latin1(logic.View().title));
    setSizeGripEnabled(true);
    file_ = ValueField(QStringLiteral("File"), this, 48);
    file_->setObjectName(QStringLiteral("compareFile"));
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("compareSummary"));
    summary_->setWordWrap(true);
    rows_ = new QTreeWidget(this);
    rows_->setObjectName(QStringLiteral("compareDifferences"));
    rows_->setAccessibleName(QStringLiteral("Differences"));
    rows_->setRootIsDecorated(false);
    rows_->setUniformRowHeights(true);
    rows_->setColumnCount(3);
    rows_->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("On screen"), QStringLiteral("In file")});
    rows_->header()->setStretchLastSection(true);
    const int chars = QFontMetrics(font()).averageCharWidth();
    rows_->setColumnWidth(0, chars * 40);
    rows_->setColumnWidth(1, chars * 22);
    rows_->setMinimumSize(chars * 90, QFontMetrics(font()).lineSpacing() * 12);
    auto* form = new QFormLayout;
    form->addRow(Caption(QStringLiteral("&File:"), file_, this), file_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(summary_);
    v->addWidget(rows_, 1);
    v->addWidget(OkCancel(this, false));
}

void CCompareFileWindow::Refresh() {
    const CCompareFileView& v = logic_.View();
    if (file_->text() != QString::fromStdString(v.file)) file_->setText(QString::fromStdString(v.file));
    summary_->setText(Latin1(v.summary));
    summary_->setAccessibleName(Latin1(v.summary));
    rows_->clear();
    for (const CCompareRow& r : v.rows) {
        // Field paths and values are the JSON form's text, in UTF-8; a value too wide for its
        // column shows whole as the cell's tool tip.
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(r.field), QString::fromStdString(r.onScreen), QString::fromStdString(r.inFile)});
        for (int c = 0; c < 3; ++c) item->setToolTip(c, item->text(c));
        rows_->addTopLevelItem(item);
    }
    rows_->setVisible(!v.rows.empty());
}
