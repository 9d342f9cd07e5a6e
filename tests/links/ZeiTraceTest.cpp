// The protocol trace's lines: what each frame is, where it went or came from, and its bytes.
#include <gtest/gtest.h>

#include <vector>

#include "links/ZeiTrace.h"

namespace {

using Bytes = std::vector<uint8_t>;

ZEITraceFrame Frame(uint32_t direction, uint32_t kind, const Bytes& bytes, const Bytes& address,
                    uint32_t transportKind = ZEI_TRANSPORT_SOCKET, int32_t function = -1) {
    ZEITraceFrame f{};
    f.direction = direction;
    f.kind = kind;
    f.transportKind = transportKind;
    f.protocol = transportKind == ZEI_TRANSPORT_SERIAL ? ZEI_PROTOCOL_SERIAL : ZEI_PROTOCOL_UDP;
    f.wallTimeUs = 1798935133123456ull; // 2027-01-03T00:12:13.123456Z
    f.function = function;
    f.address = address.empty() ? nullptr : address.data();
    f.addressLength = uint32_t(address.size());
    f.bytes = bytes.data();
    f.length = uint32_t(bytes.size());
    return f;
}

} // namespace

TEST(ZeiTrace, LinesNameTheFrameItsPeerAndItsBytes) {
    const Bytes udp = {2, 0, 0x70, 0x70, 192, 168, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes broadcast = {2, 0, 0x70, 0x70, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes serial = {2, 8, 0, 0, 0x00, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A shared-RAM read for a node (the addressed-broadcast extension), its reply, a stray, a
    // spoiled frame, a discovery reply, and a request on a serial line.
    const Bytes request = {0x4D, 0x41, 0x41, 0x34, 0x12, 0, 0, 0x08, 0, 0x15, 0x00, 0xE0, 0x62, 0x10, 0x00, 0x02, 0x28};
    const Bytes reply = {0x4D, 0x41, 0x41, 0x34, 0x12, 0xAB, 0xCD, 0x02, 0x00, 0x00, 0x00};
    const Bytes late = {0x4D, 0x41, 0x41, 0x33, 0x12, 0, 0, 0x02, 0, 0, 0};
    const Bytes discovery = {0x4D, 0x41, 0x41, 0x35, 0x12, 0, 0, 0x0B, 0, 0x55, 0xAA, 0, 0xE0, 0x62, 0x10, 0, 2, 0};
    const Bytes shortFrame = {0x4D, 0x41};
    const Bytes serialRequest = {0x4D, 0x41, 0x41, 1, 0, 0, 0, 1, 0, 0x99};
    const struct {
        ZEITraceFrame frame;
        std::string line;
    } cases[] = {
        {Frame(ZEI_TRACE_SENT, ZEI_TRACE_REQUEST, request, broadcast, ZEI_TRANSPORT_SOCKET, 0x28),
         "zei 2027-01-03T00:12:13.123456Z sent to 255.255.255.255:28784: request 0x28 read shared RAM for "
         "00:E0:62:10:00:02, sequence 0x1234, 17 bytes: 4d 41 41 34 12 00 00 08 00 15 00 e0 62 10 00 02 28\n"},
        {Frame(ZEI_TRACE_RECEIVED, ZEI_TRACE_ANSWER, reply, udp),
         "zei 2027-01-03T00:12:13.123456Z received from 192.168.1.20:28784: reply to 0x28 read shared RAM, sequence "
         "0x1234, 11 bytes: 4d 41 41 34 12 ab cd 02 00 00 00\n"},
        {Frame(ZEI_TRACE_RECEIVED, ZEI_TRACE_STRAY, late, {}),
         "zei 2027-01-03T00:12:13.123456Z received from another sender: stray reply, sequence 0x1233, 11 bytes: 4d 41 "
         "41 33 12 00 00 02 00 00 00\n"},
        {Frame(ZEI_TRACE_RECEIVED, ZEI_TRACE_SPOILED, shortFrame, udp),
         "zei 2027-01-03T00:12:13.123456Z received from 192.168.1.20:28784: spoiled frame (failed the frame or CRC "
         "check), 2 bytes: 4d 41\n"},
        {Frame(ZEI_TRACE_RECEIVED, ZEI_TRACE_ANSWER, discovery, udp),
         "zei 2027-01-03T00:12:13.123456Z received from 192.168.1.20:28784: discovery reply, sequence 0x1235, 18 "
         "bytes: 4d 41 41 35 12 00 00 0b 00 55 aa 00 e0 62 10 00 02 00\n"},
        {Frame(ZEI_TRACE_SENT, ZEI_TRACE_REQUEST, serialRequest, serial, ZEI_TRANSPORT_SERIAL, 0x99),
         "zei 2027-01-03T00:12:13.123456Z sent to COM2: request 0x99, sequence 0x0001, 10 bytes: 4d 41 41 01 00 00 00 "
         "01 00 99\n"},
    };
    // One trace for all: the reply is named after the request it answers.
    CZeiTrace trace(nullptr);
    for (const auto& c : cases) EXPECT_EQ(trace.Line(c.frame), c.line);
}
