// The function panels of Configure IO: per row a caption, the terminal it is on and an option
// button with its pictogram; the typed values in edits that reach the function on ApplyEdits.
#include <QGridLayout>
#include <QVBoxLayout>

#include "gui/ConfigureIOViews.h"

namespace {

// For accessible names, which should be one line: a caption "A\nB" becomes "A B". The visible
// caption keeps its line break.
QString Plain(const std::string& caption) { return Latin1(caption).replace('\n', ' '); }

// Centred vertically because the option buttons in the same grid row are taller than a line of
// text.
QLabel* RowCaption(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(Latin1(text), parent);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

} // namespace

// Keeps references to the dialog and the panel, so both must outlive the widget. The title is
// created here but not placed: the derived classes set up the grid and put title_ in its first
// row.
CFunctionPanelWidget::CFunctionPanelWidget(CDialogView& dialog, CFunctionPanel& panel, QWidget* parent)
    : QWidget(parent), dialog_(dialog), panel_(panel) {
    title_ = new QLabel(QString::fromLatin1(panel.Title()), this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    setAccessibleName(QStringLiteral("%1 panel").arg(title_->text()));
}

// Sends panel actions through the owning dialog, so they take the same path as the dialog's own
// controls.
void CFunctionPanelWidget::Act(const std::function<void()>& handler) { dialog_.Act(handler); }

// The handler is copied into the connection, so the caller may pass a temporary lambda. What the
// button shows is left to ShowOption.
QToolButton* CFunctionPanelWidget::OptionButton(const QString& accessibleName, const std::function<void()>& handler) {
    auto* b = new QToolButton(this);
    b->setAccessibleName(accessibleName);
    const int h = QFontMetrics(font()).height();
    // Scales with the font: a text height of 16 gives an icon of 48 by 32 pixels.
    b->setIconSize(QSize(h * 3, h * 2));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A tool button takes the focus by Tab alone by default; this lets a click give it the focus
    // as well.
    b->setFocusPolicy(Qt::StrongFocus);
    connect(b, &QToolButton::clicked, this, [this, handler] { Act(handler); });
    return b;
}

// Brings a button in line with the logic's option. A hidden button returns early and keeps its old
// picture and texts; they are renewed by the refresh that shows it again.
void CFunctionPanelWidget::ShowOption(QToolButton* button, const COptionButton& option, bool textButton) {
    button->setVisible(option.visible);
    if (!option.visible) return;
    const QString tip = Latin1(option.tooltip);
    if (button->toolTip() != tip) button->setToolTip(tip);
    // The number of the icon on show is kept as a property on the button, so the pictogram is
    // fetched again only when the number changes and not at every refresh.
    if (button->property("icon-id").toInt() != option.icon) {
        button->setProperty("icon-id", option.icon);
        button->setIcon(PanelPictogram(option.icon));
    }
    const QString text = Latin1(option.text);
    // Without textButton the button stays icon-only, and the option's text serves just for the
    // description below.
    if (textButton) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (button->text() != text) button->setText(text);
    }
    // The state in words: what the pictogram shows, or the word the button reads.
    button->setAccessibleDescription(text.isEmpty() ? PanelPictogramText(option.icon) : text);
}

QLineEdit* CFunctionPanelWidget::Edit(const QString& accessibleName,
                                      const std::function<void(const std::string&)>& handler) {
    auto* e = new QLineEdit(this);
    e->setAccessibleName(accessibleName);
    e->setMaxLength(11);
    e->setMaximumWidth(QFontMetrics(font()).averageCharWidth() * 12 + 12);
    BindText(e, [this, handler](const std::string& text) { Act([handler, text] { handler(text); }); });
    return e;
}

void CFunctionPanelWidget::ShowEdit(QLineEdit* edit, const std::string& text) { SetText(edit, text); }

QLabel* CFunctionPanelWidget::Terminal(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
    // Room for two wide letters plus 4 pixels, measured in bold because that is how the text is
    // drawn. If a bold M is 10 pixels wide, the box is 24. The fixed width keeps the column steady
    // when the terminal changes.
    l->setFixedWidth(QFontMetrics(bold).horizontalAdvance(QLatin1Char('M')) * 2 + 4);
    return l;
}

namespace {

// ---- Counter and quad counter ----

class CCounterPanelWidget final : public CFunctionPanelWidget {
public:
    // Builds the widgets once and ends with Refresh. Most widget pointers have no initial value,
    // so every one that Refresh touches must be created before that call.
    CCounterPanelWidget(CDialogView& dialog, CCounterPanel& panel, QWidget* parent)
        : CFunctionPanelWidget(dialog, panel, parent), logic_(panel) {
        auto* g = new QGridLayout(this);
        g->setContentsMargins(0, 0, 0, 0);
        g->addWidget(title_, 0, 0, 1, 4);
        countInCaption_ = RowCaption(CCounterPanelView::COUNT_IN_LABEL, this);
        terminal_ = Terminal(this);
        terminal_->setAccessibleName(QStringLiteral("Count In terminal"));
        countIn_ = OptionButton(QStringLiteral("Count In"), [this] { logic_.OnCountEdges(); });
        direction_ = OptionButton(QStringLiteral("Count direction"), [this] { logic_.OnDirection(); });
        upDown_ = new QLabel(QStringLiteral("Up/Down"), this);
        g->addWidget(countInCaption_, 1, 0);
        g->addWidget(terminal_, 1, 1);
        g->addWidget(countIn_, 1, 2);
        g->addWidget(direction_, 1, 3);
        // Shares its cell with the direction button. Which of the two appears is decided by
        // separate flags in the logic's view, so the logic has to keep them from both being shown.
        g->addWidget(upDown_, 1, 3);
        // Creates the three widgets of one row and stores them through the reference w, so that
        // ShowRow can reach them later. The name serves as first caption and as accessible name;
        // ShowRow replaces the caption with the logic's label.
        auto row = [&](int r, CRowWidgets& w, const QString& name, const std::function<void()>& handler) {
            w.caption = RowCaption(name.toStdString(), this);
            w.terminal = Terminal(this);
            w.terminal->setAccessibleName(name + QStringLiteral(" terminal"));
            w.button = OptionButton(name, handler);
            g->addWidget(w.caption, r, 0);
            g->addWidget(w.terminal, r, 1);
            g->addWidget(w.button, r, 2);
        };
        row(2, reset_, QStringLiteral("Reset"), [this] { logic_.OnResetMode(); });
        row(3, inhibit_, QStringLiteral("Inhibit"), [this] { logic_.OnInhibitLevel(); });
        row(4, capture_, QStringLiteral("Capture"), [this] { logic_.OnCaptureEdge(); });
        resetValue_ = Edit(Plain(CCounterPanelView::RESET_VALUE_LABEL),
                           [this](const std::string& t) { logic_.OnResetValueChange(t); });
        auto* caption = RowCaption(CCounterPanelView::RESET_VALUE_LABEL, this);
        // Ties the caption to the edit, so a shortcut in the caption would move the focus there
        // and assistive tools can link the two.
        caption->setBuddy(resetValue_);
        g->addWidget(caption, 5, 0);
        g->addWidget(resetValue_, 5, 1, 1, 3, Qt::AlignLeft);
        g->setColumnStretch(3, 1);
        // Row 6 is empty and takes the spare height, which keeps the rows above packed at the top.
        g->setRowStretch(6, 1);
        Refresh();
    }

