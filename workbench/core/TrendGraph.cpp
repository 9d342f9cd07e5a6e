#include "core/TrendGraph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using CSampleIt = std::deque<CTrendSample>::const_iterator;

// The samples that show in the window [end - span, end]: the last one before its start carries
// its value in.
std::pair<CSampleIt, CSampleIt> Visible(const std::deque<CTrendSample>& samples, double start, double end) {
    auto first = std::lower_bound(samples.begin(), samples.end(), start,
                                  [](const CTrendSample& s, double t) { return s.ms < t; });
    if (first != samples.begin()) --first;
    auto last = std::upper_bound(first, samples.end(), end, [](double t, const CTrendSample& s) { return t < s.ms; });
    return {first, last};
}

bool Plotted(const CMonitorTrendView& v, int slot) { return v.shown[size_t(slot)] && !v.names[size_t(slot)].empty(); }

} // namespace

CTrendPlot CTrendGraph::Plot(const IPainter& painter, int width, int height) const {
    const int h = painter.LineHeight();
    CTrendPlot plot{painter.TextWidth(MARGIN_TEXT) + 8, h + 6, width - 10, height - (h + 6)};
    if (plot.Width() < 20 || plot.Height() < 20) return {};
    return plot;
}

CTrendValueAxis CTrendGraph::Axis() const {
    const CMonitorTrendView& v = trend_.View();
    const double end = trend_.EndMs();
    const auto [first, last] = Visible(trend_.Samples(), end - trend_.WindowMs(), end);
    double lo = INFINITY, hi = -INFINITY;
    for (auto it = first; it != last; ++it)
        for (int s = 0; s < MONITOR_SLOTS; ++s) {
            const double x = it->value[size_t(s)];
            if (!Plotted(v, s) || std::isnan(x)) continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    return TrendValueAxis(lo, hi);
}

std::vector<CPoint> CTrendGraph::Line(int slot, const CTrendPlot& plot, const CTrendValueAxis& axis) const {
    std::vector<CPoint> line;
    if (slot < 0 || slot >= MONITOR_SLOTS || !Plotted(trend_.View(), slot) || plot.Width() <= 0) return line;
    const double end = trend_.EndMs(), span = trend_.WindowMs(), start = end - span;
    const auto [first, last] = Visible(trend_.Samples(), start, end);
    auto X = [&](double ms) { return plot.left + (ms - start) / span * plot.Width(); };
    auto Y = [&](double value) {
        return int(std::lround(plot.bottom - (value - axis.lo) / (axis.hi - axis.lo) * plot.Height()));
    };
    int column = INT_MIN;
    double colMin = 0, colMax = 0, colLast = 0, previous = NAN;
    auto flush = [&] {
        if (column == INT_MIN) return;
        line.push_back({column, Y(colMin)});
        line.push_back({column, Y(colMax)});
        line.push_back({column, Y(colLast)});
    };
    for (auto it = first; it != last; ++it) {
        const double x = it->value[size_t(slot)];
        if (std::isnan(x)) continue;
        const int c = int(std::max(X(it->ms), double(plot.left)));
        if (c == column) {
            colMin = std::min(colMin, x);
            colMax = std::max(colMax, x);
            colLast = x;
            continue;
        }
        flush();
        if (!std::isnan(previous)) line.push_back({c, Y(previous)}); // the step
        column = c;
        colMin = colMax = colLast = x;
        previous = x;
        line.push_back({c, Y(x)});
    }
    flush();
    if (!line.empty()) line.push_back({plot.right, Y(colLast)});
    // Consecutive equal points add nothing to the drawing.
    line.erase(std::unique(line.begin(), line.end()), line.end());
    return line;
}

void CTrendGraph::Paint(IPainter& painter, int width, int height, const CTrendPalette& palette) const {
    painter.FillRect(0, 0, width, height, palette.base);
    const CTrendPlot plot = Plot(painter, width, height);
    if (plot.Width() <= 0) return;
    const CMonitorTrendView& v = trend_.View();
    const int h = painter.LineHeight();
    const CTrendValueAxis axis = Axis();
    const CPen grid{palette.grid, 1, PEN_DOT};

    // A line at every round value step, labelled on the left; a value that rounds to zero is 0.
    for (int i = 0; i < axis.Lines(); ++i) {
        const double value = axis.lo + axis.step * i;
        const int y = int(std::lround(plot.bottom - (value - axis.lo) / (axis.hi - axis.lo) * plot.Height()));
        painter.Line({plot.left, y}, {plot.right, y}, grid);
        char label[48];
        std::snprintf(label, sizeof label, "%.*f", axis.decimals, std::fabs(value) < axis.step / 2 ? 0.0 : value);
        painter.Text(plot.left - 4 - painter.TextWidth(label), y - h / 2, label, palette.text);
    }
    // A time line every fifth of the window, labelled in seconds before its end.
    const double spanSeconds = trend_.WindowMs() / 1000.0;
    for (int i = 0; i <= TIME_LINES; ++i) {
        const int x = plot.left + plot.Width() * i / TIME_LINES;
        painter.Line({x, plot.top}, {x, plot.bottom}, grid);
        char label[48];
        if (i == TIME_LINES)
            std::snprintf(label, sizeof label, "0 s");
        else
            std::snprintf(label, sizeof label, "%.4g s", -spanSeconds * (TIME_LINES - i) / TIME_LINES);
        painter.Text(x - painter.TextWidth(label) / 2, plot.bottom + 3, label, palette.text);
    }
    const CPen frame{palette.frame, 1, PEN_SOLID};
    const CPoint corners[] = {{plot.left, plot.top},
                              {plot.right - 1, plot.top},
                              {plot.right - 1, plot.bottom - 1},
                              {plot.left, plot.bottom - 1},
                              {plot.left, plot.top}};
    painter.Polyline(corners, frame);

    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        const std::vector<CPoint> line = Line(s, plot, axis);
        if (line.size() >= 2) painter.Polyline(line, CPen{palette.series[size_t(s)], SERIES_PEN_WIDTH, PEN_SOLID});
    }

    // The legend: each value's name, its last value and its units, in its colour.
    int x = plot.left;
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        if (v.names[size_t(s)].empty()) continue;
        std::string text = v.names[size_t(s)] + ": " + v.lastText[size_t(s)];
        if (!v.units[size_t(s)].empty()) text += " " + v.units[size_t(s)];
        const CRgb colour = v.shown[size_t(s)] ? palette.series[size_t(s)] : palette.hidden;
        painter.FillRect(x, 4 + h / 2 - 2, 12, 4, colour);
        painter.Text(x + 16, 2, text, colour);
        x += 16 + painter.TextWidth(text) + 18;
    }
    if (v.paused) {
        const char* paused = "Paused";
        painter.Text(plot.right - 6 - painter.TextWidth(paused), plot.top + 4, paused, palette.text);
    }
}
