// The request engine against scripted loopback peers: sequence numbers,
// re-sends, strays, CRC and frame checks, waiting without waiting, the
// addressed-broadcast extension, scrambling and the two-phase exchange.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>
#include <cstring>

#include "ZeiInternal.h"
#include "ZeiMemoryDevice.h"
#include "ZeiPeer.h"

using namespace zeitest;

namespace {

// Answers every request with a status reply carrying the given data.
CPeer::Script Answer(uint16_t status, Bytes data = {}) {
    return [status, data](CPeer& p, const CRequest& r) { p.Send(Reply(r.view.sequence, StatusPayload(status, data))); };
}

int g_strays = 0;
Bytes g_lastStray;
void StrayHandler(ZEIDeviceRec*, const uint8_t* packet, int length) {
    ++g_strays;
    g_lastStray.assign(packet, packet + length);
}

} // namespace

// The first sequence number of a fresh process, sent through a pipe by a child.
uint16_t FirstSequenceOfAFreshProcess() {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t child = fork();
    if (child == 0) {
        uint16_t seq = 0;
        {
            CMemoryDevice m([](uint16_t s, const Bytes&, std::vector<Bytes>& out) {
                out.push_back(Reply(s, StatusPayload(0, Bytes(4))));
            });
            uint8_t buf[4];
            if (ZEIReadSharedRAM(&m.device, 0, 1, 0, 4, buf) == 0 && zeimem::Sent().size() == 1)
                seq = zei::ZeiGetSequence(zeimem::Sent()[0].data());
        }
        (void)!write(fds[1], &seq, sizeof seq);
        _exit(0);
    }
    close(fds[1]);
    uint16_t seq = 0;
    if (read(fds[0], &seq, sizeof seq) != static_cast<ssize_t>(sizeof seq)) seq = 0;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return seq;
}

TEST(ZeiEngine, FreshProcessesStartTheSequenceWhereNoPeerCanGuess) {
    // Three processes: all sequences valid (never 0), and not all the same start.
    const uint16_t a = FirstSequenceOfAFreshProcess();
    const uint16_t b = FirstSequenceOfAFreshProcess();
    const uint16_t c = FirstSequenceOfAFreshProcess();
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(c, 0);
    EXPECT_FALSE(a == b && b == c) << a;
}

TEST(ZeiEngine, SequenceWrapsFromFFFFToOne) {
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

TEST(ZeiEngine, SilentDeviceGetsThreeTransmissionsThenTimeout) {
    CMemoryDevice m(nullptr, 60, 2);
    const uint32_t start = zeimem::Now();
    uint8_t buf[8];
    EXPECT_EQ(ZEIReadSharedRAM(&m.device, 0, 1, 0, 8, buf), ZEI_ERR_TIMEOUT);
    const auto& reqs = zeimem::Sent();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_NE(zei::ZeiGetSequence(reqs[0].data()), zei::ZeiGetSequence(reqs[1].data()));
    EXPECT_NE(zei::ZeiGetSequence(reqs[1].data()), zei::ZeiGetSequence(reqs[2].data()));
    EXPECT_EQ(Val(m.device.retryCount), 2);
    // Each transmission waited its full allowance.
    EXPECT_GE(zeimem::Now() - start, 180u);
    // Re-sends carry the same bytes apart from the sequence number.
    for (size_t i = 1; i < reqs.size(); ++i) {
        ASSERT_EQ(reqs[i].size(), reqs[0].size());
        EXPECT_EQ(0, std::memcmp(reqs[i].data() + 5, reqs[0].data() + 5, reqs[0].size() - 5));
    }
}

TEST(ZeiEngine, LateReplyGoesToTheStrayHandler) {
    // The first transmission is answered late, after the re-send went out; the re-send is
    // answered at once.
    uint16_t first = 0;
    CMemoryDevice m(
        [&first](uint16_t seq, const Bytes&, std::vector<Bytes>& out) {
            if (first == 0) {
                first = seq;
                return;
            }
            out.push_back(Reply(first, StatusPayload(0, {1, 2})));
            out.push_back(Reply(seq, StatusPayload(0, {7, 8})));
        },
        80, 1);
    g_strays = 0;
    ZEISetAsyncHandler(&StrayHandler);
    uint8_t buf[2] = {};
    uint16_t len = sizeof buf;
    // The I/O read reports success after a re-send with the warning bit.
    EXPECT_EQ(ZEIReadIO(&m.device, buf, &len), ZEI_WARN_RETRIED);
    ZEISetAsyncHandler(nullptr);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[1], 8);
    EXPECT_EQ(Val(m.device.strayCount), 1);
    EXPECT_EQ(Val(m.device.retryCount), 1);
    EXPECT_EQ(g_strays, 1);
    ASSERT_GE(g_lastStray.size(), 13u);
    EXPECT_EQ(g_lastStray[11], 1);
}