    void Refresh() override {
        const CCounterPanelView& v = logic_.View();
        SetText(terminal_, v.terminal);
        ShowOption(countIn_, v.countIn);
        // The direction is shown in words beside its pictogram; the other options here are
        // pictures alone.
        ShowOption(direction_, v.direction, true);
        upDown_->setVisible(v.upDownLabelVisible);
        ShowRow(reset_, v.reset);
        ShowRow(inhibit_, v.inhibit);
        ShowRow(capture_, v.capture);
        ShowEdit(resetValue_, v.resetValueText);
    }

private:
    // The pointers do not own anything: the widgets are children of the panel and are deleted with
    // it.
    struct CRowWidgets {
        QLabel* caption = nullptr;
        QLabel* terminal = nullptr;
        QToolButton* button = nullptr;
    };
    // Shows or hides a row as a whole. Caption and terminal of a hidden row are not updated; that
    // waits until it is visible again.
    void ShowRow(CRowWidgets& w, const CPanelRow& row) {
        w.caption->setVisible(row.visible);
        w.terminal->setVisible(row.visible);
        if (row.visible) {
            SetText(w.caption, row.label);
            SetText(w.terminal, row.terminal);
        }
        ShowOption(w.button, row.button);
        // Must follow ShowOption, which sets the visibility from the button's own flag. The row
        // has the last word: with row.visible false and button.visible true the button ends up
        // hidden.
        w.button->setVisible(row.visible);
    }

