// history, approve, watch, backup --history and the plant form of diff: a plant folder's history.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "Commands.h"
#include "GitRepository.h"
#include "History.h"
#include "Interrupt.h"
#include "PlantOperations.h"
#include "links/DeviceFinder.h"
#include "platform/Files.h"

namespace talvo::cli {

namespace {

namespace fs = std::filesystem;

constexpr int64_t WATCH_DEFAULT_SECONDS = 15 * 60;
constexpr auto WATCH_POLL = std::chrono::milliseconds(200); // how often a wait looks for Ctrl-C

int Fail(const std::string& message, int code = EXIT_FAILED) {
    PrintError(message);
    return code;
}

bool DeviceMatches(const std::string& wanted, const SPlantModule& m) { return DeviceTextMatches(wanted, m.mac, m.ip); }

// "30s", "15m", "2h", "1d" or whole seconds; 0 when the text is none of them.
int64_t ParseDuration(const std::string& text) {
    size_t used = 0;
    long long n = 0;
    try {
        n = std::stoll(text, &used);
    } catch (...) {
        return 0;
    }
    if (n <= 0 || n > 366LL * 24 * 3600) return 0;
    const std::string unit = text.substr(used);
    if (unit.empty() || unit == "s") return n;
    if (unit == "m" || unit == "min") return n * 60;
    if (unit == "h") return n * 3600;
    if (unit == "d") return n * 86400;
    return 0;
}

// When the manifest was last written (none: the epoch's start).
fs::file_time_type ManifestTime(const std::string& dir) {
    std::error_code ec;
    const auto t = fs::last_write_time(fs::path(dir) / MANIFEST_NAME, ec);
    return ec ? fs::file_time_type::min() : t;
}

// The drift of one module of the approved state.
struct SDrift {
    SPlantModule entry;
    std::string state = "unreachable"; // "same", "different", "unreachable"
    std::string reason = "not reached";
    std::vector<std::string> fields;
};

struct SApproved {
    std::string commit;
    SGitTag tag;
};

bool FindApproved(CGitRepository& repo, SApproved& approved, std::string& error) {
    std::vector<SGitTag> tags;
    if (!repo.Tags(APPROVED_TAG, tags, error)) return false;
    for (const auto& t : tags)
        if (t.name == APPROVED_TAG) approved.tag = t;
    std::string& message = approved.tag.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (approved.tag.name.empty() || approved.tag.commit.empty()) {
        error = "no approved state (talvo approve DIR marks the last backup approved)";
        return false;
    }
    return repo.Resolve(APPROVED_TAG, approved.commit, error);
}

// One round of the watch: the approved files in a private folder, verified as `verify DIR` does.
int WatchRound(const std::string& dir, bool json) {
    CGitRepository repo;
    SApproved approved;
    std::string error;
    if (!repo.Open(dir, false, error) || !FindApproved(repo, approved, error))
        return Fail(dir + ": " + error, EXIT_DIFF_ERROR);
    SPlantPoint point;
    if (!LoadPlantPoint(dir + "@" + approved.commit, point, error)) return Fail(error, EXIT_DIFF_ERROR);

    std::string templ = (fs::temp_directory_path() / "talvo-watch-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
        return Fail("no private folder for the approved files: " + templ, EXIT_DIFF_ERROR);
    const fs::path work(templ);
    struct SRemove {
        fs::path path;
        ~SRemove() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{work};
    Json manifest = {{"created", ManifestTimeText(approved.tag.time)}, {"modules", Json::array()}};
    std::map<std::pair<std::string, uint16_t>, SDrift> drift;
    for (const auto& [file, m] : point.modules) {
        manifest["modules"].push_back(ManifestLine(m.entry));
        if (const int err = WriteFileAtomic((work / file).string(), m.twb.data(), m.twb.size()); err != 0)
            return Fail((work / file).string() + ": cannot be written", EXIT_DIFF_ERROR);
        drift[{DeviceHexDigits(m.entry.mac), m.entry.address}].entry = m.entry;
    }
    const std::string manifestText = manifest.dump(2) + "\n";
    if (WriteFileAtomic((work / MANIFEST_NAME).string(), manifestText.data(), manifestText.size()) != 0)
        return Fail("the approved manifest cannot be written", EXIT_DIFF_ERROR);

    SPlantOptions options;
    options.operation = EPlantOperation::Verify;
    options.dir = work.string();
    std::vector<SDeviceResult> results;
    if (!drift.empty() && !RunPlant(options, results, error)) return Fail(error, EXIT_DIFF_ERROR);
    for (const auto& r : results) {
        if (!r.error.empty())
            for (auto& [key, d] : drift)
                if ((!r.mac.empty() && key.first == DeviceHexDigits(r.mac)) || (!r.ip.empty() && r.ip == d.entry.ip))
                    d.reason = r.error;
        for (const auto& m : r.modules) {
            const auto it = drift.find({DeviceHexDigits(r.mac), m.address});
            if (it == drift.end()) continue;
            SDrift& d = it->second;
            if (m.ok) {
                d.state = "same";
                d.reason.clear();
            } else if (m.status.rfind("differs", 0) == 0) {
                d.state = "different";
                d.reason.clear();
                d.fields = m.differences;
            } else {
                d.reason = m.status;
            }
        }
    }

    int same = 0, different = 0, unreachable = 0;
    for (const auto& [key, d] : drift) (d.state == "same" ? same : d.state == "different" ? different : unreachable)++;
    const std::string now = ManifestTimeText(std::time(nullptr));
    if (json) {
        Json modules = Json::array();
        for (const auto& [key, d] : drift) {
            Json m = {{"device", d.entry.ip}, {"mac", d.entry.mac},   {"module", ModuleText(d.entry.address)},
                      {"name", d.entry.name}, {"file", d.entry.file}, {"state", d.state}};
            if (d.state == "different") m["fields"] = d.fields;
            if (d.state == "unreachable") m["reason"] = d.reason;
            modules.push_back(m);
        }
        const Json doc = {{"time", now},
                          {"approved",
                           {{"commit", approved.commit},
                            {"by", approved.tag.tagger},
                            {"at", ManifestTimeText(approved.tag.time)},
                            {"message", approved.tag.message}}},
                          {"same", same},
                          {"different", different},
                          {"unreachable", unreachable},
                          {"modules", modules}};
        std::printf("%s\n", doc.dump().c_str());
    } else {
        const std::string& message = approved.tag.message;
        std::printf("%s  approved state %s (by %s at %s: %s)\n", now.c_str(), approved.commit.substr(0, 10).c_str(),
                    approved.tag.tagger.c_str(), ManifestTimeText(approved.tag.time).c_str(), message.c_str());
        for (const auto& [key, d] : drift) {
            std::printf("%s  %s%s\n", ModuleLabel(d.entry).c_str(), d.state.c_str(),
                        d.state == "unreachable" ? (": " + d.reason).c_str() : "");
            for (const auto& f : d.fields) std::printf("    %s\n", f.c_str());
        }
        std::printf("%zu modules: %d same, %d different, %d unreachable\n", drift.size(), same, different, unreachable);
    }
    std::fflush(stdout);
    return unreachable > 0 ? EXIT_DIFF_ERROR : different > 0 ? EXIT_FAILED : EXIT_OK;
}

int RunPlantDiff(const std::string& a, const std::string& b) {
    SPlantPoint points[2];
    const std::string* sides[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        if (!IsPlantSide(*sides[i]))
            return Fail(*sides[i] + ": a plant is compared with a plant: give DIR@REV or a backup folder on both sides",
                        EXIT_DIFF_ERROR);
        std::string error;
        if (!LoadPlantPoint(*sides[i], points[i], error)) return Fail(error, EXIT_DIFF_ERROR);
    }
    bool differ = false;
    auto print = [&](const SPlantModule& m, const std::string& what, const std::vector<std::string>& lines) {
        differ = true;
        std::printf("%s: %s\n", ModuleLabel(m).c_str(), what.c_str());
        for (const auto& line : lines) std::printf("  %s\n", line.c_str());
    };
    for (const auto& [file, ma] : points[0].modules) {
        const auto mb = points[1].modules.find(file);
        if (mb == points[1].modules.end()) {
            print(ma.entry, "only in A", {});
            continue;
        }
        std::vector<std::string> lines;
        if (ma.twb != mb->second.twb) lines = TwbDifferences(ma.twb, mb->second.twb);
        for (auto& line : EntryDifferences(ma.entry, mb->second.entry)) lines.push_back(std::move(line));
        if (!lines.empty()) print(ma.entry, "differs", lines);
    }
    for (const auto& [file, mb] : points[1].modules)
        if (!points[0].modules.count(file)) print(mb.entry, "only in B", {});
    return differ ? EXIT_FAILED : EXIT_OK;
}

} // namespace

bool PlantDiffWanted(const std::string& a, const std::string& b) { return IsPlantSide(a) || IsPlantSide(b); }

int RunPlantDiffCommand(const std::string& a, const std::string& b) { return RunPlantDiff(a, b); }

int RunHistoryBackup(const std::string& dir, const SPlantCommandArgs& args) {
    std::string error;
    if (!PrepareHistory(dir, error)) return Fail(error);
    const auto before = ManifestTime(dir);
    int code = RunPlantCommand(EPlantOperation::Backup, dir, args);
    if (ManifestTime(dir) == before) return Fail("History: the backup wrote no manifest; nothing was recorded.");
    // An interrupted backup read only some modules: the next whole one is recorded.
    if (code == EXIT_INTERRUPTED) {
        PrintError("History: the backup was interrupted; nothing was recorded.");
        return code;
    }
    SHistoryRecord record;
    if (!RecordBackup(dir, record, error)) return Fail("History: " + error);
    const std::string counts = std::to_string(record.added) + " added, " + std::to_string(record.changed) +
        " changed, " + std::to_string(record.unchanged) + " unchanged, " + std::to_string(record.failed) + " failed";
    // With --json the summary alone is on standard output.
    FILE* out = args.json ? stderr : stdout;
    if (record.committed)
        std::fprintf(out, "History: commit %s (%s).\n", record.commit.substr(0, 10).c_str(), counts.c_str());
    else if (record.commit.empty())
        std::fprintf(out, "History: no module was read; nothing to commit (%s).\n", counts.c_str());
    else
        std::fprintf(out, "History: nothing changed since commit %s; no commit (%s).\n",
                     record.commit.substr(0, 10).c_str(), counts.c_str());
    return code;
}

void AddHistoryCommands(CLI::App& app, CommandSet& commands) {
    {
        auto* sub = app.add_subcommand("history",
                                       "The changes of a history folder (talvo backup --history) per module, newest "
                                       "first: date, commit and the field paths that changed");
        struct Args {
            std::string dir, device, module;
            bool json = false;
        };
        auto a = std::make_shared<Args>();
        sub->add_option("DIR", a->dir, "The history folder")->required();
        sub->add_option("--device", a->device, "Only this controller (IP or Ethernet address)");
        sub->add_option("--module", a->module, "Only this module (BASE:SLOT)");
        sub->add_flag("--json", a->json, "As JSON: one object per change");
        commands.Add(sub, [a] {
            std::vector<SHistoryChange> changes;
            std::string error;
            if (!ReadHistory(a->dir, changes, error)) return Fail(error);
            // The approvals (the dated tags, which stay) by the commit they approved.
            std::map<std::string, std::vector<SGitTag>> approvals;
            {
                CGitRepository repo;
                std::vector<SGitTag> tags;
                if (!repo.Open(a->dir, false, error) || !repo.Tags(APPROVED_TAG_PREFIX, tags, error))
                    return Fail(error);
                for (auto& t : tags) {
                    while (!t.message.empty() && (t.message.back() == '\n' || t.message.back() == ' '))
                        t.message.pop_back();
                    approvals[t.commit].push_back(t);
                }
                for (auto& [commit, list] : approvals)
                    std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.time > y.time; });
            }
            Json out = Json::array();
            std::string lastCommit;
            size_t shown = 0;
            for (const auto& c : changes) {
                if (!a->device.empty() && !DeviceMatches(a->device, c.entry)) continue;
                if (!a->module.empty() && ModuleText(c.entry.address) != a->module) continue;
                ++shown;
                const auto approved = approvals.find(c.commit);
                if (a->json) {
                    Json entry = {{"date", ManifestTimeText(c.time)},
                                  {"commit", c.commit},
                                  {"author", c.author},
                                  {"device", c.entry.ip},
                                  {"mac", c.entry.mac},
                                  {"module", ModuleText(c.entry.address)},
                                  {"name", c.entry.name},
                                  {"change", c.change},
                                  {"fields", c.fields}};
                    if (approved != approvals.end()) {
                        Json list = Json::array();
                        for (const auto& t : approved->second)
                            list.push_back({{"tag", t.name},
                                            {"by", t.tagger},
                                            {"at", ManifestTimeText(t.time)},
                                            {"message", t.message}});
                        entry["approvals"] = list;
                    }
                    out.push_back(entry);
                    continue;
                }
                if (c.commit != lastCommit && approved != approvals.end())
                    for (const auto& t : approved->second)
                        std::printf("%s  %s  approved by %s (%s): %s\n", ManifestTimeText(t.time).c_str(),
                                    c.commit.substr(0, 10).c_str(), t.tagger.c_str(), t.name.c_str(),
                                    t.message.c_str());
                lastCommit = c.commit;
                std::printf("%s  %s  %s  %s\n", ManifestTimeText(c.time).c_str(), c.commit.substr(0, 10).c_str(),
                            ModuleLabel(c.entry).c_str(), c.change.c_str());
                for (const auto& f : c.fields) std::printf("    %s\n", f.c_str());
            }
            if (a->json)
                std::printf("%s\n", out.dump(2).c_str());
            else if (shown == 0)
                std::printf("No change recorded%s.\n",
                            a->device.empty() && a->module.empty() ? "" : " for that selection");
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand("approve",
                                       "Mark the last commit of a history folder as the approved state (an annotated "
                                       "tag \"approved\", and one with the date that stays)");
        struct Args {
            std::string dir, message;
        };
        auto a = std::make_shared<Args>();
        sub->add_option("DIR", a->dir, "The history folder")->required();
        sub->add_option("-m,--message", a->message, "Why it is approved (default: \"Approved\")");
        commands.Add(sub, [a] {
            CGitRepository repo;
            std::string error, commit;
            if (!repo.Open(a->dir, false, error)) return Fail(error);
            if (!repo.HasHead() || !repo.Resolve("HEAD", commit, error))
                return Fail(a->dir + ": no backup recorded yet (talvo backup --history " + a->dir + " records one)");
            const std::string message = (a->message.empty() ? std::string("Approved") : a->message) + "\n";
            std::string stamp = ManifestTimeText(std::time(nullptr));
            stamp.erase(std::remove(stamp.begin(), stamp.end(), '-'), stamp.end());
            stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
            std::string dated = APPROVED_TAG_PREFIX + stamp;
            std::vector<SGitTag> existing;
            if (!repo.Tags(dated, existing, error)) return Fail(error);
            if (!existing.empty()) dated += "-" + std::to_string(existing.size() + 1);
            if (!repo.Tag(dated, commit, message, false, error) ||
                !repo.Tag(APPROVED_TAG, commit, message, true, error))
                return Fail(a->dir + ": " + error);
            std::printf("Approved commit %s of %s (tags %s and %s, by %s).\n", commit.substr(0, 10).c_str(),
                        a->dir.c_str(), APPROVED_TAG, dated.c_str(), repo.Identity().c_str());
            return EXIT_OK;
        });
    }
    {
        auto* sub = app.add_subcommand(
            "watch",
            "Verify every module of a history folder's approved state against its file, again and again: per module "
            "same, different (field paths, module first) or unreachable. Never writes to a module. Exit (with "
            "--once) 0 all the same, 1 some different, 2 some not compared");
        struct Args {
            std::string dir, every;
            bool once = false, json = false;
        };
        auto a = std::make_shared<Args>();
        sub->add_option("DIR", a->dir, "The history folder")->required();
        sub->add_option("--every", a->every, "How often: 30s, 15m, 2h, 1d (default 15m)");
        sub->add_flag("--once", a->once, "One round, then exit with its status");
        sub->add_flag("--json", a->json, "Each round as one line of JSON");
        commands.Add(sub, [a] {
            int64_t every = WATCH_DEFAULT_SECONDS;
            if (!a->every.empty() && (every = ParseDuration(a->every)) == 0)
                return Fail("--every " + a->every + ": not a duration (30s, 15m, 2h, 1d)");
            if (a->once) return WatchRound(a->dir, a->json);
            CatchInterrupts();
            for (;;) {
                WatchRound(a->dir, a->json);
                const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(every);
                while (std::chrono::steady_clock::now() < next) {
                    if (Interrupted()) return EXIT_INTERRUPTED;
                    std::this_thread::sleep_for(WATCH_POLL);
                }
                if (Interrupted()) return EXIT_INTERRUPTED;
            }
        });
    }
}

} // namespace talvo::cli