TEST(ZeiEngine, FrameAndCrcChecks) {
    // Each case answers the first transmission (possibly twice) and then every re-send with a
    // good reply, on a record with 2 retries. A spoiled reply is no answer: the wait goes on,
    // and after it the request is sent again.
    struct Case {
        const char* what;
        std::function<std::vector<Bytes>(uint16_t)> first;
        bool answerResends;
        int32_t result;
        uint16_t crcErrors;
        size_t sends;
    };
    auto good = [](uint16_t s) { return Reply(s, StatusPayload(0, {5, 6})); };
    auto eight = [](uint16_t s) {
        Bytes b = Reply(s, StatusPayload(0, {5, 6}));
        b.resize(8);
        return b;
    };
    auto shortOfItsLength = [](uint16_t s) {
        Bytes b = Reply(s, StatusPayload(0, {5, 6}), false);
        b.pop_back();
        return b;
    };
    const Case cases[] = {
        {"crc 0 accepted",
         [](uint16_t s) {
             return std::vector<Bytes>{Reply(s, StatusPayload(0, {5, 6}), false)};
         },
         false, 0, 0, 1},
        {"trailing bytes ignored",
         [&](uint16_t s) {
             Bytes b = good(s);
             b.push_back(9);
             return std::vector<Bytes>{b};
         },
         false, 0, 0, 1},
        {"bad crc, then the re-send answered", [&](uint16_t s) { return std::vector<Bytes>{Spoiled(good(s))}; }, true,
         0, 1, 2},
        {"8-byte reply, then the re-send answered", [&](uint16_t s) { return std::vector<Bytes>{eight(s)}; }, true, 0,
         1, 2},
        {"shorter than its length field, then the re-send answered",
         [&](uint16_t s) { return std::vector<Bytes>{shortOfItsLength(s)}; }, true, 0, 1, 2},
        {"bad crc and the good reply in the same wait",
         [&](uint16_t s) {
             return std::vector<Bytes>{Spoiled(good(s)), good(s)};
         },
         false, 0, 1, 1},
        {"every transmission spoiled", [&](uint16_t s) { return std::vector<Bytes>{Spoiled(good(s))}; }, false,
         ZEI_ERR_CRC, 3, 3},
    };
    for (const auto& c : cases) {
        bool firstDone = false;
        CMemoryDevice m(
            [&](uint16_t seq, const Bytes&, std::vector<Bytes>& out) {
                if (!firstDone) {
                    firstDone = true;
                    out = c.first(seq);
                } else if (c.answerResends) {
                    out.push_back(good(seq));
                } else if (c.result != 0) {
                    out.push_back(Spoiled(good(seq)));
                }
            },
            100, 2);
        uint8_t buf[2] = {};
        EXPECT_EQ(ZEIReadSharedRAM(&m.device, 0, 1, 0, 2, buf), c.result) << c.what;
        EXPECT_EQ(Val(m.device.crcErrorCount), c.crcErrors) << c.what;
        EXPECT_EQ(zeimem::Sent().size(), c.sends) << c.what;
        if (c.result == 0)
            EXPECT_EQ(buf[0], 5) << c.what;
        else
            EXPECT_EQ(buf[0], 0) << c.what << ": nothing copied";
    }
}

