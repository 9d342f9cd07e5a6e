// desktop_profile_graph_bench - what one keystroke in "Edit Pulse Profile" costs once the graph follows
// the fields: Calculate() of the profile, the graph's curve, and a full paint of the graph
// (620 x 400, QPainter on an image, offscreen) for the worst-case profiles. Goal: below 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "editors/ProfileGraph.h"
#include "gui/QtPainter.h"
#include "tables/PulseProfile.h"
#include "testkit/ProfileCases.h"

namespace {

enum class Part { Calculate, Curve, Paint, All };

void BM_Keystroke(benchmark::State& state, const CProfileCase* c, Part part) {
    CPulseProfile p;
    SetUpProfile(p, *c);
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
    for (const CProfileCase& c : PROFILE_CASES) {
        if (!c.graphed) continue;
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
