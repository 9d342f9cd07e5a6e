// discover, modules, read, write, verify, mode, info, firmware: the module online, through the
// main window's logic with the console UI host (the same sequences as the windows).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "Commands.h"
#include "Interrupt.h"
#include "OnlineSession.h"
#include "PlantOperations.h"
#include "config/ByteIO.h"
#include "config/Captions.h"
#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/NearestWord.h"
#include "core/ConfigFile.h"
#include "core/FirmwareFile.h"
#include "links/DeviceFinder.h"
#include "links/ModuleProtocol.h"
#include "links/ZeiApi.h"
#include "platform/Files.h"

namespace talvo::cli {

namespace {

// One row of the discover output, held as the texts the selection dialog shows. They are copied
// out because the dialog is usable only inside its modal handler, while the table or JSON is
// printed after the link has gone.
struct DeviceInfo {
    std::string mac, ip, type, name, id, description;
};

// A number shown as text ("12 us", "7") as a JSON number; the text when it holds none.
Json NumberOrText(const std::string& text) {
    // strtoll leaves `end` at the first character it did not use, so end at the start means no
    // digits were read. "12 us" stops before " us", the blanks are skipped and the rest equals
    // "us", giving 12. "7" gives 7, while "12 ms", "1.5" and an empty text come back as text.
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return text;
    while (*end == ' ') ++end;
    if (*end != 0 && std::strcmp(end, "us") != 0) return text;
    return v;
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative value other than EOF, which a plain
    // char above 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Columns padded to their widest entry; the last one is not padded.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    // Two passes are needed, since a width is known only after every row has been seen. Rows may
    // differ in length: a new column starts at width 0 and grows to its longest entry, counted in
    // bytes.
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The pad is what the entry lacks of the column's width plus two blanks between
            // columns. An entry of 3 characters in a column 5 wide gets 5 - 3 + 2 = 4 blanks.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

// Text for the "no device answered" message only; the scan does not take its target from here. An
// environment variable that is set but empty counts as unset.
std::string BroadcastTarget() {
    const char* env = std::getenv("ZEI_BROADCAST_ADDR");
    return env && *env ? std::string(env) + " (ZEI_BROADCAST_ADDR)" : std::string("255.255.255.255:28784");
}

// The firmware file's own checks, before any module is contacted; empty when it passes them.
// `platform` receives the platform code it is made for.
std::string FirmwareFileProblem(const std::string& path, uint32_t& platform) {
    if (std::string problem = InputFileProblem(path); !problem.empty()) return path + ": " + problem;
    // The download takes the image's length from the file's size, which only a regular file has.
    if (const CPathInfo info = PathInfo(path); info.error == 0 && info.kind != EPathKind::REGULAR)
        return path + ": not a firmware file: not a regular file (a device or pipe has no length to check)";
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    uint8_t header[FW_HEADER_SIZE] = {};
    if (size < std::streamoff(FW_HEADER_SIZE) || !in.read(reinterpret_cast<char*>(header), FW_HEADER_SIZE))
        return path + ": not a firmware file: " + std::to_string(size) + " bytes, shorter than the " +
            std::to_string(FW_HEADER_SIZE) + "-byte header of a firmware file";
    const uint32_t kind = GetU16(header + FW_OFF_KIND);
    if (kind != FW_FILE_KIND)
        return path + ": not a firmware file: its file kind is " + std::to_string(kind) + ", a firmware file has " +
            std::to_string(FW_FILE_KIND);
    const uint64_t imageStart = FW_IMAGE_BASE + GetU32(header + FW_OFF_EXTRA_LENGTH);
    if (uint64_t(size) < imageStart)
        return path + ": damaged firmware file (length check): its header puts the image at byte " +
            std::to_string(imageStart) + ", but the file has " + std::to_string(size) + " bytes";
    platform = GetU16(header + FW_OFF_PLATFORM);
    return {};
}

// The OS version a firmware file installs, "%d.%d.%d"; empty when its header cannot be read.
std::string FirmwareFileVersion(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t header[FW_HEADER_SIZE] = {};
    if (!in.read(reinterpret_cast<char*>(header), FW_HEADER_SIZE)) return "";
    const uint8_t* v = header + FW_OFF_VERSION;
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(GetU16(v + 2));
}

// Why `path` cannot take a .twb file the module's configuration is read into, or "": the name "-"
// is standard output elsewhere, and a .json name would hold no JSON.
std::string TwbOutputProblem(const std::string& path) {
    if (path == "-") return "-: a .twb file goes to a file, not to standard output; give a file name";
    // The length test must come first: for a name shorter than 5 characters, size() - 5 would wrap
    // around and substr would throw. Lower makes x.JSON refused like x.json. Other extensions, or
    // none, are accepted.
    if (path.size() >= 5 && Lower(path.substr(path.size() - 5)) == ".json")
        return path +
            ": a .json name for a .twb file; give a .twb name (talvo export FILE.twb -o FILE.json makes the JSON)";
    return "";
}

// The command's summary of an interrupted session.
int Interruption(const std::string& state) {
    // `state` completes the sentence after "Interrupted: " and has to say what the module holds
    // now, because it is the last thing the user reads. Returning the code from here lets callers
    // write `return Interruption(...)`.
    PrintError("Interrupted: " + state);
    return EXIT_INTERRUPTED;
}

// The session's result, or the interruption's when it kept the work from running.
int Finished(const COnlineSession& session, int code, const std::string& untouched) {
    // Covers a session that was stopped while connecting or selecting, when the work callback
    // never ran and so could not report the interruption itself. Once the work has run, its own
    // code stands, even if an interruption came later.
    return !session.WorkRan() && Interrupted() ? Interruption(untouched) : code;
}

// Runs `work` in `session`; an interruption before the work begins ends the command saying `untouched`.
int RunUnlessInterrupted(COnlineSession& session, const std::string& untouched,
                         const std::function<int(COnlineSession&)>& work, int failure = EXIT_FAILED) {
    const int code = session.Run(
        true,
        [&](COnlineSession& s) {
            if (Interrupted()) return Interruption(untouched);
            return work(s);
        },
        failure);
    return Finished(session, code, untouched);
}

void AddDiscover(CLI::App& app, CommandSet& commands) {
    auto* sub = app.add_subcommand("discover", "List the controllers on the network that can hold TALVO modules");
    auto o = std::make_shared<OnlineOptions>();
    sub->add_flag("--json", o->json, "One JSON array of objects");
    commands.Add(sub, [o] {
        if (const std::string problem = BroadcastSettingProblem(); !problem.empty()) {
            PrintError(problem);
            return EXIT_FAILED;
        }
        CatchInterrupts();
        // Every controller that answers is listed: discovery makes room for every answer.
        IZeiApi& zei = ZeiLibrary();
        std::vector<DeviceInfo> devices;
        int answered = 0, notControllers = 0, unknown = 0;
        zei.Open(ZEI_API_VERSION);
        ZEITransportRec transport{};
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        if (zei.OpenTransport(&transport, ZEI_API_VERSION, nullptr) != 0) {
            zei.Close();
            PrintError("The network transport cannot be opened (UDP socket).");
            return EXIT_FAILED;
        }
        CDeviceFinder finder(zei);
        const SDiscovery found = finder.Query(transport);
        if (found.result != 0) {
            zei.CloseTransport(&transport);
            zei.Close();
            PrintError("The query of the network failed (ZEI error " + std::to_string(found.result) + ").");
            return EXIT_FAILED;
        }
        answered = int(found.records.size());
        if (!Interrupted()) {
            for (SClassifiedDevice& d : finder.Classify(transport, found.records)) {
                if (Interrupted()) break;
                if (!d.Read()) {
                    ++unknown;
                    continue;
                }
                if (!d.Controller()) {
                    ++notControllers;
                    continue;
                }
                const SDeviceInformation info = finder.ReadInformation(transport, d.record, transport.protocol);
                devices.push_back({DeviceMacText(d.record), info.ipKnown ? info.ip : DeviceIpText(d.record), info.type,
                                   info.name, info.id, info.description});
            }
        }
        zei.CloseTransport(&transport);
        zei.Close();
        if (o->json) {
            Json list = Json::array();
            for (const auto& d : devices)
                list.push_back({{"mac", d.mac},
                                {"ip", d.ip},
                                {"type", d.type},
                                {"name", d.name},
                                {"id", NumberOrText(d.id)},
                                {"description", d.description}});
            std::printf("%s\n", list.dump(2).c_str());
        } else if (!devices.empty()) {
            std::vector<std::vector<std::string>> rows{{"MAC", "IP", "TYPE", "NAME", "ID", "DESCRIPTION"}};
            for (const auto& d : devices) rows.push_back({d.mac, d.ip, d.type, d.name, d.id, d.description});
            PrintTable(rows);
        }
        if (Interrupted()) return Interruption("the scan was stopped; no module was contacted.");
        if (devices.empty()) {
            if (answered == 0)
                PrintError("No ZEI device answered the query sent to " + BroadcastTarget() + ".");
            else
                PrintError(std::to_string(answered) + (answered == 1 ? " device answered" : " devices answered") +
                           ", but none is a controller that holds TALVO modules.");
            return EXIT_FAILED;
        }
        if (notControllers > 0 && !o->json)
            PrintError(std::to_string(notControllers) +
                       (notControllers == 1 ? " more device answered that is not a controller holding TALVO modules"
                                            : " more devices answered that are not controllers holding TALVO modules") +
                       " (not listed).");
        if (unknown > 0 && !o->json)
            PrintError(std::to_string(unknown) +
                       (unknown == 1 ? " more device answered but did not say what it is"
                                     : " more devices answered but did not say what they are") +
                       " (its definition could not be read; not listed).");
        return EXIT_OK;
    });
}

void AddModules(CLI::App& app, CommandSet& commands) {
    auto* sub = app.add_subcommand("modules", "List the TALVO modules of a controller with their mode and OS version");
    auto o = std::make_shared<OnlineOptions>();
    AddDeviceOptions(sub, *o, false);
    sub->add_flag("--json", o->json, "One JSON array of objects (base and slot as numbers)");
    commands.Add(sub, [o] {
        if (!CheckDevice(*o)) return EXIT_FAILED;
        CatchInterrupts();
        COnlineSession session(*o);
        const int code = session.Run(false, [&](COnlineSession& online) {
            CModuleSession& module = online.Module();
            std::vector<SModuleEntry> modules = online.Modules();
            std::sort(modules.begin(), modules.end(),
                      [](const auto& a, const auto& b) { return a.address < b.address; });
            struct Row {
                int base, slot;
                std::string position, mode, os;
            };
            std::vector<Row> rows;
            for (const auto& m : modules) {
                if (Interrupted()) break;
                Row row{m.address >> 8, m.address & 0xFF, m.text, "unknown", ""};
                module.SelectModule(m.address);
                const uint8_t mode = online.Link().moduleMode;
                row.mode = mode == MODE_UNKNOWN ? "unknown (could not be read)" : ModeName(mode);
                row.os = module.ReadOsVersion();
                rows.push_back(row);
            }
            if (o->json) {
                Json list = Json::array();
                for (const Row& r : rows)
                    list.push_back({{"base", r.base},
                                    {"slot", r.slot},
                                    {"position", r.position},
                                    {"type", "TALVO"},
                                    {"mode", r.mode},
                                    {"osVersion", r.os.empty() ? Json() : Json(r.os)}});
                std::printf("%s\n", list.dump(2).c_str());
            } else if (!rows.empty()) {
                std::vector<std::vector<std::string>> table{{"MODULE", "TYPE", "MODE", "OS VERSION", "POSITION"}};
                for (const Row& r : rows)
                    table.push_back({std::to_string(r.base) + ":" + std::to_string(r.slot), "TALVO", r.mode,
                                     r.os.empty() ? "-" : r.os, r.position});
                PrintTable(table);
            }
            if (Interrupted()) return Interruption("the list was stopped; no module was changed.");
            if (online.ListFailed()) {
                PrintError("The module list may be incomplete: the controller's base definition could not be read.");
                return EXIT_FAILED;
            }
            if (rows.empty()) {
                PrintError("The controller " + o->device + o->serial + " holds no TALVO module.");
                return EXIT_FAILED;
            }
            return EXIT_OK;
        });
        return Finished(session, code, "no module was contacted.");
    });
}

// The module's configuration as the selection read it; false with the message when there is none.
bool ModuleConfigRead(COnlineSession& session, const std::string& nothing) {
    const uint8_t mode = session.Link().moduleMode;
    if (mode != MODE_PROGRAM && mode != MODE_RUN) {
        PrintError(nothing + ": the module is in " + ModeText(mode) +
                   "; its configuration can be read in Program or Run mode.");
        return false;
    }
    if (session.SelectionFailed() || session.Module().State().oldFirmware != 0) {
        std::string why = "the module's configuration could not be read";
        if (!session.Selection().failures.empty()) why += " (" + session.Selection().failures.back() + ")";
        PrintError(nothing + ": " + why + ".");
        return false;
    }
    return true;
}

void AddRead(CLI::App& app, CommandSet& commands) {
    auto* sub = app.add_subcommand("read", "Read a module's configuration into a .twb file");
    auto o = std::make_shared<OnlineOptions>();
    auto out = std::make_shared<std::string>();
    AddDeviceOptions(sub, *o, true);
    sub->add_option("-o,--output", *out, "The file to write (the name as given)")->required();
    sub->add_flag("--progress", o->progress, "Show progress also when standard error is not a terminal");
    commands.Add(sub, [o, out] {
        if (!CheckDevice(*o)) return EXIT_FAILED;
        // A file that cannot be written is found before the transfer, not after it.
        if (std::string error = TwbOutputProblem(*out); !error.empty() || !CheckOutputPath(*out, error)) {
            PrintError("Nothing was read: " + error);
            return EXIT_FAILED;
        }
        CatchInterrupts();
        COnlineSession session(*o);
        session.Progress().Begin("Reading the configuration", "pieces");
        const std::string untouched = "nothing was written to " + *out + "; the module's configuration is unchanged.";
        return RunUnlessInterrupted(session, untouched, [&](COnlineSession&) {
            if (!ModuleConfigRead(session, "Nothing was written to " + *out)) return EXIT_FAILED;
            if (int err = WriteTwbFile(*out, session.Store())) {
                PrintError(*out + ": cannot be written (" + std::strerror(err) + ")");
                return EXIT_FAILED;
            }
            std::printf("Read the configuration of module %s into %s.\n", o->module.c_str(), out->c_str());
            return EXIT_OK;
        });
    });
}

void AddWrite(CLI::App& app, CommandSet& commands) {
    auto* sub =
        app.add_subcommand("write", "Write a configuration file (.twb or exported .json) to a module in Program mode");
    auto o = std::make_shared<OnlineOptions>();
    auto file = std::make_shared<std::string>();
    AddDeviceOptions(sub, *o, true);
    sub->add_option("FILE", *file, "The .twb (or .json) file")->required();
    sub->add_flag("--progress", o->progress, "Show progress also when standard error is not a terminal");
    commands.Add(sub, [o, file] {
        if (!CheckDevice(*o)) return EXIT_FAILED;
        // The file is read and checked before the module is contacted.
        CConfigStore store;
        std::string error;
        if (!LoadConfig(*file, store, error)) {
            PrintError("Nothing was sent: " + error);
            return EXIT_FAILED;
        }
        // A configuration that breaks the rules of Configure IO never reaches a module.
        if (const ConfigRuleBreaks breaks = ValidateConfig(store); !breaks.empty()) {
            error = *file + ": the configuration breaks the rules of Configure IO:";
            for (const ConfigRuleBreak& b : breaks) error += "\n  " + b.Text();
            PrintError("Nothing was sent: " + error);
            return EXIT_FAILED;
        }
        CatchInterrupts();
        COnlineSession session(*o);
        bool endSent = false, writing = false;
        session.Zei().onCommand = [&](uint8_t command) {
            if (command == CMD_CONFIG_WRITE_END) endSent = true;
            if (command == CMD_CONFIG_WRITE_FIRST) writing = true;
        };
        session.Progress().Begin("Reading the module's configuration", "pieces");
        return RunUnlessInterrupted(
            session, "nothing was sent; the module's configuration is unchanged.", [&](COnlineSession& online) {
                const uint8_t mode = online.Link().moduleMode;
                if (mode != MODE_PROGRAM) {
                    PrintError("Nothing was sent: the module is in " + ModeText(mode) +
                               "; it takes a configuration only in Program mode (talvo mode " + DeviceArguments(*o) +
                               " program).");
                    return EXIT_FAILED;
                }
                if (online.Module().State().oldFirmware != 0) {
                    PrintError(
                        "Nothing was sent: the module did not show that it can take a configuration "
                        "(its firmware is too old, or its configuration could not be read).");
                    return EXIT_FAILED;
                }
                session.Progress().Begin("Writing the configuration (then reading it back)", "pieces");
                const STransferOutcome written = online.Module().Write(store);
                session.Progress().End();
                if (Interrupted()) {
                    if (endSent)
                        return Interruption(
                            "the module holds the new configuration, but its read-back was not finished "
                            "(talvo verify " +
                            DeviceArguments(*o) + " " + *file + " checks it).");
                    return Interruption(
                        writing ? "the write was stopped before its end; the module keeps the configuration it had."
                                : "nothing was sent; the module's configuration is unchanged.");
                }
                for (const std::string& text : written.failures) PrintError("TALVO Workbench: " + text);
                if (written.transfer == TRANSFER_FAILED) {
                    PrintError("The configuration was not written completely" +
                               std::string(endSent ? " (the module's read-back differs from what was sent)." : "."));
                    return EXIT_FAILED;
                }
                // Write Module reads the mode again and sends nothing outside Program mode.
                if (written.transfer == TRANSFER_NOTHING) {
                    PrintError("Nothing was sent: the module left Program mode (now in " +
                               ModeText(online.Link().moduleMode) + ").");
                    return EXIT_FAILED;
                }
                std::printf("Wrote %s to module %s; the module read it back the same.\n", file->c_str(),
                            o->module.c_str());
                return EXIT_OK;
            });
    });
}

void AddVerify(CLI::App& app, CommandSet& commands) {
    auto* sub = app.add_subcommand(
        "verify",
        "Compare a module's configuration with a file: exit 0 the same, 1 different (differences as field "
        "paths, module first), 2 cannot compare. Given a backup folder instead of --module and FILE: every "
        "module of its manifest against its file (--device limits it to one controller)");
    auto o = std::make_shared<OnlineOptions>();
    auto file = std::make_shared<std::string>();
    AddDeviceOptions(sub, *o, false);
    sub->add_option("--module", o->module, "The module as BASE:SLOT (talvo modules lists them), e.g. 0:1");
    sub->add_option("FILE", *file, "The .twb (or .json) file, or a backup folder")->required();
    sub->add_flag("--progress", o->progress, "Show progress also when standard error is not a terminal");
    auto plant = std::make_shared<SPlantCommandArgs>();
    AddPlantRunOptions(sub, *plant, false);
    commands.Add(sub, [o, file, plant, sub] {
        if (std::filesystem::is_directory(*file)) {
            if (!o->module.empty() || !o->serial.empty()) {
                PrintError("A backup folder is checked module by module from its manifest: no --module or --serial.");
                return EXIT_DIFF_ERROR;
            }
            if (!o->device.empty()) plant->devices.push_back(o->device);
            plant->progress = o->progress;
            return RunPlantCommand(EPlantOperation::Verify, *file, *plant);
        }
        if (sub->count("--jobs") > 0 || plant->json) {
            PrintError("--jobs and --json go with a backup folder, not with a single module.");
            return EXIT_DIFF_ERROR;
        }
        if (o->module.empty()) {
            // Without --module FILE is a backup folder: say so when there is none by that name.
            std::error_code ec;
            if (!std::filesystem::exists(*file, ec)) {
                PrintError("Cannot compare: " + *file +
                           ": the folder does not exist (verify takes a backup folder, or --module and a .twb or "
                           ".json file)");
                return EXIT_DIFF_ERROR;
            }
            PrintError("--module is required (or give a backup folder instead of FILE)");
            return EXIT_DIFF_ERROR;
        }
        if (!CheckDevice(*o)) return EXIT_DIFF_ERROR;
        // The module holds what it was sent: the file's configuration as it encodes.
        ConfigSide fileSide;
        std::string error;
        if (!LoadSide(*file, fileSide, error, false)) {
            PrintError("Cannot compare: " + error);
            return EXIT_DIFF_ERROR;
        }
        CatchInterrupts();
        COnlineSession session(*o);
        session.Progress().Begin("Reading the configuration", "pieces");
        return RunUnlessInterrupted(
            session, "nothing was compared; the module is unchanged.",
            [&](COnlineSession&) {
                if (!ModuleConfigRead(session, "Cannot compare")) return EXIT_DIFF_ERROR;
                ConfigSide moduleSide;
                StoreSide(session.Store(), moduleSide);
                const std::vector<std::string> lines = SideDifferences(moduleSide, fileSide);
                for (const auto& line : lines) std::printf("%s\n", line.c_str());
                if (lines.empty()) {
                    std::printf("Module %s holds the configuration of %s.\n", o->module.c_str(), file->c_str());
                    return EXIT_OK;
                }
                return EXIT_FAILED;
            },
            EXIT_DIFF_ERROR);
    });
}

void AddMode(CLI::App& app, CommandSet& commands) {
    auto* sub = app.add_subcommand("mode", "Show a module's mode, or switch it to program or run");
    auto o = std::make_shared<OnlineOptions>();
    auto target = std::make_shared<std::string>();
    AddDeviceOptions(sub, *o, true);
    sub->add_option("MODE", *target, "program or run (any case)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const std::vector<std::string> modes = {"program", "run"};
                if (Lower(text) == "program" || Lower(text) == "run") return "";
                const std::string near = NearestWord(text, modes);
                return "'" + text + "' is not a mode" + (near.empty() ? " " : "; did you mean " + near + "? ") +
                    "(program or run)";
            },
            "program|run"));
    commands.Add(sub, [o, target] {
        if (!CheckDevice(*o)) return EXIT_FAILED;
        *target = Lower(*target);
        CatchInterrupts();
        COnlineSession session(*o);
        return RunUnlessInterrupted(session, "the module's mode was not changed.", [&](COnlineSession& online) {
            const uint8_t mode = online.Link().moduleMode;
            if (mode == MODE_UNKNOWN) {
                PrintError("The module's mode could not be read.");
                return EXIT_FAILED;
            }
            if (target->empty()) {
                std::printf("%s\n", ModeLabelText(mode).c_str());
                return EXIT_OK;
            }
            if (ModeName(mode) == *target) {
                std::printf("Module %s is in %s mode already.\n", o->module.c_str(), ModeLabelText(mode).c_str());
                return EXIT_OK;
            }
            if (mode != MODE_PROGRAM && mode != MODE_RUN) {
                PrintError("The module is in " + ModeText(mode) + "; it can be switched only between Program and Run.");
                return EXIT_FAILED;
            }
            const SSessionResult toggled = online.Module().ToggleMode();
            for (const std::string& text : toggled.failures) PrintError("TALVO Workbench: " + text);
            const uint8_t now = online.Link().moduleMode;
            if (now == MODE_UNKNOWN) {
                PrintError("The module's mode could not be read after the switch.");
                return EXIT_FAILED;
            }
            if (ModeName(now) != *target) {
                PrintError("The module did not switch: it is in " + ModeText(now) + ".");
                return EXIT_FAILED;
            }
            std::printf("Module %s is now in %s mode.\n", o->module.c_str(), ModeLabelText(now).c_str());
            return EXIT_OK;
        });
    });
}

void AddInfo(CLI::App& app, CommandSet& commands) {
    auto* sub =
        app.add_subcommand("info", "A module's mode, scan times, OS and booter versions and hardware information");
    auto o = std::make_shared<OnlineOptions>();
    AddDeviceOptions(sub, *o, true);
    sub->add_flag("--json", o->json, "One JSON object (numbers as numbers, units in the field names)");
    commands.Add(sub, [o] {
        if (!CheckDevice(*o)) return EXIT_FAILED;
        CatchInterrupts();
        COnlineSession session(*o);
        const int code = session.Run(true, [&](COnlineSession& online) {
            CModuleSession& module = online.Module();
            std::string scanTime, maxScanTime;
            if (uint16_t scan = 0, most = 0; module.ReadScanTimes(scan, most)) {
                scanTime = std::to_string(scan) + " us";
                maxScanTime = std::to_string(most) + " us";
            }
            const uint8_t mode = online.Link().moduleMode;
            // Outside Program, Run and Boot mode the module gives no hardware information.
            const bool refused = Refused(mode, OP_HARDWARE_INFO, *o, "No hardware information",
                                         "the module gives it in Program, Run or Boot mode", nullptr);
            std::string part, revision, serial;
            bool failed = false;
            if (!refused) {
                uint8_t block[HW_INFO_SIZE];
                const SSessionResult read = module.ReadHardwareInfo(block);
                for (const std::string& text : read.failures) PrintError(std::string(CAPTION_ERROR) + ": " + text);
                failed = !read.Ok();
                if (!failed) {
                    const SHardwareInfoText t = HardwareInfoText(block);
                    part = t.partNumber;
                    revision = t.hardwareRevision;
                    serial = t.serialNumber;
                }
            }
            const std::string osVersion = FormatVersion(module.State().info + INFO_OFF_OS_VERSION);
            const std::string booterVersion = FormatVersion(module.State().info + INFO_OFF_BOOTER_VERSION);
            const std::string modeText = mode == MODE_UNKNOWN ? "unknown (could not be read)" : ModeLabelText(mode);
            if (o->json) {
                Json j = {{"mode", ModeName(mode)},
                          {"modeText", modeText},
                          {"scanTimeUs", NumberOrText(scanTime)},
                          {"maxScanTimeUs", NumberOrText(maxScanTime)},
                          {"osVersion", osVersion},
                          {"booterVersion", booterVersion},
                          {"partNumber", part},
                          {"hardwareRevision", revision},
                          {"serialNumber", serial}};
                std::printf("%s\n", j.dump(2).c_str());
            } else {
                std::printf(
                    "Module Mode: %s\nScan Time: %s\nMax Scan Time: %s\nOS Version: %s\nBooter version: %s\n"
                    "Part Number: %s\nHardware Revision: %s\nSerial Number: %s\n",
                    modeText.c_str(), scanTime.c_str(), maxScanTime.c_str(), osVersion.c_str(), booterVersion.c_str(),
                    part.c_str(), revision.c_str(), serial.c_str());
            }
            if (Interrupted()) return Interruption("the module was not changed.");
            if (mode == MODE_UNKNOWN) {
                PrintError("The module's mode could not be read.");
                return EXIT_FAILED;
            }
            return !refused && !failed ? EXIT_OK : EXIT_FAILED;
        });
        return Finished(session, code, "the module was not changed.");
    });
}

void AddFirmware(CLI::App& app, CommandSet& commands) {
    auto* sub = app.add_subcommand("firmware",
                                   "Download a firmware file (.ceb) into a module (Program or Boot mode); "
                                   "the module's configuration is saved to a backup file first");
    auto o = std::make_shared<OnlineOptions>();
    auto file = std::make_shared<std::string>();
    auto backup = std::make_shared<std::string>();
    auto noBackup = std::make_shared<bool>(false);
    AddDeviceOptions(sub, *o, true);
    auto reinstall = std::make_shared<bool>(false);
    sub->add_option("FILE", *file,
                    "The firmware file (default: the workbench's own for the controller's platform, "
                    "images/<platform>-talvo/ beside its library)");
    sub->add_flag("--yes", o->yes, "Do not ask before the download");
    sub->add_option("--backup", *backup,
                    "Where to save the module's configuration (default talvo-backup-BASE-SLOT-TIME.twb)");
    sub->add_flag("--no-backup", *noBackup, "Do not save the module's configuration first");
    sub->add_flag("--progress", o->progress, "Show progress also when standard error is not a terminal");
    sub->add_flag("--reinstall", *reinstall, "Download even when the module already runs the file's version");
    commands.Add(sub, [o, file, backup, noBackup, reinstall] {
        if (!CheckDevice(*o)) return EXIT_FAILED;
        // The file's own checks and the backup's path, before the module is contacted (without a
        // FILE, the file is known once the controller's platform is).
        uint32_t filePlatform = 0;
        if (std::string problem = file->empty() ? "" : FirmwareFileProblem(*file, filePlatform); !problem.empty()) {
            PrintError("Nothing was downloaded: " + problem);
            return EXIT_FAILED;
        }
        if (*noBackup && !backup->empty()) {
            PrintError("--backup and --no-backup exclude each other.");
            return EXIT_FAILED;
        }
        uint16_t address = MODULE_ADDRESS_NONE;
        ParseModule(o->module, address); // CheckDevice found it well formed
        const std::string backupPath = *noBackup ? std::string()
            : backup->empty()                    ? FirmwareBackupName(address, std::time(nullptr))
                                                 : *backup;
        if (!backupPath.empty() && SameFile(*file, backupPath)) {
            PrintError("Nothing was downloaded: the backup " + backupPath +
                       " is the firmware file (--backup names another, --no-backup skips it)");
            return EXIT_FAILED;
        }
        if (std::string error = backupPath.empty() ? "" : TwbOutputProblem(backupPath);
            !backupPath.empty() && (!error.empty() || !CheckOutputPath(backupPath, error))) {
            PrintError("Nothing was downloaded: the backup " + error +
                       " (--backup names another, --no-backup skips it)");
            return EXIT_FAILED;
        }
        CatchInterrupts();
        COnlineSession session(*o);
        enum { NOT_STARTED, BOOT, ERASE, DOWNLOAD, VALIDATE, RESTART } stage = NOT_STARTED;
        session.Host().onStage = [&](EFirmwareStage next) {
            auto enter = [&](decltype(stage) to, const char* text) {
                stage = to;
                session.Progress().Begin(std::string("Firmware: ") + text, "");
                session.Progress().Note(std::string("Firmware: ") + text);
            };
            switch (next) {
            case STAGE_BOOT: enter(BOOT, "boot (the module goes into Boot mode)"); break;
            case STAGE_ERASE: enter(ERASE, "erase"); break;
            case STAGE_DOWNLOAD:
                stage = DOWNLOAD;
                session.Progress().Begin("Firmware: download", "bytes");
                break;
            case STAGE_VALIDATE:
                enter(VALIDATE, "validate");
                session.Zei().gate = false; // the last two steps are carried through
                break;
            case STAGE_RESTART: enter(RESTART, "restart"); break;
            }
        };
        // Stopped between two records: as the download's own Cancel.
        session.Host().stop = [&] { return Interrupted() && stage >= ERASE && stage < VALIDATE; };
        session.Host().onProgress = [&](const CProgress& p) {
            if (stage == DOWNLOAD || stage == NOT_STARTED) session.Progress().Show(p.done, p.total);
        };
        session.Host().confirm = [&](const SFirmwareQuestion& q) {
            bool confirmed = o->yes;
            if (!o->yes && IsTerminal(0)) {
                std::fprintf(stderr, "Replace OS %s by %s from %s? [y/N] ", q.currentVersion.c_str(),
                             q.newVersion.c_str(), q.path.c_str());
                std::string answer;
                std::getline(std::cin, answer);
                confirmed = answer == "y" || answer == "Y" || answer == "yes";
            }
            return confirmed;
        };
        session.Progress().Begin("Reading the module's configuration", "pieces");
        auto interruptedState = [&]() -> std::string {
            if (stage == NOT_STARTED) return "nothing was downloaded; the module is unchanged.";
            if (stage == BOOT)
                return "the firmware was not erased; the module is in Boot mode. Run the same command again to download, "
                       "or restart the module.";
            return "the firmware was erased and the module is in Boot mode; run the same command again to recover.";
        };
        const int code = session.Run(true, [&](COnlineSession& online) {
            if (Interrupted()) return Interruption(interruptedState());
            CModuleSession& module = online.Module();
            CModuleLink& link = online.Link();
            if (Refused(link.moduleMode, OP_FIRMWARE, *o, "Nothing was downloaded",
                        "it takes new firmware in Program or Boot mode",
                        link.moduleMode == MODE_RUN ? "program" : nullptr))
                return EXIT_FAILED;
            if (file->empty()) {
                const int32_t platform = link.basePlatform;
                *file = FirmwareProposedPath(WorkbenchLibraryFolder(), platform);
                if (!file->empty() && file->back() == '/') {
                    PrintError("Nothing was downloaded: the workbench has no firmware file for platform code " +
                               std::to_string(platform) + "; name the file (talvo firmware ... FILE.ceb).");
                    return EXIT_FAILED;
                }
                if (std::string problem = FirmwareFileProblem(*file, filePlatform); !problem.empty()) {
                    PrintError("Nothing was downloaded: " + problem);
                    return EXIT_FAILED;
                }
            }
            if (filePlatform != uint32_t(link.basePlatform)) {
                PrintError("Nothing was downloaded: " + *file + ": made for platform code " +
                           std::to_string(filePlatform) + ", but this controller has platform code " +
                           std::to_string(link.basePlatform) + " (platform check).");
                return EXIT_FAILED;
            }
            const std::string running = FormatVersion(module.State().info + INFO_OFF_OS_VERSION);
            if (const std::string holds = FirmwareFileVersion(*file);
                !*reinstall && !holds.empty() && holds == running) {
                std::printf(
                    "The module already runs OS version %s, the version %s holds; nothing was downloaded "
                    "(--reinstall downloads it again).\n",
                    holds.c_str(), file->c_str());
                return EXIT_OK;
            }
            bool backupWritten = false;
            if (!backupPath.empty()) {
                const uint8_t mode = link.moduleMode;
                if ((mode == MODE_PROGRAM || mode == MODE_RUN) && !online.SelectionFailed() &&
                    module.State().oldFirmware == 0) {
                    if (int err = WriteTwbFile(backupPath, online.Store())) {
                        PrintError("Nothing was downloaded: the backup " + backupPath + " cannot be written (" +
                                   std::strerror(err) + "); --no-backup skips it.");
                        return EXIT_FAILED;
                    }
                    backupWritten = true;
                    std::printf("Saved the module's configuration to %s.\n", backupPath.c_str());
                } else {
                    std::printf("No backup: the module in %s holds no configuration that can be read.\n",
                                ModeText(mode).c_str());
                }
                std::fflush(stdout);
            }
            const SFirmwareOutcome downloaded = module.DownloadFirmware(*file);
            session.Progress().End();
            if (!downloaded.confirmed) {
                // Nothing happened: the backup made for it goes again.
                if (backupWritten && std::remove(backupPath.c_str()) == 0)
                    std::printf("Removed the backup %s again.\n", backupPath.c_str());
                PrintError("Nothing was downloaded (not confirmed; --yes confirms).");
                return EXIT_FAILED;
            }
            if (Interrupted() && stage < VALIDATE) return Interruption(interruptedState());
            for (const std::string& text : downloaded.failures) PrintError(std::string(CAPTION_OOPS) + ": " + text);
            if (!downloaded.Ok()) {
                PrintError(stage >= ERASE
                               ? "The download failed after the erase: the module is in Boot mode; run the same "
                                 "command again to recover."
                               : "Nothing was downloaded.");
                return EXIT_FAILED;
            }
            if (stage < VALIDATE) {
                PrintError("Nothing was downloaded: the module did not go into Boot mode.");
                return EXIT_FAILED;
            }
            // The download waited for the module to restart with the new firmware.
            const uint8_t mode = link.moduleMode;
            if (mode != MODE_PROGRAM && mode != MODE_RUN) {
                PrintError(
                    "The firmware was downloaded, but the module did not restart into Program or Run mode (now in " +
                    ModeText(mode) + ").");
                return EXIT_FAILED;
            }
            CConfigStore after;
            module.Read(after);
            std::printf("Downloaded %s; the module runs OS version %s in %s.\n", file->c_str(),
                        FormatVersion(module.State().info + INFO_OFF_OS_VERSION).c_str(), ModeText(mode).c_str());
            return EXIT_OK;
        });
        return Finished(session, code, interruptedState());
    });
}

} // namespace

// Called once to set up the parser. Each Add function only declares its options and hands over a
// callback, so nothing is sent to a controller here.
void AddOnlineCommands(CLI::App& app, CommandSet& commands) {
    AddDiscover(app, commands);
    AddModules(app, commands);
    AddRead(app, commands);
    AddWrite(app, commands);
    AddVerify(app, commands);
    AddMode(app, commands);
    AddInfo(app, commands);
    AddFirmware(app, commands);
    AddMonitorCommands(app, commands);
}

} // namespace talvo::cli
