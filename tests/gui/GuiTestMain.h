#pragma once
// Every desktop test runs with one QApplication on the offscreen platform.
#include <QApplication>
#include <QTemporaryDir>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) qputenv("XDG_RUNTIME_DIR", "/tmp");
        // Settings (last folders, fonts, the comm server's program) in a folder of this process:
        // test processes that run side by side never see each other's, nor the user's.
        static QTemporaryDir config;
        if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        auto* a = new QApplication(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("TALVO"));
        QCoreApplication::setApplicationName(QStringLiteral("TALVOwbD-tests"));
        return a;
    }();
    return *app;
}
