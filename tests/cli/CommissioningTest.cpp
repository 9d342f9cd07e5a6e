// The talvo command as a new user meets it on a plant floor: bad input named with its reason,
// no success where nothing happened, no lost input, verify, the monitor's scaled values, output
// commands, and Ctrl-C between two requests with the module's state said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "RunTalvo.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "support/Fixtures.h"
#include "tables/PulseProfile.h"
#include "talvo/sim/Simulator.h"

using Json = nlohmann::ordered_json;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The demo plant; module 0:3 (Program mode) answers its commands slowly, so that a transfer
// takes long enough to be interrupted in its middle.
talvo::sim::SScenario SlowPlant(uint32_t commandMs) {
    // Changes slot 3 in the first base of the first device and leaves the other modules at their
    // usual speed. commandMs is the caller's choice, the erase time is fixed.
    talvo::sim::SScenario s = talvo::sim::DemoPlant();
    for (auto& m : s.devices[0].bases[0].modules)
        if (m.slot == 3) {
            m.timing.commandMs = commandMs;
            m.timing.eraseMs = 300;
        }
    return s;
}

// Gives each test its own plant, environment setting and temporary folder. sim, subnet and m5 are
// empty until Start has run, so call it before At or any use of sim. Members are destroyed in
// reverse order, which makes the simulator go last, after the environment setting that points to
// it.
class CliCommissioning : public ::testing::Test {
protected:
    void Start(talvo::sim::SScenario scenario) {
        sim.emplace(std::move(scenario));
        talvo::sim::SSimOptions options;
        static int counter = 0;
        // The process id and a counter choose the subnet, so that test processes running side by
        // side seldom meet and each Start in one process moves on. Process 12345 gets 127.145.201
        // first: 100 + 45, and 1 + (123 + 77 + 0) % 250. The next Start gets 127.145.202.
        subnet = "127." + std::to_string(100 + getpid() % 100) + "." +
            std::to_string(1 + (getpid() / 100 + 77 + counter++) % 250);
        options.subnet = subnet;
        std::string error;
        ASSERT_TRUE(sim->Start(options, error)) << error;
        // The talvo processes inherit this variable and find the plant through it. It can be set
        // only after Start, when the simulator knows its broadcast address.
        broadcast.emplace("ZEI_BROADCAST_ADDR", sim->BroadcastAddress());
        m5 = subnet + ".2";
    }
    std::string File(const std::string& name) const { return dir.File(name).string(); }
    // The module is the fifth element, index 4; NoSuccessWhereNothingHappened relies on that for
    // its trace text.
    std::vector<std::string> At(const char* command, const char* module) const {
        return {command, "--device", m5, "--module", module};
    }
    static std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
        // The first list is taken by value, so the caller's copy keeps its length.
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // A firmware file for the M5 platform with `bytes` image bytes.
    std::string Firmware(int bytes, int platform = 2, int kind = 5) {
        // The header starts as 155 zero bytes, and the image follows. Platform and kind are one
        // byte each, so a file made with another platform or kind differs from a good one in that
        // byte alone.
        std::string file(155, '\0');
        file[2] = char(platform);
        file[4] = char(kind);
        // The last two bytes are one number, low byte first: 0x10 + 0x01 * 256 = 272. The firmware
        // test expects this as version 3.1.272.
        const char version[4] = {3, 1, 0x10, 0x01};
        std::memcpy(&file[73], version, 4);
        // A fixed pattern that wraps at 256: byte 0 is 3, byte 36 is 255 and byte 37 is 6. Equal
        // arguments give equal files, so a test can call Firmware again to check that a file on
        // disk has not changed.
        for (int i = 0; i < bytes; ++i) file += char(i * 7 + 3);
        return file;
    }

    std::optional<talvo::sim::CSimulator> sim;
    std::optional<CScopedEnv> broadcast;
    std::string subnet, m5;
    CTempDir dir;
};

