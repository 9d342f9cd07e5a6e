// "Configure IO": the channel tabs over the terminal lists and the two function groups with their
// panels, the "Outputs" tab with the four output lists, OK and Cancel.
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/ConfigureIOViews.h"
#include "gui/QtUiHost.h"
#include "gui/Views.h"

void ShowChoiceList(QListWidget* list, const std::vector<std::string>& texts, int selection) {
    const QSignalBlocker block(list);
    bool same = list->count() == int(texts.size());
    for (int i = 0; same && i < list->count(); ++i) same = list->item(i)->text() == Latin1(texts[size_t(i)]);
    if (!same) {
        list->clear();
        for (const std::string& t : texts) list->addItem(Latin1(t));
    }
    if (list->currentRow() != selection) list->setCurrentRow(selection);
    if (selection < 0) list->clearSelection();
}

namespace {

// A list of a few entries: tall enough for the most it can offer without a scroll bar.
// `widest`: the longest entry the list can hold.
QListWidget* ChoiceList(const QString& accessibleName, int rows, const QString& widest, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setAccessibleName(accessibleName);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    const QFontMetrics fm(list->font());
    list->setFixedHeight((fm.height() + 1) * rows + 2 * list->frameWidth() + 6);
    list->setMinimumWidth(fm.horizontalAdvance(widest) + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                          2 * list->frameWidth() + 16);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

QFrame* TabPage(QWidget* parent) {
    auto* page = new QFrame(parent);
    page->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    return page;
}

} // namespace

CConfigureIOWindow::CConfigureIOWindow(CConfigureIODlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CConfigureIOView::TITLE));

    // The channel tabs and what they show: the inputs and the two function groups.
    tabs_ = new QTabBar(this);
    for (const char* t : CConfigureIOView::TABS) tabs_->addTab(QString::fromLatin1(t));
    tabs_->setAccessibleName(QStringLiteral("Channel"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab != logic_.View().channel) Act([this, tab] { logic_.OnSelectTab(tab); });
    });
    QFrame* channel = TabPage(this);

    auto* inputs = new QGroupBox(QString::fromLatin1(CConfigureIOView::INPUTS_GROUP), channel);
    auto* ig = new QGridLayout(inputs);
    for (int t = 0; t < 4; ++t) {
        const QString name = QString::fromLatin1(CConfigureIOView::TERMINAL_LABELS[size_t(t)]);
        inputs_[size_t(t)] =
            ChoiceList(QStringLiteral("Input %1").arg(name), 8, QStringLiteral("Dual Edge Timer"), inputs);
        inputLabels_[size_t(t)] = Caption(QStringLiteral("&") + name, inputs_[size_t(t)], inputs);
        inputLabels_[size_t(t)]->setAlignment(Qt::AlignCenter);
        QFont bold = inputLabels_[size_t(t)]->font();
        bold.setBold(true);
        inputLabels_[size_t(t)]->setFont(bold);
        ig->addWidget(inputLabels_[size_t(t)], 0, t);
        ig->addWidget(inputs_[size_t(t)], 1, t);
        ig->setColumnStretch(t, 1);
        // Queued: the pick rebuilds the lists, this one too, which must not happen inside its own signal.
        connect(
            inputs_[size_t(t)], &QListWidget::currentRowChanged, this,
            [this, t] {
                const int row = inputs_[size_t(t)]->currentRow();
                const IOChoiceList& list = logic_.View().inputs[size_t(t)];
                if (row >= 0 && row != list.selected) Act([this, t, row] { logic_.OnPickInput(TERMINAL_A + t, row); });
            },
            Qt::QueuedConnection);
    }

    auto* functions = new QHBoxLayout;
    const int lineHeight = QFontMetrics(font()).height();
    for (int f = 0; f < 2; ++f) {
        CGroupWidgets& g = groups_[size_t(f)];
        g.box = new QGroupBox(QStringLiteral("Function %1").arg(f + 1), channel);
        auto* v = new QVBoxLayout(g.box);
        g.area = new QWidget(g.box);
        g.area->setMinimumSize(lineHeight * 15, lineHeight * 10);
        auto* areaLayout = new QVBoxLayout(g.area);
        areaLayout->setContentsMargins(0, 0, 0, 0);
        v->addWidget(g.area, 1);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        for (int n = 0; n < IO_OUTPUT_COUNT; ++n) {
            QPushButton* b = Button(QString(), g.box);
            b->setAccessibleName(QStringLiteral("Function %1 output %2").arg(f + 1).arg(n));
            b->setToolTip(QStringLiteral("Default output settings of output %1").arg(n));
            connect(b, &QPushButton::clicked, this,
                    [this, f, n] { Act([this, f, n] { logic_.OnOutputButton(f, n); }); });
            auto* l = new QLabel(QString::fromLatin1(CFunctionGroupView::LABELS[size_t(n)]), g.box);
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setAlignment(Qt::AlignCenter);
            l->setMinimumWidth(lineHeight * 2);
            l->setAccessibleName(QStringLiteral("Function %1 output %2 follows the pulse").arg(f + 1).arg(n));
            l->setToolTip(QStringLiteral("Output %1 follows the caught pulse").arg(n));
            g.buttons[size_t(n)] = b;
            g.labels[size_t(n)] = l;
            row->addWidget(b);
            row->addWidget(l);
        }
        row->addStretch(1);
        g.scaling = new QToolButton(g.box);
        g.scaling->setText(QString::fromLatin1(CFunctionGroupView::SCALING_BUTTON));
        g.scaling->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        g.scaling->setIconSize(QSize(lineHeight * 2 * 3 / 2, lineHeight * 2));
        g.scaling->setAccessibleName(QStringLiteral("Scaling Function %1").arg(f + 1));
        g.scaling->setToolTip(QStringLiteral("Scaling of Function %1").arg(f + 1));
        g.scaling->setFocusPolicy(Qt::StrongFocus);
        connect(g.scaling, &QToolButton::clicked, this, [this, f] { Act([this, f] { logic_.OnScaling(f); }); });
        row->addWidget(g.scaling);
        v->addLayout(row);
        functions->addWidget(g.box, 1);
    }
    auto* cv = new QVBoxLayout(channel);
    cv->addWidget(inputs);
    cv->addLayout(functions, 1);

    // The outputs tab.
    auto* outputsTab = new QTabBar(this);
    outputsTab->addTab(QString::fromLatin1(CConfigureIOView::OUTPUTS_TAB));
    outputsTab->setDrawBase(false);
    outputsTab->setAccessibleName(QString::fromLatin1(CConfigureIOView::OUTPUTS_TAB));
    outputsTab->setFocusPolicy(Qt::NoFocus);
    QFrame* outputsPage = TabPage(this);
    auto* og = new QGridLayout(outputsPage);
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) {
        const QString name = QString::fromLatin1(CConfigureIOView::OUTPUT_LABELS[size_t(n)]);
        outputs_[size_t(n)] =
            ChoiceList(QStringLiteral("Output %1").arg(name), 7, QStringLiteral("Discrete on Ch2/Fn2"), outputsPage);
        QLabel* caption = Caption(QStringLiteral("&") + name, outputs_[size_t(n)], outputsPage);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        og->addWidget(caption, n, 0, Qt::AlignTop | Qt::AlignHCenter);
        og->addWidget(outputs_[size_t(n)], n, 1);
        connect(
            outputs_[size_t(n)], &QListWidget::currentRowChanged, this,
            [this, n] {
                const int row = outputs_[size_t(n)]->currentRow();
                const IOChoiceList& list = logic_.View().outputs[size_t(n)];
                if (row >= 0 && row != list.selected) Act([this, n, row] { logic_.OnPickOutput(n, row); });
            },
            Qt::QueuedConnection);
    }
    og->setRowStretch(IO_OUTPUT_COUNT, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(tabs_);
    left->addWidget(channel, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(outputsTab);
    right->addWidget(outputsPage, 1);
    auto* h = new QHBoxLayout;
    h->addLayout(left, 3);
    h->addLayout(right, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(h, 1);
    buttons_ = OkCancel(this);
    v->addWidget(buttons_);
    OrderTabs();
}

void CConfigureIOWindow::OrderTabs() {
    std::vector<QWidget*> chain{tabs_};
    chain.insert(chain.end(), inputs_.begin(), inputs_.end());
    for (CGroupWidgets& g : groups_) {
        if (g.panel) {
            // The panel's own controls in the order it made them.
            for (QWidget* w : g.panel->findChildren<QWidget*>())
                if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
        }
        chain.insert(chain.end(), g.buttons.begin(), g.buttons.end());
        chain.push_back(g.scaling);
    }
    chain.insert(chain.end(), outputs_.begin(), outputs_.end());
    for (QAbstractButton* b : buttons_->buttons()) chain.push_back(b);
    for (size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void CConfigureIOWindow::ShowList(QListWidget* list, const IOChoiceList& choices) {
    std::vector<std::string> texts;
    for (const IOChoice& c : choices.items) texts.push_back(c.text);
    ShowChoiceList(list, texts, choices.selected);
    // A slaved terminal or output: the entry that says so is greyed and the list takes no picks.
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const bool slaved = choices.items[size_t(i)].value == -1;
        const Qt::ItemFlags flags = slaved ? (item->flags() & ~Qt::ItemIsEnabled) : (item->flags() | Qt::ItemIsEnabled);
        if (item->flags() != flags) item->setFlags(flags);
    }
    list->setEnabled(choices.enabled);
}

bool CConfigureIOWindow::ShowGroup(int f) {
    const CConfigureIOView& v = logic_.View();
    const CFunctionGroupView& gv = v.groups[size_t(f)];
    CGroupWidgets& g = groups_[size_t(f)];
    if (g.box->title() != Latin1(gv.caption)) g.box->setTitle(Latin1(gv.caption));

    // The panel placed over the group: rebuilt when the dialog placed another one there.
    const unsigned serial = v.panelSerial[size_t(f)];
    const bool rebuilt = serial != g.serial;
    if (rebuilt) {
        g.serial = serial;
        if (g.panel) {
            g.panel->hide();
            g.panel->deleteLater();
            g.panel = nullptr;
        }
        if (CFunctionPanel* panel = serial != 0 ? logic_.Panel(f) : nullptr) {
            g.panel = CreateFunctionPanelWidget(*this, *panel, g.area);
            if (g.panel) {
                g.area->layout()->addWidget(g.panel);
                g.panel->show();
            }
        }
    }
    if (g.panel) g.panel->Refresh();

    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) {
        QPushButton* b = g.buttons[size_t(n)];
        b->setVisible(gv.buttonVisible[size_t(n)]);
        if (b->text() != Latin1(gv.buttonText[size_t(n)])) b->setText(Latin1(gv.buttonText[size_t(n)]));
        g.labels[size_t(n)]->setVisible(gv.labelVisible[size_t(n)]);
    }
    g.scaling->setVisible(gv.scalingVisible);
    if (g.scaling->property("icon-id").toInt() != gv.scalingIcon) {
        g.scaling->setProperty("icon-id", gv.scalingIcon);
        g.scaling->setIcon(PanelPictogram(gv.scalingIcon));
    }
    g.scaling->setAccessibleDescription(PanelPictogramText(gv.scalingIcon));
    return rebuilt;
}

void CConfigureIOWindow::Refresh() {
    const CConfigureIOView& v = logic_.View();
    if (v.channel >= 0 && tabs_->currentIndex() != v.channel) {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(v.channel);
    }
    for (int t = 0; t < 4; ++t) ShowList(inputs_[size_t(t)], v.inputs[size_t(t)]);
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) ShowList(outputs_[size_t(n)], v.outputs[size_t(n)]);
    bool rebuilt = false;
    for (int f = 0; f < 2; ++f) rebuilt = ShowGroup(f) || rebuilt;
    if (rebuilt) OrderTabs();
}
