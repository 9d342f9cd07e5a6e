// The ZEI links against a scripted device set: selection, ownership of device records, the
// module list from the base definition, and module access with no device open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeZei.h"
#include "links/SelectEthernetDlg.h"
#include "links/SelectSerialPortDlg.h"
#include "links/ZeiEthernetLink.h"
#include "links/ZeiSerialLink.h"
#include "support/MessageRecorder.h"
#include "support/ScriptedUiHost.h"

namespace {

// Shared fixture: a clock moved by hand, the loop that runs on it, a scripted UI and a fake device
// library. The clock is declared before the loop because the loop is built on it. A test fills
// zei.devices, builds its own link and queues one choice before each SelectDevice, since the
// dialog runs inside that call.
class ZeiLinks : public ::testing::Test {
protected:
    CManualClock clock{0};
    CEventLoop loop{clock};
    CScriptedUiHost ui;
    CFakeZei zei;

    // Plays the person in the Select Ethernet Device dialog: lets the first scan run, then picks
    // list entry `index` (or cancels with -1).
    void ExpectEthernetChoice(int index, int protocolChoice = 0) {
        // The arguments are captured by value because the lambda runs later, inside SelectDevice,
        // when this helper has already returned.
        ui.ExpectModal<CSelectEthernetDlg>([this, index, protocolChoice](CSelectEthernetDlg& d) {
            loop.PumpMessages();
            // The protocol is settled before an entry is picked, and touched only when it differs
            // from what the dialog shows.
            if (protocolChoice != d.ProtocolChoice()) d.OnProtocol(protocolChoice);
            if (index < 0) {
                d.OnCancel();
            } else {
                d.OnSelChange(index);
                d.OnOK();
            }
        });
    }
    void ExpectSerialChoice(int index, int expectedPreset = -1) {
        ui.ExpectModal<CSelectSerialPortDlg>([index, expectedPreset](CSelectSerialPortDlg& d) {
            // The preset is read before OnPort changes the selection; -1 skips the check. Port
            // indexes count from 0, so index 1 is COM2.
            if (expectedPreset >= 0) {
                EXPECT_EQ(d.PortIndex(), expectedPreset);
            }
            if (index < 0) {
                d.OnCancel();
            } else {
                d.OnPort(index);
                d.OnOK();
            }
        });
    }
    // Byte 0 of the definition is what the link reports as basePlatform once the port is open:
    // SerialDevice(3, 4) stands for a device on COM3 with platform 4.
    CFakeDevice SerialDevice(int port, uint8_t platform) {
        CFakeDevice d;
        d.comPort = port;
        d.def[0] = platform;
        d.def[2] = 7;
        return d;
    }
};

} // namespace

TEST_F(ZeiLinks, ConstructionOpensLibraryAndTransportAndDestructionClosesWhatItOwns) {
    {
        CZeiEthernetLink link(loop, ui, nullptr, zei);
        EXPECT_EQ(link.Transport().kind, ZEI_TRANSPORT_SOCKET);
        EXPECT_EQ(link.Transport().protocol, ZEI_PROTOCOL_UDP);
        EXPECT_EQ(link.isIoController, 1);
        EXPECT_EQ(link.moduleMode, MODE_UNKNOWN);
        EXPECT_EQ(link.moduleAddress, MODULE_ADDRESS_NONE);
        EXPECT_EQ(link.IsDeviceOpen(), 0);
    }
    // Compared after the inner scope ends, so the destructor's calls are in the log. Closing runs
    // in reverse order of opening, and no CloseDevice appears because no device was ever opened.
    EXPECT_EQ(zei.calls, (std::vector<std::string>{"Open 3", "OpenTransport k4 p3 v3", "CloseTransport p3", "Close"}));

    zei.calls.clear();
    { CZeiSerialLink link(loop, ui, nullptr, zei); }
    EXPECT_EQ(zei.calls, (std::vector<std::string>{"Open 3", "OpenTransport k32 p4 v3", "CloseTransport p4", "Close"}));
}

