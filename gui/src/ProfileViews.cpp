// "Pulse Profile Tables" and "Edit Pulse Profile" with the profile graph and its list of runs.
#include "gui/ProfileViews.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/ConfigureIOViews.h" // ShowChoiceList
#include "gui/QtPainter.h"
#include "gui/QtUiHost.h"
#include "gui/Views.h"

// ---- the graph ----------------------------------------------------------------------------------

CProfileGraphWidget::CProfileGraphWidget(const CProfileGraph& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
    // Without tracking, Qt sends move events only while a button is held, and the readout would
    // not follow a plain hover.
    setMouseTracking(true);
    setMinimumSize(360, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Profile graph"));
}

// Asks the graph for the curve point at pixel column x. The font, width and height must be the
// ones paintEvent draws with, otherwise the marker would sit beside the curve. The result is empty
// where the graph has no readout for that column.
std::optional<CGraphReadout> CProfileGraphWidget::ReadoutAt(int x) const {
    const QFontMetrics fm(font());
    const CGraphMetrics metrics{fm.horizontalAdvance(QString::fromLatin1(GRAPH_MARGIN_TEXT)), fm.height()};
    CGraphReadout out;
    if (!graph_.ReadoutAt(metrics, width(), height(), x, out)) return std::nullopt;
    return out;
}

// Serves both the tooltip and the box in the graph, so the two agree. Without a hover it is empty,
// which also clears the tooltip. When the readout is not exact the time is left out. A frequency
// of 1000 at 0.0125 seconds gives "1000 Hz at 12.5 ms".
QString CProfileGraphWidget::ReadoutText() const {
    if (!hover_) return {};
    if (!hover_->exact) return QStringLiteral("%1 Hz, time set by the limit inputs").arg(hover_->freq);
    return QStringLiteral("%1 Hz at %2 ms").arg(hover_->freq).arg(hover_->seconds * 1000.0, 0, 'f', 1);
}

// Called when the mouse leaves and by the window's Refresh when the curve changes. With no readout
// showing it returns without asking for a repaint.
void CProfileGraphWidget::ClearHover() {
    if (!hover_) return;
    hover_.reset();
    update();
}

void CProfileGraphWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The graph goes first, through a wrapper around the same QPainter, and the readout is drawn
    // over it. As the graph may leave other pens and brushes behind, the code below sets its own.
    CQtPainter painter(p, font());
    graph_.Paint(painter, width(), height());
    if (!hover_) return;
    // Where the mouse is on the curve, and its time and frequency at the top right.
    const CGraphReadout& r = *hover_;
    p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DashLine));
    p.drawLine(r.at.x, 0, r.at.x, height());
    p.setPen(QPen(ToQColor(GRAPH_NAVY), 1));
    p.setBrush(ToQColor(GRAPH_NAVY));
    p.drawEllipse(QPoint(r.at.x, r.at.y), 3, 3);
    const QString text = ReadoutText();
    const QFontMetrics fm(font());
    // The box is 8 pixels wider than the text and ends one line height plus 4 pixels before the
    // right border. With width 500, text 120 and line height 16 it starts at 352 and ends at 480.
    const QRect box(width() - fm.horizontalAdvance(text) - 12 - fm.height(), 2, fm.horizontalAdvance(text) + 8,
                    fm.height() + 4);
    p.setBrush(QColor(255, 255, 224));
    p.setPen(QColor(128, 128, 128));
    p.drawRect(box);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, text);
}

void CProfileGraphWidget::mouseMoveEvent(QMouseEvent* event) {
    // Replaces the readout on each move. A column without a readout empties it, so the repaint
    // below removes the old marker.
    hover_ = ReadoutAt(int(event->position().x()));
    setToolTip(ReadoutText());
    update();
}

void CProfileGraphWidget::leaveEvent(QEvent*) { ClearHover(); }

// ---- the runs beside it -------------------------------------------------------------------------

int CProfileRunModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and Qt expects a cell of a table model to have
    // no children.
    return parent.isValid() ? 0 : int(graph_.Curve().runs.size());
}