    CCounterPanel& logic_;
    QLabel *countInCaption_, *terminal_, *upDown_;
    QToolButton *countIn_, *direction_;
    CRowWidgets reset_, inhibit_, capture_;
    QLineEdit* resetValue_;
};

// ---- Pulse catch ----

class CPulseCatchPanelWidget final : public CFunctionPanelWidget {
public:
    CPulseCatchPanelWidget(CDialogView& dialog, CPulseCatchPanel& panel, QWidget* parent)
        : CFunctionPanelWidget(dialog, panel, parent), logic_(panel) {
        auto* g = new QGridLayout(this);
        g->setContentsMargins(0, 0, 0, 0);
        g->addWidget(title_, 0, 0, 1, 3);
        terminal_ = Terminal(this);
        terminal_->setAccessibleName(QStringLiteral("Pulse In terminal"));
        pulseIn_ = OptionButton(QStringLiteral("Pulse In"), [this] { logic_.OnPolarity(); });
        g->addWidget(RowCaption(CPulseCatchPanelView::PULSE_IN_LABEL, this), 1, 0);
        g->addWidget(terminal_, 1, 1);
        g->addWidget(pulseIn_, 1, 2, Qt::AlignLeft);
        minWidth_ = Edit(Plain(CPulseCatchPanelView::MIN_WIDTH_LABEL),
                         [this](const std::string& t) { logic_.OnMinWidthChange(t); });
        outWidth_ = Edit(Plain(CPulseCatchPanelView::OUT_WIDTH_LABEL),
                         [this](const std::string& t) { logic_.OnOutWidthChange(t); });
        // Puts the edit and its unit in a small row of their own with a stretch at the end, so the
        // unit stands right after the edit and not at the far side of the grid cell. The edits
        // must exist before this is called, because it takes the pointer by value.
        auto field = [&](int r, const char* caption, QLineEdit* edit, const char* unit) {
            auto* c = RowCaption(caption, this);
            c->setBuddy(edit);
            g->addWidget(c, r, 0);
            auto* h = new QHBoxLayout;
            h->addWidget(edit);
            h->addWidget(new QLabel(QString::fromLatin1(unit), this));
            h->addStretch(1);
            g->addLayout(h, r, 1, 1, 2);
        };
        field(2, CPulseCatchPanelView::MIN_WIDTH_LABEL, minWidth_, CPulseCatchPanelView::MIN_WIDTH_UNIT);
        field(3, CPulseCatchPanelView::OUT_WIDTH_LABEL, outWidth_, CPulseCatchPanelView::OUT_WIDTH_UNIT);
        g->setColumnStretch(2, 1);
        g->setRowStretch(4, 1);
        Refresh();
    }

