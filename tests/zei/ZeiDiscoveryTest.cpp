// Discovery on loopback broadcast: devices found, capacity, invalid and
// noisy replies, broadcast-only devices, the serial short cut.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>

#include <cstring>
#include <set>

#include "ZeiInternal.h"
#include "ZeiPeer.h"

using namespace zeitest;

namespace {

// The tests start scripted peers on one loopback broadcast port, send a query through the
// fixture's open UDP transport, and check the result code, the in/out count and the filled
// records. CKind picks how a peer builds or spoils its reply. The fixture sets the port before a
// test body runs, and the peers must be listening before the query goes out. Several tests then
// read a peer's recorded requests to see what was really sent.
enum class CKind { GOOD, BROADCAST_ONLY, NOT_DISCOVERY, BAD_CRC, WRONG_MAGIC, FLOOD };

// A device listening on the loopback broadcast address, answering from its own address.
struct CDevice {
    CDevice(uint16_t port, const char* own, uint8_t id, CKind kind)
        : peer(
              [id, kind](CPeer& p, const CRequest& r) {
                  const uint8_t node[6] = {0x00, 0x60, 0x7A, 0, 0, id};
                  uint8_t out[64];
                  // The last argument marks the device as broadcast-only; the caller later finds
                  // it as noUnicast in the device record.
                  size_t n = zei::ZeiBuildDiscoveryReply(out, sizeof out, r.view.sequence, node,
                                                         kind == CKind::BROADCAST_ONLY ? 1 : 0);
                  if (kind == CKind::NOT_DISCOVERY) out[10] = 0xAB;
                  if (kind == CKind::BAD_CRC) out[16] ^= 0xFF;
                  if (kind == CKind::WRONG_MAGIC) out[1] = 'X';
                  // The CRC covers byte 9 to the end, so changing byte 10 would break it. Writing
                  // a matching CRC makes sure these replies are turned down for their content,
                  // while BAD_CRC keeps the stale one.
                  if (kind == CKind::NOT_DISCOVERY || kind == CKind::WRONG_MAGIC)
                      zei::ZeiPutU16(out + zei::ZEI_OFS_CRC, zei::ZEICrc16(out + 9, n - 9));
                  p.Send(Bytes(out, out + n));
                  // One host answering as twenty made-up devices.
                  for (uint8_t more = 1; kind == CKind::FLOOD && more < 20; ++more) {
                      // Byte 4 runs from 1 to 19, so the node addresses all differ although the
                      // packets leave from one host address.
                      const uint8_t fake[6] = {0x02, 0, 0, 0, more, id};
                      n = zei::ZeiBuildDiscoveryReply(out, sizeof out, r.view.sequence, fake, 0);
                      p.Send(Bytes(out, out + n));
                  }
              },
              "127.255.255.255", port) {
        // Peers share the listening address, so the source address of the reply is what tells them
        // apart.
        peer.ReplyFrom(own);
    }
    CPeer peer;
};

class ZeiDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        port = UseLoopbackBroadcast();
        ZEISetQueryTimeout(1000); // room for the peers to answer on a heavily loaded machine
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        ASSERT_EQ(ZEIOpenTransport(&transport, 3, nullptr), 0);
    }
    void TearDown() override {
        ZEICloseTransport(&transport);
        ZEISetQueryTimeout(ZEI_DEFAULT_QUERY_TIMEOUT);
    }
    static uint8_t LastAddressByte(const ZEIDeviceRec& d) { return d.address[7]; }

    uint16_t port = 0;
    ZEITransportRec transport{};
};

} // namespace

TEST_F(ZeiDiscovery, MoreDevicesThanRoom) {
    CDevice a(port, "127.0.0.2", 1, CKind::GOOD), b(port, "127.0.0.3", 2, CKind::GOOD),
        c(port, "127.0.0.4", 3, CKind::GOOD);
    ZEIDeviceRec devs[3] = {};
    // The third record lies past the stated capacity of 2; the fill pattern shows any write to it.
    std::memset(&devs[2], 0xEE, sizeof devs[2]);
    uint16_t count = 2;
    EXPECT_EQ(ZEIQueryDevices(&transport, devs, &count, 3), ZEI_ERR_BUFFER_SMALL);
    // The count reports the devices found, not the two records stored.
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(zei::ZeiGetU16(devs[i].address), 2);
        // Replies may arrive in any order, so any two of the three hosts can fill the records.
        EXPECT_GE(LastAddressByte(devs[i]), 2);
        EXPECT_LE(LastAddressByte(devs[i]), 4);
        EXPECT_EQ(devs[i].nodeAddress[0], 0x00);
        EXPECT_EQ(devs[i].nodeAddress[2], 0x7A);
    }
    EXPECT_NE(devs[0].nodeAddress[5], devs[1].nodeAddress[5]);
    EXPECT_EQ(devs[2].address[0], 0xEE); // untouched
    EXPECT_EQ(Val(devs[2].timeout), 0xEEEE);
    // Each device saw one query with function code 5 and the 'A' magic.
    const auto reqs = a.peer.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Nine header bytes and the one-byte function code, with no data.
    EXPECT_EQ(reqs[0].raw.size(), 10u);
    EXPECT_EQ(reqs[0].raw[2], 'A');
    EXPECT_EQ(reqs[0].raw[9], 0x05);
}

