// "Monitor I/O": the input status page, the output command page, the output-read button and the
// trend.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/TrendGraph.h"
#include "gui/MonitorViews.h"
#include "gui/QtPainter.h"
#include "gui/QtUiHost.h"

namespace {

// Works on its own copy, so the font passed in keeps its weight.
QFont Bold(QFont f) {
    f.setBold(true);
    return f;
}

// Skips equal text, which spares a layout pass and a repaint on refreshes that change nothing.
void SetButtonText(QAbstractButton* b, const std::string& text) {
    const QString t = Latin1(text);
    if (b->text() != t) b->setText(t);
}

// A push-like check button: pressed in while its bit is set.
QPushButton* PushCheck(const QString& text, QWidget* parent) {
    QPushButton* b = Button(text, parent);
    // A checkable button flips by itself on a click, before the handler runs. SetChecked in the
    // owning page's Refresh later puts it to the state the logic reports.
    b->setCheckable(true);
    // Pressed in, and in the selection colour, while the bit is set: plainly told from raised.
    b->setStyleSheet(
        QStringLiteral("QPushButton { padding: 3px 6px; }"
                       "QPushButton:checked { background-color: palette(highlight);"
                       " color: palette(highlighted-text); border: 1px solid palette(dark);"
                       " border-radius: 2px; }"
                       "QPushButton:!checked { border: 1px solid palette(mid); border-radius: 2px;"
                       " background-color: palette(button); }"
                       "QPushButton:disabled { color: palette(mid); }"));
    return b;
}

// A status indicator with its caption.
CStatusLabelWidget* Indicator(const QString& name, QWidget* parent, int chars = 6) {
    auto* w = new CStatusLabelWidget(name, parent);
    // The width comes from the font and not from the current text, so the indicator keeps its
    // minimum when its state changes. With 4 characters of 7 pixels it is 40.
    w->setMinimumWidth(QFontMetrics(w->font()).averageCharWidth() * chars + 12);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return w;
}

} // namespace

// ---- Trend -------------------------------------------------------------------------------------

CTrendWidget::CTrendWidget(const CMonitorTrend& trend, QWidget* parent) : QWidget(parent), trend_(trend) {
    setAccessibleName(QStringLiteral("Trend"));
    // Tells Qt not to erase the background, so paintEvent has to cover the whole widget itself;
    // its fillRect does so before anything can return early.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The slot indexes the table directly and must lie in 0 to MONITOR_SLOTS - 1. The plot, the legend
// and the dialog's check boxes all take their colours from here, so they match.
QColor CTrendWidget::SeriesColour(int slot) {
    static const QColor colours[MONITOR_SLOTS] = {QColor(0, 90, 200), QColor(200, 60, 0), QColor(0, 140, 60),
                                                  QColor(150, 0, 160)};
    return colours[slot];
}

void CTrendWidget::paintEvent(QPaintEvent*) {
    ++paints_;
    lastPaint_.start();
    QPainter p(this);
    CQtPainter painter(p, font());
    auto rgb = [](const QColor& c) { return CRgb{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())}; };
    CTrendPalette palette;
    palette.base = rgb(this->palette().color(QPalette::Base));
    palette.text = rgb(this->palette().color(QPalette::Text));
    palette.grid = palette.hidden = rgb(this->palette().color(QPalette::Mid));
    palette.frame = rgb(this->palette().color(QPalette::Dark));
    for (int s = 0; s < MONITOR_SLOTS; ++s) palette.series[size_t(s)] = rgb(SeriesColour(s));
    CTrendGraph(trend_).Paint(painter, width(), height(), palette);
}

// ---- Input page --------------------------------------------------------------------------------

