// The Select Ethernet Device dialog against a scripted device set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeZei.h"
#include "links/SelectEthernetDlg.h"
#include "support/ScriptedUiHost.h"

namespace {

// Takes the string's own length, so embedded zero bytes are kept and no terminator is added.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class SelectEthernet : public ::testing::Test {
protected:
    // Both belong to the fixture so that they outlive the dialogs built in the test bodies.
    CScriptedUiHost ui;
    CFakeZei zei;

    // A base controller with every Device Information item set.
    CFakeDevice Described(uint8_t id, uint8_t family, uint8_t platform) {
        CFakeDevice d = CFakeDevice::Ethernet(id, family, platform);
        // The number is stored low byte first: 0x3039 is 12345.
        d.setup[SETUP_NODE_NUMBER] = {0, {0x39, 0x30, 0, 0}}; // 12345
        // The text after the zero byte must not show up in the dialog, which has to stop at the
        // terminator. The digit is formed from '0' + id, so ids must stay below 10.
        d.setup[SETUP_NODE_NAME] = {0, Bytes(std::string("Line ") + char('0' + id) + std::string(1, '\0') + "junk")};
        d.setup[SETUP_DESCRIPTION] = {0, Bytes("Press hall")};
        // Deliberately different from the 127.0.0.id the device answers from, so a test can tell
        // which of the two the dialog shows.
        d.setup[SETUP_NODE_IP] = {0, {10, 1, 2, id}};
        return d;
    }
};

} // namespace

TEST_F(SelectEthernet, ScanListsOnlyBaseControllersAndPcBasedControllers) {
    // The second argument is the family. Families 0 and 2 are listed, 1, 7 and 4 are dropped,
    // which leaves devices 2 and 4.
    zei.devices = {Described(1, 1, 2), Described(2, 0, 2), Described(3, 7, 2), Described(4, 2, 4), Described(5, 4, 2)};
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.BeginModal();
    dlg.OnInitDialog(); // scans at once without an event loop
    EXPECT_EQ(dlg.Entries(), (std::vector<std::string>{"00 E0 62 10 20 02", "00 E0 62 10 20 04"}));
    EXPECT_EQ(dlg.Selection(), 0);
    EXPECT_EQ(dlg.TypeText(), "M5-LBK");
    EXPECT_EQ(dlg.IpAddrText(), "127.0.0.2") << "UDP: the address the device answered from";
    EXPECT_EQ(dlg.NameText(), "Line 2");
    EXPECT_EQ(dlg.IdText(), "12345");
    EXPECT_EQ(dlg.DescText(), "Press hall");
    EXPECT_EQ(zei.Count("OpenTransport"), 2u); // the scan and the fill open their own
    EXPECT_EQ(zei.openTransports, 0) << "every transport the dialog opened was closed";
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
    EXPECT_GE(ui.WaitCursorCount(), 2);
    // Scan opens every device with 250 ms, 3 retries, addressed broadcast.
    EXPECT_EQ(zei.Count("OpenDevice node1 v3 t250 r3 ab1"), 1u);

    dlg.OnSelChange(1);
    EXPECT_EQ(dlg.TypeText(), "M7-XCPU");
    EXPECT_EQ(dlg.IpAddrText(), "127.0.0.4");
    dlg.OnDblClk(1);
    EXPECT_EQ(dlg.EndResult(), IDOK);
    ASSERT_NE(dlg.SelectedDevice(), nullptr);
    EXPECT_EQ(dlg.SelectedDevice()->nodeAddress[5], 4);
    EXPECT_EQ(uint32_t(dlg.SelectedDevice()->transport), 0u) << "the list holds closed records";
    EXPECT_EQ(dlg.Protocol(), ZEI_PROTOCOL_UDP);
}

