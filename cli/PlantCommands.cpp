// backup, deploy and the folder form of verify: every TALVO module of a plant, a number of
// controllers at a time, the progress on standard error and a summary at the end (a table, or JSON).
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Commands.h"
#include "Interrupt.h"
#include "PlantOperations.h"
#include "platform/Files.h"

namespace talvo::cli {

namespace {

// The progress of a plant run on standard error:
//   --progress    a line per module (any stream);
//   a terminal    one counter line, redrawn, with each failure on a line of its own above it;
//   otherwise     the failures only, as they happen.
class CPlantProgress {
public:
    CPlantProgress(EPlantOperation operation, bool perModule)
        : operation_(operation), perModule_(perModule), counter_(!perModule && IsTerminal(2)) {}

    void Found(size_t devices) {
        found_ = devices;
        Redraw();
    }

    void Module(const SDeviceResult& device, const SModuleResult& m, size_t index, size_t count) {
        ++modules_;
        const bool failed = !m.ok && m.state != STATE_NOT_STARTED;
        failed_ += failed ? 1 : 0;
        done_ += m.ok ? 1 : 0;
        if (perModule_)
            Line(Device(device) + "  " + std::to_string(index + 1) + "/" + std::to_string(count) + "  " +
                 ModuleText(m.address) + "  " + m.status);
        else if (failed)
            Line(Device(device) + "  " + ModuleText(m.address) + "  " + m.status);
        // A module that differs from its file: how, as talvo verify of one module lists it.
        for (const auto& d : m.differences) Line("    " + d);
        Redraw();
    }

    void DeviceDone(const SDeviceResult& device) {
        ++devices_;
        if (!device.error.empty() && device.started) {
            ++failedDevices_;
            Line(Device(device) + "  " + device.error);
        } else if (perModule_ && device.error.empty() && device.modules.empty()) {
            Line(Device(device) + "  no TALVO module");
        }
        Redraw();
    }

    // Ends the counter line.
    void End() {
        if (drawn_) std::fprintf(stderr, "\n");
        drawn_ = false;
        std::fflush(stderr);
    }

private:
    static std::string Device(const SDeviceResult& d) { return d.mac + "  " + d.ip; }

    void Line(const std::string& text) {
        std::fprintf(stderr, "%s%s\n", drawn_ ? "\r\033[K" : "", text.c_str());
        drawn_ = false;
        std::fflush(stderr);
    }

    void Redraw() {
        if (!counter_) return;
        const char* verb = operation_ == EPlantOperation::Backup ? "backed up"
            : operation_ == EPlantOperation::Verify              ? "checked"
                                                                 : "done";
        std::fprintf(stderr, "\r\033[K%zu of %zu controllers done, %zu modules %s, %zu failed", devices_, found_, done_,
                     verb, failed_ + failedDevices_);
        drawn_ = true;
        std::fflush(stderr);
    }

