/*
 * Creates the application on the first TestApp() call and returns the same one on later calls; it
 * is never deleted.
 */
#pragma once
// Every desktop test runs with one QApplication on the offscreen platform.
#include <QApplication>

inline QApplication& TestApp() {
    // QApplication keeps references to argc and argv, so they have to live as long as it does.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", "/tmp");
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("TALVO"));
        QCoreApplication::setApplicationName(QStringLiteral("TALVOwbD-tests"));
        return a;
    }();
    return *app;
}
