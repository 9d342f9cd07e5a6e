#include "editors/ProfileGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tables/RampStepper.h"

namespace {

double RunSeconds(uint32_t pulses, uint16_t freq) { return freq ? double(pulses) / double(freq) : 0.0; }

void Push(CProfileCurve& curve, uint16_t freq, uint32_t pulses, ProfileRunPart part) {
    CProfileRun run;
    run.freq = freq;
    run.pulses = pulses;
    run.seconds = RunSeconds(pulses, freq);
    run.drawn = run.seconds;
    run.part = part;
    curve.runs.push_back(run);
}

// Collects the staircase into polylines, one per stretch drawn with the same pen.
class CStrokes {
public:
    CStrokes(IPainter& painter, CPoint start) : painter_(painter) { points_.push_back(start); }
    CPoint Current() const { return points_.back(); }
    void To(CPoint p, const CPen& pen) {
        if (!(pen == pen_) && points_.size() > 1) Flush();
        pen_ = pen;
        if (!(p == points_.back())) points_.push_back(p);
    }
    // Ends the stroke here and starts the next one at `p` (a gap in the line).
    void Jump(CPoint p) {
        Flush();
        points_.assign(1, p);
    }
    void Flush() {
        if (points_.size() > 1) painter_.Polyline(points_, pen_);
        const CPoint last = points_.back();
        points_.assign(1, last);
    }

private:
    IPainter& painter_;
    std::vector<CPoint> points_;
    CPen pen_{GRAPH_NAVY, 1, PEN_SOLID};
};

} // namespace

CProfileCurve BuildProfileCurve(const CPulseProfile& profile) {
    CProfileCurve curve;
    const int n = std::clamp(profile.entryCount, 0, PROFILE_MAX_ENTRIES);
    if (profile.profileType == PROFILE_DYNAMIC_POSITIONING || n <= 1) return curve;
    curve.stats = profile.ComputeStats();
    const ProfileStats& st = curve.stats;
    switch (profile.profileType) {
    case PROFILE_TRAPEZOID:
    case PROFILE_TRAPEZOID_WITH_LIMITS: {
        if (n != 3 || profile.constEntryIndex != 1) return {};
        const bool limits = profile.profileType == PROFILE_TRAPEZOID_WITH_LIMITS;
        CRampStepper stepper(profile);
        curve.startFreq = profile.entries[1].aux;
        RampStep step;
        while (stepper.NextAccel(step)) Push(curve, step.freq, step.pulses, RUN_ACCEL);
        curve.constRun = int(curve.runs.size());
        const RampStep constant = stepper.Constant();
        Push(curve, constant.freq, limits ? 0 : constant.pulses, RUN_CONST);
        while (stepper.NextDecel(step)) Push(curve, step.freq, step.pulses, RUN_DECEL);
        if (limits) {
            // The runs at the positioning and at the end frequency last until the module's limit
            // inputs end them: drawn at fixed shares of the span.
            Push(curve, profile.endFreq, 0, RUN_END);
            const double total = 1.5 * (double(profile.accelTimeMs) + double(profile.decelTimeMs)) / 1000.0;
            CProfileRun& c = curve.runs[size_t(curve.constRun)];
            c.seconds = 0;
            c.drawn = 0.22 * total;
            c.open = true;
            CProfileRun& e = curve.runs.back();
            e.seconds = 0;
            e.drawn = 0.11 * total;
            e.open = true;
            curve.span = total;
        }
        break;
    }
    case PROFILE_SCURVE:
    case PROFILE_SYMMETRICAL_SCURVE: {
        const int c = profile.constEntryIndex;
        if (c < 0 || c >= n) return {};
        curve.startFreq = profile.entries[0].freq;
        for (int i = 0; i < n; ++i) {
            const ProfileEntry& e = profile.entries[size_t(i)];
            Push(curve, e.freq, e.count, i < c ? RUN_ACCEL : i == c ? RUN_CONST : RUN_DECEL);
        }
        curve.constRun = c;
        if (profile.profileType == PROFILE_SYMMETRICAL_SCURVE)
            for (int i = c - 1; i >= 0; --i) {
                const ProfileEntry& e = profile.entries[size_t(i)];
                Push(curve, e.freq, e.count, RUN_MIRROR);
            }
        break;
    }
    default: return {};
    }
    curve.peak = st.peakFreq;
    if (profile.profileType != PROFILE_TRAPEZOID_WITH_LIMITS) {
        const double total = st.totalTime, c = st.constTime;
        curve.span = total;
        if (total > 0 && c / total > 0.5) {
            curve.shortened = true;
            curve.runs[size_t(curve.constRun)].drawn = (total - c) / 2;
            curve.span = 1.5 * (total - c);
        }
    }
    double real = 0, drawn = 0;
    for (CProfileRun& run : curve.runs) {
        run.start = real;
        run.drawnStart = drawn;
        real += run.seconds;
        drawn += run.drawn;
    }
    if (curve.peak <= 0 || curve.span <= 0) return {};
    return curve;
}

void CProfileGraph::SetProfile(const CPulseProfile* profile) {
    profile_ = profile;
    Refresh();
}

void CProfileGraph::Refresh() { curve_ = profile_ ? BuildProfileCurve(*profile_) : CProfileCurve{}; }

bool CProfileGraph::Drawable() const { return profile_ && !curve_.runs.empty(); }

int CProfileGraph::Plot::X(double t, double span) const {
    return left + int(std::lround(double(right - left) * t / span));
}

int CProfileGraph::Plot::Y(double f, double peak) const {
    return bottom - int(std::lround(double(bottom - top) * f / peak));
}

