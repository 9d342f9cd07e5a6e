// new, check, export, import, diff, describe: configurations as files.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "Commands.h"
#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/IOConfigBlock.h"
#include "config/Outputs.h"
#include "config/TextCodec.h"
#include "core/ConfigFile.h"
#include "platform/Files.h"

namespace talvo::cli {

namespace {

// Turns configurations held in .twb or JSON files into a decoded CConfigStore and back, and
// registers the commands that do so. Loading goes through InputFileProblem, then LooksLikeJson
// picks the JSON reader or the .twb reader. Helpers report failure by returning false and filling
// an error string, which the command prints through Fail and turns into its exit code. Comparison
// loads each file into a ConfigSide holding a JSON form and an image, and SideDifferences then
// reads both. Commands that write test the output path before they produce anything, so a bad path
// costs no work and leaves no file.
constexpr size_t JSON_MAX_SIZE = 16u << 20;

// Compares without regard to case by lowering only the characters of s, so the suffix must be
// given in lower case. For "CFG.JSON" and ".json" the comparison starts at index 8 - 5 = 3.
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n) return false;
    // tolower is undefined for negative values, which a plain char above 0x7F can be; hence the
    // cast to unsigned char.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// The main window's texts for the configuration.
Json Describe(const CConfigStore& store) {
    // A store may have no IO configuration block. The summary then keeps the same keys and list
    // lengths, with empty texts, so a reader of the JSON need not test for missing fields.
    Json j;
    const CIOConfigBlock* io = store.IOConfig();
    const unsigned total = store.TotalBlocks();
    // Stored texts are bytes in the configuration's own encoding and pass through BytesToUtf8,
    // because JSON strings have to be UTF-8.
    j["name"] = io ? BytesToUtf8(io->name) : "";
    j["description"] = io ? BytesToUtf8(io->description) : "";
    j["totalBlocks"] = total;
    // Both operands become int before the subtraction. In unsigned arithmetic a total above the
    // capacity would wrap to a huge number; this way it shows as a negative count.
    j["freeBlocks"] = int(CFG_IMAGE_BLOCKS) - int(total);
    j["presetTableCount"] = store.PresetTableCount();
    j["pulseProfileCount"] = store.PulseProfileCount();
    // Addresses are printed in octal after a V, so 1024 becomes V2000. The value -1 marks an
    // address that is not set and becomes dashes.
    auto address = [](int32_t a) {
        if (a == -1) return std::string("--------");
        char text[16];
        std::snprintf(text, sizeof text, "V%o", unsigned(a));
        return std::string(text);
    };
    j["inputMap"] = io ? address(io->inputMapAddress) : "";
    j["outputMap"] = io ? address(io->outputMapAddress) : "";
    Json functions = Json::array(), outputs = Json::array();
    for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
        std::string function, scaling;
        if (io && io->Function(slot)) io->Function(slot)->Description(function);
        if (io && io->Scaling(slot)) scaling = io->Scaling(slot)->DescribeScaling();
        // The function text and its scaling share one entry, split by a newline. The newline stays
        // even when either half is empty, so splitting at it yields two parts for every slot.
        functions.push_back(BytesToUtf8(function + "\n" + scaling));
    }
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) {
        std::string text;
        if (io) DescribeOutput(io->outputs[size_t(n)], io, text);
        outputs.push_back(BytesToUtf8(text));
    }
    j["functions"] = functions;
    j["outputs"] = outputs;
    return j;
}

// A .twb file as stored: its header and its image, read as Read File reads them (`store` holds the
// decoded configuration). Returns false with the workbench's message.
struct TwbBytes {
    // After a successful ReadTwbBytes, header holds exactly TWB_HEADER_SIZE bytes and image
    // exactly CFG_IMAGE_SIZE, so callers index them without further checks.
    std::string header;
    std::vector<uint8_t> image;
    size_t trailing = 0; // bytes after the image, which Read File ignores
};

