// TALVOwbD - the desktop host of the TALVO Workbench.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/Application.h"

int main(int argc, char** argv) {
    // Qt's own options (-platform, -style, ...) are left to QApplication.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-platform" || a == "-style" || a == "-display" || a == "-qwindowgeometry") {
            ++i;
            continue;
        }
        args.push_back(a);
    }
    CDesktopOptions options;
    std::string error;
    if (!ParseDesktopArguments(args, options, error)) {
        std::fprintf(stderr, "TALVOwbD: %s\n%s", error.c_str(), DesktopUsage().c_str());
        return DESKTOP_USAGE;
    }
    if (options.help || options.version) {
        // A failed write (a full disk, a closed pipe) is a failure, not a success.
        const std::string text = options.help ? DesktopUsage() : DesktopVersion() + "\n";
        const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
        return written ? DESKTOP_OK : DESKTOP_FAILED;
    }
    QCoreApplication::setOrganizationName(QStringLiteral("TALVO"));
    QCoreApplication::setApplicationName(QStringLiteral("TALVOwbD"));
    if (options.uninstall) {
        QCoreApplication core(argc, argv);
        return RemoveDesktopSettings();
    }
    // Each further FILE (a file manager opening several) gets a workbench of its own.
    for (size_t i = 1; i < options.openFiles.size(); ++i) {
        if (const std::string problem = StartDesktopForFile(options, options.openFiles[i]); !problem.empty())
            std::fprintf(stderr, "TALVOwbD: %s\n", problem.c_str());
    }
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("talvowbd"));
    return RunDesktop(options);
}
