// What the simulated module runs, on a clock of the test's own (no network, no waiting): the
// signals a scenario wires to the terminals, pulse profiles loaded with Load Table, preset tables
// on discrete outputs and scaled values. The configurations come from the workbench's own model,
// so the module runs what the workbench calculates.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"
#include "talvo/sim/Scenario.h"
#include "talvo/sim/TalvoModule.h"

namespace {

using namespace talvo::sim;

constexpr size_t ST_D1 = 6, ST_OUTPUT_NIBBLES = 2, ST_OUT_BITS = 42;
constexpr size_t OB_DW = 0, OB_W0 = 16, OB_W1 = 18, OB_OUT_CTRL = 44;
constexpr uint8_t ENABLE = 0x01, PROCESS = 0x80;
constexpr uint8_t OUTPUT_ACTIVE = 0x10, CMD_ERROR = 0x40, CMD_COMPLETE = 0x80;

// A module in Run mode on a millisecond clock the test moves.
class CClockedModule {
public:
    explicit CClockedModule(SModuleSpec described) : module_(Prepared(std::move(described)), 2, true, now_) {}

    CTalvoModule& Module() { return module_; }
    void RunMs(uint64_t ms) {
        for (uint64_t i = 0; i < ms; ++i) {
            now_ += 1000;
            module_.Tick(now_);
        }
    }
    void Put16(size_t offset, uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        module_.Write(uint16_t(SR_OUTPUT + offset), b, 2, now_);
    }
    void Put32(size_t offset, uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        module_.Write(uint16_t(SR_OUTPUT + offset), b, 4, now_);
    }
    void Control(int output, uint8_t bits) {
        module_.Write(uint16_t(SR_OUTPUT + OB_OUT_CTRL + output), &bits, 1, now_);
    }
    // Command word, first parameter and double word of an output, then Enable Output and
    // Process Command.
    void Process(int output, uint8_t code, uint16_t p1, uint32_t dw) {
        Control(output, 0);
        RunMs(2);
        Put16(OB_W0 + 6 * output, code);
        Put16(OB_W1 + 6 * output, p1);
        Put32(OB_DW + 4 * output, dw);
        Control(output, ENABLE | PROCESS);
    }
    uint8_t OutputBits(int output) const { return module_.SharedRam()[SR_STATUS + ST_OUT_BITS + output]; }
    bool OutputOn(int output) const {
        const uint16_t nibbles = uint16_t(module_.SharedRam()[SR_STATUS + ST_OUTPUT_NIBBLES] |
                                          module_.SharedRam()[SR_STATUS + ST_OUTPUT_NIBBLES + 1] << 8);
        return (nibbles >> (4 * output)) & 1;
    }
    uint64_t NowMs() const { return now_ / 1000; }

private:
    static SModuleSpec Prepared(SModuleSpec described) {
        described.mode = MODE_RUN;
        return described;
    }
    uint64_t now_ = 5'000'000;
    CTalvoModule module_;
};

// The stored image of a configuration the workbench's model builds.
std::array<uint8_t, 16384> ImageOf(CConfigStore& store) {
    store.Encode();
    std::array<uint8_t, 16384> image{};
    std::copy_n(store.Image(), image.size(), image.begin());
    return image;
}

// ---- wiring -----------------------------------------------------------------

SModuleSpec ScenarioModule(const std::string& functions, const std::string& signals, std::string* error = nullptr) {
    const std::string text = R"({"devices": [{"ip": "127.0.0.9", "mac": "00:E0:62:10:00:09", "bases": [{"base": 0,
        "modules": [{"slot": 1, "mode": "run", "configuration": {"functions": [)" +
        functions + R"(]}, "signals": [)" + signals + "]}]}]}]}";
    SScenario scenario;
    std::string err;
    if (!ParseScenario(text, scenario, err)) {
        if (error != nullptr) *error = err;
        return {};
    }
    return scenario.devices[0].bases[0].modules[0];
}

TEST(SimWiring, EachSignalDrivesTheTerminalsTheScenarioNames) {
    struct Case {
        const char* name;
        const char* function;
        const char* signal;
        int slot;
        int32_t count; // after one second
    } cases[] = {
        {"encoder on Ch1 A/B, 4X", R"({"slot": 0, "type": "quadCounter", "multiplier": 4})",
         R"({"channel": 1, "kind": "encoder", "frequencyHz": 25})", 0, 100},
        {"the old name of an encoder", R"({"slot": 0, "type": "quadCounter", "multiplier": 4})",
         R"({"channel": 1, "kind": "quadrature", "frequencyHz": 25})", 0, 100},
        {"encoder wired B/A counts down", R"({"slot": 0, "type": "quadCounter", "multiplier": 4})",
         R"({"channel": 1, "kind": "encoder", "terminals": ["B", "A"], "frequencyHz": 25})", 0, -100},
        {"encoder turning back", R"({"slot": 0, "type": "quadCounter", "multiplier": 1})",
         R"({"channel": 1, "kind": "encoder", "frequencyHz": 25, "reverse": true})", 0, -25},
        {"encoder on the other channel", R"({"slot": 0, "type": "quadCounter", "multiplier": 4})",
         R"({"channel": 2, "kind": "encoder", "frequencyHz": 25})", 0, 0},
        {"encoder on Ch2", R"({"slot": 2, "type": "quadCounter", "multiplier": 2})",
         R"({"channel": 2, "kind": "encoder", "frequencyHz": 25})", 2, 50},
        {"encoder on C/D gives the quad counter nothing", R"({"slot": 0, "type": "quadCounter", "multiplier": 4})",
         R"({"channel": 1, "kind": "encoder", "terminals": ["C", "D"], "frequencyHz": 25})", 0, 0},
        {"pulse train on Ch2 B", R"({"slot": 3, "type": "upCounter"})",
         R"({"channel": 2, "kind": "pulse", "terminal": "B", "frequencyHz": 50})", 3, 50},
        {"pulse train on a terminal the counter does not count", R"({"slot": 3, "type": "upCounter"})",
         R"({"channel": 2, "kind": "pulse", "terminal": "A", "frequencyHz": 50})", 3, 0},
        {"switch closing every 250 ms", R"({"slot": 0, "type": "upCounter"})",
         R"({"channel": 1, "kind": "switch", "terminal": "A", "onMs": 100, "offMs": 150})", 0, 4},
        {"switch closing for good after 300 ms", R"({"slot": 0, "type": "upCounter"})",
         R"({"channel": 1, "kind": "switch", "terminal": "A", "delayMs": 300})", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        CClockedModule m(ScenarioModule(c.function, c.signal, &error));
        ASSERT_EQ(error, "");
        m.RunMs(1000);
        EXPECT_EQ(m.Module().SlotValue(c.slot, 0), c.count);
    }
}

TEST(SimWiring, ASwitchShowsItsLevelOnItsTerminal) {
    CClockedModule m(ScenarioModule(R"({"slot": 0, "type": "upCounter"})",
                                    R"({"channel": 2, "kind": "switch", "terminal": "C", "onMs": 100, "offMs": 100})"));
    auto terminal = [&] { return (m.Module().SharedRam()[SR_STATUS] >> 4) & 0x0F; }; // channel 2's terminals
    m.RunMs(50);
    EXPECT_EQ(terminal(), 0x4); // C closed
    m.RunMs(100);
    EXPECT_EQ(terminal(), 0x0);
    m.RunMs(100);
    EXPECT_EQ(terminal(), 0x4);
}

TEST(SimWiring, SignalsThatCannotBeWiredAreRefusedByName) {
    struct Case {
        const char* signal;
        const char* said;
    } cases[] = {
        {R"({"kind": "encoder", "terminal": "A"})", "signals[0].terminal: an encoder drives two terminals"},
        {R"({"kind": "encoder", "terminals": ["A", "A"]})", "signals[0].terminals: phase A and phase B need two"},
        {R"({"kind": "encoder", "terminals": ["A"]})", "signals[0].terminals: must be two terminals"},
        {R"({"kind": "encoder", "terminals": ["A", "E"]})", "signals[0].terminals[1]: unknown value 'E'"},
        {R"({"kind": "pulse", "terminals": ["A", "B"]})", "signals[0].terminals: only an encoder"},
        {R"({"kind": "pulse", "onMs": 5})", "signals[0].onMs: belongs to a switch"},
        {R"({"kind": "switch", "frequencyHz": 3})", "signals[0].frequencyHz: belongs to a pulse train or an encoder"},
        {R"({"kind": "output", "output": 4})", "signals[0].output: out of range 0..3"},
        {R"({"kind": "pulse", "output": 1})", "signals[0].output: belongs to a signal of kind \"output\""},
        {R"({"kind": "siren"})", "signals[0].kind: unknown value 'siren'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        std::string error;
        ScenarioModule(R"({"slot": 0, "type": "upCounter"})", c.signal, &error);
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
}

// ---- pulse profiles -----------------------------------------------------------

// A configuration with a step/direction pair on outputs 0/1, a counter on Ch2/Fn1 and the profile.
SModuleSpec ProfileModule(std::unique_ptr<CPulseProfile> profile, std::array<uint8_t, 16384>& image,
                          uint8_t limitFlags = 0) {
    CConfigStore store;
    store.Reset(true);
    CIOConfigBlock* io = store.IOConfig();
    io->outputs[0].type = OUT_STEP;
    io->outputs[0].flags = limitFlags;
    io->outputs[1].type = OUT_DIRECTION;
    io->SetFunction(2, std::make_unique<CCounter>());
    store.Add(std::move(profile));
    image = ImageOf(store);
    SModuleSpec described;
    SSignalSpec wired{SSignalSpec::Kind::Output, 2, 0}; // step output 0 back to Ch2 A
    described.signals = {wired};
    return described;
}

TEST(SimProfile, LoadTableRunsTheProfileToCommandCompleteWithItsPulses) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t pulses;   // total pulses the profile is calculated for
        uint32_t position; // Parameter 3 (dynamic positioning moves this many pulses)
    } cases[] = {
        {"trapezoid", PROFILE_TRAPEZOID, 10000, 0},
        {"short trapezoid", PROFILE_TRAPEZOID, 100, 0},
        {"S-curve", PROFILE_SCURVE, 6000, 0},
        {"symmetrical S-curve", PROFILE_SYMMETRICAL_SCURVE, 6000, 0},
        {"dynamic positioning", PROFILE_DYNAMIC_POSITIONING, 0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = std::make_unique<CPulseProfile>();
        profile->id = 7;
        profile->profileType = c.type;
        if (c.type == PROFILE_DYNAMIC_POSITIONING) {
            const float rate = 0.002f; // Hz per us
            std::memcpy(&profile->pulsesOrRate, &rate, sizeof rate);
        } else {
            profile->pulsesOrRate = c.pulses;
        }
        ASSERT_GT(profile->Calculate(), 0);
        // The pulses the profile gives: its entries' counts (a symmetrical S-curve mirrors its
        // acceleration); for a trapezoid that is the total it was calculated for.
        uint64_t expected = c.position;
        if (c.type == PROFILE_TRAPEZOID) expected = c.pulses;
        for (int i = 0; c.type == PROFILE_SCURVE && i < profile->entryCount; ++i) expected += profile->entries[i].count;
        for (int i = 0; c.type == PROFILE_SYMMETRICAL_SCURVE && i < profile->entryCount; ++i)
            expected += profile->entries[i].count * (i + 1 < profile->entryCount ? 2 : 1);
        const double seconds = c.type == PROFILE_DYNAMIC_POSITIONING ? 0 : profile->ComputeStats().totalTime;

        std::array<uint8_t, 16384> image{};
        CClockedModule m(ProfileModule(std::move(profile), image));
        m.Module().SetStoredImage(image);
        m.Process(0, 0x10, 7, c.position);
        const uint64_t start = m.NowMs();
        bool activeBeforeComplete = false;
        while (!(m.OutputBits(0) & (CMD_COMPLETE | CMD_ERROR)) && m.NowMs() - start < 120000) {
            m.RunMs(1);
            activeBeforeComplete = activeBeforeComplete ||
                ((m.OutputBits(0) & OUTPUT_ACTIVE) && !(m.OutputBits(0) & CMD_COMPLETE) && m.OutputOn(0));
        }
        const double took = double(m.NowMs() - start) / 1000.0;
        EXPECT_EQ(m.OutputBits(0) & (CMD_COMPLETE | CMD_ERROR | OUTPUT_ACTIVE), CMD_COMPLETE);
        EXPECT_TRUE(activeBeforeComplete);
        EXPECT_FALSE(m.OutputOn(0));
        EXPECT_EQ(m.Module().PulsesEmitted(0), expected);
        EXPECT_EQ(m.Module().PulsePosition(0), int64_t(expected));
        // The step output is wired back to Ch2 A: the counter there counted every pulse.
        m.RunMs(2);
        EXPECT_EQ(m.Module().SlotValue(2, 0), int32_t(expected));
        // The move took the profile's time (to the scan's millisecond per step).
        if (seconds > 0) {
            EXPECT_NEAR(took, seconds, 0.01 * seconds + 0.01);
        }
        // Lowering Process Command clears the answer.
        m.Control(0, ENABLE);
        m.RunMs(2);
        EXPECT_EQ(m.OutputBits(0) & CMD_COMPLETE, 0);
    }
}

// A trapezoid with limits runs at the positioning frequency until the decelerate limit (the first
// limit input, Ch1 C) rises, then at the end frequency until the stop limit (Ch1 D) rises.
TEST(SimProfile, ATrapezoidWithLimitsRunsUntilItsLimitInputs) {
    for (uint8_t flags : {uint8_t(0x30), uint8_t(0)}) {
        SCOPED_TRACE(flags ? "limits on Ch1 C and D" : "no limit inputs");
        auto profile = std::make_unique<CPulseProfile>();
        profile->id = 2;
        profile->profileType = PROFILE_TRAPEZOID_WITH_LIMITS;
        ASSERT_EQ(profile->Calculate(), 3);
        const ProfileStats stats = profile->ComputeStats();
        std::array<uint8_t, 16384> image{};
        SModuleSpec described = ProfileModule(std::move(profile), image, flags);
        SSignalSpec decelLimit{SSignalSpec::Kind::Switch, 1, 2}, stopLimit{SSignalSpec::Kind::Switch, 1, 3};
        decelLimit.delayMs = 3000; // closed for good from 3 s on
        stopLimit.delayMs = 6000;
        described.signals.push_back(decelLimit);
        described.signals.push_back(stopLimit);
        CClockedModule m(described);
        const uint64_t powerUp = m.NowMs();
        m.Module().SetStoredImage(image);
        m.Process(0, 0x10, 2, 0);
        m.RunMs(2);
        if (flags == 0) { // a run nothing would end is refused
            EXPECT_EQ(m.OutputBits(0) & (CMD_COMPLETE | CMD_ERROR | OUTPUT_ACTIVE), CMD_COMPLETE | CMD_ERROR);
            continue;
        }
        while (!(m.OutputBits(0) & (CMD_COMPLETE | CMD_ERROR)) && m.NowMs() - powerUp < 20000) m.RunMs(1);
        EXPECT_EQ(m.OutputBits(0) & (CMD_COMPLETE | CMD_ERROR | OUTPUT_ACTIVE), CMD_COMPLETE);
        EXPECT_NEAR(double(m.NowMs() - powerUp), 6000, 3); // ended by the stop limit
        // Both ramps, 1000 Hz from the end of the acceleration to 3 s, 40 Hz from the end of the
        // deceleration to 6 s.
        const double accelEnd = 0.002 + stats.accelTime, decelEnd = 3.0 + stats.decelTime;
        const double expected = stats.accelPulses + 1000 * (3.0 - accelEnd) + stats.decelPulses + 40 * (6.0 - decelEnd);
        EXPECT_NEAR(double(m.Module().PulsesEmitted(0)), expected, 6);
    }
}

TEST(SimProfile, AMoveThatCannotRunOrIsStoppedAnswersCommandError) {
    auto profile = std::make_unique<CPulseProfile>();
    profile->id = 3;
    ASSERT_GT(profile->Calculate(), 0);
    std::array<uint8_t, 16384> image{};
    CClockedModule m(ProfileModule(std::move(profile), image));
    m.Module().SetStoredImage(image);
    // A file number the configuration does not hold.
    m.Process(0, 0x10, 4, 0);
    m.RunMs(2);
    EXPECT_EQ(m.OutputBits(0) & (CMD_COMPLETE | CMD_ERROR | OUTPUT_ACTIVE), CMD_COMPLETE | CMD_ERROR);
    // Enable Output taken away in the middle of the move stops it where it is.
    m.Process(0, 0x10, 3, 0);
    m.RunMs(500);
    EXPECT_TRUE(m.Module().MoveRunning(0));
    m.Control(0, PROCESS);
    m.RunMs(2);
    EXPECT_FALSE(m.Module().MoveRunning(0));
    EXPECT_EQ(m.OutputBits(0) & (CMD_COMPLETE | CMD_ERROR | OUTPUT_ACTIVE), CMD_COMPLETE | CMD_ERROR);
    const uint64_t sent = m.Module().PulsesEmitted(0);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, 10000u);
    m.RunMs(100);
    EXPECT_EQ(m.Module().PulsesEmitted(0), sent);
}

// ---- preset tables and scaling ----------------------------------------------------

TEST(SimPresets, ADiscreteOutputSwitchesAtTheTablesCounts) {
    CConfigStore store;
    store.Reset(true);
    CIOConfigBlock* io = store.IOConfig();
    io->SetFunction(0, std::make_unique<CCounter>());
    io->outputs[2].type = OUT_DISCRETE_CH1_FN1;
    auto table = std::make_unique<CPresetTable>();
    table->id = 1;
    table->AddEntry(0, 0, 10);  // SET at 10
    table->AddEntry(1, 0, 20);  // RESET at 20
    table->AddEntry(2, 50, 30); // Pulse ON for 50 ms at 30
    table->AddEntry(4, 0, 40);  // TOGGLE at 40
    table->AddEntry(5, 0, 45);  // RESET COUNT at 45
    store.Add(std::move(table));
    const auto image = ImageOf(store);

    // Loaded by the PLC's Load Table, or by the configuration's default command.
    for (bool byDefault : {false, true}) {
        SCOPED_TRACE(byDefault ? "default command" : "Load Table");
        if (byDefault) {
            io->outputs[2].flags = 1;
            io->outputs[2].command = 16;
            io->outputs[2].param8 = 1;
        }
        CClockedModule m(SModuleSpec{});
        m.Module().SetStoredImage(byDefault ? ImageOf(store) : image);
        if (byDefault)
            m.Control(2, ENABLE);
        else
            m.Process(2, 0x10, 1, 0);
        m.RunMs(2);
        EXPECT_EQ(m.OutputBits(2) & (CMD_COMPLETE | CMD_ERROR), byDefault ? 0 : CMD_COMPLETE);
        struct Step {
            uint32_t pulses;
            uint64_t ms;
            bool on;
            int32_t count;
        } steps[] = {{5, 2, false, 5},   {5, 2, true, 10},   {9, 2, true, 19}, {1, 2, false, 20},
                     {10, 10, true, 30}, {0, 60, false, 30}, {10, 2, true, 40}};
        for (const Step& s : steps) {
            m.Module().InjectPulses(1, 0, s.pulses);
            m.RunMs(s.ms);
            EXPECT_EQ(m.OutputOn(2), s.on) << "at count " << s.count;
            EXPECT_EQ(m.Module().SlotValue(0, 0), s.count);
            EXPECT_EQ(m.OutputBits(2) & OUTPUT_ACTIVE, 0) << "Table Complete too early";
        }
        m.Module().InjectPulses(1, 0, 5); // 45: the count starts again
        m.RunMs(2);
        EXPECT_EQ(m.Module().SlotValue(0, 0), 0);
        EXPECT_EQ(m.OutputBits(2) & OUTPUT_ACTIVE, OUTPUT_ACTIVE); // "Table Complete"
        EXPECT_TRUE(m.OutputOn(2));
    }
}

// A counter with a rate scaling counting a 100 Hz pulse train (100 units a second) drives output 2
// in level mode: on or off above or below the level that "Update Level" or the default command sets.
TEST(SimLevel, ADiscreteOutputInLevelModeSwitchesAtItsLevel) {
    struct Case {
        const char* name;
        uint8_t function; // bit 0: off instead of on, bit 7: below instead of above
        int32_t level;
        bool byDefault;
        bool on;
    } cases[] = {
        {"on above 50", 0x00, 50, false, true},
        {"on above 150", 0x00, 150, false, false},
        {"on below 50", 0x80, 50, false, false},
        {"on below 150", 0x80, 150, false, true},
        {"off above 50", 0x01, 50, false, false},
        {"off below 150", 0x81, 150, false, false},
        {"negative level", 0x00, -20, false, true},
        {"default: on above 50", 0x00, 50, true, true},
        {"default: on above 150", 0x00, 150, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfigStore store;
        store.Reset(true);
        CIOConfigBlock* io = store.IOConfig();
        io->SetFunction(0, std::make_unique<CCounter>());
        io->SetScaling(0, std::make_unique<CRateScaling>()); // units per second, integer, 100 ms
        io->outputs[2].type = OUT_DISCRETE_CH1_FN1;
        if (c.byDefault) {
            io->outputs[2].flags = 1;
            io->outputs[2].command = c.function;
            io->outputs[2].param32 = c.level;
        }
        SModuleSpec described;
        described.signals = {{SSignalSpec::Kind::Pulse, 1, 0, 100.0, false}};
        CClockedModule m(described);
        m.Module().SetStoredImage(ImageOf(store));
        if (c.byDefault)
            m.Control(2, ENABLE);
        else
            m.Process(2, 0x30, c.function, uint32_t(c.level));
        m.RunMs(300);
        EXPECT_EQ(m.Module().SlotValue(0, 0), 100); // units per second
        EXPECT_EQ(m.OutputOn(2), c.on);
    }
}

TEST(SimScaling, APositionScaledCounterHandsOverUnitsAndItsRawCount) {
    struct Case {
        uint8_t format;
        uint32_t d1; // for 5000 raw counts on a fresh position scaling (0..10000 -> 0..100)
    } cases[] = {{FORMAT_INTEGER, 50}, {3, 5000}, {6, 0x5000}, {0, 0x42480000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        CConfigStore store;
        store.Reset(true);
        auto quad = std::make_unique<CQuadCounter>();
        quad->countEdges = 2; // 4X
        store.IOConfig()->SetFunction(0, std::move(quad));
        auto scaling = std::make_unique<CPositionScaling>();
        scaling->format = c.format;
        store.IOConfig()->SetScaling(0, std::move(scaling));
        CClockedModule m(SModuleSpec{});
        m.Module().SetStoredImage(ImageOf(store));
        m.Module().InjectQuadEdges(1, 5000); // 4X: every edge counts
        m.RunMs(2);
        EXPECT_EQ(uint32_t(m.Module().SlotValue(0, 0)), c.d1);
        EXPECT_EQ(m.Module().SlotValue(0, 1), 5000); // "Raw Count"
    }
}

} // namespace
