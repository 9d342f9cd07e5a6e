// talvo: the workbench on the command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "TalvoVersion.h"
#include "links/ZeiTrace.h"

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
    if (err != 0)
        std::fprintf(stderr, "talvo: standard output: cannot be written (%s)\n", std::strerror(err));
    else
        std::fprintf(stderr, "talvo: standard output: cannot be written\n");
    return code == talvo::cli::EXIT_OK ? talvo::cli::EXIT_FAILED : code;
}

// Edit distance of two short words.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The first argument after the program's own options (--trace): the command's name.
int CommandIndex(int argc, char** argv) {
    int i = 1;
    while (i < argc && std::strcmp(argv[i], "--trace") == 0) ++i;
    return i;
}

// A first argument that is no option and no command: says so, with the nearest command's name.
bool UnknownCommand(CLI::App& app, int argc, char** argv) {
    const int at = CommandIndex(argc, argv);
    if (at >= argc || argv[at][0] == '-' || argv[at][0] == 0) return false;
    const std::string given = argv[at];
    std::string nearest;
    size_t best = std::string::npos;
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (sub->get_name() == given) return false;
        const size_t d = Distance(given, sub->get_name());
        if (d < best) best = d, nearest = sub->get_name();
    }
    std::string text = "talvo: unknown command '" + given + "'";
    if (best <= std::max<size_t>(2, given.size() / 3)) text += "; did you mean '" + nearest + "'?";
    std::fprintf(stderr, "%s (talvo --help lists the commands)\n", text.c_str());
    return true;
}

int Main(int argc, char** argv) {
    using namespace talvo::cli;
    CLI::App app{
        "talvo - the TALVO module's configuration as files (.twb, JSON), reports and pulse profiles, and the module "
        "online: discover controllers, list modules, read, write, verify, switch mode, monitor, command "
        "outputs, download firmware.\nExit status: 0 done, 1 failed (for diff and verify: different), 2 diff/verify could not compare, 130 interrupted."};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");
    app.set_version_flag("--version", "talvo " TALVO_VERSION_STRING);
    bool trace = false;
    app.add_flag("--trace", trace,
                 "Print every ZEI frame sent and received to standard error (time, direction, address, request or "
                 "reply, bytes in hex)");
    CommandSet commands;
    AddOfflineCommands(app, commands);
    AddProfileCommand(app, commands);
    AddReportCommand(app, commands);
    AddOnlineCommands(app, commands);
    AddPlantCommands(app, commands);
    AddHistoryCommands(app, commands);
    if (UnknownCommand(app, argc, argv)) return EXIT_FAILED;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A usage error ends with a documented status: 1 failed, and for diff and verify 2 (could
        // not compare), as their "different" is 1.
        if (app.exit(e) == 0) return EXIT_OK;
        const int at = CommandIndex(argc, argv);
        const bool compares = at < argc && (std::strcmp(argv[at], "diff") == 0 || std::strcmp(argv[at], "verify") == 0);
        return compares ? EXIT_DIFF_ERROR : EXIT_FAILED;
    }
    CZeiTrace tracer([](const std::string& line) { std::fputs(line.c_str(), stderr); });
    if (trace) tracer.Install();
    for (auto& [sub, action] : commands.actions)
        if (sub->parsed()) return action();
    return EXIT_FAILED;
}

} // namespace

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
