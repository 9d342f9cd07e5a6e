// The comm-server link against the simulated comm server and the modules of a simulated plant.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "EndpointDir.h"
#include "commserver/SimCommServer.h"
#include "link/CommServerLink.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"
#include "talvo/sim/Simulator.h"

namespace {

using namespace talvo::sim;

// Demo plant links: 1 = M5 "Press line" (TALVO in base 0 slots 1 and 3, base 1 slot 2),
// 2 = N1M "Packaging" (TALVO in slots 2 and 10), 3 = M7 "Link 3" (TALVO in base 0 slot 1).
constexpr uint32_t M5_LINK = 1, N1M_LINK = 2, M7_LINK = 3;

// Stands in for a window and keeps each message in order of arrival. wParam is stored as a signed
// value, so an error code such as -1 can be compared directly.
class CRecorder final : public CMessageTarget {
public:
    std::vector<std::pair<uint32_t, intptr_t>> got;
    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM) override {
        got.emplace_back(msg, intptr_t(wParam));
        return 0;
    }
    // Gives the values of one message only, in order of arrival, so a test can check a sequence
    // even when other notices are mixed in.
    std::vector<intptr_t> Of(uint32_t msg) const {
        std::vector<intptr_t> out;
        for (const auto& [m, w] : got)
            if (m == msg) out.push_back(w);
        return out;
    }
};

// Puts a link in front of a real server object and a simulated plant, all in this process. The
// server is declared after the plant and is therefore destroyed before it. Links are locals of the
// tests, so they go before the loop, the server and the scripted UI they use.
class CommLink : public ::testing::Test {
protected:
    void SetUp() override {
        SSimOptions options;
        options.udp = false;
        std::string error;
        ASSERT_TRUE(plant.Start(options, error)) << error;
        dir = endpoints.Sub("ipc");
        SCommServerConfig config = DefaultCommServerConfig(DemoPlant());
        // Short periods let many polling rounds fit into the five seconds that RunUntil allows.
        config.ratePeriodMs = {10, 10, 10, 10, 10, 10};
        StartServer(config);
    }
    void StartServer(const SCommServerConfig& config) {
        // The running server has to give up the endpoint before another one starts in the same
        // folder. A replacement also starts with fresh message counts, which the tests that
        // restart it rely on.
        if (server) server->Stop();
        server = std::make_unique<CSimCommServer>(plant, config);
        std::string error;
        ASSERT_TRUE(server->Start(dir, error)) << error;
    }
    // An id of 0 makes a link with nothing attached. The endpoint folder is taken from `dir` at
    // the time of the call, so a test can point later links elsewhere by changing `dir` first; a
    // server program set by the test is kept.
    std::unique_ptr<CCommServerLink> MakeLink(uint32_t id = 0, CCommServerLinkOptions options = {}) {
        options.endpointDir = dir;
        if (!options.serverProgram) options.serverProgram = "";
        return std::make_unique<CCommServerLink>(id, loop, ui, options);
    }
    // A link on `linkId`, chosen in the server's dialog, with `module` selected.
    std::unique_ptr<CCommServerLink> Selected(uint32_t linkId, uint16_t module) {
        // The choice is queued before the call because SelectDevice returns only once the dialog
        // has been answered.
        auto link = MakeLink();
        server->PushSelectChoice(linkId);
        EXPECT_EQ(link->SelectDevice(), 1);
        link->SetModuleAddress(module);
        return link;
    }
    // Runs the loop until `done` or five seconds have passed.
    bool RunUntil(const std::function<bool()>& done) {
        // The limit is real time on the steady clock. The condition is tested before the loop
        // first runs, so one that already holds returns at once without handling further events.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop.RunFor(5);
        }
        return true;
    }
    // Copies the RAM straight from the simulated module of the first device, the one behind
    // M5_LINK. It bypasses the link and the server, so it can serve as an independent check of
    // what they transferred.
    std::array<uint8_t, 256> ModuleRam(int base, int slot) {
        std::array<uint8_t, 256> ram{};
        plant.WithModule(DemoPlant().devices[0].mac, base, slot, [&](CTalvoModule& m) { ram = m.SharedRam(); });
        return ram;
    }

    CTempDir tmp;
    CEndpointDir endpoints;
    std::string dir;
    CSimulator plant{DemoPlant()};
    std::unique_ptr<CSimCommServer> server;
    CEventLoop loop{SystemClock()};
    CScriptedUiHost ui;
};

