#pragma once
// The subcommands of talvo. Each Add... function registers its subcommands on the application;
// after parsing, main runs the action of the subcommand that was given.
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "config/JsonConfig.h"
#include "core/ConfigDiff.h"
#include "core/ConfigFile.h"

class CConfigStore;

namespace talvo::cli {

// Exit status: 0 success, 1 failure (for diff: the files differ), 2 diff could not compare.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_DIFF_ERROR = 2;

struct CommandSet {
    std::vector<std::pair<CLI::App*, std::function<int()>>> actions;
    void Add(CLI::App* sub, std::function<int()> action) { actions.emplace_back(sub, std::move(action)); }
};

void AddOfflineCommands(CLI::App& app, CommandSet& commands);
void AddProfileCommand(CLI::App& app, CommandSet& commands);
void AddReportCommand(CLI::App& app, CommandSet& commands);
void AddOnlineCommands(CLI::App& app, CommandSet& commands);
// backup, deploy (PlantCommands.cpp); verify takes a backup folder through RunPlantCommand.
void AddPlantCommands(CLI::App& app, CommandSet& commands);
enum class EPlantOperation;
// What the plant commands take beside the folder.
struct SPlantCommandArgs {
    std::vector<std::string> devices; // IP or MAC addresses; empty: all
    bool dryRun = false;              // deploy: send nothing
    int jobs = 0;                     // controllers at a time; 0: the default
    bool json = false;                // the summary as JSON
    bool progress = false;            // a line per module, also on a pipe
};
// Runs a plant-wide operation on a folder and prints its summary; the exit status.
int RunPlantCommand(EPlantOperation operation, const std::string& dir, const SPlantCommandArgs& args);
// Adds --jobs, --json and --progress of the plant commands to `sub`.
void AddPlantRunOptions(CLI::App* sub, SPlantCommandArgs& args, bool progress = true);
// history, approve, watch (HistoryCommands.cpp); backup --history and the plant form of diff.
void AddHistoryCommands(CLI::App& app, CommandSet& commands);
int RunHistoryBackup(const std::string& dir, const SPlantCommandArgs& args);
bool PlantDiffWanted(const std::string& a, const std::string& b);
int RunPlantDiffCommand(const std::string& a, const std::string& b);

// A file as one side; `asStored` false compares a .twb file by its configuration only (the image
// it encodes to), as a module holds what it was sent. False with the message in `error`.
bool LoadSide(const std::string& path, ConfigSide& side, std::string& error, bool asStored = true);
// StoreSide, SideDifferences: core/ConfigDiff.h.

// Loads a .twb file (as Read File does) or, for a JSON file (LooksLikeJson), an exported
// configuration (validated). Returns false with the message in `error`.
bool LoadConfig(const std::string& path, CConfigStore& store, std::string& error);
// Why `path` cannot be read as an input file ("no such file", "is a directory", "is empty", ...);
// empty when it can.
std::string InputFileProblem(const std::string& path);
// Whether a file is to be read as JSON: its name ends in ".json" or its first character is '{'.
bool LooksLikeJson(const std::string& path);
// The message for a .twb file that Read File refused: path, reason, and the workbench's text.
std::string TwbProblem(const std::string& path, TwbReadResult result);
// Whether two paths name the same file (the same inode, or the same name for a new file).
bool SameFile(const std::string& a, const std::string& b);
// Whether a file can be written at `path` (not a directory, its folder exists and is writable);
// false with the path and the reason in `error`. "-" and "" (standard output) always can.
bool CheckOutputPath(const std::string& path, std::string& error);
// Reads and parses a JSON file (at most 16 MiB). Returns false with the message in `error`.
bool ReadJsonFile(const std::string& path, Json& out, std::string& error);
// Writes `text` to `path` atomically, or to standard output when `path` is empty or "-".
bool WriteOutput(const std::string& path, const std::string& text, std::string& error);
// Whether a .twb file that reads without failure keeps the rules of Configure IO (placement,
// outputs, map); false with the file's name and one line per break in `error`. A file that does
// not read is left to the caller's reading, which reports it.
bool FileKeepsRules(const std::string& path, std::string& error);
// Prints a failure message on standard error.
void PrintError(const std::string& message);

} // namespace talvo::cli
