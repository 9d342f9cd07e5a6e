/*
 * Turns a small fuzz record into calls of the ZEI library and checks that the lengths and counts
 * handed back stay within what was offered. RunZeiFuzzCall opens the library, prepares a transport
 * and a device record, lets Run pick the operation, and closes everything in reverse order. With
 * option bit 7, RunSerial does the middle part on a socket pair instead. Return codes of the
 * operations are mostly ignored, since an error is a legitimate answer to fuzzed replies. The
 * in-memory transport and its clock must already be installed through SetScript or SetPeer.
 */
#include "ZeiReplyOps.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "ZeiInternal.h"
#include "ZeiMemoryTransport.h"
#include "platform/SerialPorts.h"

namespace {

// Measured on the transport's clock, so it costs no real time. On the serial line, where each
// reading adds 5 ms, the fifth reading shows the 20 ms elapsed.
constexpr uint16_t FUZZ_TIMEOUT_MS = 20;
constexpr uint32_t FUZZ_QUERY_WINDOW_MS = 50;

// The fixed caller data of the write requests.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // Gives 3, 10, 17 and so on, wrapping at a byte: index 37 makes 262, stored as 6. Being fixed,
    // it lets the same input send the same request data again.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
    return v;
}

// Expects op already reduced below ZeiFuzzOpCount. Each buffer is allocated for its call alone at
// the size the call is told, so an overrun leaves the allocation. Sizes of 0 are allowed in many
// cases, and data() may then be null.
void Run(ZEIDeviceRec* d, ZEITransportRec* t, const ZeiFuzzCall& c, int op) {
    const uint16_t p1 = c.p1, p2 = c.p2;
    switch (op) {
    case 0:
    case 1:
    case 2: {
        std::vector<uint8_t> buf(p1 % 300);
        if (op == 0) ZEIReadVersionInfo(d, buf.data(), uint16_t(buf.size()));
        if (op == 1) ZEIReadSupportInfo(d, buf.data(), uint16_t(buf.size()));
        if (op == 2) ZEIReadDeviceDef(d, buf.data(), uint16_t(buf.size()));
        break;
    }
    case 3:
    case 4:
    case 5:
    case 21: {
        // At least one byte, because the next line writes the first one: p1 of 0 or 1100 both give
        // a buffer of 1.
        std::vector<uint8_t> buf(std::max<size_t>(1, p1 % 1100));
        buf[0] = (p2 & 1) ? 0xB1 : 0;
        // Goes in as the capacity and comes back as the length the library reports, which the
        // check below holds to the buffer.
        uint16_t length = uint16_t(buf.size());
        int32_t r = 0;
        if (op == 3) r = ZEIReadBaseDef(d, buf.data(), &length);
        if (op == 4) r = ZEIInitBaseDef(d, buf.data(), &length);
        if (op == 5) r = ZEIRescanBase(d, p2, buf.data(), &length);
        if (op == 21) r = ZEIReadEthernetStats(d, buf.data(), &length, p2 & 1);
        FUZZ_CHECK(length <= buf.size());
        (void)r;
        break;
    }
    case 6: {
        const auto def = Pattern(p2 % 64);
        std::vector<uint8_t> buf(p1 % 700);
        uint16_t length = uint16_t(buf.size());
        ZEIWriteBaseDef(d, def.data(), uint16_t(def.size()), buf.data(), &length);
        FUZZ_CHECK(length <= buf.size());
        break;
    }
    case 7: {
        std::vector<uint8_t> buf(p1 % 700);
        uint16_t length = uint16_t(buf.size());
        ZEIReadSetupData(d, p2, buf.data(), &length);
        FUZZ_CHECK(length <= buf.size());
        break;
    }
    case 8: {
        const auto v = Pattern(p1 % 64);
        ZEIWriteSetupData(d, p2, v.data(), uint16_t(v.size()));
        break;
    }
    case 9: ZEIDeleteSetupData(d, p2); break;
    case 10: {
        // Capacity and count are in 16-bit entries here, not bytes.
        std::vector<uint16_t> list(p1 % 300);
        uint16_t count = uint16_t(list.size());
        ZEIEnumSetupData(d, list.data(), &count);
        FUZZ_CHECK(count <= list.size());
        break;
    }
    case 11: {
        std::vector<uint8_t> buf(p1 % 600);
        // One p2 feeds three arguments: 0x0102 gives 1, 2 and 0x0306. The product is cut to 16
        // bits, so large values wrap to low ones.
        ZEIReadSharedRAM(d, p2 >> 8, p2 & 0xFF, uint16_t(p2 * 3), uint16_t(buf.size()), buf.data());
        break;
    }
    case 12: {
        const auto v = Pattern(p1 % 260);
        ZEIWriteSharedRAM(d, p2 >> 8, p2 & 0xFF, uint16_t(p2 * 5), uint16_t(v.size()), v.data());
        break;
    }
    case 13: {
        std::vector<uint8_t> buf(p1 % 600);
        ZEIReadMemory(d, p2, uint32_t(p2) * 11, uint16_t(buf.size()), buf.data());
        break;
    }
    case 14: {
        const auto v = Pattern(p1 % 520);
        ZEIWriteMemory(d, p2, p2, uint16_t(v.size()), v.data());
        break;
    }
    case 15: {
        // Up to four items, reads and writes as p2's bits say, lengths from p1.
        const size_t count = 1 + (p2 & 3);
        // Sized in full before the loop: the items keep pointers into these buffers, which must
        // not move until the call returns.
        std::vector<std::vector<uint8_t>> bufs(count);
        std::vector<ZEIMemoryAccess> items(count);
        for (size_t i = 0; i < count; ++i) {
            // Each item takes four bits of p1, times 9: p1 of 0x0021 gives 9 bytes for the first
            // item, 18 for the second and none for the others. The largest is 135.
            bufs[i] = Pattern((p1 >> (4 * i)) % 16 * 9);
            // Bits 0 and 1 of p2 hold the item count, so the directions start at bit 2.
            items[i].op = uint8_t((p2 >> (2 + i)) & 1);
            items[i].memType = uint16_t(i + 1);
            items[i].memAddress = uint32_t(i * 100);
            items[i].length = uint16_t(bufs[i].size());
            items[i].data = bufs[i].empty() ? nullptr : bufs[i].data();
        }
        ZEIAccessMemory(d, items.data(), uint16_t(count));
        break;
    }
    case 16: {
        const uint16_t cap = p1 % 40;
        // Each entry gets 22 bytes, so the buffer is exact for the count offered: 39 entries take
        // 858 bytes.
        std::vector<uint8_t> buf(size_t(cap) * 22);
        uint16_t count = cap;
        ZEIENumMemory(d, &count, buf.data());
        FUZZ_CHECK(count <= cap);
        break;
    }
    case 17:
    case 22: {
        std::vector<uint8_t> buf(std::max<size_t>(1, p1 % 1300));
        buf[0] = (p2 & 1) ? 0xB1 : 0;
        uint16_t length = uint16_t(buf.size());
        if (op == 17)
            ZEIReadIO(d, buf.data(), &length);
        else
            ZEIReadModuleStatus(d, buf.data(), &length, p2 & 2);
        FUZZ_CHECK(length <= buf.size());
        break;
    }
    case 18: {
        const auto v = Pattern(p2 % 200);
        std::vector<uint8_t> buf(p1 % 1300);
        uint16_t length = uint16_t(buf.size());
        ZEIWriteIO(d, v.data(), uint16_t(v.size()), buf.data(), &length);
        FUZZ_CHECK(length <= buf.size());
        break;
    }
    case 19: {
        const auto v = Pattern(p2 % 200);
        ZEIWriteIONoRead(d, v.data(), uint16_t(v.size()));
        break;
    }
    case 20: ZEIPetDevice(d); break;
    case 23: {
        std::vector<uint8_t> buf(p1 % 260);
        ZEICCMRequest(d, p2 & 1, uint8_t(p2 >> 8), p2, uint16_t(buf.size()), buf.data());
        break;
    }
    case 24: {
        const uint16_t length = p2 % 260;
        uint16_t replyLength = p1 % 400;
        // One buffer carries the request out and the reply back, so it takes the larger size. With
        // a request of 100 and a reply capacity of 40 it holds 100 bytes, yet the reply is still
        // held to 40.
        std::vector<uint8_t> buf(std::max(length, replyLength));
        // Kept apart because the call overwrites replyLength.
        const uint16_t cap = replyLength;
        ZEIKSEQRequest(d, length, buf.data(), &replyLength);
        FUZZ_CHECK(replyLength <= cap);
        break;
    }
    case 25:
    case 26: {
        std::vector<uint8_t> buf(p1 % 300);
        uint16_t length = uint16_t(buf.size());
        if (op == 25)
            ZEIReadComm(d, &length, buf.data());
        else
            ZEIReadCommEx(d, uint8_t(1 + (p2 & 3)), &length, buf.data());
        FUZZ_CHECK(length <= buf.size());
        break;
    }
    case 27: {
        uint16_t out = 0;
        // Yields port 1 or 2, never 0.
        const uint8_t port = uint8_t(1 + (p2 & 1));
        switch (p1 % 6) {
        case 0: ZEIGetRXAvailable(d, &out); break;
        case 1: ZEIGetTXLeft(d, &out); break;
        case 2: ZEIGetRXAvailableEx(d, port, &out); break;
        case 3: ZEIGetTXLeftEx(d, port, &out); break;
        case 4:
            ZEIFlushRXQueue(d);
            ZEIFlushRXQueueEx(d, port);
            break;
        default: ZEIFlushTXQueueEx(d, port); break;
        }
        break;
    }
    case 28: {
        const auto settings = Pattern(8);
        if (p1 & 1)
            ZEISetupSerialPortEx(d, uint8_t(1 + (p2 & 1)), settings.data(), p2 & 2);
        else
            ZEISetupSerialPort(d, settings.data(), p2 & 2);
        break;
    }
    case 29: {
        std::vector<uint8_t> settings(8);
        if (p1 & 1)
            ZEIReadSerialPortSetupEx(d, uint8_t(1 + (p2 & 1)), settings.data());
        else
            ZEIReadSerialPortSetup(d, settings.data());
        break;
    }
    case 30: {
        const auto v = Pattern(p2 % 300);
        std::vector<uint8_t> buf(p1 % 1600);
        uint16_t length = uint16_t(buf.size());
        ZEIAccessComm(d, uint16_t(v.size()), v.data(), &length, buf.data());
        FUZZ_CHECK(length <= buf.size());
        break;
    }
    case 31: {
        const auto v = Pattern(p1 % 200);
        if (p2 & 1)
            ZEIWriteCommEx(d, uint8_t(1 + (p2 >> 1 & 1)), uint16_t(v.size()), v.data());
        else
            ZEIWriteComm(d, uint16_t(v.size()), v.data());
        break;
    }
    case 32: {
        std::vector<uint8_t> buf(p1 % 700);
        // The two values taken from p2 overlap: 0x1234 gives 0x34 and 0x123.
        ZEIReadRMXData(d, 0, 3, uint8_t(p2), buf.data(), uint16_t(buf.size()), uint16_t(p2 >> 4));
        break;
    }
    case 33: {
        const auto v = Pattern(p1 % 700);
        ZEIWriteRMXData(d, 0, 3, uint8_t(p2), v.data(), uint16_t(v.size()), uint16_t(p2 >> 4));
        break;
    }
    case 34: {
        const auto params = Pattern(p1 % 260);
        if (p2 & 1)
            ZEIDoRMXCommandEx(d, 0, 3, p2 >> 1, params.data(), uint16_t(params.size()));
        else
            ZEIDoRMXCommand(d, 0, 3, p2 >> 1);
        break;
    }
    case 35: {
        switch (p2 % 4) {
        case 0: XCPUSetOSLoad(d, p1); break;
        case 1: XCPUReboot(d); break;
        case 2: XCPURunProgram(d, "loader  -x 1 2"); break;
        default: {
            const auto v = Pattern(p1 % 330);
            ZEIWriteSnapnetPgmSpace(d, v.data(), uint16_t(v.size()));
        }
        }
        break;
    }
    case 36:
    case 37: {
        // Zero to seven records, so a query may find no room at all.
        const uint16_t cap = p1 % 8;
        std::vector<ZEIDeviceRec> devices(cap);
        uint16_t count = cap;
        int32_t r;
        if (op == 36) {
            r = ZEIQueryDevices(t, devices.data(), &count, ZEI_API_VERSION);
        } else {
            const auto v = Pattern(p2 % 40);
            r = ZEIQueryDeviceData(t, devices.data(), &count, ZEI_API_VERSION, p2, v.data(), uint16_t(v.size()));
        }
        // The count is held to the capacity only after success; a failed query may leave any
        // value.
        if (r == 0) FUZZ_CHECK(count <= cap);
        break;
    }
    default: {
        // A reply picked up after a request sent without waiting.
        d->noWait = 1;
        const auto v = Pattern(8);
        ZEIWriteIONoRead(d, v.data(), uint16_t(v.size()));
        std::vector<uint8_t> buf(p1 % 1600);
        int length = int(buf.size());
        const int cap = length;
        ZEIGetResponse(d, buf.data(), &length, p2 & 1);
        // This length is a signed int, so a negative result has to be ruled out as well.
        FUZZ_CHECK(length >= 0 && length <= cap);
        break;
    }
    }
}

} // namespace