TEST_F(SelectEthernet, UnsetNodeNameShowsEmptyNameAndTheRestStillFills) {
    CFakeDevice d = Described(2, 0, 10);
    // Status 110 means not set rather than failed, so no message box is scripted here and the
    // remaining fields are still expected.
    d.setup.erase(SETUP_NODE_NAME); // the device answers 110
    zei.devices = {d};
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.NameText(), "");
    EXPECT_EQ(dlg.IdText(), "12345");
    EXPECT_EQ(dlg.DescText(), "Press hall");
    EXPECT_EQ(dlg.TypeText(), "N1M-LBK");
    EXPECT_EQ(dlg.IpAddrText(), "127.0.0.2");

    // An unset node number is 0.
    zei.devices[0].setup.erase(SETUP_NODE_NUMBER);
    // A rescan selects the first entry again and so refills the fields from the changed device.
    dlg.OnScan();
    EXPECT_EQ(dlg.IdText(), "0");
}

TEST_F(SelectEthernet, SwitchingToIpxRescansAndTakesTheAddressFromSetupData) {
    CFakeDevice udp = Described(2, 0, 2);
    CFakeDevice ipx = Described(3, 0, 2);
    ipx.udp = false;
    // Each device answers on one protocol only, so the list itself shows which protocol the scan
    // used.
    ipx.ipx = true;
    zei.devices = {udp, ipx};
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.Entries(), (std::vector<std::string>{"00 E0 62 10 20 02"}));
    // Cleared so that front() below is the first transport opened after the switch and not one of
    // the earlier UDP ones.
    zei.transportProtocols.clear();
    dlg.OnProtocol(CSelectEthernetDlg::PROTOCOL_IPX);
    EXPECT_EQ(dlg.ProtocolChoice(), CSelectEthernetDlg::PROTOCOL_IPX);
    EXPECT_EQ(dlg.Protocol(), ZEI_PROTOCOL_IPX);
    EXPECT_EQ(zei.transportProtocols.front(), ZEI_PROTOCOL_IPX);
    EXPECT_EQ(dlg.Entries(), (std::vector<std::string>{"00 E0 62 10 20 03"}));
    // An IPX record carries no IP address. The value comes from SETUP_NODE_IP; the device's own ip
    // would have read 127.0.0.3.
    EXPECT_EQ(dlg.IpAddrText(), "10.1.2.3");

    // Without an IPv4 address in its setup data, IP Addr keeps what it showed.
    zei.devices[1].setup.erase(SETUP_NODE_IP);
    dlg.OnScan();
    EXPECT_EQ(dlg.IpAddrText(), "10.1.2.3");
    // The name shows that the fill carried on after the missing address.
    EXPECT_EQ(dlg.NameText(), "Line 3");

    // Starting from a link on IPX, the IPX button is checked.
    CSelectEthernetDlg fromIpx(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_IPX, nullptr);
    EXPECT_EQ(fromIpx.ProtocolChoice(), CSelectEthernetDlg::PROTOCOL_IPX);
}

TEST_F(SelectEthernet, EmptyNetworkAndSelectWithoutSelectionEndAsCancel) {
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.BeginModal();
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.Entries().empty());
    EXPECT_EQ(dlg.Selection(), -1);
    for (const std::string* f : {&dlg.TypeText(), &dlg.IpAddrText(), &dlg.NameText(), &dlg.IdText(), &dlg.DescText()})
        EXPECT_EQ(*f, "");
    EXPECT_EQ(dlg.SelectedDevice(), nullptr);
    dlg.OnDblClk(0); // nothing there: ignored
    EXPECT_FALSE(dlg.HasEnded());
    dlg.OnOK();
    EXPECT_EQ(dlg.EndResult(), IDCANCEL);

    // A list with entries but nothing selected ends as Cancel too.
    zei.devices = {Described(2, 0, 2)};
    // The OK above ended the dialog, so it is begun again for the second part.
    dlg.BeginModal();
    dlg.OnScan();
    // Needed because a scan selects the first entry by itself. Without it, OK would return the
    // device.
    dlg.OnSelChange(-1);
    EXPECT_EQ(dlg.NameText(), "");
    dlg.OnOK();
    EXPECT_EQ(dlg.EndResult(), IDCANCEL);
}

