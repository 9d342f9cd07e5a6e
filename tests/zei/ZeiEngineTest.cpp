// The request engine against scripted loopback peers: sequence numbers,
// re-sends, strays, CRC and frame checks, waiting without waiting, the
// addressed-broadcast extension, scrambling and the two-phase exchange.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstring>

#include "ZeiInternal.h"
#include "ZeiPeer.h"

using namespace zeitest;

namespace {

// Answers every request with a status reply carrying the given data.
CPeer::Script Answer(uint16_t status, Bytes data = {})
{
    return [status, data](CPeer& p, const CRequest& r) { p.Send(Reply(r.view.sequence, StatusPayload(status, data))); };
}

int g_strays = 0;
Bytes g_lastStray;
void StrayHandler(ZEIDeviceRec*, const uint8_t* packet, int length)
{
    ++g_strays;
    g_lastStray.assign(packet, packet + length);
}

}  // namespace

TEST(ZeiEngine, FreshProcessStartsTheSequenceAtOne)
{
    // The library-wide counter of a process that has sent nothing yet.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        {
            CPeer peer(Answer(0, Bytes(4)));
            CUdpDevice u(peer);
            uint8_t buf[4];
            if (ZEIReadSharedRAM(&u.device, 0, 1, 0, 4, buf) == 0 && peer.Count() == 1 &&
                peer.Requests()[0].view.sequence == 1)
                code = 0;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ZeiEngine, SequenceWrapsFromFFFFToOne)
{
    CPeer peer(Answer(0, Bytes(2)));
    CUdpDevice u(peer);
    zei::ZeiSetNextSequence(0xFFFF);
    uint8_t buf[2];
    ASSERT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 2, buf), 0);
    ASSERT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 2, buf), 0);
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].view.sequence, 0xFFFF);
    EXPECT_EQ(reqs[1].view.sequence, 1);
    EXPECT_EQ(Val(u.device.lastSequence), 1);
}

TEST(ZeiEngine, SilentDeviceGetsThreeTransmissionsThenTimeout)
{
    CPeer peer(nullptr);
    CUdpDevice u(peer, 60, 2);
    uint8_t buf[8];
    EXPECT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 8, buf), ZEI_ERR_TIMEOUT);
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_NE(reqs[0].view.sequence, reqs[1].view.sequence);
    EXPECT_NE(reqs[1].view.sequence, reqs[2].view.sequence);
    EXPECT_EQ(Val(u.device.retryCount), 2);
    // Re-sends carry the same bytes apart from the sequence number.
    for (size_t i = 1; i < reqs.size(); ++i) {
        ASSERT_EQ(reqs[i].raw.size(), reqs[0].raw.size());
        EXPECT_EQ(0, std::memcmp(reqs[i].raw.data() + 5, reqs[0].raw.data() + 5, reqs[0].raw.size() - 5));
    }
}

TEST(ZeiEngine, LateReplyGoesToTheStrayHandler)
{
    // The first transmission is answered late, after the re-send went out;
    // the re-send is answered at once.
    CPeer peer([](CPeer& p, const CRequest& r) {
        static uint16_t first = 0;
        if (first == 0) {
            first = r.view.sequence;
            return;
        }
        p.Send(Reply(first, StatusPayload(0, {1, 2})));
        p.Send(Reply(r.view.sequence, StatusPayload(0, {7, 8})));
    });
    CUdpDevice u(peer, 80, 1);
    g_strays = 0;
    ZEISetAsyncHandler(&StrayHandler);
    uint8_t buf[2] = {};
    uint16_t len = sizeof buf;
    // The I/O read reports success after a re-send with the warning bit.
    EXPECT_EQ(ZEIReadIO(&u.device, buf, &len), ZEI_WARN_RETRIED);
    ZEISetAsyncHandler(nullptr);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[1], 8);
    EXPECT_EQ(Val(u.device.strayCount), 1);
    EXPECT_EQ(Val(u.device.retryCount), 1);
    EXPECT_EQ(g_strays, 1);
    ASSERT_GE(g_lastStray.size(), 13u);
    EXPECT_EQ(g_lastStray[11], 1);
}