TEST_F(ZeiDiscovery, InvalidAndNoisyRepliesAreSkipped) {
    // A reply failing the CRC is skipped like an invalid one; it does not end
    // the discovery and hide the devices that answer properly.
    CDevice bad(port, "127.0.0.5", 9, CKind::BAD_CRC), other(port, "127.0.0.6", 8, CKind::NOT_DISCOVERY),
        magic(port, "127.0.0.7", 7, CKind::WRONG_MAGIC), good(port, "127.0.0.8", 1, CKind::GOOD),
        only(port, "127.0.0.9", 2, CKind::BROADCAST_ONLY);
    ZEIDeviceRec devs[8] = {};
    uint16_t count = 8;
    EXPECT_EQ(ZEIQueryDevices(&transport, devs, &count, 3), 0);
    ASSERT_EQ(count, 2);
    // Arrival order is not fixed, so the records are told apart by the id in the last node byte.
    ZEIDeviceRec* broadcastOnly = devs[0].nodeAddress[5] == 2 ? &devs[0] : &devs[1];
    ZEIDeviceRec* normal = broadcastOnly == &devs[0] ? &devs[1] : &devs[0];
    EXPECT_EQ(Val(broadcastOnly->noUnicast), 1);
    EXPECT_EQ(Val(normal->noUnicast), 0);
    EXPECT_EQ(LastAddressByte(*normal), 8);

    // The found device opens for unicast; the broadcast-only one does not.
    EXPECT_EQ(ZEIOpenDevice(&transport, normal, 3, 100, 0, 0), 0);
    EXPECT_EQ(ZEICloseDevice(normal), 0);
    EXPECT_EQ(ZEIOpenDevice(&transport, broadcastOnly, 3, 100, 0, 0), ZEI_ERR_NO_UNICAST);
}

TEST_F(ZeiDiscovery, OneHostTakesOnePlaceHoweverOftenItAnswers) {
    CDevice flood(port, "127.0.0.2", 1, CKind::FLOOD), good(port, "127.0.0.3", 2, CKind::GOOD);
    ZEIDeviceRec devs[4] = {};
    uint16_t count = 4;
    // Twenty node addresses would overflow four records. Success with a count of 2 shows that
    // repeats from one host address are dropped, whatever node address they claim.
    EXPECT_EQ(ZEIQueryDevices(&transport, devs, &count, 3), 0);
    ASSERT_EQ(count, 2);
    std::set<uint8_t> hosts{LastAddressByte(devs[0]), LastAddressByte(devs[1])};
    EXPECT_EQ(hosts, (std::set<uint8_t>{2, 3}));
}

TEST_F(ZeiDiscovery, QueryWithDataCutsTo512) {
    CDevice a(port, "127.0.0.2", 1, CKind::GOOD);
    Bytes data(600, 0x5A);
    ZEIDeviceRec devs[2] = {};
    uint16_t count = 2;
    EXPECT_EQ(ZEIQueryDeviceData(&transport, devs, &count, 3, 0x0102, data.data(), 600), 0);
    EXPECT_EQ(count, 1);
    const Bytes pl = a.peer.Requests().at(0).Payload();
    // Six bytes precede the data: the function code at 0, the caller's 0x0102 at 2 and the length
    // at 4. That length is the cut 512, not the 600 passed in.
    ASSERT_EQ(pl.size(), 6u + 512u);
    EXPECT_EQ(pl[0], 0x09);
    EXPECT_EQ(zei::ZeiGetU16(&pl[2]), 0x0102);
    EXPECT_EQ(zei::ZeiGetU16(&pl[4]), 512);
}

TEST_F(ZeiDiscovery, SerialProtocolFindsNothing) {
    CDevice a(port, "127.0.0.2", 1, CKind::GOOD);
    ZEITransportRec serial{};
    serial.kind = ZEI_TRANSPORT_SERIAL;
    serial.protocol = ZEI_PROTOCOL_SERIAL;
    ZEIDeviceRec devs[2] = {};
    uint16_t count = 2;
    EXPECT_EQ(ZEIQueryDevices(&serial, devs, &count, 3), 0);
    EXPECT_EQ(count, 0);
    // Gives a wrongly sent packet time to arrive before the count is checked.
    SleepMs(30);
    EXPECT_EQ(a.peer.Count(), 0u);
    EXPECT_EQ(ZEIQueryDevices(&transport, devs, &count, 2), ZEI_ERR_VERSION);
}

TEST_F(ZeiDiscovery, UnusableBroadcastSettingSendsNothing) {
    CDevice a(port, "127.0.0.2", 1, CKind::GOOD);
    setenv("ZEI_BROADCAST_ADDR", "127.255.255.255:notaport", 1);
    ZEIDeviceRec devs[2] = {};
    uint16_t count = 2;
    // The transport was opened before the variable changed, so this error shows that the query
    // itself reads the setting.
    EXPECT_EQ(ZEIQueryDevices(&transport, devs, &count, 3), EINVAL);
    EXPECT_EQ(count, 2); // not written
    SleepMs(30);
    EXPECT_EQ(a.peer.Count(), 0u);
}