CMonitorInputsWidget::CMonitorInputsWidget(CMonitorInputsPage& page, CDialogView& view, QWidget* parent)
    : QWidget(parent), page_(page) {
    setAccessibleName(QString::fromLatin1(CMonitorInputsPage::TITLE).replace("&&", "&"));
    auto* columns = new QHBoxLayout(this);
    for (int ch = 0; ch < 2; ++ch) {
        auto* channel = new QGroupBox(QStringLiteral("Channel %1").arg(ch + 1), this);
        auto* v = new QVBoxLayout(channel);

        auto* inputs = new QGroupBox(QStringLiteral("Input Status"), channel);
        auto* ig = new QGridLayout(inputs);
        for (int t = 0; t < 4; ++t) {
            const QString name = QString::fromLatin1(CMonitorInputsPage::TERMINAL_NAMES[t]);
            auto* label = new QLabel(name, inputs);
            label->setAlignment(Qt::AlignCenter);
            CStatusLabelWidget* w = Indicator(QStringLiteral("Channel %1 input %2").arg(ch + 1).arg(name), inputs, 4);
            terminals_[size_t(4 * ch + t)] = w;
            ig->addWidget(label, 0, t);
            ig->addWidget(w, 1, t);
        }
        v->addWidget(inputs);

        auto* outs = new QGroupBox(QStringLiteral("Output Status"), channel);
        auto* og = new QGridLayout(outs);
        for (int k = 0; k < 2; ++k) {
            const int o = 2 * ch + k;
            const QString name = QString::fromLatin1(CMonitorInputsPage::OUTPUT_NAMES[o]);
            CStatusLabelWidget* w = Indicator(name, outs, 14);
            outputs_[size_t(o)] = w;
            og->addWidget(new QLabel(name, outs), k, 0);
            og->addWidget(w, k, 1);
        }
        og->setColumnStretch(1, 1);
        v->addWidget(outs);

        auto* functions = new QGroupBox(QStringLiteral("Input Functions"), channel);
        auto* fv = new QVBoxLayout(functions);
        for (int f = 0; f < 2; ++f) {
            const int s = 2 * ch + f;
            CSlotWidgets& w = slots_[size_t(s)];
            auto* box = new QGroupBox(QStringLiteral("Function %1").arg(f + 1), functions);
            auto* g = new QGridLayout(box);
            w.title = new QLabel(box);
            w.title->setFont(Bold(w.title->font()));
            g->addWidget(w.title, 0, 0, 1, 3);
            const QString slotName = QStringLiteral("Ch%1/Fn%2").arg(ch + 1).arg(f + 1);
            for (int k = 0; k < 2; ++k) {
                w.valueLabel[size_t(k)] = new QLabel(QStringLiteral("DWord Reg %1").arg(k + 1), box);
                w.value[size_t(k)] = ValueField(slotName + QStringLiteral(" value %1").arg(k + 1), box, 14);
                w.value[size_t(k)]->setAlignment(Qt::AlignRight);
                g->addWidget(w.valueLabel[size_t(k)], 1 + k, 0);
                g->addWidget(w.value[size_t(k)], 1 + k, 1, 1, 2);
            }
            for (int k = 0; k < 2; ++k) {
                w.statusLabel[size_t(k)] = new QLabel(QStringLiteral("Status Bit %1").arg(k + 1), box);
                w.status[size_t(k)] = Indicator(slotName + QStringLiteral(" status bit %1").arg(k + 1), box, 4);
                w.control[size_t(k)] = PushCheck(QStringLiteral("Control Bit %1").arg(k + 1), box);
                w.control[size_t(k)]->setAccessibleName(slotName + QStringLiteral(" control bit %1").arg(k + 1));
                g->addWidget(w.statusLabel[size_t(k)], 3 + k, 0);
                g->addWidget(w.status[size_t(k)], 3 + k, 1);
                g->addWidget(w.control[size_t(k)], 3 + k, 2);
                BindCheck(w.control[size_t(k)], [this, &view, s, k](bool on) {
                    view.Act([this, s, k, on] { page_.OnControlBit(s, k, on); });
                });
            }
            g->setColumnStretch(1, 1);
            g->setColumnMinimumWidth(0, QFontMetrics(font()).horizontalAdvance(QStringLiteral("Captured Value:")) + 8);
            fv->addWidget(box);
        }
        v->addWidget(functions, 1);
        columns->addWidget(channel, 1);
    }
}