TEST(ZeiEngine, FrameAndCrcChecks)
{
    struct Case {
        const char* what;
        std::function<Bytes(uint16_t)> reply;
        int32_t result;
        uint16_t crcErrors;
    };
    const Case cases[] = {
        {"crc 0 accepted", [](uint16_t s) { return Reply(s, StatusPayload(0, {5, 6}), false); }, 0, 0},
        {"8-byte reply", [](uint16_t s) { Bytes b = Reply(s, StatusPayload(0, {5, 6})); b.resize(8); return b; },
         ZEI_ERR_CRC, 1},
        {"bad crc", [](uint16_t s) { Bytes b = Reply(s, StatusPayload(0, {5, 6})); b[12] ^= 0xFF; return b; },
         ZEI_ERR_CRC, 1},
        {"shorter than its length field",
         [](uint16_t s) { Bytes b = Reply(s, StatusPayload(0, {5, 6}), false); b.pop_back(); return b; }, ZEI_ERR_CRC, 1},
        {"trailing bytes ignored", [](uint16_t s) { Bytes b = Reply(s, StatusPayload(0, {5, 6})); b.push_back(9); return b; },
         0, 0},
    };
    for (const auto& c : cases) {
        CPeer peer([&c](CPeer& p, const CRequest& r) { p.Send(c.reply(r.view.sequence)); });
        CUdpDevice u(peer, 100, 2);
        uint8_t buf[2] = {};
        EXPECT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 2, buf), c.result) << c.what;
        EXPECT_EQ(Val(u.device.crcErrorCount), c.crcErrors) << c.what;
        EXPECT_EQ(peer.Count(), 1u) << c.what << ": a failed check is not re-sent";
        if (c.result == 0) {
            EXPECT_EQ(buf[0], 5) << c.what;
        }
    }
}

TEST(ZeiEngine, NoWaitAndGetResponse)
{
    CPeer peer([](CPeer& p, const CRequest& r) {
        SleepMs(60);
        p.Send(Reply(r.view.sequence, StatusPayload(0, {3, 4})));
    });
    CUdpDevice u(peer, 100);
    u.device.noWait = 1;
    uint8_t buf[4] = {};
    uint16_t len = sizeof buf;
    EXPECT_EQ(ZEIReadIO(&u.device, buf, &len), ZEI_ERR_NO_DATA);
    uint8_t reply[64];
    int n = sizeof reply;
    EXPECT_EQ(ZEIGetResponse(&u.device, reply, &n, 1), ZEI_ERR_NO_DATA);
    EXPECT_EQ(n, 0);
    int32_t r = ZEI_ERR_NO_DATA;
    for (int i = 0; i < 200 && r == ZEI_ERR_NO_DATA; ++i) {
        SleepMs(5);
        n = sizeof reply;
        r = ZEIGetResponse(&u.device, reply, &n, 1);
    }
    EXPECT_EQ(r, 0);
    ASSERT_EQ(n, 13);
    EXPECT_EQ(reply[11], 3);
    EXPECT_EQ(zei::ZeiGetSequence(reply), Val(u.device.lastSequence));
}

TEST(ZeiEngine, ExtensionLengthFieldAndCrc)
{
    CPeer peer([](CPeer& p, const CRequest& r) { p.Send(Reply(r.view.sequence, {1, 2, 3})); });
    CUdpDevice u(peer, 100, 0, 1);
    const uint8_t node[6] = {0x00, 0x60, 0x11, 0x22, 0x33, 0x44};
    std::memcpy(u.device.nodeAddress, node, 6);
    uint8_t info[8] = {};
    EXPECT_EQ(ZEIReadVersionInfo(&u.device, info, sizeof info), 0);
    EXPECT_EQ(info[2], 3);
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const Bytes& raw = reqs[0].raw;
    ASSERT_EQ(raw.size(), 17u);
    EXPECT_EQ(zei::ZeiGetU16(raw.data() + 7), 8);
    EXPECT_EQ(raw[9], 0x15);
    EXPECT_EQ(0, std::memcmp(raw.data() + 10, node, 6));
    EXPECT_EQ(raw[16], 0x01);
    EXPECT_EQ(zei::ZeiGetU16(raw.data() + 5), zei::ZEICrc16(raw.data() + 9, 8));
}

