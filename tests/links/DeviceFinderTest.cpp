// The device finder: discovery with room for every answer, the classification by family, and the
// names a person gives a device.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FakeZei.h"
#include "links/DeviceFinder.h"
#include "links/DeviceTypeName.h"

namespace {

// `n` base controllers with distinct Ethernet addresses.
std::vector<CFakeDevice> Controllers(int n) {
    std::vector<CFakeDevice> list;
    for (int i = 0; i < n; ++i) {
        CFakeDevice d = CFakeDevice::Ethernet(uint8_t(i), FAMILY_LBK, 2);
        d.node[4] = uint8_t(i >> 8);
        list.push_back(d);
    }
    return list;
}

std::set<int> Found(const SDiscovery& s) {
    std::set<int> ids;
    for (const ZEIDeviceRec& r : s.records) ids.insert(r.nodeAddress[4] << 8 | r.nodeAddress[5]);
    return ids;
}

} // namespace

TEST(DeviceFinder, AQueryWithMoreAnswersThanRoomIsAskedAgainWithRoomForAll) {
    struct Case {
        int devices;
        std::vector<size_t> answers; // per query
        std::vector<std::string> queries;
        int kept, answered;
    } cases[] = {
        {3, {}, {"QueryDevices p3 n256 v3"}, 3, 3},
        {256, {}, {"QueryDevices p3 n256 v3"}, 256, 256},
        {300, {}, {"QueryDevices p3 n256 v3", "QueryDevices p3 n300 v3"}, 300, 300},
        // The second query lost answers: the fuller first answer is kept.
        {300, {300, 200}, {"QueryDevices p3 n256 v3", "QueryDevices p3 n300 v3"}, 256, 300},
        // More answer the second time than the first: asked a third time.
        {400,
         {300, 400, 400},
         {"QueryDevices p3 n256 v3", "QueryDevices p3 n300 v3", "QueryDevices p3 n400 v3"},
         400,
         400},
        // Beyond the ceiling: the ceiling's worth.
        {5000, {}, {"QueryDevices p3 n256 v3", "QueryDevices p3 n4096 v3"}, DISCOVERY_MAX_DEVICES, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        CFakeZei zei;
        zei.devices = Controllers(c.devices);
        zei.answersPerQuery = c.answers;
        ZEITransportRec transport{};
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        const SDiscovery found = CDeviceFinder(zei).Query(transport);
        EXPECT_EQ(found.result, 0);
        EXPECT_EQ(zei.calls, c.queries);
        EXPECT_EQ(int(found.records.size()), c.kept);
        EXPECT_EQ(found.answered, c.answered);
        EXPECT_EQ(int(Found(found).size()), c.kept) << "every record kept is another device";
        ASSERT_FALSE(found.records.empty());
        // The UDP address is kept at bytes 22-25 for the lists.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&found.records[0]);
        EXPECT_EQ(std::vector<uint8_t>(bytes + DEVREC_IP_COPY, bytes + DEVREC_IP_COPY + 4),
                  std::vector<uint8_t>(bytes + 4, bytes + 8));
    }
    // A query that fails is said so, with nothing found.
    CFakeZei zei;
    zei.devices = Controllers(2);
    zei.queryResult = ZEI_ERR_TIMEOUT + 1;
    ZEITransportRec transport{};
    transport.protocol = ZEI_PROTOCOL_UDP;
    const SDiscovery found = CDeviceFinder(zei).Query(transport);
    EXPECT_EQ(found.result, ZEI_ERR_TIMEOUT + 1);
    EXPECT_TRUE(found.records.empty());
}

TEST(DeviceFinder, ClassificationTellsControllersByFamily) {
    CFakeZei zei;
    zei.devices = {CFakeDevice::Ethernet(1, FAMILY_LBK, 2),  CFakeDevice::Ethernet(2, FAMILY_LNET, 2),
                   CFakeDevice::Ethernet(3, FAMILY_XCPU, 4), CFakeDevice::Ethernet(4, FAMILY_FBK, 2),
                   CFakeDevice::Ethernet(5, FAMILY_LBK, 10), CFakeDevice::Ethernet(6, FAMILY_LBK, 2)};
    zei.devices[4].lateDef = true;                  // answers after its own wait
    zei.devices[5].defResult = ZEI_ERR_TIMEOUT + 1; // says nothing about itself
    ZEITransportRec transport{};
    transport.kind = ZEI_TRANSPORT_SOCKET;
    transport.protocol = ZEI_PROTOCOL_UDP;
    zei.OpenTransport(&transport, ZEI_API_VERSION, nullptr);
    CDeviceFinder finder(zei);
    const std::vector<SClassifiedDevice> looked = finder.Classify(transport, finder.Query(transport).records);
    ASSERT_EQ(looked.size(), 6u);
    const bool controller[] = {true, false, true, false, true, false};
    const bool read[] = {true, true, true, true, true, false};
    for (size_t i = 0; i < looked.size(); ++i) {
        EXPECT_EQ(looked[i].Controller(), controller[i]) << i;
        EXPECT_EQ(looked[i].Read(), read[i]) << i;
        EXPECT_EQ(looked[i].record.transport, 0u) << "closed again";
    }
    EXPECT_EQ(zei.Count("OpenDevice node1 v3 t250 r3 ab1"), 1u);
}

TEST(DeviceFinder, DeviceNames) {
    struct Case {
        const char* text;
        SDeviceName::EKind kind;
        const char* mac;
        int port;
    } cases[] = {
        {"127.0.0.2", SDeviceName::IP, "", 0},
        {"00:E0:62:10:00:02", SDeviceName::MAC, "00E062100002", 0},
        {"00-e0-62-10-00-02", SDeviceName::MAC, "00E062100002", 0},
        {"00E062100002", SDeviceName::MAC, "00E062100002", 0},
        {"00 E0 62 10 00 02", SDeviceName::MAC, "00E062100002", 0},
        {"COM2", SDeviceName::SERIAL, "", 2},
        {"com255", SDeviceName::SERIAL, "", 255},
        {"COM0", SDeviceName::NONE, "", 0},
        {"COM256", SDeviceName::NONE, "", 0},
        {"COM1x", SDeviceName::NONE, "", 0},
        {"127.0.0", SDeviceName::NONE, "", 0},
        {"127.0.0.256", SDeviceName::NONE, "", 0},
        {"127.000.0.1", SDeviceName::NONE, "", 0},
        {"00:E0:62:10:00", SDeviceName::NONE, "", 0},
        {"00E0-6210-0002", SDeviceName::MAC, "00E062100002", 0},
        {"00:E0:62:10:00:0G", SDeviceName::NONE, "", 0},
        {"12", SDeviceName::NONE, "", 0},
        {"", SDeviceName::NONE, "", 0},
        {"line-7", SDeviceName::NONE, "", 0},
    };
    for (const Case& c : cases) {
        const SDeviceName name = ParseDeviceName(c.text);
        EXPECT_EQ(name.kind, c.kind) << c.text;
        EXPECT_EQ(name.mac, c.mac) << c.text;
        EXPECT_EQ(name.port, c.port) << c.text;
    }
    EXPECT_EQ(ParseDeviceName("12", true).kind, SDeviceName::COMM_LINK);
    EXPECT_EQ(ParseDeviceName("12", true).link, 12u);

    ZEIDeviceRec rec{};
    const uint8_t node[6] = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x02};
    std::memcpy(rec.nodeAddress, node, 6);
    rec.address[4] = 127, rec.address[7] = 2;
    EXPECT_TRUE(NamesDevice(ParseDeviceName("127.0.0.2"), rec));
    EXPECT_TRUE(NamesDevice(ParseDeviceName("00-E0-62-10-00-02"), rec));
    EXPECT_FALSE(NamesDevice(ParseDeviceName("127.0.0.3"), rec));
    EXPECT_FALSE(NamesDevice(ParseDeviceName("COM1"), rec));
}