TEST_F(ZeiLinks, EthernetSelectionOpensACopyOfTheChosenRecord) {
    zei.devices = {CFakeDevice::Ethernet(1, 1, 2), CFakeDevice::Ethernet(2, 0, 4), CFakeDevice::Ethernet(3, 2, 10)};
    zei.devices[1].def[15] = 1;
    CZeiEthernetLink link(loop, ui, nullptr, zei);
    ExpectEthernetChoice(1); // the second listed device: node 3 (node 1 is an LNET and not listed)
    // Drops the constructor's calls from the log, leaving what the selection itself does.
    zei.calls.clear();
    EXPECT_EQ(link.SelectDevice(), 1);
    ASSERT_NE(link.Device(), nullptr);
    // The last address byte tells the fake devices apart. The dialog is gone by now, so the link
    // must be holding a record that outlives it.
    EXPECT_EQ(link.Device()->nodeAddress[5], 3);
    EXPECT_EQ(link.basePlatform, 10);
    EXPECT_EQ(link.OwnsDevice(), 1);
    // After the dialog: transport reopened, then the device with 100 ms, 2 retries, addressed broadcast.
    std::vector<std::string> tail(zei.calls.end() - 4, zei.calls.end());
    // Only the last four calls are compared; the ones before them come from the dialog.
    EXPECT_EQ(tail,
              (std::vector<std::string>{"CloseTransport p3", "OpenTransport k4 p3 v3",
                                        "OpenDevice node3 v3 t100 r2 ab1", "ReadDeviceDef node3"}));
    std::string text;
    link.GetAddressLabel(text);
    EXPECT_EQ(text, "Module Address");
    link.GetAddressText(text);
    EXPECT_EQ(text, "00 E0 62 10 20 03");
    link.GetDeviceTypeName(text);
    EXPECT_EQ(text, "N1M-XCPU");

    // Selecting another device closes and frees the first.
    ExpectEthernetChoice(0);
    // Kept for its address alone. The next SelectDevice frees this record, so the pointer may be
    // compared afterwards but not dereferenced.
    const ZEIDeviceRec* first = link.Device();
    EXPECT_EQ(link.SelectDevice(), 1);
    // Entry 0 is node 2, because node 1 is not listed.
    EXPECT_EQ(link.Device()->nodeAddress[5], 2);
    EXPECT_NE(std::find(zei.closedRecords.begin(), zei.closedRecords.end(), first), zei.closedRecords.end());
    link.GetDeviceTypeName(text);
    EXPECT_EQ(text, "M7-LBK-F");
}

TEST_F(ZeiLinks, EthernetCancelReturnsZeroAndChangesNothing) {
    zei.devices = {CFakeDevice::Ethernet(2, 0, 2)};
    CZeiEthernetLink link(loop, ui, nullptr, zei);
    ExpectEthernetChoice(0);
    ASSERT_EQ(link.SelectDevice(), 1);
    ZEIDeviceRec* open = link.Device();
    // Marks the end of the close log so far, so that the count below covers just the cancelled
    // dialog.
    const size_t closes = zei.closedRecords.size();

    ExpectEthernetChoice(-1);
    EXPECT_EQ(link.SelectDevice(), 0);
    EXPECT_EQ(link.Device(), open);
    EXPECT_EQ(link.IsDeviceOpen(), 1);
    // Looks for the open record alone; records that the dialog closes for its own scan would not
    // matter here.
    EXPECT_EQ(std::count(zei.closedRecords.begin() + long(closes), zei.closedRecords.end(), open), 0);
}

TEST_F(ZeiLinks, EthernetOpenFailureLeavesNoDeviceAndBasePlatformUnchanged) {
    zei.devices = {CFakeDevice::Ethernet(2, 0, 2), CFakeDevice::Ethernet(4, 0, 4)};
    CZeiEthernetLink link(loop, ui, nullptr, zei);
    ExpectEthernetChoice(0);
    ASSERT_EQ(link.SelectDevice(), 1);
    ASSERT_EQ(link.basePlatform, 2);

    // The scan still sees device 4; only the link's own open (100 ms) fails.
    zei.openRule = [](const CFakeDevice& d, uint16_t t) { return d.node[5] == 4 && t == 100 ? ZEI_ERR_TIMEOUT : 0; };
    ExpectEthernetChoice(1);
    EXPECT_EQ(link.SelectDevice(), 0);
    // A failed open does not bring the previous device back: node 2 is already given up, and only
    // its platform value 2 stays behind in basePlatform.
    EXPECT_EQ(link.IsDeviceOpen(), 0);
    EXPECT_EQ(link.Device(), nullptr);
    EXPECT_EQ(link.basePlatform, 2);
    // Starts non-empty, so the check shows that the call clears the string when there is no
    // device.
    std::string text = "x";
    link.GetAddressText(text);
    EXPECT_EQ(text, "");
    // The failed record was handed back to the library before it was freed.
    EXPECT_EQ(zei.calls.back(), "CloseDevice node4");
}

TEST_F(ZeiLinks, EthernetSelectionTakesTheDialogsProtocol) {
    CFakeDevice d = CFakeDevice::Ethernet(6, 0, 2);
    // Reachable over IPX only, so the selection depends on the protocol switch made in the dialog.
    d.udp = false;
    d.ipx = true;
    zei.devices = {d};
    CZeiEthernetLink link(loop, ui, nullptr, zei);
    ExpectEthernetChoice(0, CSelectEthernetDlg::PROTOCOL_IPX);
    EXPECT_EQ(link.SelectDevice(), 1);
    EXPECT_EQ(link.Transport().protocol, ZEI_PROTOCOL_IPX);
    // The choice must also reach the library: the last transport opened has to use it, not just
    // the link's own field.
    EXPECT_EQ(zei.transportProtocols.back(), ZEI_PROTOCOL_IPX);
}