// Reads the file twice: ReadTwbFile decodes and checks it into the store, then the raw bytes are
// fetched, since the decoded store does not hand back the header or the image as they were on
// disk.
bool ReadTwbBytes(const std::string& path, CConfigStore& store, TwbBytes& bytes, std::string& error) {
    if (std::string problem = InputFileProblem(path); !problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    TwbReadResult result = ReadTwbFile(path, store);
    if (result != TWB_OK) {
        error = TwbProblem(path, result);
        return false;
    }
    std::string raw;
    // One byte more than header and image is asked for, so that a file going on after the image
    // can be told from one that ends there. The size test covers a file that became shorter since
    // the decoding read.
    if (!talvo::ReadFilePrefix(path, raw, TWB_HEADER_SIZE + CFG_IMAGE_SIZE + 1) ||
        raw.size() < TWB_HEADER_SIZE + CFG_IMAGE_SIZE) {
        error = path + ": cannot be read";
        return false;
    }
    bytes.header = raw.substr(0, TWB_HEADER_SIZE);
    bytes.image.assign(raw.begin() + TWB_HEADER_SIZE, raw.begin() + TWB_HEADER_SIZE + CFG_IMAGE_SIZE);
    bytes.trailing = raw.size() - TWB_HEADER_SIZE - CFG_IMAGE_SIZE;
    return true;
}

// The first byte of a .twb header that differs from the header the workbench writes (file
// version 1, a second word 1, zeros); -1 when there is none.
int HeaderDifference(const std::string& header) {
    uint8_t written[TWB_HEADER_SIZE] = {};
    PutU32(written, TWB_FILE_VERSION);
    PutU32(written + 4, 1);
    // The header is held as char, which may be signed. Without the cast a byte such as 0x80 would
    // compare as -128 against 128 and count as a difference.
    for (size_t i = 0; i < TWB_HEADER_SIZE; ++i)
        if (uint8_t(header[i]) != written[i]) return int(i);
    return -1;
}

// Returns the code it is given, so that a command can print and leave in one return statement. The
// diff command passes its own code, because there EXIT_FAILED means that the files differ.
int Fail(const std::string& message, int code = EXIT_FAILED) {
    PrintError(message);
    return code;
}

} // namespace

