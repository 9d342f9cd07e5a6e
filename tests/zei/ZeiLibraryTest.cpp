// Life cycle, transports, device records and library-wide settings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "ZeiInternal.h"
#include "ZeiMemoryDevice.h"
#include "ZeiPeer.h"

using namespace zeitest;

// These tests drive the library's open and close calls and compare result codes, record fields and
// shared state. The query time-out, the stray-packet handler, the count of socket transports and
// the broadcast variable belong to the whole process. Tests that change them put them back,
// because others expect the starting values. Peers here have no script; they supply an address,
// while the memory device records what would have been sent.
TEST(ZeiLibrary, RefusesVersionsKindsAndProtocols) {
    EXPECT_EQ(ZEIOpen(2), ZEI_ERR_VERSION);
    EXPECT_EQ(ZEIOpen(3), 0);
    EXPECT_EQ(ZEIClose(), 0);

    struct {
        uint16_t kind, protocol, version;
        int32_t result;
    } cases[] = {
        {8, ZEI_PROTOCOL_UDP, 3, ZEI_ERR_TRANSPORT_KIND},
        {0, 0, 3, ZEI_ERR_TRANSPORT_KIND},
        {ZEI_TRANSPORT_SOCKET, 1, 3, ZEI_ERR_PROTOCOL},
        {ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_SERIAL, 3, ZEI_ERR_PROTOCOL},
        {ZEI_TRANSPORT_SOCKET, ZEI_PROTOCOL_UDP, 2, ZEI_ERR_VERSION},
    };
    for (const auto& c : cases) {
        ZEITransportRec t{};
        t.kind = c.kind;
        t.protocol = c.protocol;
        // Each row goes to both open calls, on a transport that never opened, so both must make
        // the same checks and report the same code.
        EXPECT_EQ(ZEIOpenTransport(&t, c.version, nullptr), c.result) << c.kind << "/" << c.protocol;
        ZEIDeviceRec d{};
        EXPECT_EQ(ZEIOpenDevice(&t, &d, c.version, 100, 0, 0), c.result) << c.kind << "/" << c.protocol;
        // A refused open must not leave the record attached to a transport.
        EXPECT_EQ(Val(d.transport), 0u);
    }
    EXPECT_EQ(ZEIOpenTransport(nullptr, 3, nullptr), ZEI_ERR_NO_TRANSPORT);
    EXPECT_EQ(ZEICloseTransport(nullptr), ZEI_ERR_NO_TRANSPORT);
    ZEITransportRec t{};
    t.kind = ZEI_TRANSPORT_SOCKET;
    t.protocol = ZEI_PROTOCOL_UDP;
    EXPECT_EQ(ZEIOpenDevice(&t, nullptr, 3, 100, 0, 0), ZEI_ERR_NO_DEVICE);
    // With both pointers null, the missing transport is reported first.
    EXPECT_EQ(ZEIOpenDevice(nullptr, nullptr, 3, 100, 0, 0), ZEI_ERR_NO_TRANSPORT);
    EXPECT_EQ(ZEICloseDevice(nullptr), ZEI_ERR_NO_DEVICE);
    // A request on a closed record is refused, not sent.
    ZEIDeviceRec closed{};
    uint8_t buf[4];
    EXPECT_EQ(ZEIReadSharedRAM(&closed, 0, 1, 0, 4, buf), ZEI_ERR_NO_TRANSPORT);
    EXPECT_EQ(ZEIReadSharedRAM(nullptr, 0, 1, 0, 4, buf), ZEI_ERR_NO_DEVICE);
}

TEST(ZeiLibrary, SocketLibraryRunsWhileASocketTransportIsOpen) {
    auto& s = zei::ZeiState();
    // The checks below need a start from zero, so a socket transport left open by an earlier test
    // would stop this one here.
    ASSERT_EQ(s.socketTransports, 0);
    ZEITransportRec serial{};
    serial.kind = ZEI_TRANSPORT_SERIAL;
    serial.protocol = 77; // not checked on serial lines
    serial.scrambleType = 1;
    EXPECT_EQ(ZEIOpenTransport(&serial, 3, nullptr), 0);
    // Opening a serial transport clears the scramble type the caller set.
    EXPECT_EQ(serial.scrambleType, 0);
    EXPECT_FALSE(s.socketLibraryRunning);

    ZEITransportRec a{}, b{};
    a.kind = b.kind = ZEI_TRANSPORT_SOCKET;
    a.protocol = ZEI_PROTOCOL_UDP;
    b.protocol = ZEI_PROTOCOL_IPX;
    ASSERT_EQ(ZEIOpenTransport(&a, 3, nullptr), 0);
    ASSERT_EQ(ZEIOpenTransport(&b, 3, nullptr), 0);
    EXPECT_TRUE(s.socketLibraryRunning);
    EXPECT_EQ(ZEICloseTransport(&a), 0);
    // The library is counted per open socket transport: two opens make 2, this close leaves 1, and
    // the next one stops it.
    EXPECT_TRUE(s.socketLibraryRunning);
    EXPECT_EQ(ZEICloseTransport(&b), 0);
    EXPECT_FALSE(s.socketLibraryRunning);
    // Closing again succeeds but must not lower the count below 0, or the next open would start
    // from a wrong number.
    EXPECT_EQ(ZEICloseTransport(&b), 0);
    EXPECT_EQ(s.socketTransports, 0);
    EXPECT_EQ(ZEICloseTransport(&serial), 0);
}