    // Runs at the end of the constructor and again whenever the dialog wants the panel brought up
    // to date. The captions and units are constants and are not touched.
    void Refresh() override {
        const CPulseCatchPanelView& v = logic_.View();
        SetText(terminal_, v.terminal);
        ShowOption(pulseIn_, v.pulseIn);
        ShowEdit(minWidth_, v.minWidthText);
        ShowEdit(outWidth_, v.outWidthText);
    }

private:
    CPulseCatchPanel& logic_;
    QLabel* terminal_;
    QToolButton* pulseIn_;
    QLineEdit *minWidth_, *outWidth_;
};

// ---- Edge timer and dual edge timer ----

class CEdgeTimerPanelWidget final : public CFunctionPanelWidget {
public:
    CEdgeTimerPanelWidget(CDialogView& dialog, CEdgeTimerPanel& panel, QWidget* parent)
        : CFunctionPanelWidget(dialog, panel, parent), logic_(panel) {
        const CEdgeTimerPanelView& v = panel.View();
        auto* g = new QGridLayout(this);
        g->setContentsMargins(0, 0, 0, 0);
        g->addWidget(title_, 0, 0, 1, 3);
        edge1_ = RowCaption(v.edge1Label, this);
        terminal_ = Terminal(this);
        terminal_->setAccessibleName(Latin1(v.edge1Label) + QStringLiteral(" terminal"));
        timing_ = OptionButton(v.dual ? QStringLiteral("Timing edges") : Latin1(v.edge1Label),
                               [this] { logic_.OnTimingEdges(); });
        g->addWidget(edge1_, 1, 0);
        g->addWidget(terminal_, 1, 1);
        int row = 2;
        if (v.dual) {
            edge2_ = RowCaption(v.edge2Label, this);
            terminal2_ = Terminal(this);
            terminal2_->setAccessibleName(Latin1(v.edge2Label) + QStringLiteral(" terminal"));
            g->addWidget(edge2_, 2, 0);
            g->addWidget(terminal2_, 2, 1);
            g->addWidget(timing_, 1, 2, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
            // The dual pictogram has two traces: a taller button.
            timing_->setIconSize(QSize(timing_->iconSize().width() * 4 / 3, timing_->iconSize().height() * 4 / 3));
            row = 3;
        } else {
            g->addWidget(timing_, 1, 2, Qt::AlignLeft);
        }
        freeRun_ = new QCheckBox(QStringLiteral("Free &Run"), this);
        freeRun_->setAccessibleName(QString::fromLatin1(CEdgeTimerPanelView::FREE_RUN_LABEL));
        BindCheck(freeRun_, [this](bool on) { Act([this, on] { logic_.OnFreeRun(on); }); });
        g->addWidget(freeRun_, row, 0, 1, 3);
        g->setColumnStretch(2, 1);
        g->setRowStretch(row + 1, 1);
        Refresh();
    }

    void Refresh() override {
        const CEdgeTimerPanelView& v = logic_.View();
        SetText(title_, v.title);
        SetText(terminal_, v.terminal);
        if (terminal2_ != nullptr) SetText(terminal2_, v.edge2Terminal);
        ShowOption(timing_, v.timing);
        SetChecked(freeRun_, v.freeRun);
    }

private:
    CEdgeTimerPanel& logic_;
    QLabel *edge1_, *terminal_;
    // Null unless the dual branch of the constructor creates them, which is what the test in
    // Refresh relies on.
    QLabel* edge2_ = nullptr;
    QLabel* terminal2_ = nullptr;
    QToolButton* timing_;
    QCheckBox* freeRun_;
};

} // namespace

// Finds the widget by the panel's actual type, so that it gets the typed logic whose handlers it
// calls. The parent owns the result. A panel of any other type gives nullptr, which the caller
// must be ready for, and a new kind of panel needs its own line here.
CFunctionPanelWidget* CreateFunctionPanelWidget(CDialogView& dialog, CFunctionPanel& panel, QWidget* parent) {
    if (auto* c = dynamic_cast<CCounterPanel*>(&panel)) return new CCounterPanelWidget(dialog, *c, parent);
    if (auto* p = dynamic_cast<CPulseCatchPanel*>(&panel)) return new CPulseCatchPanelWidget(dialog, *p, parent);
    if (auto* t = dynamic_cast<CEdgeTimerPanel*>(&panel)) return new CEdgeTimerPanelWidget(dialog, *t, parent);
    return nullptr;
}
