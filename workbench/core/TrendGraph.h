#pragma once
// The drawing of the monitor's trend: the samples of the visible time window, thinned to what each
// pixel column shows, on a value axis of round lines fitted to the visible values, a time axis in
// seconds before the window's end, the legend (each value's name, last value and units) and the
// pause mark. It draws through IPainter, so any toolkit (or a test's recording painter) shows it.
#include <array>
#include <vector>

#include "core/MonitorTrend.h"
#include "platform/Painter.h"

struct CTrendPalette {
    CRgb base{255, 255, 255};
    CRgb text{0, 0, 0};
    CRgb grid{160, 160, 160};
    CRgb frame{100, 100, 100};
    CRgb hidden{160, 160, 160}; // the legend of a value whose line is hidden
    std::array<CRgb, MONITOR_SLOTS> series{{{0, 90, 200}, {200, 60, 0}, {0, 140, 60}, {150, 0, 160}}};
};

// The plot area in the surface's pixels.
struct CTrendPlot {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CTrendGraph {
public:
    // The text whose width is the left margin, room for the value axis's labels.
    static constexpr const char* MARGIN_TEXT = "-000000.0";
    static constexpr int TIME_LINES = 5; // time lines: every fifth of the window
    static constexpr int SERIES_PEN_WIDTH = 2;

    explicit CTrendGraph(const CMonitorTrend& trend) : trend_(trend) {}

    // Draws the trend on a surface of `width` x `height` pixels.
    void Paint(IPainter& painter, int width, int height, const CTrendPalette& palette = {}) const;

    // The plot area of such a surface (empty, 0 x 0, when it is too small to draw in).
    CTrendPlot Plot(const IPainter& painter, int width, int height) const;
    // The value axis of the values the window shows (the shown lines only).
    CTrendValueAxis Axis() const;
    // The line of `slot` in `plot`: steps from sample to sample, the value before the window's
    // start carried in at its left edge, the last value held to its right edge; where more
    // samples than pixels fall into a column, the column keeps its first, lowest, highest and last
    // value. Empty for a value that is hidden or has nothing to plot.
    std::vector<CPoint> Line(int slot, const CTrendPlot& plot, const CTrendValueAxis& axis) const;

private:
    const CMonitorTrend& trend_;
};
