// The ZEI Ethernet link through the real ZEI library against the plant simulator on loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "links/SelectEthernetDlg.h"
#include "links/ZeiEthernetLink.h"
#include "support/Fixtures.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedUiHost.h"
#include "talvo/sim/Simulator.h"

namespace sim = talvo::sim;

namespace {

const std::array<uint8_t, 6> MAC_LBK = {0x00, 0xE0, 0x62, 0x00, 0x00, 0x11};
const std::array<uint8_t, 6> MAC_LNET = {0x00, 0xE0, 0x62, 0x00, 0x00, 0x12};
const std::array<uint8_t, 6> MAC_XCPU = {0x00, 0xE0, 0x62, 0x00, 0x00, 0x13};

// Goes through NodeAddressText, so expected values have the format used in the dialog's list.
std::string MacText(const std::array<uint8_t, 6>& m) {
    ZEIDeviceRec rec{};
    std::copy(m.begin(), m.end(), rec.nodeAddress);
    return NodeAddressText(rec);
}

// An M5 base controller with TALVO modules in base 0 slots 1 and 3 and in base 1 slot 0, another
// module in base 0 slot 2; an Ethernet communication module; a PC-based controller without a
// node name.
sim::SScenario Plant() {
    sim::SScenario s;
    sim::SDeviceSpec lbk;
    lbk.ip = "127.0.0.11";
    lbk.mac = MAC_LBK;
    lbk.platform = 2;
    lbk.family = 0;
    lbk.nodeNumber = 7;
    lbk.nodeName = "Line 7";
    lbk.description = "Press hall";
    sim::SBaseSpec base0;
    base0.base = 0;
    // One module description is reused for three modules. push_back copies it, so later changes
    // affect only the modules added after them.
    sim::SModuleSpec m;
    m.slot = 1;
    base0.modules.push_back(m);
    sim::SModuleSpec other;
    other.slot = 2;
    other.kind = sim::SModuleSpec::Kind::Other;
    other.id = {5, 0x52};
    base0.modules.push_back(other);
    m.slot = 3;
    // This makes slot 3 the module whose commands run into the handshake timeout.
    m.faults.commandNeverClears = true;
    base0.modules.push_back(m);
    sim::SBaseSpec base1;
    base1.base = 1;
    m.slot = 0;
    // Drops the fault set for slot 3; otherwise this module would never clear its command byte
    // either.
    m.faults = {};
    // 17 is the command the handshake tests send; this module answers it with 0xFF.
    m.faults.refuse = {17};
    base1.modules.push_back(m);
    lbk.bases = {base0, base1};
    s.devices.push_back(lbk);

    sim::SDeviceSpec lnet;
    lnet.ip = "127.0.0.12";
    lnet.mac = MAC_LNET;
    // Family 1 keeps this device out of the dialog's list, although it answers the same scan.
    lnet.family = 1;
    s.devices.push_back(lnet);

    sim::SDeviceSpec xcpu;
    xcpu.ip = "127.0.0.13";
    xcpu.mac = MAC_XCPU;
    xcpu.platform = 4;
    xcpu.family = 2;
    xcpu.nodeNumber = 3;
    xcpu.description = "Cell PC";
    s.devices.push_back(xcpu);
    return s;
}

class ZeiLinkSim : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SSimOptions options;
        // Derived from the process id so that tests running side by side are likely to use
        // different loopback ranges. Process 1234 gives 1234 % 250 + 1 = 235, hence 127.77.235.
        // The last part stays within 1 to 250.
        options.subnet = "127.77." + std::to_string(getpid() % 250 + 1);
        std::string error;
        ASSERT_TRUE(plant.Start(options, error)) << error;
        // Set after Start, since the address is that of the running plant, and before any test
        // body begins its discovery.
        env = std::make_unique<CScopedEnv>("ZEI_BROADCAST_ADDR", plant.BroadcastAddress());
    }
    void TearDown() override { plant.Stop(); }

    // Selects the base controller through the dialog; checks what the scan showed.
    void SelectBaseController(CZeiEthernetLink& link) {
        ui.ExpectModal<CSelectEthernetDlg>([this](CSelectEthernetDlg& d) {
            loop.PumpMessages(); // the posted first scan
            // Compared as a set because the order in which devices answer is not fixed.
            const std::set<std::string> listed(d.Entries().begin(), d.Entries().end());
            EXPECT_EQ(listed, (std::set<std::string>{MacText(MAC_LBK), MacText(MAC_XCPU)}));
            for (int i = 0; i < int(d.Entries().size()); ++i) {
                // Selecting an entry reads that device's information at once, so the fields can be
                // checked on the next line.
                d.OnSelChange(i);
                if (d.Entries()[size_t(i)] == MacText(MAC_XCPU)) {
                    EXPECT_EQ(d.NameText(), "") << "node name not set";
                    EXPECT_EQ(d.IdText(), "3");
                    EXPECT_EQ(d.DescText(), "Cell PC");
                    EXPECT_EQ(d.TypeText(), "M7-XCPU");
                }
            }
            const auto it = std::find(d.Entries().begin(), d.Entries().end(), MacText(MAC_LBK));
            ASSERT_NE(it, d.Entries().end());
            // The position is looked up by address for the same reason: it can differ from run to
            // run.
            d.OnSelChange(int(it - d.Entries().begin()));
            EXPECT_EQ(d.TypeText(), "M5-LBK");
            EXPECT_EQ(d.NameText(), "Line 7");
            EXPECT_EQ(d.IdText(), "7");
            EXPECT_EQ(d.DescText(), "Press hall");
            EXPECT_EQ(d.IpAddrText().rfind("127.77.", 0), 0u) << d.IpAddrText();
            d.OnOK();
        });
        // ASSERT leaves only this helper when it fails; the calling test carries on.
        ASSERT_EQ(link.SelectDevice(), 1);
    }

    sim::CSimulator plant{Plant()};
    std::unique_ptr<CScopedEnv> env;
    // Must stand before the loop, which is constructed from it.
    CManualClock clock{0};
    CEventLoop loop{clock};
    CScriptedUiHost ui;
};

} // namespace

