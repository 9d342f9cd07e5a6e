// desktop_bench [SECONDS] - TALVOwbD --demo on the offscreen platform:
//   first paint: from the start of the program to the first paint of the main window;
//   idle CPU: the online main window (module selected, mode and scan-time pollings running) over
//   SECONDS (default 10), as CPU time of the windows' thread and of the whole process (which also
//   runs the simulated plant) in percent of one core.
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

#include "gui/Application.h"
#include "gui/QtUiHost.h"
#include "gui/UiScript.h"
#include "gui/WorkbenchWindow.h"

namespace {
double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
CWorkbenchWindow* Main() {
    return qobject_cast<CWorkbenchWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("TALVO Workbench")));
}
} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TALVO"));
    QCoreApplication::setApplicationName(QStringLiteral("TALVOwbD-bench"));

    double firstPaintMs = -1;
    CWorkbenchWindow::onPainted = [&] {
        if (firstPaintMs < 0)
            firstPaintMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double threadCpu = 0, processCpu = 0, wall = 0;
    CUiScript s;
    s.WaitForWindow(QStringLiteral("Select Ethernet Device"))
        .WaitUntil([&s] { return s.Current()->findChild<QListWidget*>()->count() > 0; }, "devices")
        .Click(QStringLiteral("Select"))
        .WaitUntil([] { return Main() != nullptr && Main()->Workbench().View().osVersion != "--------"; }, "module")
        .Pause(1000)
        .Then([&] {
            threadCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
            processCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
            wall = Seconds(CLOCK_MONOTONIC);
        })
        .Pause(seconds * 1000)
        .Then([&] {
            threadCpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - threadCpu;
            processCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - processCpu;
            wall = Seconds(CLOCK_MONOTONIC) - wall;
        })
        .Click(QStringLiteral("Quit"))
        .Pause(200)
        .Then([] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                QMetaObject::invokeMethod(box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
        });
    CDesktopOptions options;
    options.demo = true;
    RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    if (!s.Failure().empty()) {
        std::fprintf(stderr, "desktop_bench: %s\n", s.Failure().c_str());
        return 1;
    }
    std::printf("first paint of the main window: %.1f ms (goal <= 300 ms)\n", firstPaintMs);
    std::printf("online main window over %.1f s: windows' thread %.2f %% of a core (goal <= 1 %%), "
                "whole process with the simulated plant %.2f %%\n",
                wall, 100.0 * threadCpu / wall, 100.0 * processCpu / wall);
    return 0;
}
