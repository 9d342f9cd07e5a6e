#include "History.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

#include "Commands.h"
#include "GitRepository.h"
#include "PlantFolderTrust.h"
#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "core/ConfigFile.h"
#include "platform/Files.h"

namespace talvo::cli {

namespace {

namespace fs = std::filesystem;

constexpr size_t TWB_FILE_SIZE = TWB_HEADER_SIZE + CFG_IMAGE_SIZE;
constexpr size_t READ_MAX = size_t(256) << 20; // more than a plant's manifest ever holds

std::string HexOnly(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c))) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string JsonNameFor(const std::string& twbName) { return twbName.substr(0, twbName.size() - 4) + ".json"; }

// The JSON export of a .twb file's bytes, as `talvo export` writes it; empty with the reason when
// the file has no exact JSON form.
std::string ExportText(const std::string& twb, std::string& reason) {
    CConfigStore store;
    if (!DecodeTwbBytes(twb, store, reason)) return {};
    if (twb.size() != TWB_FILE_SIZE) {
        reason = "the file goes on after the configuration image";
        return {};
    }
    try {
        return ExportConfig(store, reinterpret_cast<const uint8_t*>(twb.data()) + TWB_HEADER_SIZE).dump(2) + "\n";
    } catch (const FieldError& e) {
        reason = e.what();
        return {};
    }
}

// A whole file of the folder; one larger than READ_MAX is refused, not cut.
bool ReadBytes(const fs::path& path, std::string& bytes) {
    return ReadFilePrefix(path.string(), bytes, READ_MAX + 1) && bytes.size() <= READ_MAX;
}

// Writes a file only when it does not hold these bytes already.
bool WriteIfDifferent(const fs::path& path, const std::string& bytes, std::string& error) {
    std::string now;
    if (ReadBytes(path, now) && now == bytes) return true;
    if (const int err = WriteFileAtomic(path.string(), bytes.data(), bytes.size()); err != 0) {
        error = path.string() + ": cannot be written (" + std::strerror(err) + ")";
        return false;
    }
    return true;
}

bool ParseManifestText(const std::string& text, const std::string& name, Json& doc, std::vector<SPlantModule>& modules,
                       std::string& error) {
    try {
        doc = Json::parse(text);
    } catch (const Json::exception& e) {
        error = name + ": not valid JSON (" + e.what() + ")";
        return false;
    }
    return ParseManifest(doc, name, modules, error);
}

// A commit's modules: manifest lines and blob ids by file name.
struct SCommitState {
    GitFiles files;
    std::map<std::string, SPlantModule> entries;
};

bool LoadCommitState(CGitRepository& repo, const std::string& commit, SCommitState& state, std::string& error) {
    state = SCommitState{};
    if (!repo.Files(commit, state.files, error)) return false;
    const auto manifest = state.files.find(MANIFEST_NAME);
    if (manifest == state.files.end()) return true;
    std::string text;
    Json doc;
    std::vector<SPlantModule> modules;
    if (!repo.ReadBlob(manifest->second, text, error) ||
        !ParseManifestText(text, commit.substr(0, 10) + ":" + MANIFEST_NAME, doc, modules, error))
        return false;
    for (auto& m : modules) state.entries[m.file] = std::move(m);
    return true;
}

void AddSection(std::string& text, const char* title, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    text += std::string("\n") + title + ":\n";
    for (const auto& line : lines) text += "  " + line + "\n";
}

} // namespace

std::string ModuleLabel(const SPlantModule& m) {
    std::string text = m.mac + " " + ModuleText(m.address);
    if (!m.name.empty()) text += " \"" + m.name + "\"";
    if (!m.ip.empty()) text += " (" + m.ip + ")";
    return text;
}

std::vector<std::string> TwbDifferences(const std::string& a, const std::string& b) {
    ConfigSide sides[2];
    const std::string* bytes[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        std::string reason;
        if (!TwbBytesSide(*bytes[i], sides[i], reason))
            return {std::string(i == 0 ? "the first" : "the second") + " file does not read: " + reason};
    }
    return SideDifferences(sides[0], sides[1]);
}

std::vector<std::string> EntryDifferences(const SPlantModule& a, const SPlantModule& b) {
    std::vector<std::string> lines;
    auto compare = [&](const char* key, const std::string& x, const std::string& y) {
        if (x != y) lines.push_back(std::string("manifest.") + key + ": " + Json(x).dump() + " -> " + Json(y).dump());
    };
    compare("device", a.ip, b.ip);
    compare("osVersion", a.osVersion, b.osVersion);
    return lines;
}

bool IsPlantSide(const std::string& side) {
    std::error_code ec;
    if (fs::is_regular_file(side, ec)) return false;
    if (fs::is_directory(side, ec)) return fs::exists(fs::path(side) / MANIFEST_NAME, ec);
    const size_t at = side.rfind('@');
    return at != std::string::npos && at > 0 && fs::is_directory(side.substr(0, at), ec);
}