QVariant CProfileRunModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const auto& runs = graph_.Curve().runs;
    // The row is checked against the current curve, because an index from before a change can
    // point past the end of a shorter list.
    if (index.row() >= int(runs.size())) return {};
    const CProfileRun& run = runs[size_t(index.row())];
    switch (index.column()) {
    // Rows are numbered from 0, the same as their index in `runs`.
    case 0: return index.row();
    // An open run has no pulse count or duration of its own, so both columns say "limit", while
    // its frequency is still shown.
    case 1: return run.open ? QStringLiteral("limit") : QString::number(run.pulses);
    case 2: return QString::number(run.freq);
    // Column 3, the time, converted from seconds to milliseconds: 0.0025 becomes "2.50".
    default: return run.open ? QStringLiteral("limit") : QString::number(run.seconds * 1000.0, 'f', 2);
    }
}

QVariant CProfileRunModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    static const char* const names[] = {"#", "Pulses", "Freq (Hz)", "Time (ms)"};
    // The bound of 4 has to match the names above and the cases in data(); a section outside it
    // gets an empty value.
    return section >= 0 && section < 4 ? QString::fromLatin1(names[section]) : QVariant{};
}

// ---- Edit Pulse Profile -------------------------------------------------------------------------

CEditPulseProfileWindow::CEditPulseProfileWindow(CEditPulseProfileDlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(CEditPulseProfileView::TITLE));
    const QFontMetrics fm(font());
    const int ch = fm.averageCharWidth();

    file_ = ValueField(QStringLiteral("File Number"), this, 5);
    file_->setFixedWidth(ch * 5 + 12);
    auto edit = [this, ch](int field, const QString& name, int chars) {
        auto* e = new QLineEdit(this);
        e->setAccessibleName(name);
        e->setFixedWidth(ch * chars + 12);
        BindText(e, [this, field](const std::string& t) { Act([this, field, t] { logic_.OnFieldChange(field, t); }); });
        fields_[size_t(field)] = e;
        return e;
    };
    edit(FIELD_NAME, QStringLiteral("Name"), 18)->setMaxLength(int(PROFILE_NAME_MAX));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QString::fromLatin1(CEditPulseProfileView::FILE_NUMBER_LABEL), this));
    top->addWidget(file_);
    top->addSpacing(16);
    top->addWidget(Caption(QStringLiteral("Na&me:"), fields_[FIELD_NAME], this));
    top->addWidget(fields_[FIELD_NAME]);
    top->addStretch(1);

    tabs_ = new QTabBar(this);
    tabs_->setAccessibleName(QStringLiteral("Profile type"));
    for (const char* caption : PROFILE_TAB_CAPTIONS) tabs_->addTab(QString::fromLatin1(caption));
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != logic_.View().tab) Act([this, index] { logic_.OnTabChange(index); });
    });

    // The parameter rows.
    static const char* const mnemonics[FIELD_NAME] = {
        "&Total Pulses:",    "&Start Freq:",     "&Positioning Freq:", "&End Freq:",     "&Accel Time:", "&Decel Time:",
        "Min &Freq Change:", "Min E&ntry Time:", "M&inimum Freq:",     "Ma&ximum Freq:", "Accel &Rate:"};
    auto* grid = new QGridLayout;
    for (int f = 0; f < FIELD_NAME; ++f) {
        QString name = QString::fromLatin1(CEditPulseProfileView::ROW_LABELS[size_t(f)]);
        name.chop(1);
        edit(f, name, 10);
        labels_[size_t(f)] = Caption(QString::fromLatin1(mnemonics[f]), fields_[size_t(f)], this);
        units_[size_t(f)] = new QLabel(QString::fromLatin1(CEditPulseProfileView::ROW_UNITS[size_t(f)]), this);
        grid->addWidget(labels_[size_t(f)], f, 0);
        grid->addWidget(fields_[size_t(f)], f, 1);
        grid->addWidget(units_[size_t(f)], f, 2);
    }
    limits_ = new QGroupBox(this);
    auto* lv = new QVBoxLayout(limits_);
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        limitOptions_[size_t(i)] =
            new QRadioButton(QString::fromLatin1(CEditPulseProfileView::LIMIT_OPTIONS[size_t(i)]), limits_);
        group->addButton(limitOptions_[size_t(i)], i);
        lv->addWidget(limitOptions_[size_t(i)]);
        BindChoice(limitOptions_[size_t(i)], [this, i] { Act([this, i] { logic_.OnLimitOption(i); }); });
    }
    grid->addWidget(limits_, FIELD_NAME, 0, 1, 3);
    calculate_ = Button(QStringLiteral("&Calculate Profile"), this);
    connect(calculate_, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnCalculate(); }); });

    auto* stats = new QGroupBox(QString::fromLatin1(CEditPulseProfileView::STATS_GROUP), this);
    entries_ = ValueField(QStringLiteral("Total Entries"), stats, 5);
    blocks_ = ValueField(QStringLiteral("Blocks Used"), stats, 5);
    auto* sg = new QGridLayout(stats);
    sg->addWidget(new QLabel(QString::fromLatin1(CEditPulseProfileView::TOTAL_ENTRIES_LABEL), stats), 0, 0);
    sg->addWidget(entries_, 0, 1);
    sg->addWidget(new QLabel(QString::fromLatin1(CEditPulseProfileView::BLOCKS_USED_LABEL), stats), 1, 0);
    sg->addWidget(blocks_, 1, 1);

    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addWidget(calculate_);
    left->addWidget(stats);
    left->addStretch(1);

    graph_ = new CProfileGraphWidget(logic_.Graph(), this);
    note_ = new QLabel(this);
    note_->setAccessibleName(QStringLiteral("Graph note"));
    note_->setWordWrap(true);
    auto* middle = new QVBoxLayout;
    middle->addWidget(graph_, 1);
    middle->addWidget(note_);

    model_ = new CProfileRunModel(logic_.Graph(), this);
    runs_ = new QTableView(this);
    runs_->setAccessibleName(QStringLiteral("Profile entries"));
    runs_->setModel(model_);
    runs_->verticalHeader()->hide();
    runs_->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    // Fixed column widths: a trapezoid can have 15000 steps, too many to measure on every keystroke.
    runs_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    runs_->horizontalHeader()->setStretchLastSection(true);
    const int columns[] = {6, 8, 10, 11};
    int tableWidth = 0;
    for (int c = 0; c < 4; ++c) {
        runs_->setColumnWidth(c, ch * columns[c] + 12);
        tableWidth += ch * columns[c] + 12;
    }
    runs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    runs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    runs_->setFixedWidth(tableWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * runs_->frameWidth() + 4);

    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(middle, 1);
    body->addWidget(runs_);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(tabs_);
    v->addLayout(body, 1);
    v->addWidget(OkCancel(this));
    setSizeGripEnabled(true);
    resize(1100, 520);
}