TEST(ZeiLibrary, OpenDeviceFillsTheRecord) {
    CPeer peer(nullptr);
    for (uint32_t ext : {0u, 1u}) {
        CUdpDevice u(peer, 150, 4);
        ASSERT_EQ(u.openDevice, 0);
        ZEIDeviceRec d{};
        peer.Address(d);
        // Stale values are planted to show which fields an open resets and which it leaves alone.
        d.retryCount = 9;
        d.noWait = 1;
        d.reserved72 = 5;
        d.lastSequence = 77; // kept
        d.tunnelStation = 3; // kept
        ASSERT_EQ(ZEIOpenDevice(&u.transport, &d, 3, 150, 4, ext), 0);
        // Data follows the 9-byte header. The addressed-broadcast extension adds a code byte and
        // six node address bytes, so 9 + 7 = 16.
        EXPECT_EQ(Val(d.dataOffset), ext ? 16 : 9);
        EXPECT_EQ(Val(d.addressedBroadcast), ext);
        EXPECT_EQ(Val(d.broadcast), ext);
        EXPECT_EQ(Val(d.timeout), 150);
        EXPECT_EQ(Val(d.retries), 4);
        EXPECT_EQ(Val(d.retryCount), 0);
        EXPECT_EQ(Val(d.noWait), 0u);
        EXPECT_EQ(Val(d.reserved72), 0u);
        EXPECT_EQ(Val(d.lastSequence), 77);
        EXPECT_EQ(Val(d.tunnelStation), 3);
        EXPECT_NE(Val(d.transport), 0u);
        EXPECT_NE(Val(d.socket), 0u);
        EXPECT_EQ(ZEICloseDevice(&d), 0);
        EXPECT_EQ(Val(d.transport), 0u);
        EXPECT_EQ(Val(d.socket), 0u);
        EXPECT_EQ(ZEICloseDevice(&d), 0); // second close does nothing
    }
}

TEST(ZeiLibrary, BroadcastOnlyDeviceOpensOnlyAsBroadcastRecord) {
    CPeer peer(nullptr);
    CUdpDevice u(peer);
    ZEIDeviceRec d{};
    peer.Address(d);
    d.noUnicast = 1;
    EXPECT_EQ(ZEIOpenDevice(&u.transport, &d, 3, 100, 0, 0), ZEI_ERR_NO_UNICAST);
    EXPECT_EQ(Val(d.socket), 0u);
    // The same record can be opened after the refusal; the final 1 asks for a broadcast record.
    EXPECT_EQ(ZEIOpenDevice(&u.transport, &d, 3, 100, 0, 1), 0);
    EXPECT_NE(Val(d.socket), 0u);
    EXPECT_EQ(ZEICloseDevice(&d), 0);
}

TEST(ZeiLibrary, IpxFailsWithThePlatformError) {
    ZEITransportRec t{};
    t.kind = ZEI_TRANSPORT_SOCKET;
    t.protocol = ZEI_PROTOCOL_IPX;
    ASSERT_EQ(ZEIOpenTransport(&t, 3, nullptr), 0);
    ZEIDeviceRec d{};
    // The transport opens without trouble; the missing protocol shows up when the device needs its
    // socket.
    const int32_t r = ZEIOpenDevice(&t, &d, 3, 100, 0, 0);
    if (r == 0) GTEST_SKIP() << "this kernel still has IPX sockets";
    // Platform errors come back as plain errno values, and which one depends on the kernel.
    EXPECT_TRUE(r == EAFNOSUPPORT || r == EPROTONOSUPPORT || r == EINVAL || r == ESOCKTNOSUPPORT) << r;
    EXPECT_EQ(Val(d.socket), 0u);
    EXPECT_EQ(ZEICloseDevice(&d), 0);
    EXPECT_EQ(Val(d.transport), 0u);
    EXPECT_EQ(ZEICloseTransport(&t), 0);
}

namespace {
// Does nothing, as the test compares its address and never has it called.
void Handler(ZEIDeviceRec*, const uint8_t*, int) {}
} // namespace

