// The offline subcommands run as a program: new, check, export, import, diff, describe, profile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "RunTalvo.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/Outputs.h"
#include "core/ConfigFile.h"
#include "iomap/IOMapItems.h"
#include "iomap/MemoryMapReport.h"
#include "support/Fixtures.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"

using Json = nlohmann::ordered_json;

namespace {

// Counters with reset and capture on channel 1, a dual edge timer on channel 2, default commands
// of both modes, tables and profiles interleaved, an 8-bit name.
void BuildCounters(CConfigStore& store) {
    // The store is taken to hold an IO block already, so this builder only fills it in. Slot index
    // 0 is Ch1/Fn1, 1 is Ch1/Fn2, 2 is Ch2/Fn1 and 3 is Ch2/Fn2; paths such as io.slots[2] in the
    // tests below use the same order.
    CIOConfigBlock& io = *store.IOConfig();
    // The hex escape ends at the t, which is not a hex digit, so exactly one byte 0xE9 is stored.
    // The tests expect it back from export and describe as the Unicode character U+00E9.
    io.name = "Line 3 \xE9tage"; // e acute, stored as one 8-bit character
    io.description = "Conveyor encoder and gate timers";
    // The leading zero makes this an octal literal: 02000 is 1024 in decimal and appears in the
    // exported text as V2000. Writing 2000 here would select another address.
    io.inputMapAddress = 02000;
    io.outputMapAddress = 02030;
    auto c1 = std::make_unique<CCounter>();
    // These raw numbers are what the export test expects as words: countEdges 2 comes out as
    // "both" and resetMode 3 as "lowLevel".
    c1->countEdges = 2;
    c1->resetInput = TERMINAL_C;
    c1->resetMode = 3;
    // Capture takes terminal D of channel 1. An import case below turns on the reset of Ch1/Fn2,
    // which needs the same terminal, and relies on this line for the conflict it expects.
    c1->captureInput = TERMINAL_D;
    c1->captureEdge = 1;
    c1->resetValue = -1234;
    io.SetFunction(0, std::move(c1));
    auto pos = std::make_unique<CPositionScaling>();
    pos->SetUnits("mm");
    pos->format = FORMAT_INTEGER_X10;
    // A negative lower bound exercises signed raw values. The import case that sets maxRaw to -500
    // makes both bounds equal, which proves that equality is refused as well as a reversed range.
    pos->minRaw = -500;
    pos->maxRaw = 12000;
    // Neither -0.1 nor 1234.567 is exact in binary, so these two values show whether the decimal
    // text of the JSON form leads back to the same float bits.
    pos->minScaled = -0.1f;
    pos->maxScaled = 1234.567f;
    io.SetScaling(0, std::move(pos));
    auto c2 = std::make_unique<CCounter>();
    c2->countDown = 1;
    io.SetFunction(1, std::move(c2));
    auto rate = std::make_unique<CRateScaling>();
    rate->SetUnits("gpm");
    rate->format = FORMAT_FLOAT;
    rate->calcIntervalMs = 250;
    rate->countsPerUnit = 2.5f;
    rate->scaleOffset = 0.3f;
    rate->timeBase = TIMEBASE_MINUTES;
    rate->smoothing = 3;
    io.SetScaling(1, std::move(rate));
    auto dual = std::make_unique<CDualEdgeTimer>();
    dual->timingEdges = 2;
    dual->freeRun = 1;
    io.SetFunction(2, std::move(dual));
    // No units are set on this scaling, so describe prints plain "Interval scaled", while the
    // other two slots print their units in quotes.
    auto interval = std::make_unique<CIntervalScaling>();
    interval->format = FORMAT_BCD_X100;
    interval->countsPerUnit = 60.0f;
    interval->timeBase = TIMEBASE_HOURS;
    interval->smoothing = 9;
    io.SetScaling(2, std::move(interval));
    // The last three values change meaning with the command. For a table load they are the table
    // id, pulse time and count; for the level commands on the next two outputs the fifth value is
    // the deadband, exported as 1000 for output 2.
    io.outputs[0] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, DEFAULT_CMD_LOAD_TABLE, 3, 50, 1000};
    io.outputs[1] = {OUT_DISCRETE_CH1_FN2, OUT_FLAG_DEFAULT, LEVEL_OFF_BELOW, 0, 125, 0x40200000};
    io.outputs[2] = {OUT_DISCRETE_CH2_FN1, OUT_FLAG_DEFAULT, LEVEL_ON_ABOVE, 0, 1000, 0x12345};
    // Output 3 follows the same function as output 0 but has no default flag. Describe therefore
    // gives it the mode text without the asterisk that the other three carry.
    io.outputs[3] = {OUT_DISCRETE_CH1_FN1, 0, 0, 0, 0, 0};

    // The order of the Add calls fixes the indexes used by the tests: blocks[0] is this table,
    // blocks[1] the profile with id 1, blocks[2] the S-curve and blocks[3] the empty table. A
    // block inserted earlier shifts the paths in the expected messages.
    auto table = std::make_unique<CPresetTable>();
    table->id = 3;
    // This is 16 characters, the longest text the import accepts for a name, so it covers a field
    // filled to its end. The 17-character case in the import test covers the other side of the
    // limit.
    table->name = "ExactlySixteen16";
    table->AddEntry(PRESET_PULSE_ON, 50, 1000);
    table->AddEntry(PRESET_RESET_COUNT, 0, -7);
    store.Add(std::move(table));
    auto profile = std::make_unique<CPulseProfile>();
    profile->id = 1;
    profile->name = "ramp";
    // Calculate fills the entries from the current parameters, so it must come after the
    // parameters are set and before the block is stored. This profile keeps its default
    // parameters, and several tests depend on that.
    profile->Calculate();
    store.Add(std::move(profile));
    auto scurve = std::make_unique<CPulseProfile>();
    scurve->id = 7;
    scurve->profileType = PROFILE_SCURVE;
    scurve->posFreq = 5000;
    scurve->minFreqChange = 50;
    scurve->Calculate();
    store.Add(std::move(scurve));
    // A table without entries or a name covers the empty case in the round trip and still counts
    // as a preset table in describe.
    auto empty = std::make_unique<CPresetTable>();
    empty->id = 2;
    store.Add(std::move(empty));
}

