// The demo plant seen through the ZEI library: discovery, definitions, base
// definitions and setup data.
#include <algorithm>
#include <set>

#include "SimFixture.h"
#include "talvo/sim/PlantGenerator.h"

namespace simtest {
namespace {

// The workbench's walk of an extended base definition: the TALVO module
// addresses (base << 8 | slot) for the device's platform.
std::vector<uint16_t> TalvoModules(const uint8_t* b, size_t n, int platform) {
    // Walks a list of tags. Slot and base tags set values that hold until the next tag of their
    // kind, and a matching type-1 entry is recorded under the current pair. A truncated list ends
    // the walk and returns what was found so far.
    std::vector<uint16_t> out;
    size_t pos = 0;
    // Tags begin as one byte with the type in the high half and the value in the low half: 0x13 is
    // type 1, value 3. Once this is set, type and value take a byte each.
    bool longTags = false;
    int slot = 0xFF, base = 0;
    while (pos < n) {
        int type, value;
        if (longTags) {
            if (pos + 2 > n) break;
            type = b[pos];
            value = b[pos + 1];
            pos += 2;
        } else {
            type = b[pos] >> 4;
            value = b[pos] & 0x0F;
            pos += 1;
        }
        // A type not handled below is passed over as a tag without data.
        if (type == 0)
            slot = value;
        else if (type == 7)
            base = value;
        else if (type == 11) {
            // The value says how many bytes to skip before the first long tag: B1 00 is type 11,
            // value 1, so the walk resumes after the 00. Type 240, the end mark, can occur only in
            // the long form, since half a byte stops at 15.
            longTags = true;
            pos += value;
        } else if (type == 240)
            break;
        else if (type == 1) {
            // At least two bytes even for value 0, so d[0] and d[1] can be read once the length
            // check has passed.
            const size_t len = static_cast<size_t>(value) + 2;
            if (pos + len > n) break;
            const uint8_t* d = b + pos;
            bool match = false;
            if (platform == 2) match = d[0] == 5 && (d[1] == 0x51 || d[1] == 0x3D);
            if (platform == 4) match = d[0] == 5 && d[1] == 0x1A;
            // d[value - 7] is the ninth byte from the end of the entry; the test for value >= 7
            // keeps the index from going below zero.
            if (platform == 10) match = d[0] == 7 && d[1] == 0x38 && value >= 7 && d[value - 7] == 1;
            if (match) out.push_back(static_cast<uint16_t>((base << 8) | slot));
            pos += len;
        }
    }
    return out;
}

using PlantTest = SimFixture;

TEST_F(PlantTest, DiscoveryFindsEveryDeviceFromItsOwnAddress) {
    StartPlant(talvo::sim::DemoPlant());
    int32_t r = -1;
    const auto found = Query(&r);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(found.size(), 4u);
    for (const auto& info : sim_->Devices()) {
        // Matched by MAC address, so the order in which the replies arrive does not matter.
        auto it = std::find_if(found.begin(), found.end(), [&](const ZEIDeviceRec& d) {
            return std::memcmp(d.nodeAddress, info.mac.data(), 6) == 0;
        });
        ASSERT_NE(it, found.end()) << info.typeName;
        uint8_t ip[4];
        ASSERT_TRUE(ParseIp(info.ip, ip));
        EXPECT_EQ(std::memcmp(it->address + 4, ip, 4), 0) << "reply must come from the device's own address";
        // The record holds the port high byte first in address bytes 2 and 3, ahead of the IP
        // address in 4 to 7. All devices share the one port.
        EXPECT_EQ((it->address[2] << 8) | it->address[3], sim_->Port());
        EXPECT_EQ(it->noUnicast, 0);
    }
}

// A generated plant of 1,000 controllers on 127.1.0.0/16: every controller answers one query
// within its window (the answers are spread, so the querier's receive buffer is not overrun),
// each from its own address, and each serves its name and its three modules.
TEST_F(PlantTest, GeneratedPlantOfAThousandAnswersOneQueryInFull) {
    talvo::sim::SScenario s;
    std::string error;
    ASSERT_TRUE(talvo::sim::ParseScenario(talvo::sim::PlantScenarioJson(1000), s, error)) << error;
    ASSERT_EQ(s.devices.size(), 1000u);
    StartPlant(std::move(s), "");
    ZEISetQueryTimeout(600);
    int32_t r = -1;
    const auto found = Query(&r, 4096);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(found.size(), 1000u);
    std::set<std::string> ips;
    for (const auto& d : found)
        ips.insert(std::to_string(d.address[4]) + "." + std::to_string(d.address[5]) + "." +
                   std::to_string(d.address[6]) + "." + std::to_string(d.address[7]));
    EXPECT_EQ(ips.size(), 1000u);
    EXPECT_EQ(ips.count("127.1.0.1"), 1u);
    EXPECT_EQ(ips.count("127.1.3.250"), 1u);

    const Mac last = {0x00, 0xE0, 0x62, 0x30, 0x03, 0xE8};
    ZEIDeviceRec* d = Open(last);
    uint8_t buf[256] = {};
    uint16_t len = sizeof buf;
    ASSERT_EQ(ZEIReadSetupData(d, 22, buf, &len), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "Line 1000");
    uint8_t def[1000] = {0xB1};
    len = sizeof def;
    ASSERT_EQ(ZEIReadBaseDef(d, def, &len), 0);
    EXPECT_EQ(TalvoModules(def, len, 2), (std::vector<uint16_t>{0x0001, 0x0002, 0x0003}));
}

// Out of range counts make no scenario.
TEST(PlantGenerator, CountsOutOfRangeMakeNothing) {
    for (const auto& [controllers, modules] : std::vector<std::pair<int, int>>{{0, 3}, {4097, 3}, {10, -1}, {10, 16}})
        EXPECT_EQ(talvo::sim::PlantScenarioJson(controllers, modules), "") << controllers << " " << modules;
}

TEST_F(PlantTest, NoUnicastDeviceSaysSoAndOnlyOpensAsBroadcast) {
    auto s = talvo::sim::DemoPlant();
    s.devices[2].noUnicast = true;
    StartPlant(s);
    const auto found = Query();
    auto it = std::find_if(found.begin(), found.end(),
                           [](const ZEIDeviceRec& d) { return std::memcmp(d.nodeAddress, M7_MAC.data(), 6) == 0; });
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->noUnicast, 1);
    // This record is not in open_, so the fixture will not close it and the test has to.
    ZEIDeviceRec copy = *it;
    // The last argument selects unicast with 0 and addressed broadcast with 1. The refused open
    // leaves the record usable for the second try.
    EXPECT_EQ(ZEIOpenDevice(&transport_, &copy, ZEI_API_VERSION, 100, 1, 0), ZEI_ERR_NO_UNICAST);
    EXPECT_EQ(ZEIOpenDevice(&transport_, &copy, ZEI_API_VERSION, 100, 1, 1), 0);
    uint8_t def[42] = {};
    EXPECT_EQ(ZEIReadDeviceDef(&copy, def, sizeof def), 0);
    EXPECT_EQ(def[0], 4);
    ZEICloseDevice(&copy);
}

TEST_F(PlantTest, DeviceDefinitionsCarryPlatformFamilyAndVariant) {
    StartPlant(talvo::sim::DemoPlant());
    struct Case {
        Mac mac;
        uint8_t platform, family, f;
    } cases[] = {{M5_MAC, 2, 0, 0}, {N1M_MAC, 10, 0, 0}, {M7_MAC, 4, 0, 1}, {LNET_MAC, 2, 1, 0}};
    for (const Case& c : cases) {
        ZEIDeviceRec* d = Open(c.mac);
        uint8_t def[42] = {};
        ASSERT_EQ(ZEIReadDeviceDef(d, def, sizeof def), 0);
        EXPECT_EQ(def[0], c.platform);
        EXPECT_EQ(def[2], c.family);
        EXPECT_EQ(def[15], c.f);
        uint8_t info[64] = {};
        EXPECT_EQ(ZEIReadVersionInfo(d, info, sizeof info), 0);
        // Reuses info, so the check that follows is on the support information.
        EXPECT_EQ(ZEIReadSupportInfo(d, info, sizeof info), 0);
        EXPECT_GT(info[0], 0);
    }
}

TEST_F(PlantTest, ExtendedBaseDefinitionsListTheTalvoModules) {
    StartPlant(talvo::sim::DemoPlant());
    struct Case {
        Mac mac;
        int platform;
        // Base in the high byte, slot in the low one: 0x0102 is base 1, slot 2. The order counts
        // too, because whole vectors are compared.
        std::vector<uint16_t> modules;
    } cases[] = {{M5_MAC, 2, {0x0001, 0x0003, 0x0102}},
                 {N1M_MAC, 10, {0x0002, 0x000A}},
                 {M7_MAC, 4, {0x0001}},
                 {LNET_MAC, 2, {}}};
    for (const Case& c : cases) {
        ZEIDeviceRec* d = Open(c.mac);
        // The first bytes of the buffer are input: B1 00 asks for the extended form, and a zero
        // first byte, as used further down, for the plain one.
        uint8_t buf[1000] = {0xB1, 0x00};
        // Holds the buffer size on the call and the length received after it.
        uint16_t len = sizeof buf;
        ASSERT_EQ(ZEIReadBaseDef(d, buf, &len), 0);
        EXPECT_EQ(TalvoModules(buf, len, c.platform), c.modules);
        // Every module listed answers shared-RAM reads at its base and slot.
        for (uint16_t a : c.modules) {
            // A failed read gives -1, which equals neither mode and so fails the check.
            const int mode = ReadByte(d, a >> 8, a & 0xFF, 0);
            EXPECT_TRUE(mode == talvo::sim::MODE_PROGRAM || mode == talvo::sim::MODE_RUN) << a;
        }
    }
    // The compact (plain) form lists the same modules.
    ZEIDeviceRec* d = Open(M5_MAC);
    uint8_t buf[1000] = {0};
    uint16_t len = sizeof buf;
    ASSERT_EQ(ZEIReadBaseDef(d, buf, &len), 0);
    EXPECT_EQ(TalvoModules(buf, len, 2), (std::vector<uint16_t>{0x0001, 0x0003, 0x0102}));
}

TEST_F(PlantTest, AddressedBroadcastToUnknownMacIsNotAnswered) {
    StartPlant(talvo::sim::DemoPlant());
    const Mac unknown = {0x00, 0xE0, 0x62, 0x99, 0x99, 0x99};
    // Opening by addressed broadcast succeeds without an answer from the device, so a wrong MAC
    // shows only as a timeout of the first request. The short timeout and single retry keep that
    // wait brief.
    ZEIDeviceRec* d = Open(unknown, 50, 1);
    uint8_t def[42] = {};
    EXPECT_EQ(ZEIReadDeviceDef(d, def, sizeof def), ZEI_ERR_TIMEOUT);
    // The right MAC is answered by exactly that device.
    ZEIDeviceRec* m7 = Open(M7_MAC);
    EXPECT_EQ(ZEIReadDeviceDef(m7, def, sizeof def), 0);
    EXPECT_EQ(def[0], 4);
    // The M5 shares the subnet with the M7 but must leave a broadcast meant for another MAC alone,
    // so its counter stays at 0.
    EXPECT_EQ(sim_->Stats(M5_MAC).byFunction[0x04], 0u);
}

TEST_F(PlantTest, UnicastRequestsReachTheDevice) {
    StartPlant(talvo::sim::DemoPlant());
    // Takes the address from the simulator's device list, so the test does not depend on
    // discovery.
    ZEIDeviceRec* d = OpenUnicast(N1M_MAC);
    uint8_t def[42] = {};
    ASSERT_EQ(ZEIReadDeviceDef(d, def, sizeof def), 0);
    EXPECT_EQ(def[0], 10);
}

TEST_F(PlantTest, SetupDataReadsWithUnsetItemsAnswering110) {
    StartPlant(talvo::sim::DemoPlant());
    ZEIDeviceRec* m5 = Open(M5_MAC);
    uint8_t buf[256] = {};
    uint16_t len = 4;
    ASSERT_EQ(ZEIReadSetupData(m5, 32, buf, &len), 0);
    EXPECT_EQ((buf[0] | buf[1] << 8 | buf[2] << 16 | uint32_t(buf[3]) << 24), 1u);
    // The length is both input and output, so it is set back to the buffer size before each read.
    len = sizeof buf;
    ASSERT_EQ(ZEIReadSetupData(m5, 22, buf, &len), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "Press line");
    len = sizeof buf;
    ASSERT_EQ(ZEIReadSetupData(m5, 38, buf, &len), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "M5 base controller, bases 0 and 1");
    len = 4;
    ASSERT_EQ(ZEIReadSetupData(m5, 16, buf, &len), 0);
    uint8_t ip[4];
    ASSERT_TRUE(ParseIp(sim_->Devices()[0].ip, ip));
    // The address item is in the order in which an IP address is written, unlike item 32 above,
    // which has its low byte first.
    EXPECT_EQ(std::memcmp(buf, ip, 4), 0);

    ZEIDeviceRec* m7 = Open(M7_MAC);
    // Items 22 and 38 are set on the M5 but not on the M7. An unset item and the unknown 999 give
    // the same answer.
    for (uint16_t type : {uint16_t(22), uint16_t(38), uint16_t(999)}) {
        len = sizeof buf;
        EXPECT_EQ(ZEIReadSetupData(m7, type, buf, &len), 110) << type;
    }
}

TEST_F(PlantTest, SetupDataWritesAreTwoPhaseAndStored) {
    StartPlant(talvo::sim::DemoPlant());
    ZEIDeviceRec* m7 = Open(M7_MAC);
    const char name[] = "Renamed";
    // sizeof counts the terminating zero, so 8 bytes are stored and the name reads back as a
    // complete string.
    ASSERT_EQ(ZEIWriteSetupData(m7, 22, reinterpret_cast<const uint8_t*>(name), sizeof name), 0);
    uint8_t buf[256] = {};
    uint16_t len = sizeof buf;
    ASSERT_EQ(ZEIReadSetupData(m7, 22, buf, &len), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "Renamed");
    // Wrong size for a 4-byte item, unknown item: refused, nothing stored.
    EXPECT_EQ(ZEIWriteSetupData(m7, 32, reinterpret_cast<const uint8_t*>("ab"), 2), 111);
    // An unknown item answers 110 on a write as it does on a read; 111 is for a wrong size.
    EXPECT_EQ(ZEIWriteSetupData(m7, 999, reinterpret_cast<const uint8_t*>("ab"), 2), 110);
    uint16_t list[16];
    // Capacity of the list on the call, number of items after it; the search below uses it as the
    // end.
    uint16_t count = 16;
    ASSERT_EQ(ZEIEnumSetupData(m7, list, &count), 0);
    EXPECT_NE(std::find(list, list + count, uint16_t(22)), list + count);
    ASSERT_EQ(ZEIDeleteSetupData(m7, 22), 0);
    len = sizeof buf;
    EXPECT_EQ(ZEIReadSetupData(m7, 22, buf, &len), 110);
    // Deleting again answers 110, so the item is gone and not merely empty.
    EXPECT_EQ(ZEIDeleteSetupData(m7, 22), 110);
}

TEST_F(PlantTest, OtherDataAccessRequestsAnswerPlausibly) {
    StartPlant(talvo::sim::DemoPlant());
    ZEIDeviceRec* d = Open(M5_MAC);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(ZEIWriteMemory(d, 1, 100, 4, data), 0);
    uint8_t back[4] = {};
    ASSERT_EQ(ZEIReadMemory(d, 1, 100, 4, back), 0);
    EXPECT_EQ(std::memcmp(back, data, 4), 0);
    EXPECT_EQ(ZEIReadMemory(d, 1, 4095, 4, back), 3); // past the end of the memory
    // A combined read as large as the library lets a request expect (4 + 9 + 587 = 600).
    std::vector<uint8_t> big(587, 0xEE);
    // The second item reads from address 98, so the four bytes at 100 must appear at offset 2 of
    // big.
    ZEIMemoryAccess items[2] = {{1, 1, 100, 4, const_cast<uint8_t*>(data)}, {0, 1, 98, 587, big.data()}};
    ASSERT_EQ(ZEIAccessMemory(d, items, 2), 0);
    EXPECT_EQ(std::memcmp(big.data() + 2, data, 4), 0);
    uint8_t ccm[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    // The second argument is 1 to write and 0 to read the same place back.
    ASSERT_EQ(ZEICCMRequest(d, 1, 1, 0x200, 8, ccm), 0);
    uint8_t ccmBack[8] = {};
    ASSERT_EQ(ZEICCMRequest(d, 0, 1, 0x200, 8, ccmBack), 0);
    EXPECT_EQ(std::memcmp(ccm, ccmBack, 8), 0);
    const uint8_t text[5] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(ZEIWriteCommEx(d, 2, 5, text), 0);
    uint16_t avail = 0;
    // The simulated port returns what is sent to it: the five bytes just written are now waiting
    // to be received.
    ASSERT_EQ(ZEIGetRXAvailableEx(d, 2, &avail), 0);
    EXPECT_EQ(avail, 5);
    uint8_t rx[16] = {};
    uint16_t rxLen = sizeof rx;
    ASSERT_EQ(ZEIReadCommEx(d, 2, &rxLen, rx), 0);
    EXPECT_EQ(rxLen, 5);
    EXPECT_EQ(std::memcmp(rx, text, 5), 0);
    uint8_t io[1200] = {};
    uint16_t ioLen = sizeof io;
    ASSERT_EQ(ZEIReadIO(d, io, &ioLen), 0);
    EXPECT_EQ(ioLen, 3 * 40); // the input data blocks of the three TALVO modules
    EXPECT_EQ(ZEIPetDevice(d), 0);
    EXPECT_EQ(XCPURunProgram(d, "prog a b"), 1); // not a PC-based controller
    // Every CCM data type used adds a memory; the list still fits in one reply.
    for (uint8_t type = 2; type < 40; ++type) ASSERT_EQ(ZEICCMRequest(d, 0, type, 0, 1, ccmBack), 0);
    std::vector<uint8_t> entries(64 * 22);
    uint16_t count = 64;
    ASSERT_EQ(ZEIENumMemory(d, &count, entries.data()), 0);
    // The loop uses 38 types, 2 to 39, but only 26 entries are listed: 26 * 22 = 572 bytes.
    EXPECT_EQ(count, 26);
}

} // namespace
} // namespace simtest
