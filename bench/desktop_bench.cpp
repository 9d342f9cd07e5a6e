// desktop_bench [SECONDS] - TALVOwbD --demo on the offscreen platform:
//   first paint: from the start of the program to the first paint of the main window;
//   idle CPU: the online main window (module selected, mode and scan-time pollings running) over
//   SECONDS (default 10), as CPU time of the windows' thread and of the whole process (which also
//   runs the simulated plant) in percent of one core.
#include <sys/resource.h>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <chrono>
#include <cstdio>

#include "desktop_common.h"
#include "gui/Application.h"
#include "gui/QtUiHost.h"

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    UseOffscreenPlatform();
    QApplication app(argc, argv);
    NameBenchApplication();

    double firstPaintMs = -1;
    CWorkbenchWindow::onPainted = [&] {
        if (firstPaintMs < 0)
            firstPaintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    CCpuSpan cpu;
    CUiScript s;
    s.WaitForWindow(QStringLiteral("Select Ethernet Device"))
        .WaitUntil([&s] { return s.Current()->findChild<QListWidget*>()->count() > 0; }, "devices")
        .Click(QStringLiteral("Select"))
        .WaitUntil([] { return Main() != nullptr && Main()->Workbench().View().osVersion != "--------"; }, "module")
        .Pause(1000)
        .Then([&] { cpu.Start(); })
        .Pause(seconds * 1000)
        .Then([&] { cpu.Stop(); })
        .Click(QStringLiteral("Quit"))
        .Pause(200)
        .Then([] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                QMetaObject::invokeMethod(
                    box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
        });
    CDesktopOptions options;
    options.demo = true;
    RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    if (!s.Failure().empty()) {
        std::fprintf(stderr, "desktop_bench: %s\n", s.Failure().c_str());
        return 1;
    }
    std::printf("first paint of the main window: %.1f ms (goal <= 300 ms)\n", firstPaintMs);
    std::printf(
        "online main window over %.1f s: windows' thread %.2f %% of a core (goal <= 1 %%), "
        "whole process with the simulated plant %.2f %%\n",
        cpu.wall, 100.0 * cpu.thread / cpu.wall, 100.0 * cpu.process / cpu.wall);
    return 0;
}