// Does nothing while the view's revision equals the one last shown. A change in the view therefore
// appears only if its revision changes with it.
void CMonitorInputsWidget::Refresh() {
    const CMonitorInputsView& v = page_.View();
    if (v.revision == shown_) return;
    shown_ = v.revision;
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        const CMonitorSlotView& sv = v.slots[size_t(s)];
        CSlotWidgets& w = slots_[size_t(s)];
        SetText(w.title, sv.title);
        for (size_t k = 0; k < 2; ++k) {
            SetText(w.valueLabel[k], sv.valueLabel[k]);
            SetText(w.value[k], sv.valueText[k]);
            // An empty label means that the slot does not use this value, so its field is hidden
            // with it.
            w.value[k]->setVisible(!sv.valueLabel[k].empty());
            SetText(w.statusLabel[k], sv.statusLabel[k]);
            w.status[k]->Show(sv.status[k]);
            // A blank line shows nothing; a button without a label is disabled and out of sight.
            w.status[k]->setVisible(!sv.statusLabel[k].empty());
            // Text, enabled state and visibility come from the view separately. The checked state
            // is set last and also overrides what a click on the button has flipped.
            SetButtonText(w.control[k], sv.controlLabel[k]);
            w.control[k]->setEnabled(sv.controlEnabled[k]);
            w.control[k]->setVisible(!sv.controlLabel[k].empty());
            SetChecked(w.control[k], sv.controlChecked[k]);
        }
    }
    // These loops run over pointers that the constructor filled for 2 channels of 4 terminals and
    // 2 outputs each, so the two constants have to agree with that layout.
    for (int t = 0; t < MONITOR_TERMINALS; ++t) terminals_[size_t(t)]->Show(v.terminals[size_t(t)]);
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) outputs_[size_t(o)]->Show(v.outputs[size_t(o)]);
}

// ---- Output page -------------------------------------------------------------------------------