void PrintError(const std::string& message) {
    // Standard output is buffered and standard error usually is not. Flushing first keeps the
    // message after the output that came before it when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Sets out only when the whole text has been parsed; on failure it is left as it was and error
// begins with the path.
bool ReadJsonFile(const std::string& path, Json& out, std::string& error) {
    std::string text;
    if (std::string problem = InputFileProblem(path); !problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    if (!talvo::ReadFilePrefix(path, text, JSON_MAX_SIZE + 1)) {
        error = path + ": cannot be read";
        return false;
    }
    // The read asked for one byte above the limit, so a file of exactly 16777216 bytes passes and
    // a longer one is noticed without being loaded whole.
    if (text.size() > JSON_MAX_SIZE) {
        error = path + ": file too large for a configuration";
        return false;
    }
    try {
        // Two kinds of failure come out of here: Json::exception for text that is not JSON, and
        // FieldError for a document refused while it is being parsed.
        out = ParseConfigJson(text);
    } catch (const Json::exception& e) {
        error = path + ": not valid JSON (" + e.what() + ")";
        return false;
    } catch (const FieldError& e) {
        error = path + ": " + e.what();
        return false;
    }
    return true;
}

// A true result does not mean that the file is readable: an unreadable one also yields true, with
// error untouched. Callers must still load the file and handle that failure.
bool FileKeepsRules(const std::string& path, std::string& error) {
    CConfigStore store;
    if (ReadTwbFile(path, store) != TWB_OK) return true; // reading it reports the failure
    const ConfigRuleBreaks breaks = ValidateConfig(store);
    if (breaks.empty()) return true;
    error = path + ": the configuration breaks the rules of Configure IO:";
    for (const ConfigRuleBreak& b : breaks) error += "\n  " + b.Text();
    return false;
}

std::string InputFileProblem(const std::string& path) {
    if (path.empty()) return "no file name given";
    const CPathInfo info = PathInfo(path);
    if (info.error != 0)
        return info.error == ENOENT ? "no such file"
                                    : std::string("cannot be opened (") + std::strerror(info.error) + ")";
    if (info.kind == EPathKind::DIRECTORY) return "is a directory, not a file";
    if (info.kind != EPathKind::REGULAR && info.kind != EPathKind::DEVICE && info.kind != EPathKind::FIFO)
        return "is not a regular file";
    if (const int err = CheckAccess(path, true, false); err != 0)
        return std::string("cannot be read (") + std::strerror(err) + ")";
    if (info.kind == EPathKind::REGULAR && info.size == 0) return "is empty";
    return {};
}

// The name decides first: a .json file counts as JSON whatever it contains, so that its faults are
// reported as JSON errors. Otherwise the first character that is not white space must be an
// opening brace within the first 64 bytes; a file starting with "[" or with 64 blanks is not taken
// as JSON.
bool LooksLikeJson(const std::string& path) {
    if (EndsWith(path, ".json")) return true;
    std::string head;
    if (!talvo::ReadFilePrefix(path, head, 64)) return false;
    for (char c : head) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        return c == '{';
    }
    return false;
}

std::string TwbProblem(const std::string& path, TwbReadResult result) {
    std::string reason;
    const CPathInfo info = PathInfo(path);
    const long long size = info.error == 0 ? (long long)info.size : -1;
    switch (result) {
    case TWB_OK: return {};
    case TWB_OPEN_FAILED:
        reason = InputFileProblem(path);
        if (reason.empty()) reason = "cannot be read";
        break;
    case TWB_SHORT_HEADER:
        reason =
            "truncated: " + std::to_string(size) + " bytes, shorter than the 256-byte header of a configuration file";
        break;
    case TWB_SHORT_IMAGE:
        reason = "truncated: " + std::to_string(size) + " of the " + std::to_string(TWB_HEADER_SIZE + CFG_IMAGE_SIZE) +
            " bytes of a configuration file";
        break;
    case TWB_BAD_VERSION: reason = "not a configuration file (its header is not that of a .twb file)"; break;
    case TWB_UNSUPPORTED: reason = "its configuration has a format version this workbench does not read"; break;
    case TWB_CORRUPTED: reason = "its configuration image fails the integrity checks"; break;
    }
    return path + ": " + reason + " (the workbench says: " + TwbReadMessage(result) + ")";
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty() || a == "-" || b == "-") return false;
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return ec ? a == b : same;
}

bool CheckOutputPath(const std::string& path, std::string& error) {
    if (path.empty() || path == "-") return true;
    if (const CPathInfo info = PathInfo(path); info.error == 0) {
        if (info.kind == EPathKind::DIRECTORY) {
            error = path + ": is a directory; give a file name";
            return false;
        }
        if (const int err = CheckAccess(path, false, true); err != 0) {
            error = path + ": cannot be written (" + std::strerror(err) + ")";
            return false;
        }
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const CPathInfo folderInfo = PathInfo(folder);
    if (folderInfo.error != 0) {
        error = path + ": cannot be written: the folder " + folder + " does not exist";
        return false;
    }
    if (folderInfo.kind != EPathKind::DIRECTORY) {
        error = path + ": cannot be written: " + folder + " is not a folder";
        return false;
    }
    if (const int err = CheckAccess(folder, false, true, true); err != 0) {
        error = path + ": cannot be written: the folder " + folder + " is not writable (" + std::strerror(err) + ")";
        return false;
    }
    return true;
}

// Accepts either format and leaves the same kind of decoded store. The store is to be used only
// after a true result. Breaking the rules of a .twb configuration is not tested here; the check
// command calls ValidateConfig for that.
bool LoadConfig(const std::string& path, CConfigStore& store, std::string& error) {
    if (std::string problem = InputFileProblem(path); !problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    if (LooksLikeJson(path)) {
        Json doc;
        if (!ReadJsonFile(path, doc, error)) return false;
        try {
            ImportConfig(doc, store);
        } catch (const FieldError& e) {
            error = path + ": " + e.what();
            return false;
        }
        return true;
    }
    TwbReadResult result = ReadTwbFile(path, store);
    if (result != TWB_OK) {
        error = TwbProblem(path, result);
        return false;
    }
    return true;
}

bool WriteOutput(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty() || path == "-") {
        // The stream calls need not set errno when they fail. Clearing it keeps an older error out
        // of the message, and EIO is used when it is still 0.
        errno = 0;
        // fwrite may only fill the buffer, so a full disk or a closed pipe can first show at the
        // flush. Both results are tested.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            error = std::string("standard output: cannot be written (") + std::strerror(errno != 0 ? errno : EIO) + ")";
            return false;
        }
        return true;
    }
    int err = talvo::WriteFileAtomic(path, text.data(), text.size());
    if (err) {
        error = path + ": cannot be written (" + std::strerror(err) + ")";
        return false;
    }
    return true;
}