// A quad counter with inhibit, a pulse catch and an edge timer on channel 2, a CW/CCW pulse pair
// with limit inputs, a dynamic positioning profile, a plain block.
void BuildPulse(CConfigStore& store) {
    CIOConfigBlock& io = *store.IOConfig();
    io.name = "Axis";
    auto quad = std::make_unique<CQuadCounter>();
    quad->countEdges = 2;
    // Inhibit uses terminal D, so terminal C of channel 1 stays free for the limit input of output
    // 0 below. Moving it to C would give both the same terminal.
    quad->inhibitInput = TERMINAL_D;
    quad->inhibitLevel = 1;
    io.SetFunction(0, std::move(quad));
    auto catcher = std::make_unique<CPulseCatch>();
    catcher->polarity = 1;
    catcher->minWidthUs = 100;
    catcher->outWidthMs = 7;
    io.SetFunction(2, std::move(catcher));
    // The edge timer claims terminal D of channel 2. The import case that adds Ch2/D to the limit
    // inputs of output 0 expects to collide with it.
    io.SetFunction(3, std::make_unique<CEdgeTimer>());
    io.outputs[0] = {OUT_CW, OUT_FLAG_LIMIT_CH1_C, 0, 0, 0, 0};
    io.outputs[1] = {OUT_CCW, 0, 0, 0, 0, 0};
    // Output 2 follows the pulse catch and so has no default command. An import case below adds
    // one and expects a refusal for that reason.
    io.outputs[2] = {OUT_DISCRETE_CH2_FN1, 0, 0, 0, 0, 0};
    io.outputs[3] = {OUT_DISCRETE_CH2_FN2, OUT_FLAG_DEFAULT, DEFAULT_CMD_SINGLE_PRESET, PRESET_TOGGLE, 10, 99};
    auto dp = std::make_unique<CPulseProfile>();
    dp->id = 200;
    dp->profileType = PROFILE_DYNAMIC_POSITIONING;
    // The rate must be set before Calculate, because for this profile type it is part of the
    // resulting single entry. It shares the JSON field pulsesOrRate with the pulse count of the
    // other types.
    dp->SetAccelRate(0.001f);
    dp->Calculate();
    store.Add(std::move(dp));
    auto other = CreateBlock(9);
    other->id = 17;
    store.Add(std::move(other));
}

// Close to the image's limit: fourteen full preset tables.
void BuildFull(CConfigStore& store) {
    for (int t = 1; t <= 14; ++t) {
        auto table = std::make_unique<CPresetTable>();
        // Ids run from 1 to 14, so no file number repeats; the import refuses a number that is
        // used twice.
        table->id = uint8_t(t);
        // Function codes cycle through 0 to 5, pulse times rise in steps of 3 and the values start
        // at -5, then 995 and 1995, so each table holds a mix of functions and both signs.
        for (int i = 0; i < PRESET_EDITOR_MAX_ENTRIES; ++i)
            table->AddEntry(uint8_t(i % 6), uint16_t(i * 3), i * 1000 - 5);
        store.Add(std::move(table));
    }
}

class CliOffline : public ::testing::Test {
protected:
    // The full path is returned as text because it serves twice: as an argument for the program
    // and as the start of the error messages the tests expect.
    std::string File(const std::string& name) const { return dir_.File(name).string(); }

    // Builds a configuration through the library, without the program under test, and writes it as
    // a .twb file. A null build leaves the store as constructed, which gives a fresh
    // configuration. The path is returned even when the write fails.
    std::string WriteConfig(const std::string& name, const std::function<void(CConfigStore&)>& build) {
        CConfigStore store;
        if (build) build(store);
        const std::string path = File(name);
        // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in
        // a function that returns a string.
        EXPECT_EQ(WriteTwbFile(path, store), 0);
        return path;
    }

    // Without -o the program prints the JSON to standard output, which is parsed here. If the
    // export failed and left no JSON, parse throws and the test fails at that point instead of
    // going on with an empty document.
    Json Export(const std::string& twb) {
        CTalvoRun run = RunTalvo({"export", twb});
        EXPECT_EQ(run.status, 0) << run.err;
        return Json::parse(run.out);
    }

    CTempDir dir_;
};