bool LoadPlantPoint(const std::string& side, SPlantPoint& point, std::string& error) {
    point = SPlantPoint{};
    point.label = side;
    std::error_code ec;
    if (fs::is_directory(side, ec)) {
        std::vector<SPlantModule> modules;
        if (!ReadManifest(side, modules, error)) return false;
        for (auto& m : modules) {
            SPointModule pm;
            if (!ReadBytes(fs::path(side) / m.file, pm.twb)) pm.twb.clear();
            pm.entry = std::move(m);
            point.modules[pm.entry.file] = std::move(pm);
        }
        return true;
    }
    const size_t at = side.rfind('@');
    const std::string dir = side.substr(0, at), revision = side.substr(at + 1);
    if (revision.empty()) {
        error = side + ": give a revision after the '@' (a commit, \"approved\", \"HEAD~1\")";
        return false;
    }
    CGitRepository repo;
    SCommitState state;
    if (!repo.Open(dir, false, error)) return false;
    if (!repo.Resolve(revision, point.commit, error)) {
        error = dir + ": " + error;
        return false;
    }
    if (!LoadCommitState(repo, point.commit, state, error)) return false;
    if (!state.files.count(MANIFEST_NAME)) {
        error = side + ": that commit holds no " + std::string(MANIFEST_NAME);
        return false;
    }
    for (auto& [file, entry] : state.entries) {
        SPointModule pm;
        pm.entry = entry;
        if (const auto blob = state.files.find(file);
            blob != state.files.end() && !repo.ReadBlob(blob->second, pm.twb, error))
            return false;
        point.modules[file] = std::move(pm);
    }
    return true;
}

bool PrepareHistory(const std::string& dir, std::string& error) {
    if (!PrepareBackupFolder(dir, error)) return false;
    CGitRepository repo;
    return repo.Open(dir, true, error);
}

bool RecordBackup(const std::string& dir, SHistoryRecord& record, std::string& error) {
    record = SHistoryRecord{};
    CGitRepository repo;
    if (!repo.Open(dir, false, error)) return false;
    const fs::path folder(dir);

    // The last commit's modules.
    SCommitState head;
    std::string headCommit;
    if (repo.HasHead() && (!repo.Resolve("HEAD", headCommit, error) || !LoadCommitState(repo, headCommit, head, error)))
        return false;
    auto headBlob = [&](const std::string& name) {
        const auto it = head.files.find(name);
        return it == head.files.end() ? std::string() : it->second;
    };

    // This run's manifest, as the backup wrote it.
    Json run;
    std::vector<SPlantModule> read;
    std::string text;
    if (!ReadBytes(folder / MANIFEST_NAME, text) ||
        !ParseManifestText(text, (folder / MANIFEST_NAME).string(), run, read, error)) {
        if (error.empty()) error = (folder / MANIFEST_NAME).string() + ": cannot be read";
        return false;
    }

    std::map<std::string, SPlantModule> entries; // the manifest of the folder after this run
    std::map<std::string, std::string> commitFiles;
    std::vector<std::string> removed;
    std::vector<std::string> added, changed, unchanged, failed;
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    for (const SPlantModule& m : read) {
        std::string twb;
        if (!ReadBytes(folder / m.file, twb)) {
            error = (folder / m.file).string() + ": cannot be read after the backup";
            return false;
        }
        const std::string jsonName = JsonNameFor(m.file);
        const std::string twbId = repo.BlobId(twb);
        std::string reason, json;
        std::string onDisk;
        bool standing = false; // the same file as last time: its export stands as it is
        if (twbId == headBlob(m.file) && !headBlob(jsonName).empty() && ReadBytes(folder / jsonName, onDisk) &&
            repo.BlobId(onDisk) == headBlob(jsonName)) {
            json = std::move(onDisk);
            standing = true;
        } else {
            json = ExportText(twb, reason);
        }
        if (!json.empty()) {
            if (!standing && !WriteIfDifferent(folder / jsonName, json, error)) return false;
            if (repo.BlobId(json) != headBlob(jsonName)) commitFiles[jsonName] = json;
        } else {
            // No exact JSON form: an export of an earlier configuration must not stand beside it.
            std::error_code ec;
            fs::remove(folder / jsonName, ec);
            if (!headBlob(jsonName).empty()) removed.push_back(jsonName);
        }
        const auto old = head.entries.find(m.file);
        const std::string label = ModuleLabel(m) + (json.empty() ? " (no JSON form: " + reason + ")" : "");
        if (old == head.entries.end() || headBlob(m.file).empty()) {
            added.push_back(label);
            commitFiles[m.file] = twb;
        } else {
            std::vector<std::string> lines;
            if (twbId != headBlob(m.file)) {
                std::string before;
                if (!repo.ReadBlob(headBlob(m.file), before, error)) return false;
                lines = TwbDifferences(before, twb);
                commitFiles[m.file] = twb;
            }
            for (auto& line : EntryDifferences(old->second, m)) lines.push_back(std::move(line));
            if (lines.empty()) {
                unchanged.push_back(label);
            } else {
                std::string block = label;
                for (const auto& line : lines) block += "\n    " + line;
                changed.push_back(block);
            }
        }
        entries[m.file] = m;
    }

    // The modules of the last commit that this run did not read keep their files and lines; the
    // run's failures say why.
    const Json failures = run.contains("failures") && run["failures"].is_array() ? run["failures"] : Json::array();
    auto reasonFor = [&](const SPlantModule& m) -> std::string {
        for (const auto& f : failures) {
            const std::string mac = f.value("mac", ""), device = f.value("device", ""), status = f.value("status", "");
            const bool deviceMatches = (!mac.empty() && HexOnly(mac) == HexOnly(m.mac)) ||
                (!device.empty() && (device == m.ip || HexOnly(device) == HexOnly(m.mac)));
            if (!deviceMatches) continue;
            if (!f.contains("module") || f.value("module", "") == ModuleText(m.address)) return status;
        }
        return "not reached in this backup";
    };
    std::set<std::string> explained; // failures that belong to a module kept
    for (const auto& [file, old] : head.entries) {
        if (entries.count(file)) continue;
        failed.push_back(ModuleLabel(old) + ": " + reasonFor(old) + " (the last good file is kept)");
        for (const std::string& name : {file, JsonNameFor(file)}) {
            const std::string blob = headBlob(name);
            std::string bytes;
            if (blob.empty()) continue;
            if (!repo.ReadBlob(blob, bytes, error) || !WriteIfDifferent(folder / name, bytes, error)) return false;
        }
        entries[file] = old;
    }
    // Failures of modules and devices no commit holds yet.
    for (const auto& f : failures) {
        const std::string mac = f.value("mac", ""), module = f.value("module", ""), status = f.value("status", "");
        bool kept = false;
        for (const auto& [file, old] : head.entries)
            if (!mac.empty() && HexOnly(mac) == HexOnly(old.mac) &&
                (module.empty() || module == ModuleText(old.address)))
                kept = true;
            else if (f.contains("device") &&
                     (f.value("device", "") == old.ip || HexOnly(f.value("device", "")) == HexOnly(old.mac)))
                kept = true;
        if (kept) continue;
        const std::string who = !mac.empty() ? mac + (module.empty() ? "" : " " + module) : f.value("device", "?");
        failed.push_back(who + ": " + status + " (no earlier file)");
    }

    // The manifest: the run's, with the modules kept, in the order of their files.
    Json manifest = run;
    Json lines = Json::array();
    for (const auto& [file, m] : entries) lines.push_back(ManifestLine(m));
    manifest["modules"] = lines;
    const std::string manifestText = manifest.dump(2) + "\n";
    if (!WriteIfDifferent(folder / MANIFEST_NAME, manifestText, error)) return false;

    record.added = int(added.size());
    record.changed = int(changed.size());
    record.unchanged = int(unchanged.size());
    record.failed = int(failed.size());
    std::string message = "Backup: " + std::to_string(record.added) + " added, " + std::to_string(record.changed) +
        " changed, " + std::to_string(record.unchanged) + " unchanged, " + std::to_string(record.failed) + " failed\n";
    AddSection(message, "Added", added);
    AddSection(message, "Changed", changed);
    AddSection(message, "Failed", failed);
    AddSection(message, "Unchanged", unchanged);
    record.message = message;
    record.commit = headCommit;
    if (added.empty() && changed.empty()) return true;
    commitFiles[MANIFEST_NAME] = manifestText;
    if (!repo.Commit(commitFiles, removed, message, record.commit, error)) return false;
    record.committed = true;
    return true;
}