bool LoadSide(const std::string& path, ConfigSide& side, std::string& error, bool asStored) {
    // Each side as its JSON form and as the image it is stored as (for a .twb file the bytes of
    // the file, so that nothing the JSON form leaves out is called equal).
    CConfigStore store;
    // Starts from an empty side, because StoreSide fills the image only when it is empty; bytes
    // from an earlier load would otherwise be kept.
    side = ConfigSide{};
    // A JSON file has no stored image or header, so it goes through LoadConfig in either mode.
    // With asStored false a .twb file does too, and its image is then the re-encoded one.
    if (!asStored || LooksLikeJson(path)) {
        if (!LoadConfig(path, store, error)) return false;
    } else {
        TwbBytes bytes;
        if (!ReadTwbBytes(path, store, bytes, error)) return false;
        side.header = bytes.header;
        side.trailing = bytes.trailing;
        side.image = bytes.image;
    }
    StoreSide(store, side);
    return true;
}

void AddOfflineCommands(CLI::App& app, CommandSet& commands) {
    {
        auto* sub = app.add_subcommand("new", "Write a fresh configuration file");
        auto out = std::make_shared<std::string>();
        sub->add_option("-o,--output", *out, "The .twb file to write")->required();
        commands.Add(sub, [out] {
            CConfigStore store;
            store.Reset(true);
            std::string error;
            if (!CheckOutputPath(*out, error)) return Fail(error);
            if (int err = WriteTwbFile(*out, store))
                return Fail(*out + ": cannot be written (" + std::strerror(err) + ")");
            std::printf("Wrote a fresh configuration to %s.\n", out->c_str());
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand(
            "check", "Check a configuration file (.twb, or exported .json): prints OK, or what is wrong and where");
        auto file = std::make_shared<std::string>();
        sub->add_option("FILE", *file, "The .twb (or .json) file")->required();
        commands.Add(sub, [file] {
            CConfigStore store;
            std::string error;
            if (!LoadConfig(*file, store, error)) return Fail(error);
            // The file reads; the check also refuses a configuration that breaks the rules.
            if (const ConfigRuleBreaks breaks = ValidateConfig(store); !breaks.empty()) {
                error = *file + ": the configuration breaks the rules of Configure IO:";
                for (const ConfigRuleBreak& b : breaks) error += "\n  " + b.Text();
                return Fail(error);
            }
            std::printf("OK\n");
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand("export", "The whole configuration of a .twb file as JSON");
        auto file = std::make_shared<std::string>();
        auto out = std::make_shared<std::string>();
        sub->add_option("FILE", *file, "The .twb file")->required();
        sub->add_option("-o,--output", *out, "The JSON file to write (default: standard output)");
        commands.Add(sub, [file, out] {
            CConfigStore store;
            TwbBytes bytes;
            std::string text, error;
            if (SameFile(*file, *out)) return Fail(*out + ": is the input file; nothing was written (give another -o)");
            if (!CheckOutputPath(*out, error)) return Fail(error);
            if (InputFileProblem(*file).empty() && LooksLikeJson(*file))
                return Fail(*file +
                            ": is a JSON configuration already; export reads a .twb file "
                            "(talvo import " +
                            *file + " -o OUT.twb makes one)");
            if (!ReadTwbBytes(*file, store, bytes, error)) return Fail(error);
            // The file must come back from the JSON form as it is: header, image and length.
            if (int at = HeaderDifference(bytes.header); at >= 0)
                return Fail(*file + ": cannot be exported: file header byte " + std::to_string(at) +
                            " is not what a configuration file holds there (the JSON form cannot keep it)");
            if (bytes.trailing)
                return Fail(*file +
                            ": cannot be exported: the file goes on after the configuration image "
                            "(the JSON form cannot keep those bytes)");
            try {
                text = ExportConfig(store, bytes.image.data()).dump(2) + "\n";
            } catch (const FieldError& e) {
                return Fail(*file + ": cannot be exported: " + e.what());
            }
            if (!WriteOutput(*out, text, error)) return Fail(error);
            if (!out->empty() && *out != "-") std::printf("Exported %s to %s.\n", file->c_str(), out->c_str());
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand("import", "A configuration from JSON, validated, into a .twb file");
        auto file = std::make_shared<std::string>();
        auto out = std::make_shared<std::string>();
        sub->add_option("FILE", *file, "The JSON file")->required();
        sub->add_option("-o,--output", *out, "The .twb file to write")->required();
        commands.Add(sub, [file, out] {
            Json doc;
            std::string error;
            if (SameFile(*file, *out)) return Fail(*out + ": is the input file; nothing was written (give another -o)");
            if (!CheckOutputPath(*out, error)) return Fail(error);
            if (InputFileProblem(*file).empty() && !LooksLikeJson(*file))
                return Fail(*file +
                            ": is not a JSON file (it does not start with '{'); import reads an exported "
                            "configuration (talvo export FILE.twb -o FILE.json makes one)");
            if (!ReadJsonFile(*file, doc, error)) return Fail(error);
            CConfigStore store;
            std::vector<std::string> notes;
            try {
                ImportConfig(doc, store, &notes);
            } catch (const FieldError& e) {
                return Fail(*file + ": " + e.what());
            }
            for (const std::string& note : notes) PrintError(*file + ": " + note);
            if (int err = WriteTwbFile(*out, store))
                return Fail(*out + ": cannot be written (" + std::strerror(err) + ")");
            std::printf("Imported %s into %s.\n", file->c_str(), out->c_str());
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand(
            "diff",
            "The differences between two configurations (.twb or .json) as field paths; exit 1 when they differ");
        auto a = std::make_shared<std::string>();
        auto b = std::make_shared<std::string>();
        sub->add_option("A", *a, "First configuration, or a plant: DIR@REV of a history folder, or a backup folder")
            ->required();
        sub->add_option("B", *b, "Second configuration (or plant)")->required();
        commands.Add(sub, [a, b] {
            if (PlantDiffWanted(*a, *b)) return RunPlantDiffCommand(*a, *b);
            ConfigSide sides[2];
            const std::string* files[2] = {a.get(), b.get()};
            for (int i = 0; i < 2; ++i) {
                std::string error;
                if (!LoadSide(*files[i], sides[i], error)) return Fail(error, EXIT_DIFF_ERROR);
            }
            const std::vector<std::string> lines = SideDifferences(sides[0], sides[1]);
            for (const auto& line : lines) std::printf("%s\n", line.c_str());
            return lines.empty() ? EXIT_OK : EXIT_FAILED;
        });
    }
    {
        auto* sub = app.add_subcommand(
            "describe",
            "A configuration's summary (name, description, blocks, functions, outputs, map) as one JSON object");
        auto file = std::make_shared<std::string>();
        sub->add_option("FILE", *file, "The .twb (or exported .json) file")->required();
        commands.Add(sub, [file] {
            CConfigStore store;
            std::string error;
            if (!LoadConfig(*file, store, error)) return Fail(error);
            std::printf("%s\n", Describe(store).dump(2).c_str());
            return EXIT_OK;
        });
    }
}

} // namespace talvo::cli