TEST_F(SelectEthernet, ScanFailuresAreShownAndTheScanGoesOn) {
    CFakeDevice unopenable = Described(1, 0, 2);
    CFakeDevice noDef = Described(2, 0, 2);
    // The three devices cover three outcomes: the first does not open, the second opens but gives
    // no definition, the third is listed. Each failure brings one message and the scan moves on.
    noDef.defResult = ZEI_ERR_TIMEOUT;
    zei.devices = {unopenable, noDef, Described(3, 0, 2)};
    zei.openRule = [](const CFakeDevice& d, uint16_t) { return d.node[5] == 1 ? ZEI_ERR_TIMEOUT : 0; };
    // Both boxes have to be scripted before OnInitDialog, because without an event loop the scan
    // runs inside that call.
    ui.ExpectMessageBox("ScanDevices: Error opening device!", "Ooops", IDOK).Flags(MB_OK);
    ui.ExpectMessageBox("ScanDevices: Error reading device def!", "Ooops", IDOK).Flags(MB_OK);
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Entries(), (std::vector<std::string>{"00 E0 62 10 20 03"}));
    // The silent device was asked once per transmission of its record (1 + 3 retries).
    EXPECT_EQ(zei.Count("ReadDeviceDef node2"), 4u);
    // Failed opens are logged too, so equal counts mean that the record which did not open was
    // closed as well.
    EXPECT_EQ(zei.Count("CloseDevice"), zei.Count("OpenDevice"));
    ui.Verify();

    // Here the transport opens and only the query fails, so the transport must still be closed,
    // and the entry left from the previous scan must go.
    zei.queryResult = ZEI_ERR_NO_DATA;
    ui.ExpectMessageBox("ScanDevices: Error querying devices!", "Ooops", IDOK);
    dlg.OnScan();
    EXPECT_TRUE(dlg.Entries().empty());
    EXPECT_EQ(zei.openTransports, 0);
    ui.Verify();

    // queryResult is still set but is not reached, because the transport fails first.
    zei.openTransportResult = 97;
    // Cleared so that the CloseTransport count covers this scan alone.
    zei.calls.clear();
    ui.ExpectMessageBox("ScanDevices: Error opening transport!", "Ooops", IDOK);
    dlg.OnScan();
    EXPECT_EQ(zei.Count("CloseTransport"), 0u) << "a transport that did not open is not closed";
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
}

TEST_F(SelectEthernet, DefinitionsAreAskedOfAllDevicesBeforeAnyReplyIsAwaited) {
    // Two devices whose definition replies come after their requests' own wait: both requests
    // go out first, then both replies are gathered; nothing is sent twice.
    CFakeDevice late1 = Described(1, 0, 2), late2 = Described(2, 2, 4);
    // With lateDef the fake reports a timeout only for records whose timeout is 0, so the scan has
    // to send with no wait and collect the replies through GetResponse.
    late1.lateDef = late2.lateDef = true;
    zei.devices = {late1, late2};
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Entries(), (std::vector<std::string>{"00 E0 62 10 20 01", "00 E0 62 10 20 02"}));
    EXPECT_EQ(zei.Count("ReadDeviceDef node1"), 2u); // the scan's, and the Device Information's
    EXPECT_EQ(zei.Count("ReadDeviceDef node2"), 1u);
    // One for each device. The fill of node1 leaves a wait in its record and gets the definition
    // directly, so it adds none.
    EXPECT_EQ(zei.Count("GetResponse"), 2u);
    std::vector<std::string> order;
    for (const auto& c : zei.calls)
        if (c.rfind("ReadDeviceDef", 0) == 0 || c.rfind("GetResponse", 0) == 0) order.push_back(c);
    // Two requests and two replies come from the scan. ASSERT stops the test before the indexing
    // below could run past the end.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "ReadDeviceDef node1");
    EXPECT_EQ(order[1], "ReadDeviceDef node2");
    EXPECT_EQ(order[2], "GetResponse node1 m1");
}