TEST_F(CommLink, SelectDeviceTakesTheChosenLinkAndAnAnswerOfZeroChangesNothing) {
    auto link = MakeLink();
    EXPECT_EQ(link->moduleMode, 0);
    EXPECT_EQ(link->isIoController, 0);
    // A choice of 0 stands for a cancelled dialog. SelectDevice then answers whether a link is
    // open, so it gives 0 here and 1 further down, where M7_LINK is already attached.
    server->PushSelectChoice(0);
    EXPECT_EQ(link->SelectDevice(), 0) << "cancelled with no link yet";
    EXPECT_EQ(link->IsDeviceOpen(), 0);
    // Without a link nothing is sent for a module access.
    uint8_t byte = 0;
    EXPECT_EQ(link->ReadSharedRAM(0, 1, &byte), COMM_LINK_ERR_NO_LINK);
    EXPECT_EQ(link->SendCommand(17, nullptr), 0xFF);
    link->StartModePolling(nullptr);
    // The error codes alone would not show that the link kept quiet; the server's counts prove
    // that neither the accesses nor the polling start reached it.
    EXPECT_EQ(server->MessageCount(COMM_MSG_MODULE_REQUEST), 0u);
    EXPECT_EQ(server->MessageCount(COMM_MSG_REGISTER), 0u);
    link->StopModePolling();

    server->PushSelectChoice(M7_LINK);
    EXPECT_EQ(link->SelectDevice(), 1);
    EXPECT_EQ(link->linkId, M7_LINK);
    EXPECT_EQ(link->basePlatform, 4);
    EXPECT_EQ(server->AttachedLinks(), std::vector<uint32_t>{M7_LINK});
    server->PushSelectChoice(0);
    EXPECT_EQ(link->SelectDevice(), 1) << "cancelled with a link: it stays";
    EXPECT_EQ(link->linkId, M7_LINK);
    EXPECT_EQ(link->basePlatform, 4);

    server->PushSelectChoice(M5_LINK);
    EXPECT_EQ(link->SelectDevice(), 1);
    EXPECT_EQ(server->AttachedLinks(), std::vector<uint32_t>{M5_LINK}) << "the old link is detached";
    // The text starts with a known value, so a call that leaves it alone would be noticed.
    std::string text = "unchanged";
    link->GetAddressText(text);
    EXPECT_EQ(text, "Press line");
    link->GetAddressLabel(text);
    EXPECT_EQ(text, "Comm Link:");
}

TEST_F(CommLink, TheFamilyGivesPlatformAndTypeName) {
    struct Case {
        uint32_t family;
        int platform;
        const char* typeName;
    } cases[] = {{0x3000002, 2, "KC31"},
                 {0x3001000, 2, "KC32"},
                 {0x3000100, 4, "KC51"},
                 {0x3000200, 10, "N1R???"},
                 {0x3999999, 2, "unchanged"}};
    SCommServerConfig config;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCommLinkConfig l;
        l.id = 10 + i;
        // The links get ids 10 to 14 and share one device, so only the family can account for
        // different results.
        l.family = cases[i].family;
        l.device = DemoPlant().devices[0].mac;
        config.links.push_back(l);
    }
    StartServer(config);
    auto link = MakeLink();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        server->PushSelectChoice(10 + i);
        ASSERT_EQ(link->SelectDevice(), 1);
        EXPECT_EQ(link->basePlatform, cases[i].platform) << std::hex << cases[i].family;
        std::string name = "unchanged";
        link->GetDeviceTypeName(name);
        EXPECT_EQ(name, cases[i].typeName) << std::hex << cases[i].family;
        // A link constructed with an id must find its platform without SelectDevice ever being
        // called.
        EXPECT_EQ(MakeLink(10 + i)->basePlatform, cases[i].platform) << "handed in, " << std::hex << cases[i].family;
    }
}