void CEditPulseProfileWindow::Refresh() {
    const CEditPulseProfileView& v = logic_.View();
    if (tabs_->currentIndex() != v.tab) {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(v.tab);
    }
    SetText(file_, v.fileNumberText);
    for (int f = 0; f < PROFILE_FIELD_COUNT; ++f) {
        SetText(fields_[size_t(f)], v.fields[size_t(f)]);
    }
    for (int f = 0; f < FIELD_NAME; ++f) {
        const bool shown = v.rowVisible[size_t(f)];
        labels_[size_t(f)]->setVisible(shown);
        fields_[size_t(f)]->setVisible(shown);
        units_[size_t(f)]->setVisible(shown);
    }
    limits_->setVisible(v.rowVisible[ROW_LIMIT_OPTIONS]);
    for (int i = 0; i < 2; ++i) SetChecked(limitOptions_[size_t(i)], v.limitOption == i);
    calculate_->setEnabled(v.calculateEnabled);
    SetText(entries_, v.totalEntriesText);
    SetText(blocks_, v.blocksUsedText);
    SetText(note_, v.previewNote);
    if (v.graphRevision != graphRevision_) {
        graphRevision_ = v.graphRevision;
        graph_->ClearHover();
        model_->Reload();
        graph_->update();
    }
    if (v.focusRequest != focusRequest_) {
        focusRequest_ = v.focusRequest;
        if (v.focusField >= 0 && v.focusField < PROFILE_FIELD_COUNT) {
            fields_[size_t(v.focusField)]->setFocus();
            fields_[size_t(v.focusField)]->selectAll();
        }
    }
}

