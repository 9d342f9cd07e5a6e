// desktop_monitor_bench [SECONDS] - Monitor I/O of TALVOwbD on the offscreen platform, over Ethernet to
// talvo-sim's demo plant running in a process of its own (so only the workbench is measured):
// the monitor's 50 ms exchange with the encoder turning, the trend showing, and the two pages
// taking turns every 5 s, over SECONDS (default 30). Reports the CPU time of the workbench
// process and of its windows' thread in percent of one core (goal: process <= 5 %), the data
// notifications and the trend's repaints per second.
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QTabBar>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop_common.h"
#include "gui/Application.h"
#include "gui/QtUiHost.h"

namespace {

// Starts talvo-sim; its port from the first device line, or 0.
pid_t StartPlant(int& port) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(TALVO_SIM_PATH, TALVO_SIM_PATH, "--port", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[256];
    port = 0;
    while (std::fgets(line, sizeof line, lines) != nullptr) {
        const std::string l = line;
        const size_t colon = l.find(':', l.find("127."));
        if (port == 0 && l.rfind("device ", 0) == 0 && colon != std::string::npos)
            port = std::atoi(l.c_str() + colon + 1);
        if (l.rfind("ready", 0) == 0) break;
    }
    fclose(lines);
    return pid;
}
} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    UseOffscreenPlatform();
    QApplication app(argc, argv);
    NameBenchApplication();
    int port = 0;
    const pid_t plant = StartPlant(port);
    if (plant <= 0 || port == 0) {
        std::fprintf(stderr, "desktop_monitor_bench: talvo-sim did not start\n");
        return 1;
    }
    ::setenv("ZEI_BROADCAST_ADDR", ("127.255.255.255:" + std::to_string(port)).c_str(), 1);

    CCpuSpan cpu;
    size_t samples = 0;
    quint64 paints = 0;
    CUiScript s;
    s.WaitUntil([] { return Main() != nullptr && Main()->Workbench().View().configStatus.Text() == "Same as Module"; },
                "module")
        .Click(QStringLiteral("Monitor I/O"))
        .WaitUntil([] { return Monitor() != nullptr; }, "Monitor I/O")
        .Pause(1000)
        .Then([&] {
            samples = Logic().Trend().Samples().size();
            paints = Monitor()->Trend()->Paints();
            cpu.Start();
        });
    for (int t = 0; t < seconds; t += 5)
        s.Then([t] {
             Monitor()->findChild<QTabBar*>()->setCurrentIndex((t / 5) % 2);
         }).Pause(std::min(5, seconds - t) * 1000);
    s.Then([&] {
         cpu.Stop();
         samples = Logic().Trend().Samples().size() - samples;
         paints = Monitor()->Trend()->Paints() - paints;
     })
        .Click(QStringLiteral("Done"))
        .WaitForWindow(QStringLiteral("TALVO Workbench"))
        .Click(QStringLiteral("Quit"));
    CDesktopOptions options;
    options.device = "127.0.0.2";
    RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    kill(plant, SIGTERM);
    waitpid(plant, nullptr, 0);
    if (!s.Failure().empty()) {
        std::fprintf(stderr, "desktop_monitor_bench: %s\n", s.Failure().c_str());
        return 1;
    }
    std::printf(
        "Monitor I/O over %.1f s (both pages in turn, trend showing): workbench process %.2f %% of a core "
        "(goal <= 5 %%), windows' thread %.2f %%; %.1f data notifications/s, %.1f trend repaints/s\n",
        cpu.wall, 100.0 * cpu.process / cpu.wall, 100.0 * cpu.thread / cpu.wall, double(samples) / cpu.wall,
        double(paints) / cpu.wall);
    return 0;
}