TEST_F(CommLink, TheModuleListComesFromThePlcsIoConfiguration) {
    // An address holds the base in its high byte and the slot in its low byte: base 2, slot 3 is
    // 0x0203, and slot 10 of base 0 is simply 10.
    SCommServerConfig config = DefaultCommServerConfig(DemoPlant());
    SCommLinkConfig table;
    table.id = 9;
    table.family = COMM_FAMILY_M7;
    table.device = DemoPlant().devices[2].mac;
    table.ioTable.assign(100, 0);
    table.ioTable[25] = 0x1A; // base 2, slot 3
    table.ioTable[26] = 0x51; // an M5 code on an M7 base: not a TALVO
    config.links.push_back(table);
    StartServer(config);
    struct Case {
        uint32_t link;
        std::vector<uint16_t> modules;
    } cases[] = {
        {M5_LINK, {0x0001, 0x0003}}, // base 1 lies past the 8 elements read on an M5 platform
        {N1M_LINK, {2, 10}},
        {M7_LINK, {0x0001}},
        {9, {0x0203}},
    };
    uint16_t addresses[MODULE_LIST_MAX];
    // A link handed in lists what the same link chosen in the selection lists.
    for (const Case& c : cases) {
        auto handedIn = MakeLink(c.link);
        // 0xFFFF is none of the expected addresses, so entries that were not written can be told
        // apart from listed ones.
        std::fill(std::begin(addresses), std::end(addresses), 0xFFFF);
        const int n = handedIn->ReadModuleList(addresses);
        EXPECT_EQ(std::vector<uint16_t>(addresses, addresses + n), c.modules) << "handed-in link " << c.link;
    }
    // One link goes through all the cases, so a platform or list left over from the previous
    // selection would give a wrong result for the next.
    auto link = MakeLink(M5_LINK);
    for (const Case& c : cases) {
        server->PushSelectChoice(c.link);
        ASSERT_EQ(link->SelectDevice(), 1);
        std::fill(std::begin(addresses), std::end(addresses), 0xFFFF);
        const int n = link->ReadModuleList(addresses);
        EXPECT_EQ(std::vector<uint16_t>(addresses, addresses + n), c.modules) << "link " << c.link;
        // The entry after the last module must be untouched: the returned count is the only end
        // mark of the list.
        EXPECT_EQ(addresses[n], 0xFFFF);
    }
    SCommLinkFaults fail;
    fail.failAccess = true;
    // Link 9 was the last case of the loop and is therefore still the selected one.
    server->SetLinkFaults(9, fail);
    std::fill(std::begin(addresses), std::end(addresses), 0xFFFF);
    EXPECT_EQ(link->ReadModuleList(addresses), 0) << "a failed memory read lists nothing";
    EXPECT_EQ(addresses[0], 0xFFFF);
    EXPECT_GT(ui.WaitCursorCount(), 0);
    // Each wait cursor that was shown has been taken back, also after the failed read.
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
}

TEST_F(CommLink, A130ByteWriteGoesOutIn64And64And2AndStopsAtAFailedPiece) {
    auto link = Selected(M5_LINK, 0x0001);
    CRecorder status;
    link->commStatusWindow = &status;
    std::vector<uint8_t> data(130);
    // The step of 7 is odd, so no value repeats within 256 bytes. Pieces that were swapped or sent
    // twice would show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
    // Drops what choosing the link and the module may have recorded, so the list holds the pieces
    // of this write alone.
    server->ClearAccesses();
    ASSERT_EQ(link->WriteSharedRAM(120, 130, data.data()), 0);
    auto a = server->Accesses();
    ASSERT_EQ(a.size(), 3u);
    // Each piece starts where the one before ended: 120 + 64 = 184, 184 + 64 = 248, and the last 2
    // bytes end at 249, still inside the 256 bytes of RAM.
    const uint16_t at[] = {120, 184, 248};
    const uint8_t counts[] = {64, 64, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i].kind, COMM_REQ_WRITE);
        EXPECT_EQ(a[i].address, at[i]);
        EXPECT_EQ(a[i].count, counts[i]);
        EXPECT_EQ(a[i].waitFlag, 1u);
        EXPECT_EQ(a[i].base, 0);
        EXPECT_EQ(a[i].slot, 1);
    }
    const auto ram = ModuleRam(0, 1);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), ram.begin() + 120));
    std::vector<uint8_t> back(130, 0);
    server->ClearAccesses();
    ASSERT_EQ(link->ReadSharedRAM(120, 130, back.data()), 0);
    EXPECT_EQ(back, data);
    a = server->Accesses();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[2].kind, COMM_REQ_READ);
    // Writes ask the server to wait, reads do not.
    EXPECT_EQ(a[2].waitFlag, 0u);

    // The second piece (214..277) runs past the shared RAM: the module refuses it, the third is not sent.
    server->ClearAccesses();
    // The first piece, 150..213, has already gone out when the second is refused, so a failed
    // write can leave the module partly changed. The caller gets the module's own status, not a
    // general link error.
    const int rc = link->WriteSharedRAM(150, 130, data.data());
    EXPECT_EQ(rc, SR_STATUS_RANGE);
    a = server->Accesses();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].address, 214);
    // The status window has been set since before the two good transfers, so this also shows that
    // they posted nothing.
    EXPECT_EQ(status.Of(WM_COMM_STATUS_NOTIFY), std::vector<intptr_t>{rc}) << "reported once";
}