TEST_F(CliOffline, ImportOfExportGivesTheSameImage) {
    // The null entry becomes an empty std::function, which WriteConfig tests before calling. The
    // four cases go from a bare configuration to one near the size limit.
    const std::pair<const char*, std::function<void(CConfigStore&)>> cases[] = {
        {"fresh", nullptr}, {"counters", BuildCounters}, {"pulse", BuildPulse}, {"full", BuildFull}};
    for (const auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        const std::string twb = WriteConfig(std::string(name) + ".twb", build);
        const std::string json = File(std::string(name) + ".json");
        CTalvoRun run = RunTalvo({"export", twb, "-o", json});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string back = File(std::string(name) + "-back.twb");
        run = RunTalvo({"import", json, "-o", back});
        ASSERT_EQ(run.status, 0) << run.err;
        // Whole files are compared, so the header, directory, block order, unused bytes and
        // checksum must all come back, not just the fields that have a name in JSON.
        EXPECT_EQ(ReadFileBytes(back), ReadFileBytes(twb));
        // One side is binary and the other JSON. Diff must find no difference between the two
        // forms and report it with status 0 and no output.
        run = RunTalvo({"diff", twb, json});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CliOffline, ExportNamesFieldsAndEnumerations) {
    Json doc = Export(WriteConfig("c.twb", BuildCounters));
    const Json& io = doc["io"];
    EXPECT_EQ(io["name"], "Line 3 \u00e9tage");
    EXPECT_EQ(io["inputMap"], "V2000");
    EXPECT_EQ(io["slots"][0]["function"]["type"], "counter");
    EXPECT_EQ(io["slots"][0]["function"]["countEdges"], "both");
    EXPECT_EQ(io["slots"][0]["function"]["resetMode"], "lowLevel");
    EXPECT_EQ(io["slots"][0]["scaling"]["format"], "integerX10");
    // The text is compared, not the number. The float nearest to -0.1 widened to double would
    // print as -0.10000000149011612, so the export has to write the short form.
    EXPECT_EQ(io["slots"][0]["scaling"]["minScaled"].dump(), "-0.1");
    EXPECT_EQ(io["slots"][1]["scaling"]["timeBase"], "minutes");
    EXPECT_EQ(io["outputs"][0]["default"]["command"], "loadTable");
    EXPECT_EQ(io["outputs"][1]["default"]["command"], "offBelow");
    EXPECT_EQ(io["outputs"][2]["default"]["command"], "onAbove");
    EXPECT_EQ(io["outputs"][2]["default"]["deadband"], 1000);
    EXPECT_EQ(doc["blocks"][0]["kind"], "presetTable");
    EXPECT_EQ(doc["blocks"][0]["entries"][0]["function"], "pulseOn");
    // The entry is given as hex with the low byte first: fd 22 00 00 is 0x22FD, or 8957 pulses,
    // and e8 03 is 1000 Hz. This is the constant part of the default profile, which the profile
    // test works out below.
    EXPECT_EQ(doc["blocks"][1]["entries"][1], "fd220000e8032800");
}

TEST_F(CliOffline, NewAndCheck) {
    const std::string out = File("new.twb");
    ASSERT_EQ(RunTalvo({"new", "-o", out}).status, 0);
    CTalvoRun run = RunTalvo({"check", out});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "OK\n");
    // A fresh configuration: 7 blocks, checksum 0x07F8.
    const std::string bytes = ReadFileBytes(out);
    // The sizes add up to 16640 bytes: a 256-byte file header and a 16384-byte image, which is 256
    // blocks of 64 bytes. The truncation message below names the same total.
    ASSERT_EQ(bytes.size(), TWB_HEADER_SIZE + CFG_IMAGE_SIZE);
    // The length 8 is needed because the text contains a zero byte, at which a plain C string
    // would end. The checksum is stored low byte first, so 0x07F8 appears as F8 07.
    EXPECT_EQ(bytes.substr(256, 8), std::string("\x54\x56\x01\x01\x07\x00\xF8\x07", 8));

    const std::string good = ReadFileBytes(out);
    std::string corrupted = good, unsupported = good, version = good;
    // Image byte 67 lies in the IO block, which starts at byte 64 and is covered by the checksum.
    // Flipping one bit changes the sum whatever value was there, while the stored checksum stays
    // the same.
    corrupted[256 + 64 + 3] ^= 1;
    // The format version is in the image header, which the checksum does not cover. The sum
    // therefore still matches and the version alone causes the refusal.
    unsupported[256 + 2] = 2;
    // This is the first byte of the file header, ahead of the image. It is a different version
    // from the one above and gives a different message.
    version[0] = 2;
    // Each message names the file, the reason, and the workbench's own text.
    struct Bad {
        std::string content;
        const char* reason;
        const char* message;
    };
    const Bad bad[] = {
        {good.substr(0, 100), "truncated: 100 bytes", "Error reading configuration from file!"},
        {version, "not a configuration file", "Unknown config file version!"},
        {good.substr(0, 5000), "truncated: 5000 of the 16640 bytes", "Error reading configuration from file!"},
        {corrupted, "fails the integrity checks", "Configuration was corrupted!"},
        {unsupported, "format version",
         "The configuration format read from the file is unsupported by this version of TalvoWB."},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        WriteFileBytes(File("bad.twb"), b.content);
        // The three commands must reject a bad file in the same way, with nothing on standard
        // output, so a script that reads the output never gets half a result.
        for (const char* command : {"check", "export", "describe"}) {
            run = RunTalvo({command, File("bad.twb")});
            EXPECT_NE(run.status, 0);
            EXPECT_NE(run.err.find(File("bad.twb") + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(b.reason), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
    run = RunTalvo({"check", File("missing.twb")});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err, File("missing.twb") + ": no such file\n");
}

// Each case changes one field of a valid export; import must refuse it naming the field, and
// leave an existing output file as it was.
TEST_F(CliOffline, ImportRefusesBadFieldsNamingThem) {
    const Json good = Export(WriteConfig("c.twb", BuildCounters));
    const Json goodPulse = Export(WriteConfig("p.twb", BuildPulse));
    struct Case {
        const Json* base;
        std::function<void(Json&)> change;
        const char* message;
    };
    const Case cases[] = {
        {&good,
         [](Json& j) {
             j = Json{{"hello", 1}};
         },
         "format: missing field: not a configuration as talvo export"},
        {&good, [](Json& j) { j["io"]["name"] = 5; }, "io.name: expected a text"},
        {&good, [](Json& j) { j["io"]["name"] = "seventeen chars!!"; }, "io.name: text longer than 16"},
        {&good, [](Json& j) { j["io"]["name"] = "\u0100"; }, "io.name: character U+0100 cannot be stored"},
        {&good, [](Json& j) { j["io"]["slots"][0].erase("scaling"); }, "io.slots[0].scaling: missing field"},
        {&good, [](Json& j) { j["io"]["slots"][0]["function"]["countEdges"] = "sideways"; },
         "io.slots[0].function.countEdges: unknown value \"sideways\""},
        {&good, [](Json& j) { j["io"]["slots"][0]["function"]["resetvalue"] = 1; },
         "io.slots[0].function.resetvalue: unknown field"},
        {&good,
         [](Json& j) {
             Json& f = j["io"]["slots"][0]["function"];
             f["countEdge"] = f["countEdges"];
             f.erase("countEdges");
         },
         "io.slots[0].function.countEdge: unknown field; did you mean countEdges?"},
        {&goodPulse,
         [](Json& j) {
             Json& o = j["io"]["outputs"][0];
             o["limitInput"] = Json::array();
             o.erase("limitInputs");
         },
         "io.outputs[0].limitInput: unknown field; did you mean limitInputs?"},
        {&good, [](Json& j) { j["io"]["slots"][0]["function"]["colour"] = "red"; },
         "io.slots[0].function.colour: unknown field\n"},
        {&good, [](Json& j) { j["io"]["slots"][0]["function"]["resetValue"] = 2147483648LL; },
         "io.slots[0].function.resetValue: value out of range"},
        {&good, [](Json& j) { j["io"]["slots"][0]["function"]["resetValue"] = 1.5; },
         "io.slots[0].function.resetValue: expected an integer"},
        {&good, [](Json& j) { j["io"]["slots"][1]["scaling"]["calcIntervalMs"] = 5; },
         "io.slots[1].scaling.calcIntervalMs: value out of range (10..10000)"},
        {&good, [](Json& j) { j["io"]["slots"][1]["scaling"]["countsPerUnit"] = 0; },
         "io.slots[1].scaling.countsPerUnit: Counts per unit must be non-zero!"},
        {&good, [](Json& j) { j["io"]["slots"][0]["scaling"]["maxRaw"] = -500; },
         "io.slots[0].scaling.maxRaw: MaxRaw must be greater than MinRaw!"},
        {&good,
         [](Json& j) {
             j["io"]["slots"][2]["scaling"]["type"] = "rate";
             j["io"]["slots"][2]["scaling"]["calcIntervalMs"] = 100;
         },
         "io.slots[2].scaling.type: a Rate scaling cannot be attached"},
        {&good, [](Json& j) { j["io"]["slots"][1]["function"] = j["io"]["slots"][0]["function"]; },
         "io.slots[1].function.capture: only a Fn1 counter has inhibit and capture inputs"},
        {&good,
         [](Json& j) {
             j["io"]["slots"][1]["function"]["reset"] = true;
             j["io"]["slots"][1]["function"]["resetMode"] = "risingEdge";
         },
         "io.slots[1].function.reset: terminal D of channel 1 is already used by the capture input of Ch1/Fn1"},
        {&good,
         [](Json& j) {
             j["io"]["slots"][3]["function"] = {
                 {"type", "pulseCatch"}, {"polarity", "high"}, {"minWidthUs", 25}, {"outWidthMs", 25}};
         },
         "io.slots[3].function: terminal D of channel 2 is already used by the dualEdgeTimer of Ch2/Fn1"},
        {&good,
         [](Json& j) {
             j["io"]["slots"][1]["function"] = {{"type", "quadCounter"}, {"countEdges", "1X"}, {"reset", false},
                                                {"inhibit", false},      {"capture", false},   {"resetValue", 0}};
             j["io"]["slots"][1]["scaling"] = nullptr;
             j["io"]["outputs"][1]["default"] = nullptr;
         },
         "io.slots[1].function.type: a quad counter can only be placed as Fn1"},
        {&good, [](Json& j) { j["io"]["slots"][3]["scaling"] = j["io"]["slots"][0]["scaling"]; },
         "io.slots[3].scaling: a slot without a function has no scaling"},
        {&good, [](Json& j) { j["io"]["outputs"][3]["type"] = "discreteCh2Fn2"; },
         "io.outputs[3].type: slot Ch2/Fn2 has no function"},
        {&good,
         [](Json& j) {
             j["io"]["outputs"][1]["type"] = "pulseDirection";
             j["io"]["outputs"][1].erase("default");
         },
         "io.outputs[1].type: \"pulseDirection\" only follows \"pulseStep\""},
        {&good,
         [](Json& j) {
             j["io"]["outputs"][0] = {{"output", 0}, {"type", "pulseStep"}};
         },
         "io.outputs[1].type: must be \"pulseDirection\""},
        {&good, [](Json& j) { j["io"]["outputs"][0]["default"]["command"] = "onAbove"; },
         "io.outputs[0].default.level: missing field"},
        {&good,
         [](Json& j) {
             j["io"]["outputs"][0]["default"] = {{"command", "onAbove"}, {"level", 1}, {"deadband", 5}};
         },
         "io.outputs[0].default.command: the output is in preset mode"},
        {&good, [](Json& j) { j["io"]["outputs"][1]["default"]["deadband"] = 1001; },
         "io.outputs[1].default.deadband: value out of range (0..1000)"},
        {&good, [](Json& j) { j["io"]["outputs"][0]["default"]["table"] = 0; },
         "io.outputs[0].default.table: value out of range (1..255)"},
        {&good, [](Json& j) { j["io"]["outputMap"] = "V2010"; },
         "io.outputMap: Input and output ranges cannot overlap!"},
        {&good, [](Json& j) { j["io"]["inputMap"] = "V2008"; },
         "io.inputMap: \"V2008\" is not \"V\" and an octal address"},
        {&good, [](Json& j) { j["blocks"][1]["id"] = 3; }, "blocks[1].id: file number 3 is used twice"},
        {&good, [](Json& j) { j["blocks"][1]["kind"] = "table"; }, "blocks[1].kind: unknown value \"table\""},
        {&good, [](Json& j) { j["blocks"][1]["posFreq"] = 30; },
         "blocks[1].startFreq: Start Freq must be less than Pos Freq!"},
        {&good, [](Json& j) { j["blocks"][1]["endFreq"] = 1000; },
         "blocks[1].endFreq: End Freq must be less than Pos Freq!"},
        {&good, [](Json& j) { j["blocks"][1]["accelTimeMs"] = 9; },
         "blocks[1].accelTimeMs: value out of range (10..30000)"},
        {&good, [](Json& j) { j["blocks"][1]["minFreqChange"] = 35; }, "blocks[1].minFreqChange: whole percent only"},
        {&good, [](Json& j) { j["blocks"][1]["entries"][0] = "12"; }, "blocks[1].entries[0]: expected 16 hex digits"},
        {&good, [](Json& j) { j["blocks"][0]["entries"][0]["function"] = "blink"; },
         "blocks[0].entries[0].function: unknown value"},
        {&good, [](Json& j) { j["blocks"][0]["entries"][0]["pulseTimeMs"] = 65536; },
         "blocks[0].entries[0].pulseTimeMs: value out of range"},
        {&good, [](Json& j) { j["version"] = 2; }, "version: unsupported version"},
        {&goodPulse, [](Json& j) { j["io"]["outputs"][0]["limitInputs"].push_back("Ch2/D"); },
         "io.outputs[0].limitInputs: terminal D of channel 2 is already used by the edgeTimer of Ch2/Fn2"},
        {&goodPulse,
         [](Json& j) {
             j["io"]["outputs"][3]["default"] = {
                 {"command", "loadTable"}, {"table", 1}, {"pulseTimeMs", 0}, {"count", 0}};
             j["io"]["outputs"][2]["default"] = {
                 {"command", "loadTable"}, {"table", 1}, {"pulseTimeMs", 0}, {"count", 0}};
         },
         "io.outputs[2].default: an output that follows a pulse catch has no default command"},
        {&goodPulse, [](Json& j) { j["blocks"][0]["pulsesOrRate"] = 0.00001; },
         "blocks[0].pulsesOrRate: acceleration rate out of range"},
        {&goodPulse, [](Json& j) { j["blocks"][0]["posFreq"] = 20; },
         "blocks[0].startFreq: Min Freq must be less than Max Freq!"},
        {&goodPulse,
         [](Json& j) {
             Json big = {{"kind", "presetTable"}, {"id", 0}, {"name", ""}, {"entries", Json::array()}};
             for (int i = 0; i < 128; ++i)
                 big["entries"].push_back({{"value", i}, {"function", "set"}, {"pulseTimeMs", 0}});
             for (int t = 1; t <= 15; ++t) {
                 big["id"] = 100 + t;
                 j["blocks"].push_back(big);
             }
         },
         "blocks: the configuration needs 265 blocks of the image; at most 255 may be in use"},
    };
    const std::string target = File("out.twb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Json doc = *c.base;
        c.change(doc);
        WriteFileBytes(File("bad.json"), doc.dump());
        WriteFileBytes(target, "previous");
        CTalvoRun run = RunTalvo({"import", File("bad.json"), "-o", target});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(target), "previous");
    }
    // Not JSON at all, and a truncated document.
    for (const std::string& text : {std::string("not json"), good.dump().substr(0, 300)}) {
        WriteFileBytes(File("bad.json"), text);
        CTalvoRun run = RunTalvo({"import", File("bad.json"), "-o", target});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("not valid JSON"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFileBytes(target), "previous");
    }
}

TEST_F(CliOffline, ImportCalculatesAProfileGivenWithoutEntries) {
    Json doc = Export(WriteConfig("c.twb", BuildCounters));
    // The bytes can match only because BuildCounters called Calculate on these same parameters, so
    // the table made on import equals the one removed here.
    doc["blocks"][1].erase("entries");
    WriteFileBytes(File("calc.json"), doc.dump());
    CTalvoRun run = RunTalvo({"import", File("calc.json"), "-o", File("calc.twb")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(File("calc.twb")), ReadFileBytes(File("c.twb")));
}

// The checksum of a hand-edited image (bytes 256.. of a .twb file), as a hand editor would fix it.
std::string FixChecksum(std::string file) {
    // The file is taken by value, so the caller's copy keeps its old checksum. Byte 3 of the image
    // is the number of directory entries; the directory starts at byte 8 with four bytes per
    // entry: id, type, first block and number of blocks.
    auto* image = reinterpret_cast<uint8_t*>(file.data() + TWB_HEADER_SIZE);
    uint16_t sum = 0;
    for (unsigned e = 0; e < image[3]; ++e) {
        const uint8_t* entry = image + 8 + 4 * e;
        // Only bytes inside listed blocks are added, modulo 65536. An entry with first block 1 and
        // 6 blocks covers image bytes 64 to 447. Edits to the header, the directory or the space
        // between blocks leave the sum unchanged.
        for (size_t k = 0; k < size_t(entry[3]) * 64; ++k) sum = uint16_t(sum + image[size_t(entry[2]) * 64 + k]);
    }
    image[6] = uint8_t(sum);
    image[7] = uint8_t(sum >> 8);
    return file;
}

// A decodable file that the JSON form cannot hold as it is (an IO block with id 0xD8, bytes no
// block holds, record bytes no field holds): the export is refused naming the field, never made
// into one that imports as another file; diff tells such files from their cleaned-up copies.
TEST_F(CliOffline, ExportRefusesWhatWouldNotComeBackAsItIs) {
    // The file starts as zeros and only the bytes that differ are set. The directory entry at
    // bytes 8 to 11 describes one block with id 0xD8, type 1, starting at block 1 and 6 blocks
    // long.
    std::string found(TWB_HEADER_SIZE + CFG_IMAGE_SIZE, '\0');
    found[0] = 1;
    found[4] = 1;
    const std::pair<int, uint8_t> bytes[] = {{0, 0x54},  {1, 0x56},   {2, 0x01},   {3, 0x01},   {4, 0x07},  {6, 0xF8},
                                             {7, 0x07},  {8, 0xD8},   {9, 0x01},   {10, 0x01},  {11, 0x06}, {25, 0x64},
                                             {29, 0x3E}, {209, 0xFF}, {210, 0xFF}, {468, 0x0A}, {469, 0x7D}};
    for (auto [at, value] : bytes) found[TWB_HEADER_SIZE + size_t(at)] = char(value);
    // With the two 0xFF bytes at 209 and 210 there are eight inside the IO block: 8 * 255 = 2040 =
    // 0x07F8, the checksum set above. The bytes at 25, 29, 468 and 469 lie outside the block and
    // are not counted, so the file reads without a call to FixChecksum.
    for (int at = 182; at <= 187; ++at) found[TWB_HEADER_SIZE + size_t(at)] = char(0xFF);
    WriteFileBytes(File("found.twb"), found);
    CTalvoRun run = RunTalvo({"export", File("found.twb"), "-o", File("found.json")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot be exported: image byte 25 (outside every block) is 0x64"), std::string::npos)
        << run.err;
    // A refused export must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(File("found.json")));

    // One field at a time, on a good file.
    const std::string good = ReadFileBytes(WriteConfig("good.twb", BuildPulse));
    // The messages count from the start of the image while the string starts with the file header.
    // This converts one to the other: image byte 8 is at 264 in the file.
    auto at = [](size_t imageOffset) { return TWB_HEADER_SIZE + imageOffset; };
    struct Case {
        std::function<void(std::string&)> change;
        const char* message;
    };
    // The offsets are written as a block start plus a position within the block. 64 + 122 + 1 is
    // image byte 187; 64 + 383 is 447, the last byte of the IO block; 64 * 7 + 19 is 467, in the
    // first block after it.
    const Case cases[] = {
        {[&](std::string& f) { f[at(8)] = char(0xD8); },
         "io: image byte 8 (its directory entry (block id)) is 0xD8, but its JSON form imports as 0x00"},
        {[&](std::string& f) { f[at(64 + 122 + 1)] = 1; }, "io.slots[0].function: image byte 187 (its record) is 0x01"},
        {[&](std::string& f) { f[at(64 + 10)] = 'x'; }, "io.name: image byte 74 (its field) is 0x78"},
        {[&](std::string& f) { f[at(64 + 300)] = 7; },
         "io.outputs[1]: the configuration holds default output parameters"},
        {[&](std::string& f) { f[at(64 + 383)] = 7; }, "io: image byte 447 (the unused end of the block)"},
        {[&](std::string& f) { f[at(8 + 4 + 1)] = 7; },
         "blocks[0]: image byte 13 (its directory entry (block type)) is 0x07"},
        {[&](std::string& f) { f[at(64 * 7 + 19)] = 1; }, "blocks[0]: image byte 467 (its parameters)"},
        {[&](std::string& f) { f[at(4)] = 0x30; }, "image byte 4 (the image header's block total) is 0x30"},
        {[&](std::string& f) { f[at(64 * 200)] = 1; }, "image byte 12800 (outside every block)"},
        {[&](std::string& f) { f[12] = 1; }, "file header byte 12 is not what a configuration file holds there"},
        {[&](std::string& f) { f += "x"; }, "the file goes on after the configuration image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string file = good;
        c.change(file);
        // Without the new checksum, edits inside a block would fail as corruption when the file is
        // read, and the export's own check would never run.
        WriteFileBytes(File("bad.twb"), FixChecksum(file));
        ASSERT_EQ(RunTalvo({"describe", File("bad.twb")}).status, 0); // it reads
        run = RunTalvo({"export", File("bad.twb")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // The JSON forms alone could look equal for such a pair, so diff has to notice the stray
        // byte in the image as well.
        run = RunTalvo({"diff", File("good.twb"), File("bad.twb")});
        EXPECT_EQ(run.status, 1) << run.out;
    }

    // The file as the export used to make it import: IO block id 0, the stray bytes gone.
    std::string cleaned = found;
    // Bytes 186, 187, 209 and 210 are inside the IO block, so clearing them lowers the sum by 4 *
    // 255 = 1020 and the checksum must be made again. The other five do not count towards it.
    for (int b : {8, 25, 29, 186, 187, 209, 210, 468, 469}) cleaned[TWB_HEADER_SIZE + size_t(b)] = 0;
    WriteFileBytes(File("cleaned.twb"), FixChecksum(cleaned));
    run = RunTalvo({"diff", File("found.twb"), File("cleaned.twb")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("image byte 8 (io, its directory entry (block id)): 0xD8 -> 0x00\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("image byte 186 (io.slots[0].function, its record): 0xFF -> 0x00\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("image byte 468 (outside every block): 0x0A -> 0x00\n"), std::string::npos) << run.out;
}

// A quad counter stored as Fn2 (a hand-edited file with its checksum fixed): Read File takes it,
// the check and the write refuse it, naming the field; nothing is sent to a module.
TEST_F(CliOffline, CheckAndWriteRefuseAConfigurationThatBreaksTheRules) {
    const std::string path = WriteConfig("quad.twb", [](CConfigStore& store) {
        CIOConfigBlock& io = *store.IOConfig();
        // SetFunction accepts the placement here and the file can be written; the rules are
        // applied later by the commands. The two map addresses are only octal 10, or 8, apart, so
        // the input range runs into the output range.
        io.SetFunction(1, std::make_unique<CQuadCounter>());
        io.inputMapAddress = 02000;
        io.outputMapAddress = 02010;
    });
    // Both broken rules have to be listed, not just the first. The comparison with the whole error
    // output also proves that nothing else is reported.
    const std::string expected = path +
        ": the configuration breaks the rules of Configure IO:\n"
        "  io.slots[1].function.type: a quad counter can only be placed as Fn1 (terminals A and B)\n"
        "  io.outputMap: Input and output ranges cannot overlap!\n";
    CTalvoRun run = RunTalvo({"check", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, expected);
    // Refused before any module is reached (nothing listens on this address).
    run = RunTalvo({"write", "--device", "127.0.0.1", "--module", "0:1", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Nothing was sent: " + expected);
    run = RunTalvo({"export", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("io.slots[1].function.type: a quad counter can only be placed as Fn1"), std::string::npos)
        << run.err;
    // Describe still works, which lets a user look at a configuration that the check refuses.
    EXPECT_EQ(RunTalvo({"describe", path}).status, 0);
}

// The entries of a pulse profile belong to its parameters: an unedited export keeps its table
// exactly (also one that this program would not calculate so), edited parameters get the table
// the profile editor makes for them.
TEST_F(CliOffline, ProfileEntriesFollowTheirParameters) {
    const std::string twb = WriteConfig("p.twb", [](CConfigStore& store) {
        BuildCounters(store);
        // A table calculated elsewhere: one pulse more in the constant part.
        auto foreign = std::make_unique<CPulseProfile>();
        foreign->id = 9;
        foreign->Calculate();
        // Entry 1 is the constant part and holds 8957 pulses for the default parameters, so it
        // becomes 8958. The table no longer equals what Calculate makes, although the parameters
        // are unchanged.
        foreign->entries[1].count += 1;
        store.Add(std::move(foreign));
    });
    const Json doc = Export(twb);
    ASSERT_EQ(doc["blocks"][1]["id"], 1);
    // The table of this profile can be calculated again from its parameters, so the export adds no
    // entriesFor. The altered profile below needs it: it records the parameters its table belongs
    // to, and the import keeps the table as long as they match.
    EXPECT_FALSE(doc["blocks"][1].contains("entriesFor"));
    ASSERT_EQ(doc["blocks"][4]["id"], 9);
    EXPECT_EQ(doc["blocks"][4]["entriesFor"], "0000102700002800e8032800e803e8031e0a0300");
    // Each call overwrites in.json, which is why the messages expected below name that file
    // whatever the output is called.
    auto import = [&](const Json& d, const std::string& out) {
        WriteFileBytes(File("in.json"), d.dump());
        return RunTalvo({"import", File("in.json"), "-o", File(out)});
    };
    CTalvoRun run = import(doc, "same.twb");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFileBytes(File("same.twb")), ReadFileBytes(twb));

    // Reads the result through the library, not through another export, so a mistake shared by
    // export and import cannot hide. Only the first entryCount elements of the array are in use
    // and returned. An unknown id gives an empty list.
    auto tableOf = [&](const std::string& file, uint8_t id) {
        CConfigStore store;
        EXPECT_EQ(ReadTwbFile(File(file), store), TWB_OK);
        for (int i = 0; i < store.Count(); ++i)
            if (auto* p = dynamic_cast<CPulseProfile*>(store.At(i)); p && p->id == id)
                return std::vector<ProfileEntry>(p->entries.begin(), p->entries.begin() + p->entryCount);
        return std::vector<ProfileEntry>{};
    };
    // A default profile with the one edit applied serves as the reference. Profiles 1 and 9 were
    // both built from default parameters, so the same table is expected for each.
    CPulseProfile edited;
    edited.posFreq = 2000;
    ASSERT_GT(edited.Calculate(), 0);
    const std::vector<ProfileEntry> expected(edited.entries.begin(), edited.entries.begin() + edited.entryCount);
    for (size_t block : {size_t(1), size_t(4)}) {
        SCOPED_TRACE(block);
        Json changed = doc;
        changed["blocks"][block]["posFreq"] = 2000;
        run = import(changed, "edited.twb");
        ASSERT_EQ(run.status, 0) << run.err;
        // The import succeeds but says on the error output that the given entries were dropped.
        // This holds for a profile with entriesFor and for one without.
        EXPECT_EQ(run.err,
                  File("in.json") + ": blocks[" + std::to_string(block) +
                      "].entries: recalculated; the table given belongs to other parameters\n");
        EXPECT_EQ(tableOf("edited.twb", uint8_t(changed["blocks"][block]["id"].get<int>())), expected);
    }
    // Without the parameters it was stored with, a table that is not the calculated one is made again.
    Json bare = doc;
    bare["blocks"][4].erase("entriesFor");
    ASSERT_EQ(import(bare, "bare.twb").status, 0);
    // The extra pulse is gone: profile 9 has the same parameters as profile 1, so once
    // recalculated their tables are equal.
    EXPECT_EQ(tableOf("bare.twb", 9), tableOf("same.twb", 1));
    // Parameters that give no table: refused, naming the profile.
    Json impossible = doc;
    // Twenty pulses are too few for the changes of speed asked for. Each value lies within its own
    // range, so the failure comes from the calculation and the message names the block without a
    // field.
    impossible["blocks"][4]["pulsesOrRate"] = 20;
    impossible["blocks"][4]["startFreq"] = 990;
    impossible["blocks"][4]["endFreq"] = 990;
    run = import(impossible, "none.twb");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("blocks[4]: The start and end frequencies are too far apart"), std::string::npos) << run.err;
    Json badFor = doc;
    badFor["blocks"][4]["entriesFor"] = "00";
    EXPECT_NE(import(badFor, "x.twb").err.find("blocks[4].entriesFor: expected 40 hex digits"), std::string::npos);
}

TEST_F(CliOffline, ImportRefusesAKeyGivenTwice) {
    // The duplicates are inserted into the text because a Json object cannot hold the same key
    // twice. The search strings rely on dump writing no spaces and on the ordered type keeping the
    // keys in the order of the export.
    const std::string text = Export(WriteConfig("c.twb", BuildCounters)).dump();
    const std::pair<std::pair<std::string, std::string>, const char*> cases[] = {
        {{"\"version\":1", "\"version\":1,\"version\":1"}, "version: the key appears twice in its object"},
        {{"\"resetValue\":-1234", "\"resetValue\":-1234,\"resetValue\":5"},
         "io.slots[0].function.resetValue: the key appears twice"},
        {{"\"pulseTimeMs\":0}]", "\"pulseTimeMs\":0,\"value\":3}]"},
         "blocks[0].entries[1].value: the key appears twice"},
    };
    for (const auto& [edit, message] : cases) {
        SCOPED_TRACE(message);
        std::string changed = text;
        const size_t at = changed.find(edit.first);
        // If the export changes so that the text is not found, the test stops here instead of
        // importing an unedited document.
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, edit.first.size(), edit.second);
        WriteFileBytes(File("dup.json"), changed);
        CTalvoRun run = RunTalvo({"import", File("dup.json"), "-o", File("dup.twb")});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

TEST_F(CliOffline, DiffListsFieldPaths) {
    const std::string a = WriteConfig("a.twb", BuildCounters);
    Json doc = Export(a);
    doc["io"]["slots"][0]["function"]["resetValue"] = 5;
    // Entry 1 is the last of the two, so its removal shifts nothing and gives a single line. The
    // block added next becomes blocks[4], after the four from BuildCounters.
    doc["blocks"][0]["entries"].erase(1);
    doc["blocks"].push_back({{"kind", "other"}, {"id", 99}});
    WriteFileBytes(File("b.json"), doc.dump());
    CTalvoRun run = RunTalvo({"diff", a, File("b.json")});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out,
              "io.slots[0].function.resetValue: -1234 -> 5\n"
              "blocks[0].entries[1]: only in A\n"
              "blocks[4]: only in B\n");
    run = RunTalvo({"diff", a, File("missing.twb")});
    // Status 2 means that the comparison could not be made, so a caller can tell it from status 1,
    // which means that differences were found.
    EXPECT_EQ(run.status, 2);
}

TEST_F(CliOffline, DescribeGivesTheMainWindowTexts) {
    CTalvoRun run = RunTalvo({"describe", WriteConfig("c.twb", BuildCounters)});
    ASSERT_EQ(run.status, 0) << run.err;
    Json d = Json::parse(run.out);
    EXPECT_EQ(d["name"], "Line 3 \u00e9tage");
    // Header 1 + IO 6 + table 1 + profile 1 + S-curve profile + empty table 1.
    CConfigStore store;
    // The expected totals come from reading the same file through the library, since the size of
    // the S-curve profile depends on its calculated entries and would be fragile as a fixed
    // number.
    ASSERT_EQ(ReadTwbFile(File("c.twb"), store), TWB_OK);
    EXPECT_EQ(d["totalBlocks"], store.TotalBlocks());
    EXPECT_EQ(d["freeBlocks"], 256 - store.TotalBlocks());
    EXPECT_EQ(d["presetTableCount"], 2);
    EXPECT_EQ(d["pulseProfileCount"], 2);
    EXPECT_EQ(d["inputMap"], "V2000");
    EXPECT_EQ(d["outputMap"], "V2030");
    // Each text has two lines, function and scaling. The unused slot therefore gives a single line
    // break, not an empty text.
    EXPECT_EQ(d["functions"],
              Json({"Up Counter w/Reset and Capture\nPosition scaled to 'mm'", "Down Counter\nRate scaled to 'gpm'",
                    "Dual Edge Timer\nInterval scaled", "\n"}));
    EXPECT_EQ(d["outputs"],
              Json({"Discrete on Ch1/Fn1\nPreset Mode *", "Discrete on Ch1/Fn2\nLevel Mode *",
                    "Discrete on Ch2/Fn1\nLevel Mode *", "Discrete on Ch1/Fn1\nPreset Mode"}));
}

// Slips a new user makes: each answer names what was wrong and, where one is near, what was meant.
TEST_F(CliOffline, SlipsAreAnsweredWithWhatWasMeant) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"mode", "--device", "127.0.0.1", "--module", "0:1", "programm"},
         1,
         "MODE: 'programm' is not a mode; did you mean program? (program or run)"},
        {{"mode", "--device", "127.0.0.1", "--module", "0:1", "RUM"}, 1, "'RUM' is not a mode; did you mean run?"},
        {{"mode", "--device", "127.0.0.1", "--module", "0:1", "stop"}, 1, "'stop' is not a mode (program or run)"},
        {{"verify", File("no-such-dir")},
         2,
         "no-such-dir: the folder does not exist (verify takes a backup folder, or --module and a .twb or .json "
         "file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        CTalvoRun run = RunTalvo(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CliOffline, ProfileOfTheDefaults) {
    const Json defaults = {{"profileType", "trapezoid"},
                           {"pulsesOrRate", 10000},
                           {"startFreq", 40},
                           {"posFreq", 1000},
                           {"endFreq", 40},
                           {"accelTimeMs", 1000},
                           {"decelTimeMs", 1000},
                           {"minFreqChange", 30},
                           {"minEntryTimeMs", 10}};
    CTalvoRun run = RunTalvo({"profile"}, defaults.dump());
    ASSERT_EQ(run.status, 0) << run.err;
    Json p = Json::parse(run.out);
    EXPECT_EQ(p["result"], 3);
    EXPECT_EQ(p["entryCount"], 3);
    EXPECT_EQ(p["constEntryIndex"], 1);
    EXPECT_EQ(p["blockCount"], 1);
    // 286 steps / 520 pulses up, 10000 - 520 - 523 at 1000 Hz from 40 Hz, 287 steps down.
    ASSERT_EQ(p["entries"].size(), 3u);
    EXPECT_EQ(p["entries"][0].get<std::string>().substr(0, 8), "1e010000");
    EXPECT_EQ(p["entries"][1], "fd220000e8032800");
    EXPECT_EQ(p["entries"][2].get<std::string>().substr(0, 8), "1f010000");
    EXPECT_EQ(p["stats"]["accelPulses"], 520);
    EXPECT_EQ(p["stats"]["decelPulses"], 523);
    EXPECT_EQ(p["stats"]["peakFreq"], 1000.0);
    EXPECT_DOUBLE_EQ(p["stats"]["constTime"].get<double>(), 8.957);

    // The table shows the ramp entries decoded: steps, pulses, the steps' first and last
    // frequencies and the rate, not the rate's float bits under "Freq" and "Aux".
    run = RunTalvo({"profile", "--table"}, defaults.dump());
    ASSERT_EQ(run.status, 0);
    for (const char* line : {
             "Entry  Part           Steps      Pulses  First Hz   Last Hz    Rate Hz/s  Bytes\n",
             "    0  acceleration     286         520        40       999        960.0  1e010000",
             "    1  positioning        -        8957      1000      1000            -  fd220000e8032800  (constant)\n",
             "    2  deceleration     287         523      1000        53       -960.0  1f010000",
             "Start Freq: 40 Hz (entry 1 Aux)\n",
             "Peak Freq: 1000 Hz\n",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find("43138"), std::string::npos) << run.out; // the rate's bits read as a frequency

    Json dynamic = defaults;
    dynamic["profileType"] = "dynamicPositioning";
    dynamic["pulsesOrRate"] = 0.001;
    run = RunTalvo({"profile"}, dynamic.dump());
    ASSERT_EQ(run.status, 0) << run.err;
    p = Json::parse(run.out);
    EXPECT_EQ(p["entryCount"], 1);
    EXPECT_FALSE(p.contains("stats"));
    EXPECT_EQ(p["entries"][0], "6f12833a2800e803"); // float 0.001, min 40, max 1000

    const std::pair<std::function<void(Json&)>, const char*> bad[] = {
        {[](Json& j) { j["startFreq"] = 19; }, "startFreq: value out of range (20..25000)"},
        {[](Json& j) { j["startFreq"] = 1000; }, "startFreq: Start Freq must be less than Pos Freq!"},
        {[](Json& j) { j["profileType"] = "zigzag"; }, "profileType: unknown value"},
        {[](Json& j) { j.erase("posFreq"); }, "posFreq: missing field"},
        {[](Json& j) {
             j["pulsesOrRate"] = 20;
             j["startFreq"] = 990;
             j["endFreq"] = 990;
         },
         "too far apart"},
    };
    for (const auto& [change, message] : bad) {
        Json j = defaults;
        change(j);
        run = RunTalvo({"profile"}, j.dump());
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

TEST_F(CliOffline, EveryCommandHasHelp) {
    for (const char* command :
         {"new", "check", "export", "import", "diff", "describe", "profile", "report", "discover", "modules", "read",
          "write", "verify", "mode", "info", "firmware", "monitor", "output"}) {
        // Help is a success and goes to standard output, unlike the refusals below, which return a
        // status other than zero.
        CTalvoRun run = RunTalvo({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage"), std::string::npos) << command;
    }
    EXPECT_NE(RunTalvo({"frobnicate"}).status, 0);
    EXPECT_NE(RunTalvo({}).status, 0);
    // A bad option value is refused before anything is reached, with a short message naming it.
    CTalvoRun run = RunTalvo({"monitor", "--device", "127.0.0.1", "--module", "0:1", "--count", "-1"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("--count"), std::string::npos) << run.err;
    // The bound on the length keeps the message to the point: the whole help text printed after an
    // error would exceed it.
    EXPECT_LT(run.err.size(), 200u) << run.err;
}

} // namespace

namespace {

TEST_F(CliOffline, ReportIsTheMemoryMapReportByteForByte) {
    const std::string twb = WriteConfig("c.twb", BuildCounters);
    CConfigStore store;
    ASSERT_EQ(ReadTwbFile(twb, store), TWB_OK);
    // This reference points into the store, which must stay alive until the last report has been
    // built from it.
    const CIOConfigBlock& io = *store.IOConfig();
    // Pairs command line options with the item form they should select. Without options the
    // addresses stored in the file apply; the second case shows that a leading space and a small v
    // are accepted and that none clears an address.
    struct Case {
        std::vector<std::string> options;
        CItemForm form;
    };
    const Case cases[] = {
        {{}, CItemForm::Plc(02000, 02030)},
        {{"--input", " v1400", "--output", "none"}, CItemForm::Plc(01400, MAP_ADDRESS_UNSET)},
        {{"--io-controller"}, CItemForm::Fixed()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"report", twb};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CTalvoRun run = RunTalvo(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The library builds the expected text from the same block, so this checks how the options
        // are turned into a form and that the output keeps its CR LF line ends. The fixed texts
        // below check the content itself.
        EXPECT_EQ(run.out, BuildMemoryMapReport(io, c.form));
    }
    CTalvoRun run = RunTalvo({"report", twb});
    // Searching backwards from position 0 can only match at the start, so this is a test of the
    // prefix.
    EXPECT_EQ(run.out.rfind("Ch1/Fn1 - Up Counter\r\n\r\n\tV2000", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("Output 3 - Discrete on Ch1/Fn1\r\n\r\n"), std::string::npos);
    run = RunTalvo({"report", twb, "--input", "none"});
    // With no input address there is nothing to add the offsets to, so the items are listed
    // relative to n.
    EXPECT_NE(run.out.find("\tn+"), std::string::npos);

    // Addresses are octal, so 8 is not a valid digit. The message has to name the option, as the
    // import names the field.
    run = RunTalvo({"report", twb, "--input", "V8"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("--input"), std::string::npos);
}

} // namespace
