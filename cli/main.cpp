// talvo: the workbench on the command line.
#include <cstdio>

#include "Commands.h"

int main(int argc, char** argv) {
    using namespace talvo::cli;
    CLI::App app{"talvo - configurations of the TALVO module as files, reports, pulse profiles and the module online"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");
    CommandSet commands;
    AddOfflineCommands(app, commands);
    AddProfileCommand(app, commands);
    AddReportCommand(app, commands);
    AddOnlineCommands(app, commands);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    for (auto& [sub, action] : commands.actions)
        if (sub->parsed()) return action();
    return EXIT_FAILED;
}