TEST(ZeiEngine, SpoiledThenSilentIsACrcFailureSilentAloneATimeout) {
    // The last answer decides: a spoiled reply followed by silence ends in ZEI_ERR_CRC.
    int n = 0;
    CMemoryDevice m(
        [&n](uint16_t seq, const Bytes&, std::vector<Bytes>& out) {
            if (n++ == 0) out.push_back(Spoiled(Reply(seq, StatusPayload(0, {1}))));
        },
        50, 1);
    uint8_t b[1];
    EXPECT_EQ(ZEIReadSharedRAM(&m.device, 0, 1, 0, 1, b), ZEI_ERR_CRC);
    EXPECT_EQ(zeimem::Sent().size(), 2u);
    EXPECT_EQ(ZEIReadSharedRAM(&m.device, 0, 1, 0, 1, b), ZEI_ERR_TIMEOUT);
}

TEST(ZeiEngine, NoWaitAndGetResponse) {
    CMemoryDevice m([](uint16_t seq, const Bytes&, std::vector<Bytes>&) {
        zeimem::QueueAt(zeimem::Now() + 60, Reply(seq, StatusPayload(0, {3, 4})));
    });
    m.device.noWait = 1;
    uint8_t buf[4] = {};
    uint16_t len = sizeof buf;
    EXPECT_EQ(ZEIReadIO(&m.device, buf, &len), ZEI_ERR_NO_DATA);
    uint8_t reply[64];
    int n = sizeof reply;
    // Before the reply is there: the would-block answer, the caller's length untouched.
    EXPECT_EQ(ZEIGetResponse(&m.device, reply, &n, 1), ZEI_ERR_NO_DATA);
    EXPECT_EQ(n, static_cast<int>(sizeof reply));
    zeimem::Advance(60);
    EXPECT_EQ(ZEIGetResponse(&m.device, reply, &n, 1), 0);
    ASSERT_EQ(n, 13);
    EXPECT_EQ(reply[11], 3);
    EXPECT_EQ(zei::ZeiGetSequence(reply), Val(m.device.lastSequence));
    // A spoiled packet is reported at once when not waiting.
    zeimem::QueueAt(zeimem::Now(), Spoiled(Reply(m.device.lastSequence, StatusPayload(0, {3, 4}))));
    n = sizeof reply;
    EXPECT_EQ(ZEIGetResponse(&m.device, reply, &n, 1), ZEI_ERR_CRC);
    EXPECT_EQ(Val(m.device.crcErrorCount), 1);
}

