// new, check, export, import, diff, describe: configurations as files.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "Commands.h"
#include "TextCodec.h"
#include "config/AtomicFile.h"
#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/IOConfigBlock.h"
#include "config/Outputs.h"
#include "core/ConfigFile.h"

namespace talvo::cli {

namespace {

constexpr size_t JSON_MAX_SIZE = 16u << 20;

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
    return true;
}

// The main window's texts for the configuration.
Json Describe(const CConfigStore& store) {
    Json j;
    const CIOConfigBlock* io = store.IOConfig();
    const unsigned total = store.TotalBlocks();
    j["name"] = io ? BytesToUtf8(io->name) : "";
    j["description"] = io ? BytesToUtf8(io->description) : "";
    j["totalBlocks"] = total;
    j["freeBlocks"] = int(CFG_IMAGE_BLOCKS) - int(total);
    j["presetTableCount"] = store.PresetTableCount();
    j["pulseProfileCount"] = store.PulseProfileCount();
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

// Differences between two exported documents, as field paths.
void Diff(const Json& a, const Json& b, const std::string& path, std::vector<std::string>& out) {
    if (a.is_object() && b.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            const std::string p = path.empty() ? it.key() : path + "." + it.key();
            if (!b.contains(it.key())) out.push_back(p + ": only in A");
            else Diff(*it, b[it.key()], p, out);
        }
        for (auto it = b.begin(); it != b.end(); ++it)
            if (!a.contains(it.key())) out.push_back((path.empty() ? it.key() : path + "." + it.key()) + ": only in B");
        return;
    }
    if (a.is_array() && b.is_array()) {
        const size_t n = std::max(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const std::string p = path + "[" + std::to_string(i) + "]";
            if (i >= b.size()) out.push_back(p + ": only in A");
            else if (i >= a.size()) out.push_back(p + ": only in B");
            else Diff(a[i], b[i], p, out);
        }
        return;
    }
    if (a != b) out.push_back(path + ": " + a.dump() + " -> " + b.dump());
}

// A .twb file as stored: its header and its image, read as Read File reads them (`store` holds the
// decoded configuration). Returns false with the workbench's message.
struct TwbBytes {
    std::string header;
    std::vector<uint8_t> image;
    size_t trailing = 0; // bytes after the image, which Read File ignores
};

bool ReadTwbBytes(const std::string& path, CConfigStore& store, TwbBytes& bytes, std::string& error) {
    TwbReadResult result = ReadTwbFile(path, store);
    if (result != TWB_OK) {
        error = TwbReadMessage(result);
        if (result == TWB_OPEN_FAILED) error += " (" + path + " cannot be opened)";
        return false;
    }
    std::string raw;
    if (!talvo::ReadFilePrefix(path, raw, TWB_HEADER_SIZE + CFG_IMAGE_SIZE + 1) || raw.size() < TWB_HEADER_SIZE + CFG_IMAGE_SIZE) {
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
    for (size_t i = 0; i < TWB_HEADER_SIZE; ++i)
        if (uint8_t(header[i]) != written[i]) return int(i);
    return -1;
}

int Fail(const std::string& message, int code = EXIT_FAILED) {
    PrintError(message);
    return code;
}

} // namespace

void PrintError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
}

