// talvo backup --history, history, diff of history points, approve and watch as a program against a
// simulated plant of 4 controllers with 2 modules each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "GitRepository.h"
#include "RunTalvo.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "support/Fixtures.h"
#include "talvo/sim/Simulator.h"
#include "talvo/sim/TalvoModule.h"
#include "testkit/PlantScenario.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr int DEVICES = 4, MODULES = 2;

class CliHistory : public ::testing::Test {
protected:
    void SetUp() override {
        talvo::sim::SSimOptions options;
        subnet = "127." + std::to_string(100 + getpid() % 100) + "." + std::to_string(1 + (getpid() / 100 + 31) % 250);
        options.subnet = subnet;
        std::string error;
        ASSERT_TRUE(sim.Start(options, error)) << error;
        broadcast.emplace("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
        // No git configuration of the machine's user: the author comes from the setting.
        homeEnv.emplace("HOME", home.Path().string());
        xdgEnv.emplace("XDG_CONFIG_HOME", home.Path().string());
        author.emplace("TALVO_HISTORY_AUTHOR", "Plant Tester <tester@plant.example>");
        for (int d = 0; d < DEVICES; ++d) devices += (d ? "," : "") + Ip(d);
    }

    std::string Ip(int d) const { return subnet + "." + std::to_string(10 + d); }
    std::string Dir() const { return dir.File("plant").string(); }
    std::string File(int d, int m) const {
        char name[32];
        const auto a = plant::Mac(d);
        std::snprintf(name, sizeof name, "%02X%02X%02X%02X%02X%02X_0-%d", a[0], a[1], a[2], a[3], a[4], a[5],
                      plant::Slot(m));
        return name;
    }
    std::string Mac(int d) const {
        char text[24];
        const auto a = plant::Mac(d);
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        return text;
    }

    CTalvoRun Backup() { return RunTalvo({"backup", "--history", "--devices", devices, Dir()}); }

    // Gives a module another description, as an engineer's edit on site would.
    void Describe(int d, int m, const std::string& description) {
        sim.WithModule(plant::Mac(d), 0, plant::Slot(m), [&](talvo::sim::CTalvoModule& mod) {
            CConfigStore store;
            const auto image = mod.StoredImage();
            std::memcpy(store.Image(), image.data(), image.size());
            ASSERT_EQ(store.Decode(), DECODE_OK);
            store.IOConfig()->description = description;
            store.ClearImage();
            store.Encode();
            std::array<uint8_t, CFG_IMAGE_SIZE> changed{};
            std::memcpy(changed.data(), store.Image(), changed.size());
            mod.SetStoredImage(changed);
        });
    }

    std::vector<talvo::cli::SGitCommit> Log() {
        talvo::cli::CGitRepository repo;
        std::vector<talvo::cli::SGitCommit> commits;
        std::string error;
        EXPECT_TRUE(repo.Open(Dir(), false, error)) << error;
        EXPECT_TRUE(repo.Log(commits, error)) << error;
        return commits;
    }

    talvo::sim::CSimulator sim{plant::Plant(DEVICES, MODULES)};
    std::optional<CScopedEnv> broadcast, homeEnv, xdgEnv, author;
    std::string subnet, devices;
    CTempDir dir, home;
};

// The first backup commits every module with its JSON export; one with nothing changed commits
// nothing; a change on one module gives a second commit whose message, diff and history name the
// changed field of that module alone.
TEST_F(CliHistory, BackupsCommitChangesOnlyAndTheirDiffNamesTheField) {
    const CTalvoRun first = Backup();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("8 added, 0 changed, 0 unchanged, 0 failed"), std::string::npos) << first.out;
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].author, "Plant Tester <tester@plant.example>");
    // Beside each file its export, as talvo export writes it.
    const CTalvoRun exported = RunTalvo({"export", dir.File("plant/" + File(1, 1) + ".twb").string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(ReadFileBytes(dir.File("plant/" + File(1, 1) + ".json")), exported.out);

    const CTalvoRun again = Backup();
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("nothing changed since commit"), std::string::npos) << again.out;
    EXPECT_EQ(Log().size(), 1u) << "a backup with nothing changed made a commit";

    Describe(2, 1, "new wiring");
    const CTalvoRun changed = Backup();
    EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
    const auto commits = Log();
    ASSERT_EQ(commits.size(), 2u) << changed.out;
    const std::string& message = commits[0].message;
    EXPECT_EQ(message.rfind("Backup: 0 added, 1 changed, 7 unchanged, 0 failed\n", 0), 0u) << message;
    EXPECT_NE(message.find(Mac(2) + " 0:2 \"L3M2\" (" + Ip(2) +
                           ")\n    io.description: \"module 2 of line 3\" -> "
                           "\"new wiring\""),
              std::string::npos)
        << message;

    const CTalvoRun diff = RunTalvo({"diff", Dir() + "@HEAD~1", Dir() + "@HEAD"});
    EXPECT_EQ(diff.status, 1) << diff.out << diff.err;
    EXPECT_EQ(diff.out,
              Mac(2) + " 0:2 \"L3M2\" (" + Ip(2) +
                  "): differs\n  io.description: \"module 2 of line 3\" -> \"new wiring\"\n");
    // The folder as it is against its last commit: the same.
    EXPECT_EQ(RunTalvo({"diff", Dir() + "@HEAD", Dir()}).status, 0);

    const CTalvoRun history = RunTalvo({"history", Dir(), "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    const Json changes = Json::parse(history.out, nullptr, false);
    ASSERT_TRUE(changes.is_array()) << history.out;
    ASSERT_EQ(changes.size(), 9u) << history.out; // 8 added, then 1 changed
    EXPECT_EQ(changes[0]["change"], "changed");
    EXPECT_EQ(changes[0]["module"], "0:2");
    EXPECT_EQ(changes[0]["mac"], Mac(2));
    EXPECT_EQ(changes[0]["fields"], Json::array({"io.description: \"module 2 of line 3\" -> \"new wiring\""}));
    EXPECT_EQ(changes[0]["commit"], commits[0].id);
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i]["change"], "added") << changes[i].dump();

    const CTalvoRun one = RunTalvo({"history", Dir(), "--device", Mac(2), "--module", "0:2"});
    EXPECT_EQ(one.status, 0);
    EXPECT_NE(one.out.find(commits[0].id.substr(0, 10) + "  " + Mac(2) + " 0:2 \"L3M2\" (" + Ip(2) +
                           ")  changed\n"
                           "    io.description:"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("  added\n"), std::string::npos) << one.out;
    EXPECT_EQ(one.out.find(" 0:1 "), std::string::npos) << one.out;
}

// A module that cannot be read keeps its last good file, export and manifest line; the commit
// that another change makes lists it as failed.
TEST_F(CliHistory, AFailingModuleKeepsItsLastGoodFile) {
    ASSERT_EQ(Backup().status, 0);
    const std::string twb = ReadFileBytes(dir.File("plant/" + File(0, 0) + ".twb"));
    const std::string json = ReadFileBytes(dir.File("plant/" + File(0, 0) + ".json"));
    Describe(0, 0, "changed where it cannot be read");
    sim.WithModule(plant::Mac(0), 0, plant::Slot(0), [](talvo::sim::CTalvoModule& m) { m.Faults().refuseAll = true; });
    Describe(3, 0, "a change that is recorded");

    const CTalvoRun run = Backup();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(ReadFileBytes(dir.File("plant/" + File(0, 0) + ".twb")), twb);
    EXPECT_EQ(ReadFileBytes(dir.File("plant/" + File(0, 0) + ".json")), json);
    const Json manifest = Json::parse(ReadFileBytes(dir.File("plant/manifest.json")), nullptr, false);
    ASSERT_TRUE(manifest.is_object());
    EXPECT_EQ(manifest["modules"].size(), 8u) << manifest.dump(2);
    EXPECT_NE(manifest["modules"].dump().find(File(0, 0) + ".twb"), std::string::npos);

    const auto commits = Log();
    ASSERT_EQ(commits.size(), 2u) << run.out;
    EXPECT_EQ(commits[0].message.rfind("Backup: 0 added, 1 changed, 6 unchanged, 1 failed\n", 0), 0u)
        << commits[0].message;
    EXPECT_NE(commits[0].message.find("Failed:\n  " + Mac(0) + " 0:1 \"L1M1\" (" + Ip(0) + "): not read"),
              std::string::npos)
        << commits[0].message;
    EXPECT_NE(commits[0].message.find("(the last good file is kept)"), std::string::npos) << commits[0].message;
    // The commit holds the old file too: nothing about that module changed in the history.
    EXPECT_EQ(RunTalvo({"diff", Dir() + "@HEAD~1", Dir() + "@HEAD"}).out.find(File(0, 0)), std::string::npos);
    const CTalvoRun diff = RunTalvo({"diff", Dir() + "@HEAD~1", Dir() + "@HEAD"});
    EXPECT_EQ(diff.out.find(Mac(0) + " 0:1"), std::string::npos) << diff.out;
}

// The approved state, one module changed afterwards and one controller gone: watch reports
// exactly that module with its field path, the controller's modules as unreachable, and never
// writes to a module.
TEST_F(CliHistory, WatchReportsTheDriftOfTheApprovedState) {
    ASSERT_EQ(Backup().status, 0);
    const CTalvoRun approve = RunTalvo({"approve", Dir(), "--message", "Audit of line 1-4"});
    ASSERT_EQ(approve.status, 0) << approve.out << approve.err;
    EXPECT_EQ(RunTalvo({"watch", Dir(), "--once"}).status, 0);
    // The history names who approved which commit, and why.
    const Json history = Json::parse(RunTalvo({"history", Dir(), "--json"}).out, nullptr, false);
    ASSERT_TRUE(history.is_array() && !history.empty());
    ASSERT_EQ(history[0]["approvals"].size(), 1u) << history[0].dump();
    EXPECT_EQ(history[0]["approvals"][0]["by"], "Plant Tester <tester@plant.example>");
    EXPECT_EQ(history[0]["approvals"][0]["message"], "Audit of line 1-4");
    EXPECT_EQ(history[0]["approvals"][0]["tag"].get<std::string>().rfind("approved-", 0), 0u);

    Describe(1, 0, "edited after the audit");
    // A later backup moves HEAD; the approved state stays where it was.
    ASSERT_EQ(Backup().status, 0);
    const CTalvoRun watch = RunTalvo({"watch", Dir(), "--once", "--json"});
    EXPECT_EQ(watch.status, 1) << watch.out << watch.err;
    const Json round = Json::parse(watch.out, nullptr, false);
    ASSERT_TRUE(round.is_object()) << watch.out;
    EXPECT_EQ(round["same"], 7);
    EXPECT_EQ(round["different"], 1);
    EXPECT_EQ(round["unreachable"], 0);
    EXPECT_EQ(round["approved"]["by"], "Plant Tester <tester@plant.example>");
    EXPECT_EQ(round["approved"]["message"], "Audit of line 1-4");
    for (const Json& m : round["modules"]) {
        const bool drifted = m["mac"] == Mac(1) && m["module"] == "0:1";
        EXPECT_EQ(m["state"], drifted ? "different" : "same") << m.dump();
        if (drifted) {
            EXPECT_EQ(m["fields"],
                      Json::array({"io.description: \"edited after the audit\" -> \"module 1 of line 2\""}));
        }
    }
    int fingerprint = -1;
    sim.WithModule(plant::Mac(1), 0, plant::Slot(0), [&](talvo::sim::CTalvoModule& m) {
        CConfigStore store;
        std::memcpy(store.Image(), m.StoredImage().data(), CFG_IMAGE_SIZE);
        ASSERT_EQ(store.Decode(), DECODE_OK);
        EXPECT_EQ(store.IOConfig()->description, "edited after the audit") << "watch wrote to the module";
        fingerprint = store.EncodeAndFingerprint();
    });

    talvo::sim::SDeviceFaults gone;
    gone.lossRate = 1.0;
    sim.SetDeviceFaults(plant::Mac(3), gone);
    const CTalvoRun text = RunTalvo({"watch", Dir(), "--once"});
    EXPECT_EQ(text.status, 2) << text.out << text.err;
    EXPECT_NE(text.out.find(Mac(1) + " 0:1 \"L2M1\" (" + Ip(1) +
                            ")  different\n    io.description: \"edited after the audit\" -> \"module 1 of line 2\"\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(Mac(3) + " 0:2 \"L4M2\" (" + Ip(3) + ")  unreachable: not found"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("8 modules: 5 same, 1 different, 2 unreachable"), std::string::npos) << text.out;
}

// What cannot be done says what and why, with the exit status of its kind.
TEST_F(CliHistory, RefusalsNameTheProblem) {
    const std::string plain = dir.File("plain").string();
    std::filesystem::create_directories(plain);
    ASSERT_EQ(Backup().status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"history", plain}, 1, "not a history folder"},
        {{"approve", plain}, 1, "not a history folder"},
        {{"watch", Dir(), "--once"}, 2, "no approved state"},
        {{"watch", Dir(), "--every", "soon"}, 1, "not a duration"},
        {{"diff", Dir() + "@nosuch", Dir() + "@HEAD"}, 2, "no revision \"nosuch\""},
        {{"diff", Dir() + "@", Dir() + "@HEAD"}, 2, "give a revision after the '@'"},
        {{"diff", Dir() + "@HEAD", dir.File("plant/" + File(0, 0) + ".twb").string()},
         2,
         "a plant is compared with a plant"},
    };
    for (const Case& c : cases) {
        const CTalvoRun run = RunTalvo(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args[0] << ": " << run.err;
    }
    std::filesystem::create_directories(dir.File("fresh"));
    const std::string fresh = dir.File("fresh").string();
    talvo::cli::CGitRepository repo;
    std::string error;
    ASSERT_TRUE(repo.Open(fresh, true, error)) << error;
    const CTalvoRun empty = RunTalvo({"approve", fresh});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("no backup recorded yet"), std::string::npos) << empty.err;
}

} // namespace