CMonitorOutputsWidget::CMonitorOutputsWidget(CMonitorOutputsPage& page, CDialogView& view, QWidget* parent)
    : QWidget(parent), page_(page) {
    setAccessibleName(QString::fromLatin1(CMonitorOutputsPage::TITLE));
    auto* columns = new QHBoxLayout(this);
    const QFontMetrics fm(font());
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) {
        COutputWidgets& w = outputs_[size_t(o)];
        const QString name = QStringLiteral("Output %1").arg(o);
        auto* box = new QGroupBox(name, this);
        auto* g = new QGridLayout(box);
        g->setVerticalSpacing(4);
        int row = 0;
        w.title = new QLabel(box);
        w.title->setFont(Bold(w.title->font()));
        w.title->setWordWrap(true);
        w.title->setMinimumHeight(fm.lineSpacing() * 2);
        w.title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        g->addWidget(w.title, row++, 0, 1, 3);
        w.command = new QComboBox(box);
        w.command->setAccessibleName(name + QStringLiteral(" command"));
        NameForTools(w.command);
        w.command->setMinimumContentsLength(22);
        w.command->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        g->addWidget(new QLabel(QString::fromLatin1(CMonitorOutputsPage::COMMAND_LABEL), box), row++, 0, 1, 3);
        g->addWidget(w.command, row++, 0, 1, 3);
        BindChoice(w.command,
                   [this, &view, o](int index) { view.Act([this, o, index] { page_.OnSelectCommand(o, index); }); });

        auto field = [&](const QString& caption, QLabel*& label, QLineEdit*& edit, const QString& accessible) {
            g->addWidget(new QLabel(caption, box), row, 0);
            label = new QLabel(box);
            label->setForegroundRole(QPalette::Text);
            // Room for the longest label a command gives, whatever the command: choosing one
            // leaves the window's size (and its Done button) where it was.
            label->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("Decel/Stop Limits")) + 4);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            g->addWidget(label, row++, 1, 1, 2);
            edit = new QLineEdit(box);
            edit->setAccessibleName(accessible);
            edit->setMaxLength(16);
            g->addWidget(edit, row, 0, 1, 2);
        };
        field(QString::fromLatin1(CMonitorOutputsPage::MSB_LABEL), w.msbLabel, w.msb,
              name + QStringLiteral(" command MSB"));
        ++row;
        BindText(w.msb, [this, &view, o](const std::string& t) { view.Act([this, o, t] { page_.OnMsbText(o, t); }); });
        for (int i = 0; i < 3; ++i) {
            field(QString::fromLatin1(CMonitorOutputsPage::PARAMETER_LABELS[i]), w.paramLabel[size_t(i)],
                  w.param[size_t(i)], name + QStringLiteral(" parameter %1").arg(i + 1));
            if (i < 2) {
                QPushButton* send = Button(QString::fromLatin1(CMonitorOutputsPage::SEND_BUTTON), box);
                send->setAccessibleName(name + QStringLiteral(" send parameter %1").arg(i + 1));
                send->setToolTip(QStringLiteral("Sends the value to the output at once"));
                send->setFixedWidth(fm.horizontalAdvance(QStringLiteral("!")) + 24);
                w.send[size_t(i)] = send;
                g->addWidget(send, row, 2);
                connect(send, &QPushButton::clicked, this,
                        [this, &view, o, i] { view.Act([this, o, i] { page_.OnSend(o, i); }); });
            } else {
                w.mark = new QLabel(box);
                w.mark->setFont(Bold(w.mark->font()));
                w.mark->setAlignment(Qt::AlignCenter);
                w.mark->setToolTip(QStringLiteral("Format of Parameter 3: F floating point, I integer, B BCD"));
                g->addWidget(w.mark, row, 2);
            }
            BindText(w.param[size_t(i)], [this, &view, o, i](const std::string& t) {
                view.Act([this, o, i, t] { page_.OnParameterText(o, i, t); });
            });
            ++row;
        }
        auto* controls = new QGridLayout;
        for (int k = 0; k < OUTPUT_CONTROL_COUNT; ++k) {
            QPushButton* b = PushCheck(QString::fromLatin1(OutputControlLabel(EOutputControl(k))), box);
            b->setAccessibleName(name + ' ' + b->text());
            w.control[size_t(k)] = b;
            controls->addWidget(b, k / 2, k % 2);
            BindCheck(b, [this, &view, o, k](bool on) {
                view.Act([this, o, k, on] { page_.OnControl(o, EOutputControl(k), on); });
            });
        }
        g->addLayout(controls, row++, 0, 1, 3);
        auto* status = new QGridLayout;
        for (int k = 0; k < OUTPUT_STATUS_COUNT; ++k) {
            w.statusLabel[size_t(k)] = new QLabel(QString::fromLatin1(CMonitorOutputsPage::STATUS_LABELS[k]), box);
            w.status[size_t(k)] =
                Indicator(name + ' ' + QString::fromLatin1(CMonitorOutputsPage::STATUS_LABELS[k]), box, 4);
            status->addWidget(w.statusLabel[size_t(k)], k, 0);
            status->addWidget(w.status[size_t(k)], k, 1);
        }
        status->setColumnStretch(1, 1);
        g->addLayout(status, row++, 0, 1, 3);
        g->setRowStretch(row, 1);
        g->setColumnStretch(0, 1);
        columns->addWidget(box, 1);
    }
}

