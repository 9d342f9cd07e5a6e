#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "links/SharedRamLink.h"
#include "support/MessageRecorder.h"

namespace {

// A link over an in-memory shared RAM whose reads and writes a test can make fail or hook.
class CFakeRamLink : public CSharedRamLink {
public:
    using CSharedRamLink::CSharedRamLink;

    uint8_t ram[256] = {};
    int failReads = 0; // the next n reads fail with readError
    int readError = 0x8006;
    int writeError = 0;                            // every write fails with this while nonzero
    std::function<void(uint16_t, uint8_t)> onRead; // before a read is served
    std::vector<std::pair<uint16_t, int>> writes, reads;
    uint32_t resends = 0;
    std::function<bool(char op, uint16_t address)> resent; // the transport sent this access again

    uint32_t ResendCount() const override { return resends; }

    int SelectDevice() override { return 1; }
    int IsDeviceOpen() override { return 1; }
    int ReadModuleList(uint16_t*) override { return 0; }
    void GetAddressLabel(std::string& t) override { t = "Fake"; }
    void GetAddressText(std::string& t) override { t = "fake"; }
    void GetDeviceTypeName(std::string& t) override { t = "Fake"; }

protected:
    int RawWrite(uint16_t address, uint8_t count, const uint8_t* data) override {
        writes.emplace_back(address, count);
        if (resent && resent('w', address)) ++resends;
        if (writeError) return writeError;
        std::memcpy(ram + address, data, count);
        return 0;
    }
    int RawRead(uint16_t address, uint8_t count, uint8_t* data) override {
        reads.emplace_back(address, count);
        if (resent && resent('r', address)) ++resends;
        if (onRead) onRead(address, count);
        if (failReads > 0) {
            --failReads;
            return readError;
        }
        std::memcpy(data, ram + address, count);
        return 0;
    }
};

// Records the notifications a window receives.
class SharedRamLink : public ::testing::Test {
protected:
    CManualClock clock{0};
    CEventLoop loop{clock};
    CFakeRamLink link{loop};
    CMessageRecorder window;
};

} // namespace

TEST_F(SharedRamLink, CommandThatNeverFinishesFailsAfterFiveSeconds) {
    clock.SetAutoAdvanceUs(1000); // every clock reading moves 1 ms on
    link.onRead = [&](uint16_t a, uint8_t) {
        if (a == 1) link.ram[1] = 5;
    };
    uint8_t result = 0x55;
    EXPECT_EQ(link.SendCommand(5, &result), 0xFF);
    EXPECT_EQ(result, 5);
    EXPECT_GE(clock.NowUs(), 4'000'000);
    EXPECT_LE(clock.NowUs(), 5'100'000);
}

// The answer ends the handshake, also when the read that brings it takes longer than the time
// limit (a slow line): the module did carry the command out.
TEST_F(SharedRamLink, CommandEndsAtTheModulesAnswer) {
    struct Case {
        uint8_t answer;
        uint8_t ret;
        int64_t readMs; // how long the read of the command byte takes
    } cases[] = {{0x00, 0, 0}, {0xFF, 0, 0}, {0x00, 0, 6000}};
    for (auto c : cases) {
        link.reads.clear();
        link.onRead = [&](uint16_t a, uint8_t) {
            if (a != 1) return;
            clock.Advance(c.readMs);
            link.ram[1] = c.answer;
        };
        link.ram[0] = MODE_RUN;
        uint8_t result = 0x55;
        EXPECT_EQ(link.SendCommand(2, &result), c.ret);
        EXPECT_EQ(result, c.answer);
        // One read of the command byte, then the mode refresh.
        ASSERT_EQ(link.reads.size(), 2u);
        EXPECT_EQ(link.reads[1].first, 0);
        EXPECT_EQ(link.moduleMode, MODE_RUN);
    }
}

TEST_F(SharedRamLink, CommandFailsAfterThreeFailedReadsOrAFailedWrite) {
    link.ram[1] = 7; // stays busy
    link.failReads = 3;
    EXPECT_EQ(link.SendCommand(7, nullptr), 0xFF);
    EXPECT_EQ(link.reads.size(), 3u);

    link.reads.clear();
    link.writeError = 0x8006;
    uint8_t result = 0x55;
    EXPECT_EQ(link.SendCommand(7, &result), 0xFF);
    EXPECT_TRUE(link.reads.empty());
    EXPECT_EQ(result, 0x55);
}