TEST(ZeiLibrary, LibraryWideSettings) {
    // The setter returns the previous value: first the default 600, then the 1000 just set.
    EXPECT_EQ(ZEISetQueryTimeout(1000), 600);
    EXPECT_EQ(ZEISetQueryTimeout(1000), 1000);
    EXPECT_EQ(ZEIGetQueryTimeout(), 1000);
    ZEISetQueryTimeout(600);

    // Starts non-null so that the null read back proves the getter wrote it.
    ZEIAsyncHandler h = &Handler;
    EXPECT_EQ(ZEIGetAsyncHandler(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ZEISetAsyncHandler(&Handler), 0);
    EXPECT_EQ(ZEIGetAsyncHandler(&h), 0);
    EXPECT_EQ(h, &Handler);
    ZEISetAsyncHandler(nullptr);
}

TEST(ZeiLibrary, BroadcastAddressFromTheEnvironment) {
    struct {
        const char* env;
        bool ok;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"", true, 0xFFFFFFFFu, 28784},
        {"127.255.255.255", true, 0x7FFFFFFFu, 28784},
        {"127.255.255.255:4000", true, 0x7FFFFFFFu, 4000},
        {"127.0.0.1:0", false, 0, 0},
        {"127.0.0.1:70000", false, 0, 0},
        {"localhost", false, 0, 0},
        {"127.0.0.1:12x", false, 0, 0},
        {"127.255.255.255:+4000", false, 0, 0}, // the workbench refuses it too: one grammar
    };
    for (const auto& c : cases) {
        setenv("ZEI_BROADCAST_ADDR", c.env, 1);
        uint32_t ip = 0;
        uint16_t port = 0;
        EXPECT_EQ(zei::ZeiBroadcastAddress(&ip, &port), c.ok) << c.env;
        if (c.ok) {
            EXPECT_EQ(ip, c.ip) << c.env;
            EXPECT_EQ(port, c.port) << c.env;
        }
    }
    unsetenv("ZEI_BROADCAST_ADDR");
}

TEST(ZeiLibrary, RequestThatDoesNotFitIsRefused) {
    CMemoryDevice u(nullptr);
    zei::CZeiRequest<20> req(&u.device);
    const uint8_t big[30] = {};
    // 1 + 30 bytes cannot fit in 20. The builder then reports length 0, so a half-built request
    // cannot be sent by mistake, and ZEITransact refuses it.
    req.U8(1).Bytes(big, sizeof big);
    EXPECT_TRUE(req.Overflow());
    EXPECT_EQ(req.Length(), 0u);
    uint8_t reply[16];
    int n = sizeof reply;
    EXPECT_EQ(zei::ZEITransact(&u.device, req.Data(), req.Length(), reply, &n, 1, 0), ZEI_ERR_ARGUMENT);
    // A record whose dataOffset leaves no room for its header.
    u.device.addressedBroadcast = 1; // needs 16
    uint8_t buf[4];
    EXPECT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 4, buf), ZEI_ERR_ARGUMENT);
    // The flag is cleared first so that the offset of 200 is the one remaining reason for refusal.
    u.device.addressedBroadcast = 0;
    u.device.dataOffset = 200;
    EXPECT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 4, buf), ZEI_ERR_ARGUMENT);
    // Covers all three refusals: each came before anything was sent.
    EXPECT_TRUE(zeimem::Sent().empty());
}

TEST(ZeiLibrary, ResultCodesInWords) {
    const struct {
        int32_t result;
        const char* text;
    } cases[] = {
        {0, "success"},
        {ZEI_ERR_TIMEOUT, "no reply in time after all re-sends"},
        {ZEI_ERR_CRC, "the reply failed the CRC or frame check"},
        {ZEI_WARN_RETRIED, "success after one or more re-sends"},
        {ZEI_ERR_SERIAL_SHORT, "a serial read returned fewer bytes than announced"},
        {EAFNOSUPPORT, "system error 97 (Address family not supported by protocol)"},
        {static_cast<int16_t>(0x9001), "device status 0x9001"}, // sign-extended status word
        {0x9002, "device status 0x9002"},                       // I/O request status with bit 15
    };
    for (const auto& c : cases) EXPECT_STREQ(ZEIResultText(c.result), c.text) << c.result;
    // Every library code has words of its own.
    for (int32_t code :
         {ZEI_ERR_VERSION, ZEI_ERR_TRANSPORT_KIND, ZEI_ERR_NO_DEVICE, ZEI_ERR_BUFFER_SMALL, ZEI_ERR_EMPTY_REPLY,
          ZEI_ERR_PROTOCOL, ZEI_ERR_NO_UNICAST, ZEI_ERR_NO_TRANSPORT, ZEI_ERR_ARGUMENT, ZEI_ERR_NO_DATA,
          ZEI_ERR_REPLY_MISMATCH, ZEI_ERR_TOO_LARGE, ZEI_ERR_INTERNAL})
        EXPECT_NE(std::strncmp(ZEIResultText(code), "device status", 13), 0) << code;
}
