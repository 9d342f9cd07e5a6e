#pragma once
// The subcommands of talvo. Each Add... function registers its subcommands on the application;
// after parsing, main runs the action of the subcommand that was given.
#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "JsonConfig.h"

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

// Loads a .twb file (as Read File does) or, for a name ending in ".json", an exported
// configuration (validated). Returns false with the message in `error`.
bool LoadConfig(const std::string& path, CConfigStore& store, std::string& error);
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