// Only a command byte sent again can have run a command twice; re-sent reads and window writes
// repeat harmlessly.
TEST_F(SharedRamLink, CommandRepeatsCountCommandBytesSentAgain) {
    struct Case {
        const char* what;
        char op;
        uint16_t address;
        int writeError;
        uint32_t repeats;
    } cases[] = {
        {"command byte sent again", 'w', 1, 0, 1},
        {"command byte sent again, then failed", 'w', 1, 0x8006, 1},
        {"poll of the command byte sent again", 'r', 1, 0, 0},
        {"window write sent again", 'w', 128, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = link.CommandRepeats();
        link.writeError = c.writeError;
        link.resent = [&](char op, uint16_t a) { return op == c.op && a == c.address; };
        uint8_t piece[128] = {};
        link.WriteSharedRAM(128, sizeof piece, piece);
        link.onRead = [&](uint16_t a, uint8_t) {
            if (a == 1) link.ram[1] = 0;
        }; // done at once
        link.SendCommand(5, nullptr);
        EXPECT_EQ(link.CommandRepeats() - before, c.repeats);
        EXPECT_GT(link.ResendCount(), 0u);
        link.resends = 0;
    }
}

// A link whose command bytes go out once per send, with what became of each send scripted.
class COnceRamLink : public CFakeRamLink {
public:
    using CFakeRamLink::CFakeRamLink;

    struct SFate {
        ESendOutcome outcome; // what the send tells the link
        bool arrives;         // the module took the byte
        bool lateAnswer;      // after SEND_NO_ANSWER: the answer comes while it is still awaited
    };
    std::vector<SFate> fates; // per send, the last one repeating
    int sends = 0, runs = 0;
    bool lateDue = false;

    uint32_t LateAnswerMs() const override { return 300; }

protected:
    ESendOutcome RawWriteOnce(uint16_t, uint8_t, const uint8_t*, int& rc) override {
        const SFate& f = fates[std::min<size_t>(size_t(sends++), fates.size() - 1)];
        if (f.arrives) ++runs;
        ram[1] = 0; // a command that arrived is done at once
        lateDue = f.lateAnswer;
        rc = f.outcome == SEND_ANSWERED ? 0 : f.outcome == SEND_SPOILED ? 0x800D : 0x8006;
        return f.outcome;
    }
    ESendOutcome LateAnswer() override { return std::exchange(lateDue, false) ? SEND_ANSWERED : SEND_NO_ANSWER; }
};

// A command that must not run twice goes again only when nothing shows that it arrived: an
// answer, even a spoiled or a late one, or what the module shows proves that it did.
TEST_F(SharedRamLink, CommandSentOnceGoesAgainOnlyWhenItMayNotHaveArrived) {
    constexpr ESendOutcome A = SEND_ANSWERED, S = SEND_SPOILED, N = SEND_NO_ANSWER, F = SEND_FAILED;
    constexpr ECommandEffect SEEN = EFFECT_SEEN, NOT = EFFECT_NOT_SEEN, CANNOT = EFFECT_CANNOT_TELL;
    struct Case {
        const char* what;
        std::vector<COnceRamLink::SFate> fates;
        ECommandEffect look; // what a look at the module tells (CANNOT: no look)
        bool lookFirst;
        int sends, runs;
        bool once;
        uint8_t rc;
        int64_t waitedMs; // clock time spent awaiting a late answer
    } cases[] = {
        {"answered", {{A, true, false}}, CANNOT, false, 1, 1, true, 0, 0},
        {"a spoiled answer proves arrival", {{S, true, false}}, CANNOT, false, 1, 1, true, 0, 0},
        {"a late answer is awaited", {{N, true, true}}, CANNOT, false, 1, 1, true, 0, 0},
        {"no answer, the module shows it ran", {{N, true, false}}, SEEN, false, 1, 1, true, 0, 300},
        {"request lost, the marker shows it", {{N, false, false}, {A, true, false}}, NOT, true, 2, 1, true, 0, 0},
        {"lost again and again, shown each time", {{N, false, false}}, NOT, true, 8, 0, true, 0xFF, 0},
        {"nothing tells: sent again, maybe twice",
         {{N, true, false}, {A, true, false}},
         CANNOT,
         false,
         2,
         2,
         false,
         0,
         300},
        {"never answered, nothing tells", {{N, false, false}}, CANNOT, false, 5, 0, false, 0xFF, 1500},
        {"refused by the device", {{F, false, false}}, CANNOT, false, 1, 0, true, 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COnceRamLink once(loop);
        once.fates = c.fates;
        int looks = 0;
        std::function<ECommandEffect()> look;
        if (c.look != CANNOT || !c.lookFirst)
            look = [&] {
                ++looks;
                return c.look;
            };
        SCommandDelivery delivery;
        const int64_t start = clock.MonotonicMs();
        const uint8_t rc = once.SendCommandOnce(
            21, nullptr, look, c.lookFirst, [&](uint32_t ms) { clock.Sleep(ms); }, delivery);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(delivery.sends, c.sends);
        EXPECT_EQ(once.runs, c.runs);
        EXPECT_EQ(delivery.once, c.once);
        EXPECT_EQ(delivery.lost, c.fates[0].outcome == N);
        EXPECT_EQ(clock.MonotonicMs() - start, c.waitedMs);
    }
}

TEST_F(SharedRamLink, CommStatusIsReportedOnChangeOnly) {
    link.commStatusWindow = &window;
    uint8_t b;
    link.ReadSharedRAM(0, 1, &b);
    link.failReads = 2;
    link.ReadSharedRAM(0, 1, &b);
    link.ReadSharedRAM(0, 1, &b);
    link.ReadSharedRAM(0, 1, &b);
    std::vector<std::pair<uint32_t, WPARAM>> expected = {{WM_COMM_STATUS_NOTIFY, 0x8006}, {WM_COMM_STATUS_NOTIFY, 0}};
    EXPECT_EQ(window.got, expected);
    EXPECT_EQ(link.lastCommError, 0);

    // Without a window nothing is stored.
    link.commStatusWindow = nullptr;
    link.failReads = 1;
    link.ReadSharedRAM(0, 1, &b);
    EXPECT_EQ(link.lastCommError, 0);
}

TEST_F(SharedRamLink, ScanTimePollingNotifiesOnScanTimeOnly) {
    link.StartScanTimePolling(&window);
    link.ram[6] = 0x10; // scan time 16
    loop.RunFor(250);
    EXPECT_EQ(link.scanTime, 16);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0], std::make_pair(WM_MODULE_DATA_NOTIFY, WPARAM(0)));
    link.ram[8] = 0x40; // max scan time alone
    loop.RunFor(250);
    EXPECT_EQ(link.maxScanTime, 0x40);
    EXPECT_EQ(window.got.size(), 1u);
    link.StopScanTimePolling();
    link.ram[6] = 0x11;
    loop.RunFor(1000);
    EXPECT_EQ(link.scanTime, 16);
}