TEST_F(ZeiLinks, HostDeviceStaysTheHosts) {
    zei.devices = {CFakeDevice::Ethernet(2, 0, 4), CFakeDevice::Ethernet(3, 0, 2)};
    // Only the node address and the transport are filled in; the node address is that of the first
    // fake device, whose platform is 4.
    ZEIDeviceRec host{};
    std::memcpy(host.nodeAddress, zei.devices[0].node, 6);
    host.transport = 1; // opened by the host
    {
        CZeiEthernetLink link(loop, ui, &host, zei);
        EXPECT_EQ(link.Device(), &host);
        EXPECT_EQ(link.OwnsDevice(), 0);
        EXPECT_EQ(link.basePlatform, 4) << "definition read at construction";

        ExpectEthernetChoice(1);
        EXPECT_EQ(link.SelectDevice(), 1);
        EXPECT_NE(link.Device(), &host);
        EXPECT_EQ(link.OwnsDevice(), 1);
    }
    // Counted over the whole run, so neither the switch to node 3 nor the link's destructor may
    // have closed the host's record.
    EXPECT_EQ(std::count(zei.closedRecords.begin(), zei.closedRecords.end(), &host), 0);
    EXPECT_EQ(uint32_t(host.transport), 1u);

    // A link destroyed while it still uses the host's device leaves it open too.
    zei.closedRecords.clear();
    { CZeiSerialLink link(loop, ui, &host, zei); }
    EXPECT_TRUE(zei.closedRecords.empty());
}

TEST_F(ZeiLinks, SerialSelectionAndCancel) {
    zei.devices = {SerialDevice(2, 2), SerialDevice(3, 4)};
    CZeiSerialLink link(loop, ui, nullptr, zei);

    // No device: COM1 preselected; cancel returns whether a device is open (none).
    ExpectSerialChoice(-1, 0);
    // The result on cancel tells whether a device is open, so it is 0 here and 1 in the last step
    // of this test. The Ethernet link differs: its cancel returns 0 even with a device open.
    EXPECT_EQ(link.SelectDevice(), 0);

    ExpectSerialChoice(1, 0);
    zei.calls.clear();
    EXPECT_EQ(link.SelectDevice(), 1);
    // The full log is compared: choosing a port opens the device directly, without reopening the
    // transport as the Ethernet link does.
    EXPECT_EQ(zei.calls, (std::vector<std::string>{"OpenDevice COM2 v3 t250 r3 ab0", "ReadDeviceDef COM2"}));
    const ZEIDeviceRec* rec = link.Device();
    ZEISerialAddress serial;
    // Copied out of the raw address bytes instead of cast, which avoids alignment and aliasing
    // trouble.
    std::memcpy(&serial, rec->address, sizeof serial);
    EXPECT_EQ(serial.comPort, 2);
    EXPECT_EQ(serial.byteSize, 8);
    EXPECT_EQ(serial.parity, 0);
    EXPECT_EQ(serial.stopBits, 0);
    EXPECT_EQ(uint32_t(serial.baudRate), 57600u);
    EXPECT_EQ(link.basePlatform, 2);
    std::string text;
    link.GetAddressLabel(text);
    EXPECT_EQ(text, "Comm Port");
    link.GetAddressText(text);
    EXPECT_EQ(text, "COM2");

    // Cancel with a device open: 1, and the device is untouched.
    zei.calls.clear();
    // The open COM2 is now the preselected port, hence index 1.
    ExpectSerialChoice(-1, 1);
    EXPECT_EQ(link.SelectDevice(), 1);
    EXPECT_EQ(link.Device(), rec);
    EXPECT_TRUE(zei.calls.empty());
}

TEST_F(ZeiLinks, SerialReselectingTheSamePortClosesItFirst) {
    zei.devices = {SerialDevice(2, 2)};
    CZeiSerialLink link(loop, ui, nullptr, zei);
    ExpectSerialChoice(1);
    ASSERT_EQ(link.SelectDevice(), 1);
    zei.calls.clear();
    ExpectSerialChoice(1, 1);
    EXPECT_EQ(link.SelectDevice(), 1) << "the port opens again because the old record was closed first";
    EXPECT_EQ(zei.calls,
              (std::vector<std::string>{"CloseDevice COM2", "OpenDevice COM2 v3 t250 r3 ab0", "ReadDeviceDef COM2"}));
    // A port without a device: no device afterwards.
    ExpectSerialChoice(3);
    // Index 3 is COM4, which no fake device uses. COM2 is closed before the attempt, so a failure
    // leaves neither the old device nor a held port.
    EXPECT_EQ(link.SelectDevice(), 0);
    EXPECT_EQ(link.IsDeviceOpen(), 0);
    EXPECT_TRUE(zei.openPorts.empty());
}

