#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

TEST_F(SharedRamLink, CommandEndsAtTheModulesAnswer) {
    struct Case {
        uint8_t answer;
        uint8_t ret;
    } cases[] = {{0x00, 0}, {0xFF, 0}};
    for (auto c : cases) {
        link.reads.clear();
        link.onRead = [&](uint16_t a, uint8_t) {
            if (a == 1) link.ram[1] = c.answer;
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
