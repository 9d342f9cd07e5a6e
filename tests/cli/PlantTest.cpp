// talvo backup, verify (of a folder) and deploy as a program against a simulated plant of 16
// controllers with 48 modules: one controller unreachable, one with a module in Run mode, one on
// a lossy line.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "RunTalvo.h"
#include "config/ConfigStore.h"
#include "core/ConfigFile.h"
#include "support/Fixtures.h"
#include "talvo/sim/Simulator.h"
#include "talvo/sim/TalvoModule.h"
#include "testkit/PlantScenario.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr int DEVICES = 16, MODULES = 3;
constexpr int UNREACHABLE = 4, RUN_MODE = 8, LOSSY = 12;

class CliPlant : public ::testing::Test {
protected:
    CliPlant() : CliPlant(plant::Plant(DEVICES, MODULES, {UNREACHABLE, RUN_MODE, LOSSY, 0.03})) {}
    explicit CliPlant(talvo::sim::SScenario scenario) : sim(std::move(scenario)) {}

    void SetUp() override {
        talvo::sim::SSimOptions options;
        subnet = "127." + std::to_string(100 + getpid() % 100) + "." + std::to_string(1 + (getpid() / 100 + 77) % 250);
        options.subnet = subnet;
        std::string error;
        ASSERT_TRUE(sim.Start(options, error)) << error;
        broadcast.emplace("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
        for (int d = 0; d < DEVICES; ++d) devices += (d ? "," : "") + Ip(d);
    }

    std::string Ip(int d) const { return subnet + "." + std::to_string(10 + d); }
    std::string Dir() const { return dir.File("plant").string(); }

    std::array<uint8_t, CFG_IMAGE_SIZE> Image(int d, int m) {
        std::array<uint8_t, CFG_IMAGE_SIZE> image{};
        sim.WithModule(plant::Mac(d), 0, plant::Slot(m),
                       [&](talvo::sim::CTalvoModule& mod) { image = mod.StoredImage(); });
        return image;
    }
    // What a faultless read of the module gives (-1: its image does not decode).
    int Fingerprint(int d, int m) {
        CConfigStore store;
        const auto image = Image(d, m);
        std::memcpy(store.Image(), image.data(), image.size());
        return store.Decode() == DECODE_OK ? store.EncodeAndFingerprint() : -1;
    }
    // Every module of every device gets the configuration of the next module of its device.
    void RotateConfigurations() {
        for (int d = 0; d < DEVICES; ++d) {
            std::array<std::array<uint8_t, CFG_IMAGE_SIZE>, MODULES> images;
            for (int m = 0; m < MODULES; ++m) images[m] = Image(d, m);
            for (int m = 0; m < MODULES; ++m)
                sim.WithModule(plant::Mac(d), 0, plant::Slot(m),
                               [&](talvo::sim::CTalvoModule& mod) { mod.SetStoredImage(images[(m + 1) % MODULES]); });
        }
    }
    Json Manifest() { return Json::parse(ReadFileBytes(dir.File("plant/manifest.json")), nullptr, false); }
    // The summary line of a device.
    static std::string Line(const std::string& out, const std::string& ip) {
        const size_t at = out.find(" " + ip + " ");
        return at == std::string::npos
            ? std::string()
            : out.substr(out.rfind('\n', at) + 1, out.find('\n', at) - out.rfind('\n', at) - 1);
    }

    talvo::sim::CSimulator sim;
    std::optional<CScopedEnv> broadcast;
    std::string subnet, devices;
    CTempDir dir;
};

// The manifest lists every module read, each file holds the module's configuration; the device
// that cannot be reached fails alone, and the exit status says so.
TEST_F(CliPlant, BackupReadsEveryReachableModuleIntoFilesAndManifest) {
    const CTalvoRun run = RunTalvo({"backup", "--progress", "--devices", devices, Dir()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const Json manifest = Manifest();
    ASSERT_TRUE(manifest.is_object()) << run.out << run.err;
    std::set<std::string> listed;
    for (const Json& m : manifest["modules"]) {
        const std::string mac = m["mac"].get<std::string>(), module = m["module"].get<std::string>();
        listed.insert(mac + " " + module);
        int d = -1, slot = 0;
        for (int i = 0; i < DEVICES; ++i)
            if (m["device"] == Ip(i)) d = i;
        ASSERT_GE(d, 0) << m.dump();
        ASSERT_EQ(std::sscanf(module.c_str(), "0:%d", &slot), 1);
        CConfigStore file;
        ASSERT_EQ(ReadTwbFile(dir.File("plant/" + m["file"].get<std::string>()).string(), file), TWB_OK) << m.dump();
        EXPECT_EQ(file.EncodeAndFingerprint(), m["fingerprint"].get<int>()) << m.dump();
        EXPECT_EQ(m["fingerprint"].get<int>(), Fingerprint(d, slot - 1)) << m.dump();
        EXPECT_EQ(m["name"], "L" + std::to_string(d + 1) + "M" + std::to_string(slot)) << m.dump();
        EXPECT_EQ(m["osVersion"], "1.4.12");
        EXPECT_EQ(m["time"].get<std::string>().size(), 20u) << m.dump();
    }
    for (int d = 0; d < DEVICES; ++d) {
        char mac[24];
        const auto a = plant::Mac(d);
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        for (int m = 0; m < MODULES; ++m) {
            const bool present = listed.count(std::string(mac) + " 0:" + std::to_string(m + 1)) != 0;
            if (d == UNREACHABLE) {
                EXPECT_FALSE(present);
            } else if (d != LOSSY) {
                // The lossy line may fail a module, but never with a file that is not the module's.
                EXPECT_TRUE(present) << mac << " 0:" << m + 1 << "\n" << run.out << run.err;
            }
        }
        if (d != UNREACHABLE && d != LOSSY) {
            EXPECT_NE(Line(run.out, Ip(d)).find("  ok"), std::string::npos) << run.out;
        }
    }
    EXPECT_NE(Line(run.out, Ip(UNREACHABLE)).find("not found"), std::string::npos) << run.out;
    EXPECT_NE(manifest["failures"].dump().find(Ip(UNREACHABLE)), std::string::npos);
    // With --progress a line per module of a device reached.
    EXPECT_NE(run.err.find("3/3  0:3"), std::string::npos) << run.err;

    // One healthy device checks out alone.
    const CTalvoRun verify = RunTalvo({"verify", "--device", Ip(0), Dir()});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

// After the modules were given other configurations: verify finds them different, a dry run
// sends nothing, deploy restores every module in Program mode and leaves the one in Run mode
// untouched.
TEST_F(CliPlant, VerifyAndDeployAgainstTheManifest) {
    const std::vector<int> healthy = {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15};
    std::string some;
    for (int d : healthy) some += (some.empty() ? "" : ",") + Ip(d);
    some += "," + Ip(RUN_MODE);
    ASSERT_EQ(RunTalvo({"backup", "--devices", some, Dir()}).status, 0);
    RotateConfigurations();
    std::map<std::pair<int, int>, int> rotated;
    for (int d = 0; d < DEVICES; ++d)
        for (int m = 0; m < MODULES; ++m) rotated[{d, m}] = Fingerprint(d, m);

    const CTalvoRun verify = RunTalvo({"verify", Dir()});
    EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
    EXPECT_NE(verify.err.find("differs from file"), std::string::npos);
    EXPECT_NE(verify.err.find("differs from file\n    io.name: \""), std::string::npos) << verify.err;

    const CTalvoRun dry = RunTalvo({"deploy", "--dry-run", "--progress", Dir()});
    EXPECT_EQ(dry.status, 1) << dry.out << dry.err; // the module in Run mode cannot take its file
    EXPECT_NE(dry.err.find("would change"), std::string::npos) << dry.err;
    for (const auto& [dm, fp] : rotated) EXPECT_EQ(Fingerprint(dm.first, dm.second), fp) << "dry run wrote";

    const CTalvoRun deploy = RunTalvo({"deploy", Dir()});
    EXPECT_EQ(deploy.status, 1) << deploy.out << deploy.err;
    const Json manifest = Manifest();
    for (const Json& m : manifest["modules"]) {
        int d = -1, slot = 0;
        for (int i = 0; i < DEVICES; ++i)
            if (m["device"] == Ip(i)) d = i;
        std::sscanf(m["module"].get<std::string>().c_str(), "0:%d", &slot);
        if (d == RUN_MODE && slot == 2)
            EXPECT_EQ(Fingerprint(d, slot - 1), (rotated[{d, slot - 1}])) << "written outside Program mode";
        else
            EXPECT_EQ(Fingerprint(d, slot - 1), m["fingerprint"].get<int>()) << m.dump();
    }
    EXPECT_NE(Line(deploy.out, Ip(RUN_MODE)).find("0:2 not sent: the module is in Run mode"), std::string::npos)
        << deploy.out;
    for (int d : healthy) EXPECT_NE(Line(deploy.out, Ip(d)).find("  ok"), std::string::npos) << deploy.out;

    // A manifest that names a file outside the folder is refused before anything is contacted.
    std::string text = ReadFileBytes(dir.File("plant/manifest.json"));
    const size_t at = text.find("\"file\": \"") + 9;
    text.replace(at, text.find('"', at) - at, "../escape.twb");
    WriteFileBytes(dir.File("plant/manifest.json"), text);
    const CTalvoRun bad = RunTalvo({"deploy", Dir()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("is not a .twb file of the folder"), std::string::npos) << bad.err;
}

} // namespace

namespace {

// A device whose answer to a query is lost is asked again, by the plant's discovery (all devices,
// or those named) and by a command that names it.
TEST_F(CliPlant, ADeviceWhoseQueryIsLostIsAskedAgain) {
    constexpr int QUIET = 3; // loses the next request that reaches it: the first query
    auto loseNextQuery = [&] {
        talvo::sim::SDeviceFaults f;
        f.dropNext = 1;
        sim.SetDeviceFaults(plant::Mac(QUIET), f);
    };
    loseNextQuery();
    const CTalvoRun all = RunTalvo({"backup", Dir()});
    EXPECT_NE(Line(all.out, Ip(QUIET)).find("  ok"), std::string::npos) << all.out << all.err;

    loseNextQuery();
    const CTalvoRun named = RunTalvo({"backup", "--devices", Ip(0) + "," + Ip(QUIET), Dir()});
    EXPECT_EQ(named.status, 0) << named.out << named.err;
    EXPECT_NE(Line(named.out, Ip(QUIET)).find("  ok"), std::string::npos) << named.out;

    loseNextQuery();
    const CTalvoRun one = RunTalvo({"modules", "--device", Ip(QUIET)});
    EXPECT_EQ(one.status, 0) << one.out << one.err;
}

} // namespace

namespace {

// A plant whose modules answer their commands slowly, so that a run can be interrupted in its
// middle.
class CliPlantInterrupted : public CliPlant {
protected:
    CliPlantInterrupted() : CliPlant(plant::Plant(DEVICES, MODULES, {}, 40)) {}
    std::string File(const std::string& name) const { return dir.File(name).string(); }
    // The modules of a --json summary by state.
    static std::map<std::string, int> States(const Json& summary) {
        std::map<std::string, int> states;
        for (const Json& c : summary["controllers"])
            for (const Json& m : c["modules"]) ++states[m["state"].get<std::string>()];
        return states;
    }
};

// Ctrl-C during a backup: no further controller starts, the manifest lists what was backed up
// and is marked incomplete, and verify takes it, saying so.
TEST_F(CliPlantInterrupted, InterruptedBackupKeepsAnIncompleteManifestThatVerifyTakes) {
    CBackgroundTalvo backup({"backup", "--jobs", "2", "--progress", Dir()}, File("backup.err"));
    ASSERT_TRUE(backup.WaitFor("backed up", 60)) << backup.Err();
    backup.Signal(SIGINT);
    EXPECT_EQ(backup.Wait(), 130) << backup.Err();
    EXPECT_NE(backup.Err().find("is marked incomplete"), std::string::npos) << backup.Err();
    EXPECT_NE(backup.Out().find("not started (interrupted)"), std::string::npos) << backup.Out();
    const Json manifest = Manifest();
    ASSERT_TRUE(manifest.is_object()) << backup.Err();
    EXPECT_EQ(manifest.value("incomplete", false), true);
    const size_t listed = manifest["modules"].size();
    EXPECT_GE(listed, 1u);
    EXPECT_LT(listed, size_t(DEVICES * MODULES));
    for (const Json& m : manifest["modules"])
        EXPECT_TRUE(std::filesystem::exists(dir.File("plant/" + m["file"].get<std::string>()))) << m.dump();

    const CTalvoRun verify = RunTalvo({"verify", "--json", Dir()});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.err.find("The manifest is incomplete (its backup was interrupted): only the " +
                              std::to_string(listed) + " modules it lists were checked."),
              std::string::npos)
        << verify.err;
    const Json summary = Json::parse(verify.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << verify.out;
    EXPECT_EQ(summary["manifestIncomplete"], true);
    EXPECT_EQ(States(summary), (std::map<std::string, int>{{"same", int(listed)}})) << verify.out;

    // Interrupted again after a whole backup: the modules not read again keep their lines.
    ASSERT_EQ(RunTalvo({"backup", "--jobs", "16", Dir()}).status, 0);
    CBackgroundTalvo again({"backup", "--jobs", "1", "--progress", Dir()}, File("again.err"));
    ASSERT_TRUE(again.WaitFor("backed up", 60)) << again.Err();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 130) << again.Err();
    EXPECT_NE(again.Err().find("others of the earlier backup"), std::string::npos) << again.Err();
    const Json kept = Manifest();
    EXPECT_EQ(kept.value("incomplete", false), true);
    EXPECT_EQ(kept["modules"].size(), size_t(DEVICES * MODULES)) << kept.dump();
    EXPECT_GE(kept.value("keptFromEarlier", 0), 1) << kept.dump();
    EXPECT_EQ(RunTalvo({"verify", Dir()}).status, 0);
}

// Ctrl-C during a deploy: the summary says per module whether it was written, not started or
// interrupted mid-write, and each module holds what its state says.
TEST_F(CliPlantInterrupted, InterruptedDeploySaysPerModuleWhatItHolds) {
    ASSERT_EQ(RunTalvo({"backup", "--jobs", "16", Dir()}).status, 0);
    RotateConfigurations();
    std::map<std::pair<int, int>, int> rotated;
    for (int d = 0; d < DEVICES; ++d)
        for (int m = 0; m < MODULES; ++m) rotated[{d, m}] = Fingerprint(d, m);
    CBackgroundTalvo deploy({"deploy", "--jobs", "1", "--progress", "--json", Dir()}, File("deploy.err"));
    ASSERT_TRUE(deploy.WaitFor("  written", 60)) << deploy.Err();
    deploy.Signal(SIGTERM);
    EXPECT_EQ(deploy.Wait(), 130) << deploy.Err();
    EXPECT_NE(deploy.Err().find("Interrupted: "), std::string::npos) << deploy.Err();
    const Json summary = Json::parse(deploy.Out(), nullptr, false);
    ASSERT_TRUE(summary.is_object()) << deploy.Out();
    EXPECT_EQ(summary["interrupted"], true);
    std::map<std::string, int> states = States(summary);
    EXPECT_GE(states["written"], 1) << deploy.Out();
    EXPECT_GE(states["not started"], 1) << deploy.Out();
    EXPECT_EQ(states["written"] + states["not started"] + states["interrupted"], DEVICES * MODULES) << deploy.Out();
    for (const Json& c : summary["controllers"]) {
        int d = -1;
        for (int i = 0; i < DEVICES; ++i)
            if (c["ip"] == Ip(i)) d = i;
        ASSERT_GE(d, 0) << c.dump();
        for (const Json& m : c["modules"]) {
            int slot = 0;
            std::sscanf(m["module"].get<std::string>().c_str(), "0:%d", &slot);
            const std::string state = m["state"].get<std::string>();
            if (state == "written") {
                EXPECT_EQ(Fingerprint(d, slot - 1), m["fingerprint"].get<int>()) << m.dump();
            } else {
                EXPECT_EQ(Fingerprint(d, slot - 1), (rotated[{d, slot - 1}])) << m.dump();
            }
            if (state == "interrupted") {
                EXPECT_NE(m["failure"].get<std::string>().find("interrupted mid-write"), std::string::npos) << m.dump();
            }
        }
    }
}

// --jobs outside 1..128 is refused before anything is contacted.
TEST_F(CliPlant, JobsOutsideTheirRangeAreRefused) {
    for (const char* jobs : {"0", "129", "many"}) {
        const CTalvoRun run = RunTalvo({"backup", "--jobs", jobs, Dir()});
        EXPECT_NE(run.status, 0) << jobs;
        EXPECT_NE(run.err.find("--jobs"), std::string::npos) << jobs << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("plant"))) << jobs;
    }
}

} // namespace