TEST_F(ZeiLinks, ModuleListFromTheBaseDefinition) {
    CFakeDevice d = CFakeDevice::Ethernet(2, 0, 2);
    d.baseDef = {0x71, 0x03, 0x10, 5, 0x51, 0x04, 0x10, 5, 0x52, 0x05, 0x10, 5, 0x3D};
    zei.devices = {d};
    CZeiEthernetLink link(loop, ui, nullptr, zei);
    ExpectEthernetChoice(0);
    ASSERT_EQ(link.SelectDevice(), 1);
    // Filled with 0xFFFF so that an entry the link did not write can be recognised.
    std::vector<uint16_t> list(32, 0xFFFF);
    EXPECT_EQ(link.ReadModuleList(list.data()), 2);
    // The high byte is the base and the low byte the slot, so 0x0103 is base 1, slot 3.
    EXPECT_EQ(list[0], 0x0103);
    EXPECT_EQ(list[1], 0x0105);
    // Nothing is written beyond the returned count of 2.
    EXPECT_EQ(list[2], 0xFFFF);
    EXPECT_EQ(zei.calls.back(), "ReadBaseDef node2 extended n1000");

    zei.devices[0].baseDefResult = ZEI_ERR_TIMEOUT;
    // The box has to be scripted before the call that shows it. On this failure the count is 0 and
    // the list keeps its old contents.
    ui.ExpectMessageBox("Error reading base definition.", "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
    std::fill(list.begin(), list.end(), 0xFFFF);
    EXPECT_EQ(link.ReadModuleList(list.data()), 0);
    EXPECT_EQ(list[0], 0xFFFF);
}

TEST_F(ZeiLinks, SharedRamGoesToBaseAndSlotOfTheModuleAddress) {
    CFakeDevice d = CFakeDevice::Ethernet(2, 0, 2);
    // RefreshModuleMode reads one byte at offset 0, so the mode is planted there.
    d.ram[0] = MODE_PROGRAM;
    zei.devices = {d};
    CZeiEthernetLink link(loop, ui, nullptr, zei);
    ExpectEthernetChoice(0);
    ASSERT_EQ(link.SelectDevice(), 1);
    // 0x0203 splits into base 2 and slot 3, which both RAM calls below must carry.
    link.SetModuleAddress(0x0203);
    EXPECT_EQ(link.RefreshModuleMode(), 1);
    EXPECT_EQ(link.moduleMode, MODE_PROGRAM);
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(link.WriteSharedRAM(128, 3, bytes), 0);
    EXPECT_EQ(zei.ramCalls, (std::vector<std::string>{"R b2 s3 @0 n1", "W b2 s3 @128 n3"}));
    // The write starts at offset 128, so its third byte, 3, lands at 130.
    EXPECT_EQ(zei.devices[0].ram[130], 3);
}

TEST_F(ZeiLinks, WithNoDeviceOpenNothingReachesTheLibrary) {
    CZeiEthernetLink link(loop, ui, nullptr, zei);
    CMessageRecorder window;
    link.commStatusWindow = &window;
    link.SetModuleAddress(0x0001);
    // The filler values here and in result show that a refused call leaves the caller's memory
    // alone.
    uint8_t data[4] = {9, 9, 9, 9};
    // From here on several accesses fail with the same error, yet the window is notified a single
    // time.
    EXPECT_EQ(link.ReadSharedRAM(6, 4, data), ZEI_ERR_NO_DEVICE);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(link.WriteSharedRAM(1, 1, data), ZEI_ERR_NO_DEVICE);
    uint8_t result = 0x55;
    // SendCommand has no error code to return; 0xFF is its answer when nothing could be sent.
    EXPECT_EQ(link.SendCommand(5, &result), 0xFF);
    EXPECT_EQ(result, 0x55);
    EXPECT_EQ(link.RefreshModuleMode(), 0);
    EXPECT_EQ(link.moduleMode, MODE_UNKNOWN);
    std::vector<uint16_t> list(32, 0xFFFF);
    EXPECT_EQ(link.ReadModuleList(list.data()), 0);
    EXPECT_TRUE(zei.ramCalls.empty());
    EXPECT_EQ(zei.Count("ReadBaseDef"), 0u);
    // Shown as a communication error once.
    EXPECT_EQ(window.got, (std::vector<std::pair<uint32_t, WPARAM>>{{WM_COMM_STATUS_NOTIFY, ZEI_ERR_NO_DEVICE}}));
    std::string text = "x";
    link.GetDeviceTypeName(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(link.SelfTest(), 1);
}