TEST_F(SharedRamLink, ModePollingNotifiesOnChange) {
    link.ram[0] = MODE_PROGRAM;
    link.StartModePolling(&window);
    loop.RunFor(5000);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0].first, WM_MODULE_MODE_NOTIFY);
    loop.RunFor(5000);
    EXPECT_EQ(window.got.size(), 1u);
}

TEST_F(SharedRamLink, ChangedOutputIsWrittenOnceThenReadBack) {
    link.StartMonitorPolling(&window);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0].second, 1u);
    window.got.clear();
    link.reads.clear();

    link.outputMirror[3] = 0x21;
    loop.RunFor(50);
    // One 48-byte write, then the status read.
    ASSERT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(link.writes[0], std::make_pair(uint16_t(64), 48));
    EXPECT_EQ(link.outputsJustWritten, 1);

    // The read-back equals what was written: no notification.
    loop.RunFor(50);
    EXPECT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(link.outputsJustWritten, 0);
    EXPECT_TRUE(window.got.empty());

    // The module changes the block after the next write: the read-back notifies with 1.
    link.outputMirror[3] = 0x22;
    loop.RunFor(50);
    link.ram[64 + 5] = 0x99;
    loop.RunFor(50);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0], std::make_pair(WM_MODULE_DATA_NOTIFY, WPARAM(1)));
    EXPECT_EQ(link.outputSent[5], 0x99);

    // A status change notifies with 0.
    window.got.clear();
    link.ram[12] = 1;
    loop.RunFor(50);
    ASSERT_EQ(window.got.size(), 1u);
    EXPECT_EQ(window.got[0].second, 0u);

    // A page's change that comes between a write and its read-back is written, not read over.
    link.outputMirror[7] = 0x01;
    loop.RunFor(50);
    link.outputMirror[7] = 0x03;
    loop.RunFor(50);
    EXPECT_EQ(link.ram[64 + 7], 0x03);
    EXPECT_EQ(link.outputMirror[7], 0x03);
    loop.RunFor(50);
    EXPECT_EQ(link.outputMirror[7], 0x03) << "read back after the second write";
    EXPECT_EQ(link.outputsJustWritten, 0);
    link.StopMonitorPolling();
}