    EPlantOperation operation_;
    bool perModule_, counter_;
    bool drawn_ = false;
    size_t found_ = 0, devices_ = 0, modules_ = 0, done_ = 0, failed_ = 0, failedDevices_ = 0;
};

} // namespace

void AddPlantRunOptions(CLI::App* sub, SPlantCommandArgs& args, bool progress) {
    sub->add_option("--jobs", args.jobs,
                    "Controllers worked on at the same time (default " + std::to_string(PLANT_JOBS_DEFAULT) +
                        ", at most " + std::to_string(PLANT_JOBS_MAX) + ")")
        ->check(CLI::Range(1, PLANT_JOBS_MAX));
    sub->add_flag("--json", args.json,
                  "The summary as JSON: per controller and module the state, "
                  "fingerprint, seconds and failure");
    if (progress)
        sub->add_flag("--progress", args.progress,
                      "A progress line per module, also when standard error is no terminal");
}

int RunPlantCommand(EPlantOperation operation, const std::string& dir, const SPlantCommandArgs& args) {
    CatchInterrupts();
    SPlantOptions options;
    options.operation = operation;
    options.dir = dir;
    options.devices = args.devices;
    options.dryRun = args.dryRun;
    if (args.jobs != 0) options.jobs = args.jobs;
    CPlantProgress progress(operation, args.progress);
    options.onFound = [&](size_t n) { progress.Found(n); };
    options.onModule = [&](const SDeviceResult& d, const SModuleResult& m, size_t i, size_t n) {
        progress.Module(d, m, i, n);
    };
    options.onDevice = [&](const SDeviceResult& d) { progress.DeviceDone(d); };
    std::vector<SDeviceResult> results;
    std::string error;
    SPlantRun run;
    const bool ran = RunPlant(options, results, error, &run);
    progress.End();
    if (!ran) {
        PrintError(error);
        if (run.interrupted) return EXIT_INTERRUPTED;
        return operation == EPlantOperation::Verify ? EXIT_DIFF_ERROR : EXIT_FAILED;
    }
    if (run.manifestIncomplete)
        PrintError("The manifest is incomplete (its backup was interrupted): only the " +
                   std::to_string(run.manifestModules) + " modules it lists were " +
                   (operation == EPlantOperation::Verify ? "checked." : "deployed."));
    std::printf("%s",
                args.json ? SummaryJson(results, operation, run).c_str() : SummaryTable(results, operation).c_str());
    bool allOk = !results.empty(), unreadable = false;
    size_t notStarted = 0, done = 0;
    for (const auto& r : results) {
        allOk = allOk && r.ok;
        unreadable = unreadable || !r.error.empty();
        notStarted += !r.started && r.error == NOT_STARTED_TEXT ? 1 : 0;
        for (const auto& m : r.modules) {
            unreadable = unreadable || (!m.ok && m.state != "differs");
            done += m.ok ? 1 : 0;
        }
    }
    if (run.interrupted) {
        std::string text = "Interrupted: " + std::to_string(notStarted) +
            (notStarted == 1 ? " controller was" : " controllers were") + " not started";
        if (operation == EPlantOperation::Backup)
            text += "; the manifest lists the " + std::to_string(done) + " modules backed up" +
                (run.manifestKept > 0 ? " (and keeps the " + std::to_string(run.manifestKept) +
                         " others of the earlier backup, with their times)"
                                      : "") +
                " and is marked incomplete.";
        else if (operation == EPlantOperation::Deploy)
            text += "; the table says per module whether it was written, not started or interrupted mid-write.";
        else
            text += ".";
        PrintError(text);
        return EXIT_INTERRUPTED;
    }
    if (results.empty()) PrintError("No device was found.");
    if (operation == EPlantOperation::Verify && !allOk) return unreadable ? EXIT_DIFF_ERROR : EXIT_FAILED;
    return allOk ? EXIT_OK : EXIT_FAILED;
}

void AddPlantCommands(CLI::App& app, CommandSet& commands) {
    {
        auto* sub = app.add_subcommand("backup",
                                       "Read every TALVO module of every device into a folder: one .twb per "
                                       "module and a manifest (exit 0 when every module was read, 130 when "
                                       "interrupted: the manifest then lists what was read, marked incomplete)");
        auto a = std::make_shared<SPlantCommandArgs>();
        auto dir = std::make_shared<std::string>();
        sub->add_option("--devices", a->devices,
                        "Only these controllers (IP or Ethernet addresses); default: all found")
            ->delimiter(',');
        AddPlantRunOptions(sub, *a);
        sub->add_option("DIR", *dir, "The folder (made when missing)")->required();
        auto history = std::make_shared<bool>(false);
        sub->add_flag("--history", *history,
                      "Keep the folder as a git repository: JSON exports beside the files, a commit when a module "
                      "was added or changed (talvo history, approve, watch read it)");
        commands.Add(sub, [a, dir, history] {
            if (*history) return RunHistoryBackup(*dir, *a);
            return RunPlantCommand(EPlantOperation::Backup, *dir, *a);
        });
    }
    {
        auto* sub = app.add_subcommand("deploy",
                                       "Write the modules of a backup folder back, to modules in Program "
                                       "mode only (exit 0 when every module holds its file)");
        auto a = std::make_shared<SPlantCommandArgs>();
        auto dir = std::make_shared<std::string>();
        sub->add_option("--devices", a->devices, "Only these controllers of the manifest (IP or Ethernet addresses)")
            ->delimiter(',');
        sub->add_flag("--dry-run", a->dryRun, "Say what would change; send nothing");
        AddPlantRunOptions(sub, *a);
        sub->add_option("DIR", *dir, "The folder with manifest.json")->required()->check(CLI::ExistingDirectory);
        commands.Add(sub, [a, dir] { return RunPlantCommand(EPlantOperation::Deploy, *dir, *a); });
    }
}

} // namespace talvo::cli
