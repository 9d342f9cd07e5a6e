// One version source: the About box's text and every program's --version come from the project
// version.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "TalvoVersion.h"
#include "core/ModuleInfoDlgs.h"

namespace {

struct SRun {
    // Stays -1 when the command cannot be started or does not exit normally, so neither case can
    // pass for exit code 0.
    int status = -1;
    std::string out;
};

// The shell started by popen parses the command, so callers quote the path and may add a
// redirection. Only standard output is captured.
SRun RunCommand(const std::string& command) {
    SRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(Version, AboutBoxReadsAsTheProductsVersion) { EXPECT_STREQ(CAboutDlg::TEXT, "TALVO Workbench Version 1.1 Beta"); }

TEST(Version, EveryProgramPrintsIt) {
    const struct {
        const char* path;
        const char* name;
    } programs[] = {{TALVO_PATH, "talvo"}, {TALVO_SIM_PATH, "talvo-sim"}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.name);
        const SRun run = RunCommand(std::string("'") + program.path + "' --version");
        EXPECT_EQ(run.status, 0);
        // The whole output is compared, so an extra line on standard output fails as well.
        EXPECT_EQ(run.out, std::string(program.name) + " " + TALVO_VERSION_STRING + "\n");
    }
}

TEST(Version, AFailedWriteOfTheVersionFails) {
    for (const char* path : {TALVO_PATH, TALVO_SIM_PATH}) {
        SCOPED_TRACE(path);
        // On Linux, /dev/full opens normally but fails every write with ENOSPC, which buffered
        // output may report only when it is flushed.
        EXPECT_NE(RunCommand(std::string("'") + path + "' --version > /dev/full").status, 0);
    }
}