TEST(ZeiEngine, PacketTypeSelectsTheMagic)
{
    CPeer peer([](CPeer& p, const CRequest& r) { p.Send(Reply(r.view.sequence, {1})); });
    for (uint8_t type : {uint8_t{'P'}, uint8_t{0}, uint8_t{'A'}, uint8_t{7}}) {
        CUdpDevice u(peer);
        u.device.packetType = type;
        uint8_t b[1];
        ZEIReadDeviceDef(&u.device, b, 1);
    }
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].raw[2], 'P');
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(reqs[i].raw[2], 'A');
}

TEST(ZeiEngine, ScrambledRequestIsScrambledOnce)
{
    CPeer peer(nullptr);
    CUdpDevice u(peer, 40, 1);
    u.transport.scrambleType = 1;
    std::strcpy(u.transport.scrambleKey, "secret");
    uint8_t buf[4];
    EXPECT_EQ(ZEIReadSharedRAM(&u.device, 2, 3, 0x10, 4, buf), ZEI_ERR_TIMEOUT);
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
        Bytes b = r.raw;
        ASSERT_TRUE(zei::ZEIUnscramble(b.data(), b.size(), "secret", 60));
        zei::ZeiRequestView v;
        ASSERT_TRUE(zei::ZeiParseRequest(b.data(), b.size(), v));
        EXPECT_TRUE(v.crcOk && v.lengthOk);
        ASSERT_EQ(v.payloadLength, 10u);
        EXPECT_EQ(v.payload[0], 0x28);
        EXPECT_EQ(v.payload[2], 2);
    }
    // An empty key cannot scramble: refused before sending.
    u.transport.scrambleKey[0] = '\0';
    EXPECT_EQ(ZEIReadSharedRAM(&u.device, 2, 3, 0x10, 4, buf), ZEI_ERR_ARGUMENT);
    EXPECT_EQ(peer.Count(), 2u);
}

TEST(ZeiEngine, TwoPhaseStoreWaitsForTheFinalReply)
{
    // Acknowledge at once, then the final reply with the same sequence.
    CPeer peer([](CPeer& p, const CRequest& r) {
        p.Send(Reply(r.view.sequence, {0x20, 0x0C}));
        SleepMs(30);
        p.Send(Reply(r.view.sequence, StatusPayload(0)));
    });
    CUdpDevice u(peer, 100, 1);
    const uint8_t name[] = {'N', 'o', 'd', 'e', 0};
    EXPECT_EQ(ZEIWriteSetupData(&u.device, 22, name, sizeof name), 0);
    EXPECT_EQ(Val(u.device.timeout), 100);
    EXPECT_EQ(Val(u.device.retries), 1);
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Payload(), (Bytes{0x0C, 0x00, 22, 0, 'N', 'o', 'd', 'e', 0}));
}

TEST(ZeiEngine, TwoPhaseRetriesShareOneAllowance)
{
    // The first transmission is lost; every later one is acknowledged but
    // never answered. With 2 retries the exchange sends twice, not more.
    CPeer peer([](CPeer& p, const CRequest& r) {
        static int seen = 0;
        if (++seen == 1) return;
        p.Send(Reply(r.view.sequence, {0x20, 0x19, 0, 0, 0}));
    });
    CUdpDevice u(peer, 50, 2);
    uint8_t data[4] = {};
    EXPECT_EQ(ZEICCMRequest(&u.device, 0, 1, 0x100, 4, data), ZEI_ERR_TIMEOUT);
    EXPECT_EQ(peer.Count(), 2u);
    EXPECT_EQ(Val(u.device.retryCount), 2);
    EXPECT_EQ(Val(u.device.retries), 2);
}