// Every bad input is refused with a message that names what and why, and leaves files as they were.
TEST_F(CliCommissioning, BadInputIsNamedWithItsReason) {
    Start(talvo::sim::DemoPlant());
    // The good files come from the talvo command itself. Damaged copies and misuse of them then
    // fail for the one thing that is wrong in each case.
    ASSERT_EQ(RunTalvo({"new", "-o", File("good.twb")}).status, 0);
    ASSERT_EQ(RunTalvo({"export", File("good.twb"), "-o", File("good.json")}).status, 0);
    WriteFileBytes(File("empty.twb"), "");
    WriteFileBytes(File("short.twb"), ReadFileBytes(File("good.twb")).substr(0, 1000));
    WriteFileBytes(File("fw-short.ceb"), Firmware(0).substr(0, 50));
    WriteFileBytes(File("fw-kind.ceb"), Firmware(100, 2, 7));
    WriteFileBytes(File("fw-m7.ceb"), Firmware(100, 4));
    std::string longHeader = Firmware(100);
    longHeader[91] = 1; // an extra header length beyond the end of the file
    WriteFileBytes(File("fw-length.ceb"), longHeader);
    mkdir(File("folder").c_str(), 0700);
    // Kept for the comparison after the loop, because some cases name good.json as their own
    // output.
    const std::string goodJson = ReadFileBytes(File("good.json"));

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> said; // every part must be in the message
    };
    const Case cases[] = {
        {{"check", File("missing.twb")}, {File("missing.twb"), "no such file"}},
        {{"check", File("folder")}, {File("folder"), "is a directory"}},
        {{"describe", File("empty.twb")}, {File("empty.twb"), "is empty"}},
        {{"check", File("short.twb")}, {File("short.twb"), "truncated: 1000 of the 16640 bytes"}},
        {{"export", File("good.json")}, {File("good.json"), "is a JSON configuration already", "talvo import"}},
        {{"import", File("good.twb"), "-o", File("x.twb")}, {File("good.twb"), "is not a JSON file", "talvo export"}},
        {{"import", File("good.json"), "-o", File("good.json")}, {File("good.json"), "is the input file"}},
        {{"export", File("good.twb"), "-o", File("good.twb")}, {File("good.twb"), "is the input file"}},
        {{"report", File("good.twb"), "-o", File("good.twb")}, {File("good.twb"), "is the input file"}},
        {{"import", File("good.json"), "-o", File("nowhere/x.twb")}, {File("nowhere/x.twb"), "does not exist"}},
        {{"reed"}, {"unknown command 'reed'", "did you mean 'read'"}},
        {{"read", "--device", m5, "--module", "0:1", "-o", File("folder")},
         {"Nothing was read", File("folder"), "is a directory"}},
        {{"read", "--device", m5, "--module", "0:1", "-o", File("nowhere/r.twb")},
         {"Nothing was read", "does not exist"}},
        {{"read", "--device", m5, "--module", "zero", "-o", File("r.twb")}, {"--module zero", "BASE:SLOT"}},
        {{"read", "--device", m5, "--module", "0:1", "-o", File("good.json")},
         {"Nothing was read", File("good.json"), "a .json name"}},
        {{"read", "--device", m5, "--module", "0:1", "-o", "-"}, {"Nothing was read", "not to standard output"}},
        {{"firmware", "--device", m5, "--module", "0:3", File("fw-m7.ceb"), "--backup", File("b.JSON")},
         {"Nothing was downloaded", File("b.JSON"), "a .json name"}},
        {{"write", "--device", m5, "--module", "0:1", File("short.twb")},
         {"Nothing was sent", File("short.twb"), "truncated"}},
        {{"verify", "--device", m5, "--module", "0:1", File("missing.twb")},
         {"Cannot compare", File("missing.twb"), "no such file"}},
        {{"firmware", "--device", m5, "--module", "0:3", File("fw-short.ceb"), "--yes"},
         {File("fw-short.ceb"), "shorter than the 128-byte header"}},
        {{"firmware", "--device", m5, "--module", "0:3", "/dev/zero", "--yes"}, {"/dev/zero", "not a regular file"}},
        {{"firmware", "--device", m5, "--module", "0:3", File("fw-kind.ceb"), "--yes"},
         {File("fw-kind.ceb"), "file kind is 7"}},
        {{"firmware", "--device", m5, "--module", "0:3", File("fw-length.ceb"), "--yes"},
         {File("fw-length.ceb"), "length check"}},
        {{"firmware", "--device", m5, "--module", "0:3", File("fw-m7.ceb"), "--yes", "--no-backup"},
         {File("fw-m7.ceb"), "platform code 4", "platform code 2", "platform check"}},
        {{"firmware", "--device", m5, "--module", "0:3", File("fw-m7.ceb"), "--backup", File("nowhere/b.twb")},
         {"Nothing was downloaded", File("nowhere/b.twb"), "--no-backup"}},
        {{"firmware", "--device", m5, "--module", "0:3", File("fw-m7.ceb"), "--backup", File("fw-m7.ceb")},
         {"Nothing was downloaded", File("fw-m7.ceb"), "is the firmware file"}},
        {{"modules", "--device", subnet + ".5"}, {"answers, but it is not a controller"}},
        {{"modules", "--serial", "COM4"}, {"COM4", "does not exist", "ZEI_COM4"}},
        {{"output", "--device", m5, "--module", "0:1", "--output", "2", "--command", "0x20"},
         {"does not take command 0x20 - Velocity Mode", "0x10 - Load Table"}},
        {{"output", "--device", m5, "--module", "0:1", "--output", "0", "--command", "0x20", "--p3", "fast",
          "--process"},
         {"Parameter 3", "\"fast\" is not a number"}},
    };
    for (const Case& c : cases) {
        // The cases share the same assertion lines, so the trace is what tells which command
        // failed. The last argument is added because many cases use the same command.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        CTalvoRun run = RunTalvo(c.args);
        // Any failure status will do here; the exact values are checked in the usage table and for
        // verify below.
        EXPECT_NE(run.status, 0);
        for (const std::string& part : c.said)
            EXPECT_TRUE(Has(run.err, part)) << "missing '" << part << "' in: " << run.err;
    }
    // Nothing refused above touched a file.
    EXPECT_EQ(ReadFileBytes(File("good.json")), goodJson);
    // This file was also named as its own backup target, which would have overwritten the
    // firmware.
    EXPECT_EQ(ReadFileBytes(File("fw-m7.ceb")), Firmware(100, 4));
    // good.twb was named as an output of export and report; it must still be a valid
    // configuration.
    EXPECT_EQ(RunTalvo({"check", File("good.twb")}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(File("x.twb")));
    // The verify of a missing file cannot compare: exit 2.
    EXPECT_EQ(RunTalvo({"verify", "--device", m5, "--module", "0:1", File("missing.twb")}).status, 2);

    // A usage error ends with a documented status, named: 1, and 2 where diff and verify cannot compare.
    {
        struct Usage {
            std::vector<std::string> args;
            int status;
            const char* said;
        } usages[] = {
            {{"new"}, 1, "--output is required"},
            {{"check", "--frob", File("good.twb")}, 1, "--frob"},
            {With(At("monitor", "0:1"), {"--interval", "0"}), 1, "--interval"},
            {{"diff", File("good.twb")}, 2, "B is required"},
            {{"diff", File("good.twb"), File("good.json"), "--frob"}, 2, "--frob"},
            {At("verify", "0:1"), 2, "FILE is required"},
        };
        for (const Usage& u : usages) {
            CTalvoRun run = RunTalvo(u.args);
            EXPECT_EQ(run.status, u.status) << u.args[0] << " " << u.args.back() << ": " << run.err;
            EXPECT_TRUE(Has(run.err, u.said)) << run.err;
        }
    }
    // The broadcast setting that cannot be used is named.
    {
        // Replaces the plant's broadcast address for this block. The braces matter: the setting
        // has to end before the next block makes its own.
        CScopedEnv bad("ZEI_BROADCAST_ADDR", "127.0.0.x:99999");
        for (const char* command : {"discover", "modules"}) {
            CTalvoRun run =
                RunTalvo(command == std::string("discover") ? std::vector<std::string>{"discover"}
                                                            : std::vector<std::string>{"modules", "--device", m5});
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(Has(run.err, "ZEI_BROADCAST_ADDR=\"127.0.0.x:99999\" cannot be used")) << run.err;
        }
    }
    // Nobody there: said so, with where the query went.
    {
        // An address outside the fixture's subnets, whose second part runs from 100 to 199, so the
        // simulated devices do not get the query.
        CScopedEnv empty("ZEI_BROADCAST_ADDR", "127.254.254.255:9");
        CTalvoRun run = RunTalvo({"discover"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.err, "No ZEI device answered the query sent to 127.254.254.255:9")) << run.err;
    }
}

