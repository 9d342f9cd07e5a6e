// talvo: the workbench on the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "Commands.h"
#include "TalvoVersion.h"

namespace {

// Everything written to standard output must have arrived: a failed write, flush or close (a full
// disk, /dev/full, a closed pipe) fails the command even where the command itself succeeded.
int FinishOutput(int code) {
    errno = 0;
    std::cout.flush();
    bool failed = !std::cout.good();
    int err = errno;
    errno = 0;
    if (std::fflush(stdout) != 0) {
        failed = true;
        if (errno != 0) err = errno;
    }
    if (std::ferror(stdout)) failed = true;
    // A standard output that was never open (EBADF) and got nothing written is no failure.
    errno = 0;
    if (std::fclose(stdout) != 0 && errno != EBADF) {
        failed = true;
        if (err == 0) err = errno;
    }
    if (!failed) return code;
    // The reason is known unless an earlier write reported it and it was lost since.
    if (err != 0) std::fprintf(stderr, "talvo: standard output: cannot be written (%s)\n", std::strerror(err));
    else std::fprintf(stderr, "talvo: standard output: cannot be written\n");
    return code == talvo::cli::EXIT_OK ? talvo::cli::EXIT_FAILED : code;
}

int Main(int argc, char** argv) {
    using namespace talvo::cli;
    CLI::App app{"talvo - configurations of the TALVO module as files, reports, pulse profiles and the module online"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");
    app.set_version_flag("--version", "talvo " TALVO_VERSION_STRING);
    CommandSet commands;
    AddOfflineCommands(app, commands);
    AddProfileCommand(app, commands);
    AddReportCommand(app, commands);
    AddOnlineCommands(app, commands);
    AddPlantCommands(app, commands);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    for (auto& [sub, action] : commands.actions)
        if (sub->parsed()) return action();
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    int code;
    try {
        code = Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "talvo: %s\n", e.what());
        code = talvo::cli::EXIT_FAILED;
    } catch (...) {
        std::fprintf(stderr, "talvo: unexpected failure\n");
        code = talvo::cli::EXIT_FAILED;
    }
    return FinishOutput(code);
}