TEST_F(CommLink, AnAnswerWithMoreBytesThanAskedForIsAFailedAccessThatStoresNothing) {
    auto link = Selected(M5_LINK, 0x0001);
    SCommLinkFaults f;
    f.oversizeReads = true;
    server->SetLinkFaults(M5_LINK, f);
    // The buffer is larger than the 4 bytes asked for, so bytes stored past the request would be
    // seen as well as bytes stored within it.
    uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0x55);
    EXPECT_EQ(link->ReadSharedRAM(0, 4, buffer), COMM_LINK_ERR_BAD_RESPONSE);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0x55);
}

TEST_F(CommLink, PollingRegistersOnceAndDeliversNoticesOnTheLoop) {
    auto link = Selected(M5_LINK, 0x0001);
    CRecorder window;
    link->StartModePolling(&window);
    link->StartModePolling(&window);
    EXPECT_EQ(server->MessageCount(COMM_MSG_REGISTER), 1u) << "a second start registers nothing";
    ASSERT_TRUE(RunUntil([&] { return !window.Of(WM_MODULE_MODE_NOTIFY).empty(); }));
    EXPECT_EQ(link->moduleMode, ModuleMode::MODE_RUN);

    link->StartScanTimePolling(&window);
    ASSERT_TRUE(RunUntil([&] { return !window.Of(WM_MODULE_DATA_NOTIFY).empty(); }));
    EXPECT_GT(link->scanTime, 0);
    EXPECT_GE(link->maxScanTime, link->scanTime);

    // Scan time polling posts the same message as monitor polling. Without the clear, front()
    // could return one of its older notices.
    window.got.clear();
    link->StartMonitorPolling(&window);
    // The loop has not run since the clear, so the notice must have been delivered inside
    // StartMonitorPolling itself.
    EXPECT_EQ(window.Of(WM_MODULE_DATA_NOTIFY).front(), 1) << "the first read is notified at once";
    EXPECT_EQ(server->Registrations(), 3u);
    // A change of the output block reaches the module through the monitor timer.
    link->outputMirror[5] ^= 0x40;
    const uint8_t wanted = link->outputMirror[5];
    ASSERT_TRUE(RunUntil([&] { return ModuleRam(0, 1)[OUTPUT_BLOCK_ADDR + 5] == wanted; }));
    // outputSent catches up with the mirror once the block has gone out, so equal blocks mean that
    // no change is pending.
    EXPECT_EQ(0, std::memcmp(link->outputSent, link->outputMirror, OUTPUT_BLOCK_SIZE));

    link->StopModePolling();
    link->StopScanTimePolling();
    link->StopMonitorPolling();
    EXPECT_EQ(server->Registrations(), 0u);
    EXPECT_EQ(link->modeNotifyWindow, nullptr);
    // The link's own timer must end with the polling too, not only the registrations at the
    // server.
    EXPECT_FALSE(loop.HasTimer(link->notifyWindow.get(), 1));
}