TEST_F(SelectEthernet, FillFailuresEmptyTheFieldsAndKeepTheDevice) {
    // Each case spoils one item and names the message it must bring. The statuses include a
    // positive 0x8123 and a 0x8005 sign-extended to -32763, so an error test that looks only at
    // the sign or only for known codes would miss one of them.
    struct Case {
        const char* message;
        std::function<void(CFakeDevice&)> spoil;
    } cases[] = {
        {"FillDeviceForm: Error reading node number!",
         [](CFakeDevice& d) { d.setup[SETUP_NODE_NUMBER].first = ZEI_ERR_TIMEOUT; }},
        {"FillDeviceForm: Error reading node name!", [](CFakeDevice& d) { d.setup[SETUP_NODE_NAME].first = 0x8123; }},
        {"FillDeviceForm: Error reading description!",
         [](CFakeDevice& d) { d.setup[SETUP_DESCRIPTION].first = int32_t(int16_t(0x8005)); }}, // sign-extended status
        {"FillDeviceForm: Error reading device definition!", [](CFakeDevice& d) { d.defResult = ZEI_ERR_CRC; }},
    };
    for (const Case& c : cases) {
        // A new host and fake for each case keep calls and expected messages from carrying over.
        CScriptedUiHost host;
        CFakeZei fake;
        // The first device stays intact, so its fill succeeds and the fields hold text that the
        // failed fill must remove.
        fake.devices = {Described(2, 0, 2), Described(3, 0, 2)};
        CSelectEthernetDlg dlg(host, fake, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
        dlg.OnInitDialog();
        ASSERT_EQ(dlg.NameText(), "Line 2");
        // Spoiled only after the scan. A defResult set earlier would make the scan drop the device
        // and there would be nothing to select.
        c.spoil(fake.devices[1]);
        host.ExpectMessageBox(c.message, "Ooops!", IDOK).Flags(MB_OK);
        dlg.OnSelChange(1);
        EXPECT_EQ(dlg.Selection(), 1) << c.message;
        for (const std::string* f :
             {&dlg.TypeText(), &dlg.IpAddrText(), &dlg.NameText(), &dlg.IdText(), &dlg.DescText()})
            EXPECT_EQ(*f, "") << c.message;
        EXPECT_EQ(fake.openTransports, 0);
        EXPECT_EQ(host.WaitCursorDepth(), 0);
        host.Verify();
        dlg.BeginModal();
        dlg.OnOK();
        EXPECT_EQ(dlg.EndResult(), IDOK) << "the device can still be selected";
    }

    // The device does not open for the fill: the transport is still closed again.
    CScriptedUiHost host;
    CFakeZei fake;
    fake.devices = {Described(2, 0, 2)};
    int opens = 0;
    // With one device, the first open belongs to the scan and the second to the fill, so only the
    // fill is refused.
    fake.openRule = [&](const CFakeDevice&, uint16_t) { return ++opens == 2 ? ZEI_ERR_TIMEOUT : 0; };
    host.ExpectMessageBox("FillDeviceForm: Error opening device!", "Ooops!", IDOK);
    CSelectEthernetDlg dlg(host, fake, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Entries().size(), 1u);
    EXPECT_EQ(dlg.TypeText(), "");
    EXPECT_EQ(fake.openTransports, 0);
}

TEST_F(SelectEthernet, FirstScanIsPostedToTheEventLoop) {
    zei.devices = {Described(2, 0, 2)};
    CManualClock clock{0};
    CEventLoop loop{clock};
    // With a loop instead of nullptr, OnInitDialog only posts the scan, and PumpMessages runs it.
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, &loop);
    dlg.BeginModal();
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.Entries().empty()) << "the dialog shows first, the scan follows";
    EXPECT_EQ(zei.Count("QueryDevices"), 0u);
    loop.PumpMessages();
    EXPECT_EQ(dlg.Entries().size(), 1u);
    // Room for more answers than the list holds (50), so that no flood of answers crowds out a device.
    EXPECT_EQ(zei.Count("QueryDevices p3 n256 v3"), 1u);
}

