#pragma once
// The graph of a pulse profile in its editor: frequency over time as a staircase of the steps or
// entries the module runs, with the constant part marked and the main figures in the left margin.
// It draws through IPainter, so any toolkit (or a test's recording painter) can show it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Painter.h"
#include "tables/PulseProfile.h"

inline constexpr CRgb GRAPH_WHITE{255, 255, 255};
inline constexpr CRgb GRAPH_BLACK{0, 0, 0};
inline constexpr CRgb GRAPH_NAVY{0, 0, 128};
inline constexpr CRgb GRAPH_GREY{128, 128, 128};
// The text whose width is the left margin of the plot area.
inline constexpr const char* GRAPH_MARGIN_TEXT = "1234567890123";

enum ProfileRunPart : uint8_t {
    RUN_ACCEL = 0,
    RUN_CONST = 1,
    RUN_DECEL = 2,
    RUN_MIRROR = 3, // the deceleration of a symmetrical S-curve: the acceleration backwards
    RUN_END = 4,    // a trapezoid with limits: the run at the end frequency
};

// One horizontal piece of the staircase: a trapezoid step, an S-curve entry or a constant run.
struct CProfileRun {
    uint16_t freq = 0;
    uint32_t pulses = 0;
    double seconds = 0;    // real duration; 0 where the module's limit inputs decide it
    double start = 0;      // real time the run starts at
    double drawnStart = 0; // where the graph draws it, in drawn seconds
    double drawn = 0;      // drawn duration
    ProfileRunPart part = RUN_ACCEL;
    bool open = false; // a trapezoid with limits' runs: the length is the module's
};

// The runs of a calculated profile, with the time span the graph shows; empty for a profile the
// graph does not draw (dynamic positioning, fewer than two entries, a table without its constant
// part).
struct CProfileCurve {
    std::vector<CProfileRun> runs;
    uint16_t startFreq = 0;
    double peak = 0;
    double span = 0;
    int constRun = -1;      // index of the constant run
    bool shortened = false; // the constant part is drawn shorter than it is (with a break mark)
    ProfileStats stats;
};
CProfileCurve BuildProfileCurve(const CPulseProfile& profile);

// What the graph measures in its font.
struct CGraphMetrics {
    int leftInset = 0; // width of GRAPH_MARGIN_TEXT
    int lineHeight = 0;
};

// Time and frequency of the curve under a horizontal position.
struct CGraphReadout {
    double seconds = 0;
    uint16_t freq = 0;
    int run = -1;
    bool exact = true; // false from the first run whose length the module's limit inputs decide
    CPoint at{0, 0};   // the point of the curve
};

class CProfileGraph {
public:
    // The profile shown (not owned; null shows nothing but the white background). Call Refresh
    // after the profile changed.
    void SetProfile(const CPulseProfile* profile);
    const CPulseProfile* Profile() const { return profile_; }
    // Rebuilds the curve from the profile.
    void Refresh();
    const CProfileCurve& Curve() const { return curve_; }

    void Paint(IPainter& painter, int width, int height) const;
    // The curve at pixel column x; false where there is none.
    bool ReadoutAt(const CGraphMetrics& metrics, int width, int height, int x, CGraphReadout& out) const;

    // The figures of the margin, as (line, text, value?) for the profile's type.
    struct Figure {
        int line;
        std::string text;
        bool value;
    };
    std::vector<Figure> Figures() const;

private:
    struct Plot {
        int left, top, right, bottom;
        int X(double t, double span) const;
        int Y(double f, double peak) const;
    };
    static Plot PlotArea(const CGraphMetrics& metrics, int width, int height);
    bool Drawable() const;

    const CPulseProfile* profile_ = nullptr;
    CProfileCurve curve_;
};