bool ReadJsonFile(const std::string& path, Json& out, std::string& error) {
    std::string text;
    if (!talvo::ReadFilePrefix(path, text, JSON_MAX_SIZE + 1)) {
        error = path + ": cannot be read";
        return false;
    }
    if (text.size() > JSON_MAX_SIZE) {
        error = path + ": file too large for a configuration";
        return false;
    }
    try {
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

bool FileKeepsRules(const std::string& path, std::string& error) {
    CConfigStore store;
    if (ReadTwbFile(path, store) != TWB_OK) return true; // reading it reports the failure
    const ConfigRuleBreaks breaks = ValidateConfig(store);
    if (breaks.empty()) return true;
    error = path + ": the configuration breaks the rules of Configure IO:";
    for (const ConfigRuleBreak& b : breaks) error += "\n  " + b.Text();
    return false;
}

bool LoadConfig(const std::string& path, CConfigStore& store, std::string& error) {
    if (EndsWith(path, ".json")) {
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
        error = TwbReadMessage(result);
        if (result == TWB_OPEN_FAILED) error += " (" + path + " cannot be opened)";
        return false;
    }
    return true;
}

bool WriteOutput(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty() || path == "-") {
        errno = 0;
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

void AddOfflineCommands(CLI::App& app, CommandSet& commands) {
    {
        auto* sub = app.add_subcommand("new", "Write a fresh configuration file");
        auto out = std::make_shared<std::string>();
        sub->add_option("-o,--output", *out, "The .twb file to write")->required();
        commands.Add(sub, [out] {
            CConfigStore store;
            store.Reset(true);
            if (int err = WriteTwbFile(*out, store)) return Fail(*out + ": cannot be written (" + std::strerror(err) + ")");
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand("check", "Read a configuration file as Read File does; prints OK or the workbench's message");
        auto file = std::make_shared<std::string>();
        sub->add_option("FILE", *file, "The .twb file")->required();
        commands.Add(sub, [file] {
            CConfigStore store;
            TwbReadResult result = ReadTwbFile(*file, store);
            if (result != TWB_OK) return Fail(TwbReadMessage(result));
            // Read File takes it; the check also refuses a configuration that breaks the rules.
            std::string error;
            if (!FileKeepsRules(*file, error)) return Fail(error);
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
            if (!ReadTwbBytes(*file, store, bytes, error)) return Fail(error);
            // The file must come back from the JSON form as it is: header, image and length.
            if (int at = HeaderDifference(bytes.header); at >= 0)
                return Fail(*file + ": cannot be exported: file header byte " + std::to_string(at) +
                            " is not what a configuration file holds there (the JSON form cannot keep it)");
            if (bytes.trailing)
                return Fail(*file + ": cannot be exported: the file goes on after the configuration image "
                                    "(the JSON form cannot keep those bytes)");
            try {
                text = ExportConfig(store, bytes.image.data()).dump(2) + "\n";
            } catch (const FieldError& e) {
                return Fail(*file + ": cannot be exported: " + e.what());
            }
            if (!WriteOutput(*out, text, error)) return Fail(error);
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
            if (!ReadJsonFile(*file, doc, error)) return Fail(error);
            CConfigStore store;
            std::vector<std::string> notes;
            try {
                ImportConfig(doc, store, &notes);
            } catch (const FieldError& e) {
                return Fail(*file + ": " + e.what());
            }
            for (const std::string& note : notes) PrintError(*file + ": " + note);
            if (int err = WriteTwbFile(*out, store)) return Fail(*out + ": cannot be written (" + std::strerror(err) + ")");
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand("diff", "The differences between two configurations (.twb or .json) as field paths; exit 1 when they differ");
        auto a = std::make_shared<std::string>();
        auto b = std::make_shared<std::string>();
        sub->add_option("A", *a, "First configuration")->required();
        sub->add_option("B", *b, "Second configuration")->required();
        commands.Add(sub, [a, b] {
            // Each side as its JSON form and as the image it is stored as (for a .twb file the
            // bytes of the file, so that nothing the JSON form leaves out is called equal).
            Json docs[2];
            bool expressed[2] = {true, true};
            std::vector<uint8_t> images[2], encoded[2];
            std::string headers[2];
            size_t trailing[2] = {0, 0};
            const std::string* files[2] = {a.get(), b.get()};
            for (int i = 0; i < 2; ++i) {
                CConfigStore store;
                std::string error;
                if (EndsWith(*files[i], ".json")) {
                    if (!LoadConfig(*files[i], store, error)) return Fail(error, EXIT_DIFF_ERROR);
                } else {
                    TwbBytes bytes;
                    if (!ReadTwbBytes(*files[i], store, bytes, error)) return Fail(error, EXIT_DIFF_ERROR);
                    headers[i] = bytes.header;
                    trailing[i] = bytes.trailing;
                    images[i] = bytes.image;
                }
                store.ClearImage();
                store.Encode();
                if (images[i].empty()) images[i].assign(store.Image(), store.Image() + CFG_IMAGE_SIZE);
                // What the JSON form stands for: the image it imports as.
                try {
                    docs[i] = ConfigToJson(store);
                } catch (const FieldError&) {
                    expressed[i] = false;
                }
                try {
                    CConfigStore again;
                    if (expressed[i]) ImportConfig(docs[i], again);
                    again.ClearImage();
                    again.Encode();
                    if (expressed[i]) encoded[i].assign(again.Image(), again.Image() + CFG_IMAGE_SIZE);
                } catch (const FieldError&) {
                    // a configuration that breaks the rules: every image byte is shown
                }
            }
            std::vector<std::string> lines;
            if (expressed[0] && expressed[1]) Diff(docs[0], docs[1], "", lines);
            // Image bytes: all of them when the JSON forms show no difference (or cannot be made);
            // otherwise those that a side's JSON form does not stand for.
            const bool jsonShowsSome = !lines.empty();
            size_t shown = 0;
            for (const ImageDifference& d : ImageDifferences(images[0].data(), images[1].data())) {
                const size_t at = d.offset;
                if (jsonShowsSome && !encoded[0].empty() && !encoded[1].empty() && images[0][at] == encoded[0][at] &&
                    images[1][at] == encoded[1][at])
                    continue;
                if (++shown > 32) {
                    lines.push_back("... (more image bytes differ)");
                    break;
                }
                lines.push_back(d.text);
            }
            if (trailing[0] != trailing[1])
                lines.push_back("file length: " + std::to_string(trailing[0]) + " -> " + std::to_string(trailing[1]) +
                                " bytes after the configuration image");
            if (!headers[0].empty() && !headers[1].empty() && headers[0] != headers[1]) {
                for (size_t k = 0; k < TWB_HEADER_SIZE; ++k)
                    if (headers[0][k] != headers[1][k]) {
                        char line[96];
                        std::snprintf(line, sizeof line, "file header byte %zu: 0x%02X -> 0x%02X", k, uint8_t(headers[0][k]),
                                      uint8_t(headers[1][k]));
                        lines.push_back(line);
                        break;
                    }
            }
            for (const auto& line : lines) std::printf("%s\n", line.c_str());
            return lines.empty() ? EXIT_OK : EXIT_FAILED;
        });
    }
    {
        auto* sub = app.add_subcommand("describe", "The main window's texts for a configuration, as one JSON object");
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
