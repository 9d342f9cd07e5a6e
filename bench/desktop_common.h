#pragma once
// What the desktop benchmarks share: the application on the offscreen platform, the main window and
// Monitor I/O while they are active, and the CPU time taken over a span.
#include <QApplication>
#include <ctime>

#include "gui/MonitorViews.h"
#include "gui/UiScript.h"
#include "gui/WorkbenchWindow.h"

// The offscreen platform; call before the application is made.
inline void UseOffscreenPlatform() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

// The names the benchmarks' settings are kept under.
inline void NameBenchApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("TALVO"));
    QCoreApplication::setApplicationName(QStringLiteral("TALVOwbD-bench"));
}

inline double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline CWorkbenchWindow* Main() {
    return qobject_cast<CWorkbenchWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("TALVO Workbench")));
}
inline CMonitorIOWindow* Monitor() {
    return qobject_cast<CMonitorIOWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("Monitor I/O")));
}
inline CMonitorIODlg& Logic() { return static_cast<CMonitorIODlg&>(Monitor()->Logic()); }

// The CPU time of the windows' thread and of the whole process, and the wall time, from Start() to Stop().
struct CCpuSpan {
    double thread = 0, process = 0, wall = 0;
    void Start() {
        thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
        process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        wall = Seconds(CLOCK_MONOTONIC);
    }
    void Stop() {
        thread = Seconds(CLOCK_THREAD_CPUTIME_ID) - thread;
        process = Seconds(CLOCK_PROCESS_CPUTIME_ID) - process;
        wall = Seconds(CLOCK_MONOTONIC) - wall;
    }
};