// Cases 0 to 37 plus the default, which runs as 38. A new case must raise this number, and that
// shifts the modulo: op 40 runs case 1 now but would run case 0 with 40 operations, so stored
// inputs change meaning.
int ZeiFuzzOpCount() { return 39; }

namespace {

// A serial device record on one end of a socket pair; the other end has received `line` and
// is shut for writing, so the library reads the line's bytes and then the end of the line.
void RunSerial(const ZeiFuzzCall& c, int op, const uint8_t* line, size_t lineLength) {
    int sv[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0);
    // The whole line is queued before the library reads any of it, so it must fit the socket's
    // buffer. A partial write continues at done.
    for (size_t done = 0; done < lineLength;) {
        const ssize_t n = write(sv[1], line + done, lineLength - done);
        FUZZ_CHECK(n > 0);
        done += size_t(n);
    }
    // Closes one direction only: the library meets the end of the line after these bytes but can
    // still write its requests, as sv[1] stays open until the end.
    shutdown(sv[1], SHUT_WR);
    ZEITransportRec t{};
    t.kind = ZEI_TRANSPORT_SERIAL;
    t.protocol = ZEI_PROTOCOL_SERIAL;
    FUZZ_CHECK(ZEIOpenTransport(&t, ZEI_API_VERSION, nullptr) == 0);
    ZEIDeviceRec d{};
    ZEISerialAddress a{};
    a.comPort = 1;
    a.byteSize = 8;
    a.baudRate = 115200;
    // As ZEIOpenDevice leaves it, without the port settings.
    a.handle = zei::ZeiHandleFor(CSerialPort::Adopt(sv[0]).release());
    std::memcpy(d.address, &a, sizeof a);
    // The device refers to the local transport record, so the device is closed first below.
    d.transport = zei::ZeiHandleFor(&t);
    d.timeout = FUZZ_TIMEOUT_MS;
    // Bits 4 and 5, so 0x30 gives 3 re-sends.
    const uint16_t retries = (c.options >> 4) & 3;
    d.retries = retries;
    d.dataOffset = zei::ZEI_HEADER_SIZE;
    if (c.options & 0x02) d.packetType = 0x50;
    // The line's bytes are fixed before any request exists and are not patched as script records
    // are, so a matching reply must already carry a known number.
    zei::ZeiSetNextSequence(ZEI_FUZZ_SERIAL_SEQUENCE);
    // The in-memory receive, which would move the clock on a wait, is not used here. Without a
    // step the time would stand still and a time-out would not run out.
    zeimem::SetClockStep(5);
    Run(&d, &t, c, op);
    // The step lives in the shared state and outlasts SetScript, so leaving it set would change
    // the timing of later calls.
    zeimem::SetClockStep(0);
    FUZZ_CHECK(d.retries == retries);
    ZEICloseDevice(&d); // closes sv[0]
    ZEICloseTransport(&t);
    close(sv[1]);
}

} // namespace

