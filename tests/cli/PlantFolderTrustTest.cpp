// Plant folders that another user of the machine could change are refused: by backup (which makes
// new folders for the user alone), verify and deploy; deploy sends a file only when the manifest
// gives its fingerprint and the file matches it. Cases with a second user need root (chown to an
// unused uid) and are skipped otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "PlantFolderTrust.h"
#include "PlantOperations.h"
#include "RunTalvo.h"
#include "support/Fixtures.h"
#include "talvo/sim/Simulator.h"
#include "testkit/PlantScenario.h"

using namespace talvo::cli;
using Json = nlohmann::ordered_json;

namespace {

constexpr uid_t OTHER_UID = 54321; // no user of the test machine

mode_t ModeOf(const std::filesystem::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void MakeFolder(const std::filesystem::path& p, mode_t mode) {
    std::filesystem::create_directories(p);
    ASSERT_EQ(chmod(p.c_str(), mode), 0) << p;
}

bool Backup(const std::string& dir, std::string& error) { return PrepareBackupFolder(dir, error); }
bool Deploy(const std::string& dir, std::string& error) { return CheckPlantFolder(dir, error); }

TEST(PlantFolderTrust, BackupMakesMissingFoldersForTheUserAlone) {
    CTempDir tmp;
    const mode_t oldMask = umask(0);
    std::string error;
    const bool made = PrepareBackupFolder(tmp.File("new/plant").string(), error);
    umask(oldMask);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(ModeOf(tmp.File("new")), 0700u);
    EXPECT_EQ(ModeOf(tmp.File("new/plant")), 0700u);
    EXPECT_TRUE(PrepareBackupFolder(tmp.File("new/plant").string(), error)) << "an existing folder of the user";
}

// Folders others may write, or from which others may swap the plant folder, are refused by every
// operation, with the reason and how to mend it.
TEST(PlantFolderTrust, FoldersOthersCanChangeAreRefusedWithTheMend) {
    struct Case {
        const char* name;
        mode_t parentMode, folderMode;
        const char* said; // empty: accepted
    } cases[] = {
        {"a folder of the user alone", 0755, 0700, ""},
        {"readable by others", 0755, 0755, ""},
        {"in a sticky folder open to all (as /tmp)", 01777, 0700, ""},
        {"writable by all", 0755, 0777, "chmod go-w"},
        // Closing a shared folder such as /tmp would break the machine: the mend is another folder.
        {"itself a sticky folder open to all (as /tmp)", 0755, 01777, "use a folder of your own"},
        {"writable by the group", 0755, 0770, "can be written by other users (mode 0770)"},
        {"in a folder open to all, not sticky", 0777, 0700, "could put another folder in its place"},
    };
    for (const Case& c : cases) {
        CTempDir tmp;
        MakeFolder(tmp.File("parent"), c.parentMode);
        MakeFolder(tmp.File("parent/plant"), c.folderMode);
        const std::string dir = tmp.File("parent/plant").string();
        for (auto* operation : {&Backup, &Deploy}) {
            std::string error;
            const bool ok = operation(dir, error);
            if (*c.said == '\0') {
                EXPECT_TRUE(ok) << c.name << ": " << error;
            } else {
                EXPECT_FALSE(ok) << c.name;
                EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
                EXPECT_EQ(error.rfind(dir, 0), 0u) << "the folder is named: " << error;
            }
        }
    }
}

TEST(PlantFolderTrust, ManifestAndFilesOthersCanWriteOrLinksAreRefused) {
    CTempDir tmp;
    MakeFolder(tmp.File("plant"), 0700);
    const auto file = [&](const char* name) { return tmp.File(std::string("plant/") + name); };
    WriteFileBytes(file("manifest.json"), "{\"modules\": []}");
    WriteFileBytes(file("A.twb"), std::string(16640, '\0'));
    WriteFileBytes(tmp.File("elsewhere.twb"), std::string(16640, '\0'));
    ASSERT_EQ(chmod(file("A.twb").c_str(), 0644), 0);
    std::filesystem::create_symlink(tmp.File("elsewhere.twb"), file("B.twb"));
    std::string problem, error;
    EXPECT_TRUE(CheckPlantFile(file("A.twb").string(), problem)) << problem;
    EXPECT_FALSE(CheckPlantFile(file("B.twb").string(), problem));
    EXPECT_NE(problem.find("is a link"), std::string::npos) << problem;
    ASSERT_EQ(chmod(file("A.twb").c_str(), 0666), 0);
    EXPECT_FALSE(CheckPlantFile(file("A.twb").string(), problem));
    EXPECT_NE(problem.find("chmod go-w"), std::string::npos) << problem;

    ASSERT_TRUE(CheckPlantFolder(tmp.File("plant").string(), error)) << error;
    ASSERT_EQ(chmod(file("manifest.json").c_str(), 0622), 0);
    EXPECT_FALSE(CheckPlantFolder(tmp.File("plant").string(), error));
    EXPECT_NE(error.find("manifest.json: can be written by other users"), std::string::npos) << error;
}

TEST(PlantFolderTrust, AnotherUsersFolderManifestOrFileIsRefused_AsRootWithASecondUid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    CTempDir tmp;
    MakeFolder(tmp.File("plant"), 0755);
    const std::string dir = tmp.File("plant").string();
    WriteFileBytes(tmp.File("plant/manifest.json"), "{\"modules\": []}");
    WriteFileBytes(tmp.File("plant/A.twb"), std::string(16640, '\0'));
    std::string error, problem;

    ASSERT_EQ(chown(tmp.File("plant/A.twb").c_str(), OTHER_UID, OTHER_UID), 0);
    EXPECT_FALSE(CheckPlantFile(tmp.File("plant/A.twb").string(), problem));
    EXPECT_NE(problem.find("belongs to uid 54321"), std::string::npos) << problem;

    ASSERT_EQ(chown(tmp.File("plant/manifest.json").c_str(), OTHER_UID, OTHER_UID), 0);
    EXPECT_FALSE(CheckPlantFolder(dir, error));
    EXPECT_NE(error.find("manifest.json: belongs to uid 54321"), std::string::npos) << error;

    ASSERT_EQ(chown(dir.c_str(), OTHER_UID, OTHER_UID), 0);
    for (auto* operation : {&Backup, &Deploy}) {
        EXPECT_FALSE(operation(dir, error));
        EXPECT_NE(error.find("the folder belongs to uid 54321, not to you"), std::string::npos) << error;
    }
    MakeFolder(tmp.File("theirs"), 0755);
    ASSERT_EQ(chown(tmp.File("theirs").c_str(), OTHER_UID, OTHER_UID), 0);
    MakeFolder(tmp.File("theirs/plant"), 0700);
    EXPECT_FALSE(Backup(tmp.File("theirs/plant").string(), error)) << "a folder in another user's folder";
    EXPECT_NE(error.find("which belongs to uid 54321"), std::string::npos) << error;
}

TEST(PlantFolderTrust, EveryManifestEntryNeedsItsFingerprint) {
    CTempDir tmp;
    const Json entry = {{"mac", "00:E0:62:20:00:10"}, {"module", "0:1"}, {"file", "A.twb"}};
    for (const Json& fingerprint : {Json(), Json(-1), Json(70000), Json("1234")}) {
        Json m = entry;
        if (!fingerprint.is_null()) m["fingerprint"] = fingerprint;
        WriteFileBytes(tmp.File("manifest.json"), Json{{"modules", {m}}}.dump());
        std::vector<SPlantModule> modules;
        std::string error;
        EXPECT_FALSE(ReadManifest(tmp.Path().string(), modules, error)) << fingerprint.dump();
        EXPECT_NE(error.find("module 1 has no fingerprint"), std::string::npos) << error;
    }
}

// Against a plant of one controller: deploy sends nothing of a folder whose file another user
// replaced, whose manifest lost a fingerprint, or (as root) whose file belongs to another user.
class PlantFolderDeploy : public ::testing::Test {
protected:
    void SetUp() override {
        talvo::sim::SSimOptions options;
        options.subnet =
            "127." + std::to_string(100 + getpid() % 100) + "." + std::to_string(1 + (getpid() / 100 + 31) % 250);
        std::string error;
        ASSERT_TRUE(sim.Start(options, error)) << error;
        broadcast.emplace("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
        // With a umask that gives new files to the group, the backup's files are still the
        // user's alone, so that verify and deploy take them.
        const mode_t mask = umask(002);
        const CTalvoRun backup = RunTalvo({"backup", Dir()});
        umask(mask);
        ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
        EXPECT_EQ(ModeOf(Dir()), 0700u) << "a new plant folder is the user's alone";
        manifest = Json::parse(ReadFileBytes(dir.File("plant/manifest.json")));
        ASSERT_EQ(manifest["modules"].size(), 2u);
    }
    std::string Dir() const { return dir.File("plant").string(); }
    std::filesystem::path File(int i) const {
        return dir.File("plant/" + manifest["modules"][i]["file"].get<std::string>());
    }

    talvo::sim::CSimulator sim{plant::Plant(1, 2)};
    std::optional<CScopedEnv> broadcast;
    CTempDir dir;
    Json manifest;
};

TEST_F(PlantFolderDeploy, TheUsersOwnBackupIsTaken) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ModeOf(File(i)) & 022, 0u) << File(i);
    const CTalvoRun run = RunTalvo({"verify", Dir()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST_F(PlantFolderDeploy, AFileThatIsNotTheBackupsIsNeverSent) {
    // The second module's file in place of the first's: its fingerprint is not the manifest's.
    std::filesystem::copy_file(File(1), File(0), std::filesystem::copy_options::overwrite_existing);
    CTalvoRun run = RunTalvo({"deploy", Dir()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("is not the one of the manifest (other fingerprint)"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("written"), std::string::npos) << run.err;

    // The manifest without that fingerprint is refused as a whole.
    Json edited = manifest;
    edited["modules"][0].erase("fingerprint");
    WriteFileBytes(dir.File("plant/manifest.json"), edited.dump(2));
    run = RunTalvo({"deploy", Dir()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("module 1 has no fingerprint"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("written"), std::string::npos) << run.err;
}

TEST_F(PlantFolderDeploy, AFileOfAnotherUserIsNeverSent_AsRootWithASecondUid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    ASSERT_EQ(chown(File(0).c_str(), OTHER_UID, OTHER_UID), 0);
    const CTalvoRun run = RunTalvo({"deploy", Dir()});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("belongs to uid 54321, not to you"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("written"), std::string::npos) << run.err;
}

} // namespace