void CMonitorOutputsWidget::Refresh() {
    const CMonitorOutputsView& v = page_.View();
    if (v.revision == shown_) return;
    shown_ = v.revision;
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) {
        const CMonitorOutputView& ov = v.outputs[size_t(o)];
        COutputWidgets& w = outputs_[size_t(o)];
        SetText(w.title, ov.title);
        {
            const QSignalBlocker block(w.command);
            bool same = w.command->count() == int(ov.commandTexts.size());
            for (int i = 0; same && i < w.command->count(); ++i)
                same = w.command->itemText(i) == Latin1(ov.commandTexts[size_t(i)]);
            if (!same) {
                w.command->clear();
                for (const std::string& t : ov.commandTexts) w.command->addItem(Latin1(t));
            }
            SetCurrentIndex(w.command, ov.commandIndex);
        }
        w.command->setEnabled(ov.commandEnabled);
        SetText(w.msbLabel, ov.msbLabel);
        w.msb->setEnabled(ov.msbEnabled);
        SetText(w.msb, ov.msbEnabled ? ov.msbText : std::string());
        for (size_t i = 0; i < 3; ++i) {
            const COutputParameter& p = ov.parameters[i];
            SetText(w.paramLabel[i], p.label);
            w.param[i]->setEnabled(p.enabled);
            SetText(w.param[i], p.text);
            if (i < 2) w.send[i]->setEnabled(p.sendButton);
        }
        // The mark belongs to a chosen command.
        SetText(w.mark, ov.commandIndex >= 0 ? std::string(1, ov.formatMark) : std::string());
        for (size_t k = 0; k < OUTPUT_CONTROL_COUNT; ++k) {
            w.control[k]->setEnabled(ov.controlEnabled[k]);
            SetChecked(w.control[k], ov.controlChecked[k]);
        }
        for (size_t k = 0; k < OUTPUT_STATUS_COUNT; ++k) {
            SetText(w.statusLabel[k], ov.statusLabel[k]);
            w.statusLabel[k]->setEnabled(ov.statusEnabled[k]);
            w.status[k]->Show(ov.status[k]);
        }
    }
}

// ---- The dialog --------------------------------------------------------------------------------