bool ReadHistory(const std::string& dir, std::vector<SHistoryChange>& changes, std::string& error) {
    changes.clear();
    CGitRepository repo;
    if (!repo.Open(dir, false, error)) return false;
    std::vector<SGitCommit> commits;
    if (!repo.Log(commits, error)) return false;
    SCommitState state, parent;
    for (size_t i = 0; i < commits.size(); ++i) {
        const SGitCommit& c = commits[i];
        // Newest first: the state of this commit is usually the parent state of the one before.
        if (i > 0 && commits[i - 1].parent == c.id)
            state = std::move(parent);
        else if (!LoadCommitState(repo, c.id, state, error))
            return false;
        parent = SCommitState{};
        if (!c.parent.empty() && !LoadCommitState(repo, c.parent, parent, error)) return false;
        for (const auto& [file, entry] : state.entries) {
            const auto blob = state.files.find(file);
            if (blob == state.files.end()) continue;
            SHistoryChange change;
            change.commit = c.id;
            change.time = c.time;
            change.author = c.author;
            change.entry = entry;
            const auto before = parent.entries.find(file);
            const auto beforeBlob = parent.files.find(file);
            if (before == parent.entries.end() || beforeBlob == parent.files.end()) {
                change.change = "added";
            } else {
                if (beforeBlob->second != blob->second) {
                    std::string a, b;
                    if (!repo.ReadBlob(beforeBlob->second, a, error) || !repo.ReadBlob(blob->second, b, error))
                        return false;
                    change.fields = TwbDifferences(a, b);
                }
                for (auto& line : EntryDifferences(before->second, entry)) change.fields.push_back(std::move(line));
                if (change.fields.empty()) continue;
                change.change = "changed";
            }
            changes.push_back(std::move(change));
        }
    }
    return true;
}

} // namespace talvo::cli