TEST(ZeiEngine, ExtensionLengthFieldAndCrc) {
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

TEST(ZeiEngine, PacketTypeSelectsTheMagic) {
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

TEST(ZeiEngine, ScrambledRequestIsScrambledOnce) {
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

TEST(ZeiEngine, TwoPhaseStoreWaitsForTheFinalReply) {
    // Acknowledge at once, then the final reply with the same sequence, later than the record's
    // time-out (the final reply has 30000 ms more).
    CMemoryDevice m(
        [](uint16_t seq, const Bytes&, std::vector<Bytes>& out) {
            out.push_back(Reply(seq, {0x20, 0x0C}));
            zeimem::QueueAt(zeimem::Now() + 5000, Reply(seq, StatusPayload(0)));
        },
        100, 1);
    const uint8_t name[] = {'N', 'o', 'd', 'e', 0};
    EXPECT_EQ(ZEIWriteSetupData(&m.device, 22, name, sizeof name), 0);
    EXPECT_EQ(Val(m.device.timeout), 100);
    EXPECT_EQ(Val(m.device.retries), 1);
    const auto& reqs = zeimem::Sent();
    ASSERT_EQ(reqs.size(), 1u);
    zei::ZeiRequestView v;
    ASSERT_TRUE(zei::ZeiParseRequest(reqs[0].data(), reqs[0].size(), v));
    EXPECT_EQ(Bytes(v.payload, v.payload + v.payloadLength), (Bytes{0x0C, 0x00, 22, 0, 'N', 'o', 'd', 'e', 0}));
}

TEST(ZeiEngine, TwoPhaseRetriesShareOneAllowance) {
    // The first transmission is lost; every later one is acknowledged but never answered. With
    // 2 retries the exchange sends twice, not more.
    int seen = 0;
    CMemoryDevice m(
        [&seen](uint16_t seq, const Bytes&, std::vector<Bytes>& out) {
            if (++seen == 1) return;
            out.push_back(Reply(seq, {0x20, 0x19, 0, 0, 0}));
        },
        50, 2);
    uint8_t data[4] = {};
    EXPECT_EQ(ZEICCMRequest(&m.device, 0, 1, 0x100, 4, data), ZEI_ERR_TIMEOUT);
    EXPECT_EQ(zeimem::Sent().size(), 2u);
    EXPECT_EQ(Val(m.device.retryCount), 2);
    EXPECT_EQ(Val(m.device.retries), 2);
}

TEST(ZeiEngine, TwoPhaseSpoiledFinalReplySendsTheRequestAgain) {
    // The acknowledgement arrives, the final reply is spoiled: the whole request goes out again
    // within the same retries; when every final reply is spoiled, the exchange fails with CRC.
    for (const bool allSpoiled : {false, true}) {
        int seen = 0;
        CMemoryDevice m(
            [&](uint16_t seq, const Bytes&, std::vector<Bytes>& out) {
                out.push_back(Reply(seq, {0x20, 0x0C}));
                const Bytes final = Reply(seq, StatusPayload(0));
                out.push_back(allSpoiled || seen++ == 0 ? Spoiled(final) : final);
            },
            50, 2);
        const uint8_t name[] = {'N', 0};
        EXPECT_EQ(ZEIWriteSetupData(&m.device, 22, name, sizeof name), allSpoiled ? ZEI_ERR_CRC : ZEI_WARN_RETRIED)
            << allSpoiled;
        // The exchange's re-sends share the one allowance of 2 (as after time-outs).
        EXPECT_EQ(zeimem::Sent().size(), 2u) << allSpoiled;
        EXPECT_EQ(Val(m.device.crcErrorCount), allSpoiled ? 2 : 1) << allSpoiled;
        EXPECT_EQ(Val(m.device.retries), 2);
        EXPECT_EQ(Val(m.device.timeout), 50);
    }
}

// A device on 127.0.0.1 that answers late, and a forger on 127.0.0.2 that sees the same
// broadcasts and answers first: on the device's broadcast record only the device's reply counts.
TEST(ZeiEngine, BroadcastRecordTakesRepliesOnlyFromItsDevice) {
    const uint16_t port = UseLoopbackBroadcast();
    CPeer device(
        [](CPeer& p, const CRequest& r) {
            SleepMs(20);
            p.Send(Reply(r.view.sequence, StatusPayload(0, {0x02, 0x02})));
        },
        "127.255.255.255", port);
    device.ReplyFrom("127.0.0.1");
    std::atomic<int> forged{0};
    CPeer forger(
        [&forged](CPeer& p, const CRequest& r) {
            // Every shape a forger might try: with and without a CRC.
            p.Send(Reply(r.view.sequence, StatusPayload(0, {0x01, 0x01}), false));
            p.Send(Reply(r.view.sequence, StatusPayload(0, {0x01, 0x01})));
            forged += 2;
        },
        "127.255.255.255", port);
    forger.ReplyFrom("127.0.0.2");
    ZEITransportRec t{};
    t.kind = ZEI_TRANSPORT_SOCKET;
    t.protocol = ZEI_PROTOCOL_UDP;
    ASSERT_EQ(ZEIOpenTransport(&t, ZEI_API_VERSION, nullptr), 0);
    ZEIDeviceRec d{};
    device.ReplyAddress(d);
    ASSERT_EQ(ZEIOpenDevice(&t, &d, ZEI_API_VERSION, 500, 0, 1), 0);
    g_strays = 0;
    ZEISetAsyncHandler(&StrayHandler);
    uint8_t buf[2] = {};
    EXPECT_EQ(ZEIReadSharedRAM(&d, 0, 1, 0, 2, buf), 0);
    ZEISetAsyncHandler(nullptr);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(buf[1], 0x02);
    EXPECT_EQ(forged.load(), 2);
    EXPECT_EQ(Val(d.strayCount), 2);
    EXPECT_EQ(g_strays, 2);
    EXPECT_EQ(Val(d.crcErrorCount), 0);
    ZEICloseDevice(&d);
    ZEICloseTransport(&t);
}

namespace {
struct CTraced {
    uint32_t direction, kind;
    int32_t function;
    Bytes address, bytes;
    uint32_t clockMs;
    uint64_t wallTimeUs;
};
void Record(const ZEITraceFrame* f, void* context) {
    static_cast<std::vector<CTraced>*>(context)->push_back(
        CTraced{f->direction, f->kind, f->function, Bytes(f->address, f->address + f->addressLength),
                Bytes(f->bytes, f->bytes + f->length), f->clockMs, f->wallTimeUs});
}
} // namespace

TEST(ZeiEngine, TraceHandsOverEveryFrameSentAndReceivedWithItsKind) {
    // The first transmission gets a spoiled reply and then silence; the re-send gets the late
    // reply to the first one (a stray) and then its own.
    uint16_t first = 0;
    CMemoryDevice m(
        [&first](uint16_t seq, const Bytes&, std::vector<Bytes>& out) {
            if (first == 0) {
                first = seq;
                out.push_back(Spoiled(Reply(seq, StatusPayload(0, {1, 2}))));
                return;
            }
            out.push_back(Reply(first, StatusPayload(0, {1, 2})));
            out.push_back(Reply(seq, StatusPayload(0, {7, 8})));
        },
        50, 1);
    std::vector<CTraced> trace;
    ASSERT_EQ(ZEISetTraceHandler(&Record, &trace), 0);
    ZEITraceHandler handler = nullptr;
    void* context = nullptr;
    ASSERT_EQ(ZEIGetTraceHandler(&handler, &context), 0);
    EXPECT_TRUE(handler == &Record && context == &trace);
    uint8_t buf[2] = {};
    const int32_t r = ZEIReadSharedRAM(&m.device, 0, 1, 0, 2, buf);
    ZEISetTraceHandler(nullptr, nullptr);
    EXPECT_EQ(ZEIReadSharedRAM(&m.device, 0, 1, 0, 2, buf), 0); // untraced
    ASSERT_EQ(r, 0);

    const struct {
        uint32_t direction, kind;
    } expected[] = {{ZEI_TRACE_SENT, ZEI_TRACE_REQUEST},
                    {ZEI_TRACE_RECEIVED, ZEI_TRACE_SPOILED},
                    {ZEI_TRACE_SENT, ZEI_TRACE_REQUEST},
                    {ZEI_TRACE_RECEIVED, ZEI_TRACE_STRAY},
                    {ZEI_TRACE_RECEIVED, ZEI_TRACE_ANSWER}};
    ASSERT_EQ(trace.size(), std::size(expected));
    const auto sent = zeimem::Sent();
    ASSERT_GE(sent.size(), 2u);
    const Bytes address(m.device.address, m.device.address + sizeof m.device.address);
    for (size_t i = 0; i < trace.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace[i].direction, expected[i].direction);
        EXPECT_EQ(trace[i].kind, expected[i].kind);
        EXPECT_EQ(trace[i].function, expected[i].direction == ZEI_TRACE_SENT ? 0x28 : -1);
        EXPECT_EQ(trace[i].address, address);
        EXPECT_GT(trace[i].wallTimeUs, 0u);
        if (i > 0) {
            EXPECT_GE(trace[i].clockMs, trace[i - 1].clockMs);
        }
    }
    // The frames are the bytes on the wire: requests as sent, replies with their sequence.
    EXPECT_EQ(trace[0].bytes, sent[0]);
    EXPECT_EQ(trace[2].bytes, sent[1]);
    EXPECT_EQ(zei::ZeiGetSequence(trace[3].bytes.data()), first);
    EXPECT_EQ(zei::ZeiGetSequence(trace[4].bytes.data()), zei::ZeiGetSequence(sent[1].data()));
}