CProfileGraph::Plot CProfileGraph::PlotArea(const CGraphMetrics& m, int width, int height) {
    return Plot{m.leftInset, m.lineHeight, width - m.lineHeight, height - m.lineHeight};
}

std::vector<CProfileGraph::Figure> CProfileGraph::Figures() const {
    std::vector<Figure> out;
    if (!Drawable()) return out;
    const ProfileStats& s = curve_.stats;
    char text[64];
    if (profile_->profileType == PROFILE_TRAPEZOID_WITH_LIMITS) {
        out.push_back({0, "Accel Pulses", false});
        std::snprintf(text, sizeof text, "%d", int(s.accelPulses));
        out.push_back({1, text, true});
        out.push_back({3, "Decel Pulses", false});
        std::snprintf(text, sizeof text, "%d", int(s.decelPulses));
        out.push_back({4, text, true});
        return out;
    }
    out.push_back({0, "Peak Freq", false});
    std::snprintf(text, sizeof text, "%d Hz", int(s.peakFreq));
    out.push_back({1, text, true});
    out.push_back({3, "Total Time", false});
    std::snprintf(text, sizeof text, "%.2f sec", s.totalTime);
    out.push_back({4, text, true});
    out.push_back({6, "Accel Time", false});
    std::snprintf(text, sizeof text, "%d ms", int(s.accelTime * 1000));
    out.push_back({7, text, true});
    out.push_back({9, "Decel Time", false});
    std::snprintf(text, sizeof text, "%d ms", int(s.decelTime * 1000));
    out.push_back({10, text, true});
    return out;
}

void CProfileGraph::Paint(IPainter& painter, int width, int height) const {
    painter.FillRect(0, 0, width, height, GRAPH_WHITE);
    if (!Drawable()) return;
    const CGraphMetrics metrics{painter.TextWidth(GRAPH_MARGIN_TEXT), painter.LineHeight()};
    const Plot plot = PlotArea(metrics, width, height);
    const int h = metrics.lineHeight;
    if (plot.right > plot.left && plot.bottom > plot.top) {
        const CPen axis{GRAPH_BLACK, 2, PEN_SOLID};
        painter.Line({plot.left, plot.top}, {plot.left, plot.bottom}, axis);
        painter.Line({plot.left, plot.bottom}, {plot.right, plot.bottom}, axis);

        const double span = curve_.span, peak = curve_.peak;
        const CPen solid{GRAPH_NAVY, 1, PEN_SOLID};
        const CPen dotted{GRAPH_NAVY, 1, PEN_DOT};
        CStrokes strokes(painter, {plot.X(0, span), plot.Y(curve_.startFreq, peak)});
        int constStartX = 0, constEndX = 0, constY = 0;
        for (size_t i = 0; i < curve_.runs.size(); ++i) {
            const CProfileRun& run = curve_.runs[i];
            const CPen& pen = run.part == RUN_MIRROR ? dotted : solid;
            const int y = plot.Y(run.freq, peak);
            const int x0 = strokes.Current().x;
            const int x1 = plot.X(run.drawnStart + run.drawn, span);
            strokes.To({x0, y}, pen);
            if (run.open) {
                // First half solid, second half dotted: the module decides the real length.
                const int mid = plot.X(run.drawnStart + run.drawn / 2, span);
                strokes.To({mid, y}, solid);
                strokes.To({x1, y}, dotted);
            } else if (int(i) == curve_.constRun && curve_.shortened) {
                const int mid = (x0 + x1) / 2;
                strokes.To({mid - 5, y}, pen);
                strokes.Jump({mid + 5, y});
                painter.Line({mid - 3, y - 5}, {mid - 7, y + 5}, pen);
                painter.Line({mid + 7, y - 5}, {mid + 3, y + 5}, pen);
                strokes.To({x1, y}, pen);
            } else {
                strokes.To({x1, y}, pen);
            }
            if (int(i) == curve_.constRun) {
                constStartX = x0;
                constEndX = x1;
                constY = y;
            }
        }
        strokes.Flush();
        const CPen grey{GRAPH_GREY, 1, PEN_DOT};
        painter.Line({constStartX, constY}, {constStartX, plot.bottom}, grey);
        painter.Line({constEndX, constY}, {constEndX, plot.bottom}, grey);
    }
    for (const Figure& f : Figures())
        painter.Text(5, plot.top + f.line * h, f.text, f.value ? GRAPH_NAVY : GRAPH_BLACK);
}

bool CProfileGraph::ReadoutAt(const CGraphMetrics& metrics, int width, int height, int x, CGraphReadout& out) const {
    if (!Drawable()) return false;
    const Plot plot = PlotArea(metrics, width, height);
    if (plot.right <= plot.left || plot.bottom <= plot.top || x < plot.left || x > plot.right) return false;
    const double t = double(x - plot.left) / double(plot.right - plot.left) * curve_.span;
    const auto& runs = curve_.runs;
    auto it =
        std::upper_bound(runs.begin(), runs.end(), t, [](double v, const CProfileRun& r) { return v < r.drawnStart; });
    if (it == runs.begin()) return false;
    const CProfileRun& run = *(it - 1);
    if (t > run.drawnStart + run.drawn) return false;
    out.run = int(it - 1 - runs.begin());
    out.freq = run.freq;
    // With limits, the module's inputs end the open runs: times from there on are not known.
    out.exact = true;
    for (auto r = runs.begin(); r != it; ++r)
        if (r->open) out.exact = false;
    const double along = run.drawn > 0 ? (t - run.drawnStart) / run.drawn : 0.0;
    out.seconds = run.start + along * (run.open ? run.drawn : run.seconds);
    out.at = {x, plot.Y(run.freq, curve_.peak)};
    return true;
}
