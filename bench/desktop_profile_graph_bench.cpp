// desktop_profile_graph_bench - what one keystroke in "Edit Pulse Profile" costs once the graph follows
// the fields: Calculate() of the profile, the graph's curve, and a full paint of the graph
// (620 x 400, QPainter on an image, offscreen) for the worst-case profiles. Goal: below 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "gui/QtPainter.h"
#include "tables/ProfileGraph.h"
#include "tables/PulseProfile.h"

namespace {

struct Case {
    const char* name;
    uint8_t type;
    uint32_t pulses;
    uint16_t start, pos, end, accelMs, decelMs;
    uint8_t minFreqChange = 30, minEntryTimeMs = 10;
};

const Case CASES[] = {
    {"Trapezoid/defaults", PROFILE_TRAPEZOID, 10000, 40, 1000, 40, 1000, 1000},
    // 45 positioning frequencies tried on 30 s ramps up to 25 kHz; about 15000 steps drawn.
    {"Trapezoid/longest_search", PROFILE_TRAPEZOID, 723994, 1061, 25000, 145, 30000, 30000},
    {"TrapezoidWithLimits/30s_25kHz", PROFILE_TRAPEZOID_WITH_LIMITS, 10000, 20, 25000, 20, 30000, 30000},
    {"SCurve/255_entries", PROFILE_SCURVE, 4000000000u, 20, 25000, 20, 30000, 30000, 10, 1},
    {"SCurve/255_entries_6_passes", PROFILE_SCURVE, 467085, 2089, 25000, 4968, 30000, 30000, 10, 1},
    {"SymmetricalSCurve/256_entries_9_passes", PROFILE_SYMMETRICAL_SCURVE, 261095, 912, 25000, 277, 30000, 30000, 10,
     16},
};

void SetUp(CPulseProfile& p, const Case& c) {
    p.profileType = c.type;
    p.pulsesOrRate = c.pulses;
    p.startFreq = c.start;
    p.posFreq = c.pos;
    p.endFreq = c.end;
    p.accelTimeMs = c.accelMs;
    p.decelTimeMs = c.decelMs;
    p.minFreqChange = c.minFreqChange;
    p.minEntryTimeMs = c.minEntryTimeMs;
}

enum class Part { Calculate, Curve, Paint, All };

void BM_Keystroke(benchmark::State& state, const Case* c, Part part) {
    CPulseProfile p;
    SetUp(p, *c);
    if (p.Calculate() <= 0) {
        state.SkipWithError("no table");
        return;
    }
    CProfileGraph graph;
    graph.SetProfile(&p);
    QImage image(620, 400, QImage::Format_ARGB32_Premultiplied);
    const QFont font = QApplication::font();
    for (auto _ : state) {
        if (part == Part::Calculate || part == Part::All) benchmark::DoNotOptimize(p.Calculate());
        if (part == Part::Curve || part == Part::All) graph.Refresh();
        if (part == Part::Paint || part == Part::All) {
            QPainter q(&image);
            CQtPainter painter(q, font);
            graph.Paint(painter, image.width(), image.height());
        }
        benchmark::ClobberMemory();
    }
    state.counters["runs"] = double(graph.Curve().runs.size());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const Case& c : CASES) {
        for (auto [suffix, part] : {std::pair{"calculate", Part::Calculate}, std::pair{"curve", Part::Curve},
                                    std::pair{"paint", Part::Paint}, std::pair{"all", Part::All}})
            benchmark::RegisterBenchmark((std::string(c.name) + "/" + suffix).c_str(), BM_Keystroke, &c, part)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
