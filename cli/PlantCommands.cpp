// backup, deploy and the folder form of verify: every TALVO module of a plant, the devices side by
// side, a progress line per device on standard error and a summary table at the end.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Commands.h"
#include "PlantOperations.h"

namespace talvo::cli {

namespace {

struct PlantArgs {
    std::vector<std::string> devices;
    std::string dir;
    bool dryRun = false;
    bool history = false;
};

} // namespace

int RunPlantCommand(EPlantOperation operation, const std::string& dir, const std::vector<std::string>& devices,
                    bool dryRun) {
    SPlantOptions options;
    options.operation = operation;
    options.dir = dir;
    options.devices = devices;
    options.dryRun = dryRun;
    options.progress = [](const std::string& device, const std::string& line) {
        std::fprintf(stderr, "%s  %s\n", device.c_str(), line.c_str());
        std::fflush(stderr);
    };
    std::vector<SDeviceResult> results;
    std::string error;
    if (!RunPlant(options, results, error)) {
        PrintError(error);
        return operation == EPlantOperation::Verify ? EXIT_DIFF_ERROR : EXIT_FAILED;
    }
    std::printf("%s", SummaryTable(results, operation).c_str());
    bool allOk = !results.empty(), unreadable = false;
    for (const auto& r : results) {
        allOk = allOk && r.ok;
        unreadable = unreadable || !r.error.empty();
        for (const auto& m : r.modules) unreadable = unreadable || (!m.ok && m.status.rfind("differs", 0) != 0);
    }
    if (results.empty()) PrintError("No device was found.");
    if (operation == EPlantOperation::Verify && !allOk) return unreadable ? EXIT_DIFF_ERROR : EXIT_FAILED;
    return allOk ? EXIT_OK : EXIT_FAILED;
}

void AddPlantCommands(CLI::App& app, CommandSet& commands) {
    {
        auto* sub = app.add_subcommand("backup",
                                       "Read every TALVO module of every device into a folder: one .twb per "
                                       "module and a manifest (exit 0 when every module was read)");
        auto a = std::make_shared<PlantArgs>();
        sub->add_option("--devices", a->devices,
                        "Only these controllers (IP or Ethernet addresses); default: all found")
            ->delimiter(',');
        sub->add_option("DIR", a->dir, "The folder (made when missing)")->required();
        sub->add_flag("--history", a->history,
                      "Keep the folder as a git repository: JSON exports beside the files, a commit when a module "
                      "was added or changed (talvo history, approve, watch read it)");
        commands.Add(sub, [a] {
            if (a->history) return RunHistoryBackup(a->dir, a->devices);
            return RunPlantCommand(EPlantOperation::Backup, a->dir, a->devices, false);
        });
    }
    {
        auto* sub = app.add_subcommand("deploy",
                                       "Write the modules of a backup folder back, to modules in Program "
                                       "mode only (exit 0 when every module holds its file)");
        auto a = std::make_shared<PlantArgs>();
        sub->add_option("--devices", a->devices, "Only these controllers of the manifest (IP or Ethernet addresses)")
            ->delimiter(',');
        sub->add_flag("--dry-run", a->dryRun, "Say what would change; send nothing");
        sub->add_option("DIR", a->dir, "The folder with manifest.json")->required()->check(CLI::ExistingDirectory);
        commands.Add(sub, [a] { return RunPlantCommand(EPlantOperation::Deploy, a->dir, a->devices, a->dryRun); });
    }
}

} // namespace talvo::cli