CMonitorIOWindow::CMonitorIOWindow(CMonitorIODlg& logic, CQtUiHost& host, QWidget* parent)
    : CDialogView(logic, host, parent), logic_(logic) {
    setWindowTitle(CMonitorIODlg::TITLE);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);

    tabs_ = new QTabBar(this);
    for (const char* name : CMonitorIODlg::TAB_NAMES) tabs_->addTab(QString::fromLatin1(name)); // "&&" shows one "&"
    tabs_->setAccessibleName(QStringLiteral("Pages"));
    NameForTools(tabs_);
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    connect(tabs_, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab != logic_.View().tab) Act([this, tab] { logic_.OnSelectTab(tab); });
    });
    pages_ = new QStackedWidget(this);
    inputs_ = new CMonitorInputsWidget(logic.Inputs(), *this, pages_);
    outputs_ = new CMonitorOutputsWidget(logic.Outputs(), *this, pages_);
    pages_->addWidget(inputs_);
    pages_->addWidget(outputs_);

    reads_ = Button(QString(), this);
    reads_->setAccessibleName(QStringLiteral("Output reads"));
    connect(reads_, &QPushButton::clicked, this, [this] { Act([this] { logic_.OnOutputReads(); }); });

    // The trend with its controls.
    auto* trendBox = new QGroupBox(QString::fromLatin1(CMonitorTrend::TITLE), this);
    auto* tv = new QVBoxLayout(trendBox);
    auto* bar = new QHBoxLayout;
    CMonitorTrend& trend = logic.Trend();
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        const std::string& name = trend.View().names[size_t(s)];
        auto* c = new QCheckBox(
            Latin1(name.empty() ? "Ch" + std::to_string(s / 2 + 1) + "/Fn" + std::to_string(s % 2 + 1) : name),
            trendBox);
        c->setObjectName(QStringLiteral("trendCh%1Fn%2").arg(s / 2 + 1).arg(s % 2 + 1));
        SetChecked(c, !name.empty());
        c->setEnabled(!name.empty());
        QPalette pal = c->palette();
        pal.setColor(QPalette::WindowText, CTrendWidget::SeriesColour(s));
        c->setPalette(pal);
        series_[size_t(s)] = c;
        BindCheck(c, [this, s](bool on) { Act([this, s, on] { logic_.Trend().OnShowSeries(s, on); }); });
        bar->addWidget(c);
    }
    bar->addStretch(1);
    window_ = new QComboBox(trendBox);
    window_->setAccessibleName(QStringLiteral("Time window"));
    for (const char* t : CMonitorTrend::WINDOW_TEXTS) window_->addItem(QString::fromLatin1(t));
    BindChoice(window_, [this](int i) { Act([this, i] { logic_.Trend().OnWindow(i); }); });
    pause_ = Button(QStringLiteral("Pause"), trendBox);
    connect(pause_, &QPushButton::clicked, this, [this] { Act([this] { logic_.Trend().OnPause(); }); });
    record_ = Button(QStringLiteral("Record..."), trendBox);
    connect(record_, &QPushButton::clicked, this, [this] { Act([this] { logic_.Trend().OnRecord(); }); });
    recordInfo_ = new QLabel(trendBox);
    bar->addWidget(new QLabel(QStringLiteral("Window:"), trendBox));
    bar->addWidget(window_);
    bar->addWidget(pause_);
    bar->addWidget(record_);
    tv->addLayout(bar);
    trend_ = new CTrendWidget(trend, trendBox);
    tv->addWidget(trend_, 1);
    tv->addWidget(recordInfo_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done =
        buttons->addButton(QString::fromLatin1(CMonitorIODlg::DONE_BUTTON), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* v = new QVBoxLayout(this);
    v->addWidget(tabs_);
    v->setSpacing(6);
    v->addWidget(pages_);
    auto* readsRow = new QHBoxLayout;
    readsRow->addWidget(reads_, 1);
    v->addLayout(readsRow);
    v->addWidget(trendBox, 1);
    v->addWidget(buttons);

    // While the trend runs, its time axis moves even when no value changes.
    scroll_.setInterval(100);
    connect(&scroll_, &QTimer::timeout, this, [this] {
        // Only when no new sample has repainted it lately (the samples come up to 20 a second).
        if (!logic_.Trend().View().paused && trend_->isVisible() && trend_->SinceLastPaintMs() >= 90) trend_->update();
    });
    scroll_.start();
}

void CMonitorIOWindow::Refresh() {
    const CMonitorIOView& v = logic_.View();
    if (v.revision != shown_) {
        shown_ = v.revision;
        {
            const QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(v.tab);
        }
        pages_->setCurrentIndex(v.tab);
        reads_->setVisible(v.readsButtonVisible);
        reads_->setEnabled(v.readsButtonVisible);
        SetButtonText(reads_, v.readsButtonText);
    }
    inputs_->Refresh();
    outputs_->Refresh();
    const CMonitorTrendView& t = logic_.Trend().View();
    if (t.revision != trendShown_) {
        trendShown_ = t.revision;
        SetButtonText(pause_, t.pauseButtonText);
        SetButtonText(record_, t.recordButtonText);
        SetCurrentIndex(window_, t.windowIndex);
        for (int s = 0; s < MONITOR_SLOTS; ++s)
            SetChecked(series_[size_t(s)], t.shown[size_t(s)] && !t.names[size_t(s)].empty());
        SetText(recordInfo_,
                t.recording ? "Recording to " + t.recordPath + ": " + std::to_string(t.rowsRecorded) + " rows"
                            : std::string());
        recordInfo_->setVisible(t.recording);
        trend_->update();
    }
}