// ---- the list -----------------------------------------------------------------------------------

CStoreListWindow::CStoreListWindow(CStoreListDlg& logic, const char* title, const char* groupCaption, CQtUiHost& host,
                                   QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    // One window for several lists of tables: the caller supplies title and group caption, and the
    // rest comes from CStoreListDlg, the base its logic shares.
    setWindowTitle(QString::fromLatin1(title));
    const QFontMetrics fm(font());
    auto* group = new QGroupBox(QString::fromLatin1(groupCaption), this);
    list_ = new QListWidget(group);
    list_->setAccessibleName(QString::fromLatin1(groupCaption));
    list_->setMinimumSize(fm.averageCharWidth() * 32, fm.height() * 10);
    // Reports a row just when it differs from the view, so a selection the logic made itself does
    // not echo. Row -1 is passed on when the view still holds a selection.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != logic_.ListView().selection) Act([this, row] { logic_.OnSelChange(row); });
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Taken as a number before Act, so the handler can rebuild the list without the action
        // holding a pointer to an old item.
        const int row = list_->row(item);
        Act([this, row] { logic_.OnDblClk(row); });
    });
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(list_);

    // Wraps a handler into a click that runs through Act with the logic as its argument. The
    // std::function is copied into the connection, which lives longer than this constructor.
    auto button = [this](const QString& text, std::function<void(CStoreListDlg&)> handler) {
        QPushButton* b = Button(text, this);
        connect(b, &QPushButton::clicked, this, [this, handler] { Act([this, handler] { handler(logic_); }); });
        return b;
    };
    add_ = button(QStringLiteral("&Add..."), [](CStoreListDlg& d) { d.OnAdd(); });
    edit_ = button(QStringLiteral("&Edit..."), [](CStoreListDlg& d) { d.OnEdit(); });
    copy_ = button(QStringLiteral("C&opy"), [](CStoreListDlg& d) { d.OnCopy(); });
    delete_ = button(QStringLiteral("&Delete..."), [](CStoreListDlg& d) { d.OnDelete(); });
    ok_ = new QPushButton(Latin1(logic.ListView().okText), this);
    ok_->setDefault(true);
    // OK and Cancel go to the accept and reject slots of the dialog, not through Act like the
    // other buttons. Both are virtual, so an override in a derived class is the one that runs.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    cancel_ = Button(QString::fromLatin1(CStoreListView::CANCEL_BUTTON), this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add_, edit_, copy_, delete_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* h = new QHBoxLayout(this);
    h->addWidget(group, 1);
    h->addLayout(buttons);
    setSizeGripEnabled(true);
}

// Brings the list, the buttons and their captions in line with the view. The OK text is checked
// again here because the logic can change it after construction.
void CStoreListWindow::Refresh() {
    const CStoreListView& v = logic_.ListView();
    ShowChoiceList(list_, v.lines, v.selection);
    add_->setEnabled(v.addEnabled);
    edit_->setEnabled(v.editEnabled);
    copy_->setEnabled(v.copyEnabled);
    delete_->setEnabled(v.deleteEnabled);
    if (ok_->text() != Latin1(v.okText)) ok_->setText(Latin1(v.okText));
    // A hidden widget takes no space in the layout, so OK moves down to the end of the column when
    // Cancel is not offered.
    cancel_->setVisible(v.cancelVisible);
}

// ---- registration -------------------------------------------------------------------------------

void AddProfileViews(CDesktopViews& r) {
    // Each factory is looked up by its logic type. The editor takes the plain three arguments,
    // while the list passes its title and caption to the shared CStoreListWindow, which is also
    // used for the preset tables.
    r.dialogs.Add<CEditPulseProfileDlg>(
        [](CEditPulseProfileDlg& logic, CQtUiHost& host, QWidget* parent) -> CDialogView* {
            return new CEditPulseProfileWindow(logic, host, parent);
        });
    r.dialogs.Add<CPulseProfileListDlg>(
        [](CPulseProfileListDlg& logic, CQtUiHost& host, QWidget* parent) -> CDialogView* {
            return new CStoreListWindow(logic, CPulseProfileListView::TITLE, CPulseProfileListView::GROUP_CAPTION, host,
                                        parent);
        });
}
