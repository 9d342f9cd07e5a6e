#pragma once
// "Monitor I/O" on the desktop: the two pages under a tab bar, the output-read button, the trend
// with its controls, and Done. The views redraw only what a page's revision says has changed, so
// the monitor's 20 updates a second stay cheap.
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <array>

#include "core/MonitorIODlg.h"
#include "gui/StatusLabelWidget.h"
#include "gui/ViewRegistry.h"
#include "gui/Widgets.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// The trend drawn with QPainter: one polyline per value over the visible time window, each with
// its own colour, a shared value axis fitted to the visible values, the time axis in seconds
// before the window's end.
class CTrendWidget final : public QWidget {
    Q_OBJECT
public:
    explicit CTrendWidget(const CMonitorTrend& trend, QWidget* parent = nullptr);
    static QColor SeriesColour(int slot);
    QSize sizeHint() const override { return {640, 190}; }
    QSize minimumSizeHint() const override { return {320, 120}; }
    // Repaints done so far (the benchmark counts them).
    quint64 Paints() const { return paints_; }
    // Milliseconds since the last paint (large before the first).
    qint64 SinceLastPaintMs() const { return lastPaint_.isValid() ? lastPaint_.elapsed() : 1 << 30; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CMonitorTrend& trend_;
    quint64 paints_ = 0;
    QElapsedTimer lastPaint_;
};

class CMonitorInputsWidget final : public QWidget {
    Q_OBJECT
public:
    CMonitorInputsWidget(CMonitorInputsPage& page, CDialogView& view, QWidget* parent);
    void Refresh();

private:
    struct CSlotWidgets {
        QLabel* title;
        std::array<QLabel*, 2> valueLabel;
        std::array<QLineEdit*, 2> value;
        std::array<QLabel*, 2> statusLabel;
        std::array<CStatusLabelWidget*, 2> status;
        std::array<QPushButton*, 2> control;
    };
    CMonitorInputsPage& page_;
    std::array<CSlotWidgets, MONITOR_SLOTS> slots_{};
    std::array<CStatusLabelWidget*, MONITOR_TERMINALS> terminals_{};
    std::array<CStatusLabelWidget*, MONITOR_OUTPUTS> outputs_{};
    uint64_t shown_ = 0;
};

class CMonitorOutputsWidget final : public QWidget {
    Q_OBJECT
public:
    CMonitorOutputsWidget(CMonitorOutputsPage& page, CDialogView& view, QWidget* parent);
    void Refresh();

private:
    struct COutputWidgets {
        QLabel* title;
        QComboBox* command;
        QLabel* msbLabel;
        QLineEdit* msb;
        std::array<QLabel*, 3> paramLabel;
        std::array<QLineEdit*, 3> param;
        std::array<QPushButton*, 2> send;
        QLabel* mark;
        std::array<QPushButton*, OUTPUT_CONTROL_COUNT> control;
        std::array<QLabel*, OUTPUT_STATUS_COUNT> statusLabel;
        std::array<CStatusLabelWidget*, OUTPUT_STATUS_COUNT> status;
    };
    CMonitorOutputsPage& page_;
    std::array<COutputWidgets, MONITOR_OUTPUTS> outputs_{};
    uint64_t shown_ = 0;
};

class CMonitorIOWindow final : public CDialogView {
    Q_OBJECT
public:
    CMonitorIOWindow(CMonitorIODlg& logic, CQtUiHost& host, QWidget* parent);
    void Refresh() override;
    CTrendWidget* Trend() const { return trend_; }

private:
    CMonitorIODlg& logic_;
    QTabBar* tabs_;
    QStackedWidget* pages_;
    CMonitorInputsWidget* inputs_;
    CMonitorOutputsWidget* outputs_;
    QPushButton* reads_;
    CTrendWidget* trend_;
    QPushButton* pause_;
    QComboBox* window_;
    QPushButton* record_;
    QLabel* recordInfo_;
    std::array<QCheckBox*, MONITOR_SLOTS> series_{};
    QTimer scroll_; // moves the time axis while nothing changes
    uint64_t shown_ = 0, trendShown_ = 0;
};