// A plant of more controllers than the dialog's first list held (50): every one is listed, and the
// filter finds one by its name, ID, description, Ethernet or IP address as it is typed, saying how
// many answered; the Device Information follows the selected entry.
TEST_F(SelectEthernet, EveryControllerIsListedAndTheFilterFindsOne) {
    for (int i = 1; i <= 60; ++i) {
        CFakeDevice d = CFakeDevice::Ethernet(uint8_t(i), 0, 2);
        d.setup[SETUP_NODE_NUMBER] = {0, {uint8_t(100 + i), 0, 0, 0}};
        d.setup[SETUP_NODE_NAME] = {0, Bytes("Line " + std::to_string(i))};
        d.setup[SETUP_DESCRIPTION] = {0, Bytes(i == 42 ? "Paint shop" : "Press hall")};
        zei.devices.push_back(d);
    }
    zei.devices.push_back(CFakeDevice::Ethernet(61, 1, 2)); // a communication module: never listed
    CSelectEthernetDlg dlg(ui, zei, ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, nullptr);
    dlg.BeginModal();
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.Entries().size(), 60u);
    EXPECT_EQ(dlg.Entries().back(), "00 E0 62 10 20 3C");
    EXPECT_EQ(dlg.CountText(), "") << "no filter, no count";
    EXPECT_EQ(dlg.NameText(), "Line 1");

    struct Case {
        const char* filter;
        std::vector<std::string> entries;
        const char* name; // the Device Information of the entry selected
    };
    const std::vector<Case> cases = {
        {"line 57", {"00 E0 62 10 20 39"}, "Line 57"},           // a name, in any case
        {"  Line 57 ", {"00 E0 62 10 20 39"}, "Line 57"},        // spaces around
        {"paint", {"00 E0 62 10 20 2A"}, "Line 42"},             // a description
        {"142", {"00 E0 62 10 20 2A"}, "Line 42"},               // an ID
        {"127.0.0.33", {"00 E0 62 10 20 21"}, "Line 33"},        // an IP address
        {"00:e0:62:10:20:0a", {"00 E0 62 10 20 0A"}, "Line 10"}, // an Ethernet address
        {"00E06210200B", {"00 E0 62 10 20 0B"}, "Line 11"},      // without separators
        {"line 5",
         {"00 E0 62 10 20 05", "00 E0 62 10 20 32", "00 E0 62 10 20 33", "00 E0 62 10 20 34", "00 E0 62 10 20 35",
          "00 E0 62 10 20 36", "00 E0 62 10 20 37", "00 E0 62 10 20 38", "00 E0 62 10 20 39", "00 E0 62 10 20 3A",
          "00 E0 62 10 20 3B"},
         "Line 5"},
        {"line 99", {}, ""},
    };
    for (const Case& c : cases) {
        dlg.OnFilterChange(c.filter);
        EXPECT_EQ(dlg.Entries(), c.entries) << c.filter;
        EXPECT_EQ(dlg.Selection(), c.entries.empty() ? -1 : 0) << c.filter;
        EXPECT_EQ(dlg.NameText(), c.name) << c.filter;
        EXPECT_EQ(dlg.CountText(),
                  c.entries.empty() ? "None of the 60 devices that answered matches."
                                    : "Showing " + std::to_string(c.entries.size()) + " of 60 devices that answered.")
            << c.filter;
    }
    // The names were read once, for the first filter that needed them.
    EXPECT_EQ(zei.Count("ReadSetupData node60 22"), 1u);

    // The selected device stays selected while the list widens again.
    dlg.OnFilterChange("line 5");
    dlg.OnSelChange(8);
    EXPECT_EQ(dlg.NameText(), "Line 57");
    dlg.OnFilterChange("");
    EXPECT_EQ(dlg.Entries().size(), 60u);
    EXPECT_EQ(dlg.Entries()[size_t(dlg.Selection())], "00 E0 62 10 20 39");
    EXPECT_EQ(dlg.CountText(), "");
    dlg.OnOK();
    EXPECT_EQ(dlg.EndResult(), IDOK);
    ASSERT_NE(dlg.SelectedDevice(), nullptr);
    EXPECT_EQ(dlg.SelectedDevice()->nodeAddress[5], 57);
    EXPECT_EQ(zei.openTransports, 0);
}