TEST_F(ZeiLinkSim, SelectionAndModuleList) {
    CZeiEthernetLink link(loop, ui);
    SelectBaseController(link);
    EXPECT_EQ(link.basePlatform, 2);
    std::string text;
    link.GetDeviceTypeName(text);
    EXPECT_EQ(text, "M5-LBK");
    link.GetAddressText(text);
    EXPECT_EQ(text, MacText(MAC_LBK));

    std::vector<uint16_t> list(32, 0xFFFF);
    // Three of the four modules count, as the one of another kind in slot 2 is skipped. An entry
    // holds the base in its high byte and the slot in its low byte, so base 1 slot 0 is 0x0100.
    // The entry after the last keeps its 0xFFFF.
    EXPECT_EQ(link.ReadModuleList(list.data()), 3);
    EXPECT_EQ(std::vector<uint16_t>(list.begin(), list.begin() + 4),
              (std::vector<uint16_t>{0x0001, 0x0003, 0x0100, 0xFFFF}));

    link.SetModuleAddress(0x0001);
    EXPECT_EQ(link.RefreshModuleMode(), 1);
    EXPECT_EQ(link.moduleMode, MODE_PROGRAM);
}

TEST_F(ZeiLinkSim, CommandHandshakeEndings) {
    CZeiEthernetLink link(loop, ui);
    SelectBaseController(link);

    // A module that carries the command out.
    link.SetModuleAddress(0x0001);
    // 0x55 is neither of the expected answers, so a result that was not written would show.
    uint8_t result = 0x55;
    EXPECT_EQ(link.SendCommand(17, &result), 0);
    EXPECT_EQ(result, 0);

    // A module that answers 0xFF: the handshake still ends with 0.
    link.SetModuleAddress(0x0100);
    result = 0x55;
    // The return value tells how the handshake ended and result what the module answered, so a
    // refused command still returns 0 here.
    EXPECT_EQ(link.SendCommand(17, &result), 0);
    EXPECT_EQ(result, 0xFF);

    // A module that never clears the command byte: 0xFF after about 5 seconds of the clock.
    link.SetModuleAddress(0x0003);
    // The wait is measured on this manual clock and nothing else in the test moves it, so it has
    // to advance by itself.
    clock.SetAutoAdvanceUs(20'000);
    const int64_t start = clock.NowUs();
    result = 0x55;
    EXPECT_EQ(link.SendCommand(17, &result), 0xFF);
    // The command byte is still in place, so the last value read is the command number.
    EXPECT_EQ(result, 17);
    EXPECT_GE(clock.NowUs() - start, 4'000'000);
    EXPECT_LE(clock.NowUs() - start, 5'100'000);
}

TEST_F(ZeiLinkSim, ThreeFailedReadsEndTheHandshake) {
    CZeiEthernetLink link(loop, ui);
    SelectBaseController(link);
    link.SetModuleAddress(0x0003);
    CMessageRecorder window;
    link.commStatusWindow = &window;
    // -1 equals no result used here, so the first success counts as a change and is reported.
    link.lastCommError = -1; // so that the command write reports its success
    bool spoiled = false;
    window.onMessage = [&](uint32_t msg, WPARAM w) {
        // The first success notice comes from the command write, which makes it the point between
        // writing and reading. The flag keeps the fault from being set again.
        if (msg == WM_COMM_STATUS_NOTIFY && w == 0 && !spoiled) {
            // After the command byte is written, the next replies fail their check: three reads
            // of three transmissions each (the link's 2 retries).
            sim::SDeviceFaults f;
            // Three reads of three transmissions make nine bad replies, enough to fail every one
            // of them. With the write that gives the ten requests expected below.
            f.badCrcNext = 9;
            plant.SetDeviceFaults(MAC_LBK, f);
            spoiled = true;
        }
    };
    const auto before = plant.Stats(MAC_LBK).requests;
    EXPECT_EQ(link.SendCommand(17, nullptr), 0xFF);
    EXPECT_EQ(plant.Stats(MAC_LBK).requests - before, 10u) << "one write, three reads sent three times each";
    // The three failed reads give one message, because only a changed result is reported.
    EXPECT_EQ(
        window.got,
        (std::vector<std::pair<uint32_t, WPARAM>>{{WM_COMM_STATUS_NOTIFY, 0}, {WM_COMM_STATUS_NOTIFY, ZEI_ERR_CRC}}));
}

TEST_F(ZeiLinkSim, CommStatusSequence) {
    CZeiEthernetLink link(loop, ui);
    SelectBaseController(link);
    link.SetModuleAddress(0x0001);
    CMessageRecorder window;
    link.commStatusWindow = &window;
    uint8_t b;
    EXPECT_EQ(link.ReadSharedRAM(0, 1, &b), 0);
    // A success following a success is no change, so nothing is posted.
    EXPECT_TRUE(window.got.empty());

    sim::SDeviceFaults lose;
    // Far more than two reads can send with their retries, so both time out.
    lose.dropNext = 1000;
    plant.SetDeviceFaults(MAC_LBK, lose);
    EXPECT_EQ(link.ReadSharedRAM(0, 1, &b), ZEI_ERR_TIMEOUT);
    // The same error again adds no message, which is why only one timeout is expected below.
    EXPECT_EQ(link.ReadSharedRAM(6, 4, &b), ZEI_ERR_TIMEOUT);
    plant.SetDeviceFaults(MAC_LBK, sim::SDeviceFaults{});
    EXPECT_EQ(link.ReadSharedRAM(0, 1, &b), 0);
    EXPECT_EQ(window.got,
              (std::vector<std::pair<uint32_t, WPARAM>>{{WM_COMM_STATUS_NOTIFY, ZEI_ERR_TIMEOUT},
                                                        {WM_COMM_STATUS_NOTIFY, 0}}));
}

TEST_F(ZeiLinkSim, MonitorWritesTheChangedOutputBlockOnceThenReadsItBack) {
    CZeiEthernetLink link(loop, ui);
    SelectBaseController(link);
    link.SetModuleAddress(0x0001);
    CMessageRecorder window;
    link.StartMonitorPolling(&window);
    ASSERT_EQ(window.got.front(), (std::pair<uint32_t, WPARAM>{WM_MODULE_DATA_NOTIFY, 1}));
    // Returns a copy of the counters, so before and afterWrite stay fixed while the plant keeps
    // counting.
    auto stats = [&] { return plant.Stats(MAC_LBK).byFunction; };
    auto before = stats();
    // One flipped bit is enough to make the output block differ from what was last exchanged,
    // which triggers the write.
    link.outputMirror[0] ^= 0x01;
    loop.RunFor(50); // write tick
    auto afterWrite = stats();
    // In these counters 0x29 rises with the block write and 0x28 with the block reads.
    EXPECT_EQ(afterWrite[0x29] - before[0x29], 1u);
    loop.RunFor(50); // read-back tick
    auto afterRead = stats();
    EXPECT_EQ(afterRead[0x29], afterWrite[0x29]) << "no second write";
    // Read-back tick: the output block and the status block.
    EXPECT_EQ(afterRead[0x28] - afterWrite[0x28], 2u);
    loop.RunFor(50); // nothing changed: the status block only
    EXPECT_EQ(stats()[0x28] - afterRead[0x28], 1u);
    // The window is declared after the link and destroyed before it, so polling must stop while
    // the window still exists.
    link.StopMonitorPolling();
}