// A command that did not do its job fails; one that did says so in plain words.
TEST_F(CliCommissioning, NoSuccessWhereNothingHappened) {
    talvo::sim::SScenario s = talvo::sim::DemoPlant();
    // The cases below reach this module as 1:2. Its stored configuration fails the checksum, so
    // read has nothing valid to save and monitor has no names or scaling to apply.
    s.devices[0].bases[1].modules[1].faults.storedImage = talvo::sim::SModuleFaults::Image::BadChecksum;
    // In Program mode monitor would stop at the refusal that the 0:3 case tests. Run mode takes it
    // on to the damaged configuration.
    s.devices[0].bases[1].modules[1].mode = talvo::sim::MODE_RUN;
    Start(s);
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {With(At("monitor", "0:3"), {"--count", "1"}), "Nothing to monitor: the module is in Program mode"},
        {With(At("monitor", "1:2"), {"--count", "1"}), "its values cannot be named or scaled"},
        {With(At("read", "1:2"), {"-o", File("corrupt.twb")}), "Nothing was written to "},
        {With(At("verify", "1:2"), {File("corrupt.twb")}), "Cannot compare"},
        {With(At("mode", "0:3"), {"boot"}), "boot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[4]);
        CTalvoRun run = RunTalvo(c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(Has(run.err, c.said)) << run.err;
        // The reason belongs on standard error. Standard output stays empty, so a script that
        // captures it does not mistake a message for data.
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(File("corrupt.twb")));

    // "read -o out" writes the name given, and says so.
    CTalvoRun run = RunTalvo(With(At("read", "0:3"), {"-o", File("plain")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Read the configuration of module 0:3 into " + File("plain") + ".\n");
    EXPECT_TRUE(std::filesystem::exists(File("plain")));
    // The name is used as given, with no extension added.
    EXPECT_FALSE(std::filesystem::exists(File("plain.twb")));
    // The windows' automatic answers stay off the terminal.
    run = RunTalvo(With(At("write", "0:3"), {File("plain")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Has(run.err, "Exiting now will discard")) << run.err;
    // Covers the check above as well; that one stays because its failure names the prompt that
    // leaked through.
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Has(run.out, "Wrote " + File("plain") + " to module 0:3; the module read it back the same."))
        << run.out;
}

TEST_F(CliCommissioning, VerifyComparesModuleAndFile) {
    Start(talvo::sim::DemoPlant());
    ASSERT_EQ(RunTalvo(With(At("read", "0:1"), {"-o", File("feeder.twb")})).status, 0);
    ASSERT_EQ(RunTalvo({"export", File("feeder.twb"), "-o", File("feeder.json")}).status, 0);
    // verify takes the binary file and its JSON export alike, and both must match the module they
    // came from.
    for (const char* file : {"feeder.twb", "feeder.json"}) {
        CTalvoRun run = RunTalvo(With(At("verify", "0:1"), {File(file)}));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "holds the configuration of")) << run.out;
    }
    Json doc = Json::parse(ReadFileBytes(File("feeder.json")));
    // One changed field must give exactly one line of difference, with the module's value on the
    // left and the file's on the right.
    doc["io"]["name"] = "Feeder 2";
    WriteFileBytes(File("changed.json"), doc.dump());
    CTalvoRun run = RunTalvo(With(At("verify", "0:1"), {File("changed.json")}));
    // Status 1 means that the two were compared and differ. Status 2, checked below, means that no
    // comparison was possible.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "io.name: \"Feeder\" -> \"Feeder 2\"\n");
    // A module whose configuration cannot be read cannot be compared.
    run = RunTalvo({"verify", "--device", m5, "--module", "0:9", File("feeder.twb")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "No TALVO module at 0:9")) << run.err;
}

// The monitor's JSON lines carry the function values as the configuration's scaling shows them,
// with the raw double words beside them; they move while the simulated encoder turns.
TEST_F(CliCommissioning, MonitorJsonLinesCarryScaledValues) {
    Start(talvo::sim::DemoPlant());
    ASSERT_EQ(RunTalvo(With(At("read", "0:1"), {"-o", File("feeder.twb")})).status, 0);
    CTalvoRun run = RunTalvo({"export", File("feeder.twb")});
    ASSERT_EQ(run.status, 0) << run.err;
    Json doc = Json::parse(run.out);
    // The monitor shows this slot as Ch2/Fn1. Raw 0..1000 maps to 0..100.0 mm, a tenth of the raw
    // value: raw 123 is shown as 12.3.
    doc["io"]["slots"][2]["scaling"] = {{"type", "position"}, {"units", "mm"},  {"format", "integerX10"},
                                        {"minRaw", 0},        {"maxRaw", 1000}, {"minScaled", 0.0},
                                        {"maxScaled", 100.0}};
    WriteFileBytes(File("scaled.json"), doc.dump());
    // The module is put in Program mode for the write and back in Run mode afterwards, because
    // monitor refuses a module in Program mode.
    ASSERT_EQ(RunTalvo(With(At("mode", "0:1"), {"program"})).status, 0);
    run = RunTalvo(With(At("write", "0:1"), {File("scaled.json")}));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(RunTalvo(With(At("mode", "0:1"), {"run"})).status, 0);

    run = RunTalvo(With(At("monitor", "0:1"), {"--json", "--count", "3", "--interval", "200"}));
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<double> values;
    // Each line is a complete JSON document, so it is parsed alone and not as part of an array.
    for (std::string line; std::getline(lines, line);) {
        const Json j = Json::parse(line);
        EXPECT_TRUE(j["time"].is_string());
        for (const Json& f : j["functions"]) {
            if (f["slot"] != "Ch2/Fn1") continue;
            ASSERT_TRUE(f["value"].is_number()) << f;
            EXPECT_EQ(f["units"], "mm");
            EXPECT_TRUE(f["d1"].is_number_integer());
            // The scaled value has steps of 0.1. The tolerance is half a step, 0.05, plus a little
            // for floating point.
            EXPECT_NEAR(f["value"].get<double>(), f["d1"].get<double>() / 10.0, 0.051) << f;
            values.push_back(f["value"].get<double>());
        }
    }
    // One value per sample, three in all. It is an ASSERT because the lines below index values[0]
    // to values[2].
    ASSERT_EQ(values.size(), 3u) << run.out;
    // Strict order shows that each sample is a new reading and not the first one repeated.
    EXPECT_LT(values[0], values[1]);
    EXPECT_LT(values[1], values[2]);

    run = RunTalvo(With(At("monitor", "0:1"), {"--csv", "--count", "1"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares the heading line alone, since the data below it changes with the running module.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              "time,ch1Inputs,ch2Inputs,outputs,Ch1/Fn1 value,Ch1/Fn1 units,Ch1/Fn1 d1,Ch1/Fn1 d2,Ch1/Fn1 status,"
              "Ch2/Fn1 value,Ch2/Fn1 units,Ch2/Fn1 d1,Ch2/Fn1 d2,Ch2/Fn1 status");
}

// A monitor without --count runs until Ctrl-C, which is its ordinary end.
TEST_F(CliCommissioning, MonitorEndsOnCtrlC) {
    Start(talvo::sim::DemoPlant());
    CBackgroundTalvo monitor(With(At("monitor", "0:1"), {"--json", "--interval", "100"}), File("monitor.err"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // out starts empty, so the loop sleeps at least once before it reads the file. It ends at two
    // complete lines, or after 30 seconds so that a silent monitor fails the test instead of
    // hanging it.
    for (std::string out; std::count(out.begin(), out.end(), '\n') < 2 && std::chrono::steady_clock::now() < end;
         out = monitor.Out())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    monitor.Signal(SIGINT);
    // Status 0 shows that the monitor handled the signal and ended by itself. Death by SIGINT
    // would come back from Wait as 130.
    EXPECT_EQ(monitor.Wait(), 0) << monitor.Err();
    std::istringstream lines(monitor.Out());
    int count = 0;
    // The last line is parsed too, so an output line cut off by the signal would fail here.
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(Json::parse(line).contains("functions")) << line;
    EXPECT_GE(count, 2);
}

TEST_F(CliCommissioning, OutputCommandsReachTheModule) {
    Start(talvo::sim::DemoPlant());
    CTalvoRun run =
        RunTalvo(With(At("output", "0:1"),
                      {"--output", "0", "--command", "0x20", "--p1", "500", "--enable", "on", "--process", "--json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // A plain sentence follows the JSON on standard output. Cutting after the last "}" leaves the
    // document alone; the sentence is checked separately below.
    const Json j = Json::parse(run.out.substr(0, run.out.rfind("}") + 1));
    EXPECT_EQ(j["status"]["Output Enabled"], true);
    EXPECT_EQ(j["status"]["Output Active"], true);
    EXPECT_EQ(j["control"]["Process Command"], false); // lowered again after the module's answer
    EXPECT_TRUE(Has(run.out, "Command 0x20 - Velocity Mode done on output 0 (Command Complete).")) << run.out;
    // Set inside the callback. Without it the test would pass even if the callback did not run and
    // none of its checks were made.
    bool checked = false;
    sim->WithModule({0x00, 0xE0, 0x62, 0x10, 0x00, 0x02}, 0, 1, [&](talvo::sim::CTalvoModule& m) {
        const auto& sr = m.SharedRam();
        EXPECT_EQ(sr[64 + 16], 0x20); // W0 of output 0
        // The parameter is stored low byte first: 500 is 0x01F4, so the bytes are 0xF4 and 0x01.
        EXPECT_EQ(sr[64 + 18] | sr[64 + 19] << 8, 500);
        // The mask picks bits 0 and 7. Bit 0, the enable, must still be set; bit 7, Process
        // Command, must be clear again.
        EXPECT_EQ(sr[64 + 44] & 0x81, 0x01); // enabled, Process Command lowered
        checked = true;
    });
    EXPECT_TRUE(checked);
}

// Load Table of a pulse profile answers once the move has ended: a wait too short for it says that
// the output is still active; one long enough sees "Command Complete" after the profile's pulses.
TEST_F(CliCommissioning, AProfileMoveAnswersWhenItHasEnded) {
    Start(talvo::sim::DemoPlant());
    CConfigStore store;
    store.IOConfig()->outputs[0].type = OUT_STEP;
    store.IOConfig()->outputs[1].type = OUT_DIRECTION;
    auto profile = std::make_unique<CPulseProfile>();
    profile->id = 1;
    profile->pulsesOrRate = 2000;
    profile->accelTimeMs = 200;
    profile->decelTimeMs = 200;
    ASSERT_EQ(profile->Calculate(), 3);
    store.Add(std::move(profile));
    store.Encode();
    std::array<uint8_t, 16384> image{};
    std::copy_n(store.Image(), image.size(), image.begin());
    const std::array<uint8_t, 6> mac = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x02};
    sim->WithModule(mac, 0, 1, [&](talvo::sim::CTalvoModule& m) { m.SetStoredImage(image); });
    uint64_t sent = 0;
    bool running = true;
    auto look = [&] {
        sim->WithModule(mac, 0, 1, [&](talvo::sim::CTalvoModule& m) {
            sent = m.PulsesEmitted(0);
            running = m.MoveRunning(0);
        });
    };
    const std::vector<std::string> move = {"--output", "0",        "--command", "0x10",      "--p1",
                                           "1",        "--enable", "on",        "--process", "--wait"};
    CTalvoRun run = RunTalvo(With(With(At("output", "0:1"), move), {"500"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.err,
                    "within 500 ms: the output is still active (a move answers when it has ended; --wait MS "
                    "waits longer)."))
        << run.err;
    for (int waited = 0; waited < 10000 && running; waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        look();
    }
    const uint64_t before = sent;
    run = RunTalvo(With(With(At("output", "0:1"), move), {"20000"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Command 0x10 - Load Table done on output 0 (Command Complete).")) << run.out;
    look();
    EXPECT_EQ(sent - before, 2000u);
}

// Ctrl-C during a write: the write stops between two requests, before its end, and the module
// keeps the configuration it had.
TEST_F(CliCommissioning, InterruptedWriteLeavesTheConfigurationIntact) {
    Start(SlowPlant(250)); // the three pieces after the first take 750 ms at least
    ASSERT_EQ(RunTalvo(With(At("read", "0:3"), {"-o", File("before.twb")})).status, 0);
    // Comes from another module, so that a write that ran to its end would change module 0:3 and
    // the verify below would notice.
    ASSERT_EQ(RunTalvo(With(At("read", "0:1"), {"-o", File("other.twb")})).status, 0);
    CBackgroundTalvo write(With(At("write", "0:3"), {File("other.twb"), "--progress"}), File("write.err"));
    // The first piece has been reported and the write is under way. WaitFor looks every 5 ms,
    // which leaves nearly all of the remaining 750 ms for the signal to arrive in.
    ASSERT_TRUE(write.WaitFor("Writing the configuration (then reading it back): 1 of", 30)) << write.Err();
    write.Signal(SIGINT);
    EXPECT_EQ(write.Wait(), 130) << write.Err();
    // Death by SIGINT would also give 130, so this message is what proves that the program stopped
    // in an orderly way.
    EXPECT_TRUE(Has(write.Err(),
                    "Interrupted: the write was stopped before its end; the module keeps the configuration it had."))
        << write.Err();
    CTalvoRun run = RunTalvo(With(At("verify", "0:3"), {File("before.twb")}));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// Ctrl-C during a firmware download: it stops between two records and says the module was left
// erased in Boot mode; running the same command again recovers it.
TEST_F(CliCommissioning, InterruptedFirmwareDownloadSaysTheState) {
    Start(SlowPlant(100)); // 47 records of 100 ms
    WriteFileBytes(File("fw.ceb"), Firmware(6000));
    // Kept in a variable because recovery has to work with the very same command, backup option
    // included.
    const std::vector<std::string> args =
        With(At("firmware", "0:3"), {File("fw.ceb"), "--yes", "--progress", "--backup", File("b.twb")});
    {
        CBackgroundTalvo download(args, File("fw.err"));
        // The download stage comes after boot and erase, so from here on the old firmware is gone
        // and an interruption leaves the module in Boot mode.
        ASSERT_TRUE(download.WaitFor("Firmware: download: ", 30)) << download.Err();
        download.Signal(SIGTERM);
        // SIGTERM must end the run as Ctrl-C does. 130 can only be the program's own exit status
        // here, since death by SIGTERM would give 143.
        EXPECT_EQ(download.Wait(), 130) << download.Err();
        EXPECT_TRUE(Has(download.Err(), "Firmware: boot")) << download.Err();
        EXPECT_TRUE(Has(download.Err(), "Firmware: erase")) << download.Err();
        EXPECT_TRUE(Has(download.Err(),
                        "Interrupted: the firmware was erased and the module is in Boot mode; run the same "
                        "command again to recover."))
            << download.Err();
        // The backup has to be taken before the erase; the second run finds the module in Boot
        // mode and makes none.
        EXPECT_TRUE(Has(download.Out(), "Saved the module's configuration to " + File("b.twb"))) << download.Out();
    }
    // Without a further argument, mode reports the current mode and does not change it.
    CTalvoRun run = RunTalvo(At("mode", "0:3"));
    EXPECT_TRUE(Has(run.out, "BOOT") || Has(run.out, "Boot")) << run.out;
    run = RunTalvo(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The second run names the same backup file but must leave it alone, or the only saved copy of
    // the configuration would be lost.
    EXPECT_TRUE(Has(run.out, "No backup: the module in ")) << run.out;
    EXPECT_TRUE(Has(run.out, "the module runs OS version 3.1.272")) << run.out;
    EXPECT_TRUE(Has(run.err, "Firmware: validate")) << run.err;
    EXPECT_TRUE(Has(run.err, "Firmware: restart")) << run.err;
    // The configuration saved before the first attempt is the module's.
    run = RunTalvo(With(At("verify", "0:3"), {File("b.twb")}));
    // Shows two things at once: b.twb still holds the first run's backup, and the module's
    // configuration came through the erase and the new download.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// A plain TEST, since help needs no plant, subnet or temporary folder.
TEST(CliHelp, SimulatorHelpExitsZero) {
    // talvo-sim sits next to talvo in the build's program folder.
    std::string program = TALVO_PROGRAM;
    // Swaps the program name and keeps the folder: "/build/bin/talvo" becomes
    // "/build/bin/talvo-sim". Without a slash, rfind gives npos, npos + 1 wraps to 0 and the bare
    // name is left.
    program = program.substr(0, program.rfind('/') + 1) + "talvo-sim --help > /dev/null 2>&1";
    // system returns the wait status of the shell; 0 means that the command was found and exited
    // with 0.
    EXPECT_EQ(std::system(program.c_str()), 0);
}

} // namespace