void RunZeiFuzzCall(const ZeiFuzzCall& c, const uint8_t* line, size_t lineLength) {
    const int op = c.op % ZeiFuzzOpCount();
    ZEIOpen(ZEI_API_VERSION);
    ZEISetQueryTimeout(FUZZ_QUERY_WINDOW_MS);
    // The serial path uses only bit 1 and the re-send bits of the other options; broadcast,
    // tunnel, scrambling and no-wait are not applied there.
    if (c.options & 0x80) {
        RunSerial(c, op, line, lineLength);
        ZEIClose();
        return;
    }
    ZEITransportRec t{};
    t.kind = ZEI_TRANSPORT_SOCKET;
    t.protocol = ZEI_PROTOCOL_UDP;
    FUZZ_CHECK(ZEIOpenTransport(&t, ZEI_API_VERSION, nullptr) == 0);
    if (c.options & 0x08) {
        // Set on the transport record itself, where CheckRequest also finds the key to descramble
        // each request it verifies.
        t.scrambleType = ZEI_SCRAMBLE_KEYED;
        std::strcpy(t.scrambleKey, "fuzzkey");
    }
    ZEIDeviceRec d{};
    // The in-memory transport does not look at this address; every device reaches the same script
    // or peer.
    d.address[0] = 2;
    d.address[4] = 127;
    d.address[7] = 1;
    const uint16_t retries = (c.options >> 4) & 3;
    FUZZ_CHECK(ZEIOpenDevice(&t, &d, ZEI_API_VERSION, FUZZ_TIMEOUT_MS, retries, c.options & 0x01) == 0);
    if (c.options & 0x02) d.packetType = 0x50;
    if (c.options & 0x04) {
        d.tunnel = 1;
        d.tunnelBase = 0;
        d.tunnelSlot = 5;
        d.tunnelStation = 2;
    }
    if (c.options & 0x40) d.noWait = 1;
    Run(&d, &t, c, op);
    // The record's own fields stay as the library keeps them.
    FUZZ_CHECK(d.retries == retries);
    FUZZ_CHECK(d.timeout == FUZZ_TIMEOUT_MS);
    FUZZ_CHECK(d.tunnel == ((c.options & 0x04) ? 1 : 0));
    ZEICloseDevice(&d);
    ZEICloseTransport(&t);
    ZEIClose();
}