TEST_F(CommLink, AFailedPeriodicReadThenNewDataReportsMinusOneThenZero) {
    auto link = Selected(M5_LINK, 0x0001);
    CRecorder window;
    link->commStatusWindow = &window;
    // Sets a known good state, so the failure is a change of status and gets reported.
    link->lastCommError = 0;
    link->StartModePolling(&window);
    // Waits for one good read first, so that the failure hits a polling that is already running.
    ASSERT_TRUE(RunUntil([&] { return !window.Of(WM_MODULE_MODE_NOTIFY).empty(); }));
    SCommLinkFaults fail;
    fail.failAccess = true;
    server->SetLinkFaults(M5_LINK, fail);
    ASSERT_TRUE(RunUntil([&] { return !window.Of(WM_COMM_STATUS_NOTIFY).empty(); }));
    server->SetLinkFaults(M5_LINK, {});
    ASSERT_TRUE(RunUntil([&] { return window.Of(WM_COMM_STATUS_NOTIFY).size() >= 2; }));
    // The comparison is exact: several periods may fail or succeed in a row, but only the change
    // to -1 and the change back to 0 may be posted.
    EXPECT_EQ(window.Of(WM_COMM_STATUS_NOTIFY), (std::vector<intptr_t>{-1, 0}));
    EXPECT_EQ(link->lastCommError, 0);
    link->StopModePolling();
}

TEST_F(CommLink, CommandsAndTheModeGoThroughTheServer) {
    auto link = Selected(M5_LINK, 0x0001);
    // Starts with a value that is neither 0 nor 0xFF, so the check shows that the call stored a
    // result.
    uint8_t result = 0x77;
    EXPECT_EQ(link->SendCommand(17, &result), 0); // CMD_READ_INFO
    EXPECT_EQ(result, 0);
    EXPECT_EQ(link->moduleMode, ModuleMode::MODE_RUN) << "refreshed after the handshake";

    // A module that cannot carry a command out ends the handshake at once: 0, and 0xFF in *result.
    plant.WithModule(DemoPlant().devices[0].mac, 0, 1, [](CTalvoModule& m) { m.Faults().refuse = {17}; });
    // The return value tells whether the handshake finished, *result how the command went. A
    // refusal is a finished handshake, so a caller has to look at both.
    EXPECT_EQ(link->SendCommand(17, &result), 0);
    EXPECT_EQ(result, 0xFF);

    // Three failed reads of the command byte end it with 0xFF; so does a failed write of it.
    SCommLinkFaults reads;
    // failReads lets the write of the command byte through and fails only the reads after it,
    // whereas failAccess below already fails the write. That is why four accesses are expected
    // here and one there.
    reads.failReads = true;
    server->SetLinkFaults(M5_LINK, reads);
    server->ClearAccesses();
    EXPECT_EQ(link->SendCommand(17, &result), 0xFF);
    EXPECT_EQ(server->Accesses().size(), 4u) << "the write and three reads";
    SCommLinkFaults fail;
    fail.failAccess = true;
    server->SetLinkFaults(M5_LINK, fail);
    server->ClearAccesses();
    EXPECT_EQ(link->SendCommand(17, &result), 0xFF);
    EXPECT_EQ(server->Accesses().size(), 1u);
    server->ClearAccesses();
    ui.ExpectMessageBox("Error reading shared ram!", IDOK).Caption("").Flags(MB_OK);
    // The return value is 1 although no mode could be read; the failure shows in moduleMode and in
    // the message box.
    EXPECT_EQ(link->RefreshModuleMode(), 1);
    EXPECT_EQ(link->moduleMode, MODE_UNKNOWN);
    EXPECT_EQ(server->Accesses().size(), 3u) << "three reads while the byte stays 0";
}

