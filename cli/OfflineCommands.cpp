// new, check, export, import, diff, describe: configurations as files.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "Commands.h"
#include "TextCodec.h"
#include "config/AtomicFile.h"
#include "config/ConfigStore.h"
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
        out = Json::parse(text);
    } catch (const Json::exception& e) {
        error = path + ": not valid JSON (" + e.what() + ")";
        return false;
    }
    return true;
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
            TwbReadResult result = ReadTwbFile(*file, store);
            if (result != TWB_OK) return Fail(TwbReadMessage(result));
            std::string text, error;
            try {
                text = ExportConfig(store).dump(2) + "\n";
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
            try {
                ImportConfig(doc, store);
            } catch (const FieldError& e) {
                return Fail(*file + ": " + e.what());
            }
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
            Json docs[2];
            const std::string* files[2] = {a.get(), b.get()};
            for (int i = 0; i < 2; ++i) {
                CConfigStore store;
                std::string error;
                if (!LoadConfig(*files[i], store, error)) return Fail(error, EXIT_DIFF_ERROR);
                try {
                    docs[i] = ExportConfig(store);
                } catch (const FieldError& e) {
                    return Fail(*files[i] + ": cannot be compared: " + e.what(), EXIT_DIFF_ERROR);
                }
            }
            std::vector<std::string> lines;
            Diff(docs[0], docs[1], "", lines);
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