TEST_F(CommLink, AModuleThatNeverClearsTheCommandByteEndsTheHandshakeAfterFiveSeconds) {
    plant.WithModule(DemoPlant().devices[0].mac, 0, 1, [](CTalvoModule& m) { m.Faults().commandNeverClears = true; });
    CManualClock clock;
    // Five seconds of waiting take about 100 looks at the clock, since 5000 / 50 = 100, so the
    // test needs no real waiting for the timeout.
    clock.SetAutoAdvanceUs(50'000); // every look at the clock lets 50 ms pass
    CEventLoop manual(clock);
    CCommServerLinkOptions options;
    options.endpointDir = dir;
    options.serverProgram = "";
    // MakeLink would bind the link to the fixture's loop and its system clock, so this link is
    // built by hand on the manual one.
    CCommServerLink link(0, manual, ui, options);
    server->PushSelectChoice(M5_LINK);
    ASSERT_EQ(link.SelectDevice(), 1);
    link.SetModuleAddress(0x0001);
    uint8_t result = 0;
    const int64_t start = clock.WallSeconds();
    EXPECT_EQ(link.SendCommand(17, &result), 0xFF);
    // The byte still holds the command, and that last value read is what the caller gets along
    // with the 0xFF.
    EXPECT_EQ(result, 17);
    const int64_t took = clock.WallSeconds() - start;
    // WallSeconds counts whole seconds, so a wait of five seconds can differ by one in either
    // direction.
    EXPECT_GE(took, 4);
    EXPECT_LE(took, 6);
}

TEST_F(CommLink, ADroppedConnectionOrASlowAnswerEndsTheAccessWithAnError) {
    CCommServerLinkOptions options;
    options.semiSyncTimeoutMs = 300; // room for the prompt answers on a loaded machine
    auto link = MakeLink(0, options);
    server->PushSelectChoice(M5_LINK);
    ASSERT_EQ(link->SelectDevice(), 1);
    link->SetModuleAddress(0x0001);

    SCommLinkFaults slow;
    slow.slowReplyMs = 1000;
    server->SetLinkFaults(M5_LINK, slow);
    uint8_t mode = 0;
    EXPECT_EQ(link->ReadSharedRAM(0, 1, &mode), IPC_ERR_TIMEOUT);
    server->SetLinkFaults(M5_LINK, {});
    // The answer comes 1000 ms after its request. The timeout took 300 ms of that, so this sleep
    // ends after its arrival and the next access really finds a stale answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the late answer is waiting
    uint8_t scan[4] = {};
    // This read uses another address and length than the one that timed out, so taking the stale
    // answer for it would be noticed.
    EXPECT_EQ(link->ReadSharedRAM(128, 4, scan), 0) << "the late answer is not taken for this one";
    EXPECT_EQ(0, std::memcmp(scan, ModuleRam(0, 1).data() + 128, 4));

    SCommLinkFaults drop;
    drop.dropAtRequest = 1;
    server->SetLinkFaults(M5_LINK, drop);
    EXPECT_EQ(link->ReadSharedRAM(0, 1, &mode), IPC_ERR_PEER_GONE);
    server->SetLinkFaults(M5_LINK, {});
    // No pause applies here, because the connection was lost but no attempt to connect has failed
    // yet.
    EXPECT_EQ(link->ReadSharedRAM(0, 1, &mode), 0) << "the next access connects again";
    EXPECT_EQ(mode, ModuleRam(0, 1)[0]);
    EXPECT_EQ(server->AttachedLinks(), std::vector<uint32_t>{M5_LINK});
}

// The server goes away and comes back (the programming software was restarted): the windows are
// told at once, accesses fail quickly while it is gone, and the first one after its return
// connects again, attaches the link and registers the pollings in use again.
TEST_F(CommLink, AServerThatComesBackIsConnectedAgainWithTheLinkAndThePollings) {
    CCommServerLinkOptions options;
    options.reconnectPauseMs = 300;
    auto link = MakeLink(0, options);
    server->PushSelectChoice(M5_LINK);
    ASSERT_EQ(link->SelectDevice(), 1);
    link->SetModuleAddress(0x0001);
    CRecorder window;
    link->commStatusWindow = &window;
    link->lastCommError = 0;
    link->StartModePolling(&window);
    link->StartScanTimePolling(&window);
    ASSERT_TRUE(RunUntil([&] { return !window.Of(WM_MODULE_MODE_NOTIFY).empty(); }));

    server->Stop();
    // No program is named to start it again: said once, and nothing is started.
    ui.ExpectMessageBox(COMM_SERVER_PROGRAM_MISSING, "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
    ASSERT_TRUE(RunUntil([&] { return !window.Of(WM_COMM_STATUS_NOTIFY).empty(); }));
    EXPECT_EQ(window.Of(WM_COMM_STATUS_NOTIFY), std::vector<intptr_t>{IPC_ERR_PEER_GONE});
    uint8_t mode = 0;
    EXPECT_EQ(link->ReadSharedRAM(0, 1, &mode), IPC_ERR_NOT_CONNECTED) << "tried, and the server is gone";

    SCommServerConfig config = DefaultCommServerConfig(DemoPlant());
    config.ratePeriodMs = {10, 10, 10, 10, 10, 10};
    StartServer(config);
    EXPECT_EQ(link->ReadSharedRAM(0, 1, &mode), IPC_ERR_NOT_CONNECTED) << "no new attempt within the pause";
    EXPECT_EQ(server->MessageCount(COMM_MSG_HELLO), 0u);
    loop.Clock().Sleep(300);
    window.got.clear();
    EXPECT_EQ(link->ReadSharedRAM(0, 1, &mode), 0);
    EXPECT_EQ(mode, ModuleRam(0, 1)[0]);
    EXPECT_EQ(server->MessageCount(COMM_MSG_HELLO), 1u);
    EXPECT_EQ(server->AttachedLinks(), std::vector<uint32_t>{M5_LINK});
    EXPECT_EQ(server->Registrations(), 2u);
    ASSERT_TRUE(RunUntil(
        [&] { return !window.Of(WM_MODULE_MODE_NOTIFY).empty() && !window.Of(WM_MODULE_DATA_NOTIFY).empty(); }));
    EXPECT_EQ(window.Of(WM_COMM_STATUS_NOTIFY).back(), 0) << "the status is good again";
    link->StopModePolling();
    link->StopScanTimePolling();
    EXPECT_EQ(server->Registrations(), 0u);
}

TEST_F(CommLink, SelfTestAsksItsQuestions) {
    auto link = MakeLink();
    // The boxes are queued in the order in which SelfTest shows them, each with the button it gets
    // as its answer.
    ui.ExpectMessageBox(
          "The CommServer reported 3 links, and the first link is named Press line\n\n"
          "Does this sound about right?",
          "Heeeey!", IDYES)
        .Flags(MB_YESNO);
    ui.ExpectMessageBox("Preparing to invoke link status dialog using Windows desktop as parent", "Yeah, so....", IDOK);
    ui.ExpectMessageBox("Did the status dialog come up?", "Because it matters.", IDYES);
    ui.ExpectMessageBox("Preparing to invoke the edit dialog using NULL as parent", "I'm bored now...", IDOK);
    ui.ExpectMessageBox("Did the edit dialog come up?", "Only weak minds are bored", IDYES);
    EXPECT_EQ(link->SelfTest(), 1);
    EXPECT_EQ(server->MessageCount(COMM_MSG_STATUS_DIALOG), 1u);
    EXPECT_EQ(server->MessageCount(COMM_MSG_EDIT_DIALOG), 1u);

    // A No to the first question ends the test with 0, so no further boxes are expected.
    ui.ExpectMessageBox(Contains("reported 3 links"), "Heeeey!", IDNO);
    EXPECT_EQ(link->SelfTest(), 0);

    StartServer(SCommServerConfig{});
    auto empty = MakeLink();
    ui.ExpectMessageBox("No links reported from CommServer\n\nCannot complete test!", "Bummer...", IDOK);
    EXPECT_EQ(empty->SelfTest(), 0);
}

// The server's record of the requests it served keeps the latest ones only, however long it runs.
TEST_F(CommLink, TheServersRequestRecordKeepsOnlyTheLatest) {
    auto link = Selected(M5_LINK, 0x0001);
    server->SetAccessRecordLimit(8);
    uint8_t byte = 0;
    for (uint16_t address = 0; address < 20; ++address) ASSERT_EQ(link->ReadSharedRAM(address, 1, &byte), 0);
    const auto record = server->Accesses();
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record.front().address, 12);
    EXPECT_EQ(record.back().address, 19);
}

TEST_F(CommLink, ALinkHandedInIsAttachedAtOnceAndDetachedAtTheEnd) {
    {
        auto link = MakeLink(N1M_LINK);
        EXPECT_EQ(link->IsDeviceOpen(), 1);
        EXPECT_EQ(link->basePlatform, 10) << "the family is asked as for a chosen link";
        EXPECT_EQ(server->AttachedLinks(), std::vector<uint32_t>{N1M_LINK});
        // Asking for the family and attaching the link share one connection.
        EXPECT_EQ(server->MessageCount(COMM_MSG_HELLO), 1u);
    }
    EXPECT_TRUE(server->AttachedLinks().empty());
    EXPECT_EQ(server->MessageCount(COMM_MSG_DETACH), 1u);
}

// Only the program the settings name is started, and the link ends it again; with none named (or
// one not named by its absolute path) nothing is started, the user is told once, and the link's
// accesses fail as any access without a server does.
TEST_F(CommLink, OnlyTheNamedServerProgramIsStartedAndItEndsWithTheLink) {
    dir = endpoints.Sub("elsewhere"); // no server there
    CCommServerLinkOptions options;
    options.serverProgram = TALVO_COMMSERVER_BIN;
    auto link = MakeLink(0, options);
    const pid_t pid = link->client->StartedPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(link->client->IsConnected()) << link->client->LastErrorText();
    EXPECT_EQ(link->SelectDevice(), 1) << "its default choice is the first link";
    EXPECT_EQ(link->basePlatform, 2);
    link.reset();
    EXPECT_EQ(kill(pid, 0), -1) << "the server started for the link ended with it";
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "and was reaped";

    // A program that ends without serving ends the wait at once.
    options.serverProgram = "/bin/false";
    dir = endpoints.Sub("nothing");
    const auto start = std::chrono::steady_clock::now();
    auto none = MakeLink(0, options);
    EXPECT_FALSE(none->client->IsConnected());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(none->SelectDevice(), 0);
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
}

TEST_F(CommLink, WithNoServerProgramNamedNothingStartsAndTheUserIsToldOnce) {
    CTempDir config;
    const CScopedEnv noProgram("TALVO_COMMSERVER_PROGRAM", "");
    const CScopedEnv configHome("XDG_CONFIG_HOME", config.Path().string());
    const struct {
        const char* setting; // TALVO_COMMSERVER_PROGRAM
        const char* said;
    } cases[] = {
        {"", COMM_SERVER_PROGRAM_MISSING},
        {"talvo-commserver", "The comm server program \"talvo-commserver\" is not named by its absolute path"},
        {"/nonexistent/komhub", "The comm server program \"/nonexistent/komhub\" could not be started: No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const CScopedEnv program("TALVO_COMMSERVER_PROGRAM", c.setting);
        dir = endpoints.Sub(std::string("none") + std::to_string(std::strlen(c.setting)));
        CCommServerLinkOptions options;
        options.serverProgram = CCommServerClient::DefaultServerProgram();
        options.reconnectPauseMs = 0;
        ui.ExpectMessageBox(Contains(c.said), "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
        auto link = MakeLink(M5_LINK, options);
        EXPECT_EQ(link->client->StartedPid(), 0) << "nothing started";
        EXPECT_FALSE(link->client->IsConnected());
        uint8_t mode = 0;
        link->SetModuleAddress(0x0001);
        EXPECT_NE(link->ReadSharedRAM(0, 1, &mode), 0) << "Comm Error";
        EXPECT_NE(link->ReadSharedRAM(0, 1, &mode), 0) << "tried again, and nothing said again";
        EXPECT_FALSE(IPCClient::EndpointReachable(dir, IPC_COMM_SERVER_ENDPOINT)) << "no simulated server behind it";
    }
    // The program named in the user's configuration file is the one taken.
    std::filesystem::create_directories(config.File("TALVO"));
    WriteFileBytes(config.File("TALVO/TALVOwbD.conf"),
                   "[mainWindow]\ngeometry=@ByteArray()\n\n[commServer]\nprogram = " TALVO_COMMSERVER_BIN "\n");
    EXPECT_EQ(CCommServerClient::DefaultServerProgram(), TALVO_COMMSERVER_BIN);
}

} // namespace

// Needs no fixture, as each case only starts the program and lets it end. Wrong usage exits with
// 2, an input file that cannot be used with 1, and help with 0.
TEST(CommServerProgram, BadArgumentsAreNamedAndHelpIsAnAnswer) {
    struct Case {
        const char* args;
        int exit;
        const char* says;
    } cases[] = {
        {"--help", 0, "--select ID"},
        {"--port", 2, "--port needs a value"},
        {"--select", 2, "--select needs a value"},
        {"--port 70000", 2, "--port takes 0..65535"},
        {"--port -1", 2, "--port takes 0..65535"},
        {"--select x1", 2, "--select takes a link id"},
        {"--bogus", 2, "unknown argument '--bogus'"},
        {"--scenario /nonexistent/plant.json", 1, "/nonexistent/plant.json"},
        {"--links /", 1, "/: is a directory, not a file"},
    };
    for (const Case& c : cases) {
        // popen captures standard output alone, so standard error is joined to it. The empty
        // standard input keeps the program from waiting for the terminal.
        const std::string command = std::string(TALVO_COMMSERVER_BIN) + " " + c.args + " 2>&1 </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        // The pipe has been read to its end by now, so the program cannot be cut off while
        // writing. pclose returns a wait status that has to be taken apart before it is compared.
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit) << c.args << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
    }
}
