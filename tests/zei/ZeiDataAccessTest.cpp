// Data access: shared RAM, definitions and setup data, memory, I/O, CCM and
// KSEQ, serial pass-through, the RMX mailbox and tunnel, the PC controller.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "ZeiInternal.h"
#include "ZeiPeer.h"

using namespace zeitest;

namespace {

// Builds a peer script that answers every request with the same payload under the request's own
// sequence number. The payload is captured by value, so a temporary may be passed.
CPeer::Script Answer(Bytes payload) {
    return [payload](CPeer& p, const CRequest& r) { p.Send(Reply(r.view.sequence, payload)); };
}

// Gives n bytes counting up from first, so a value in a buffer tells its position in the reply:
// Seq(20, 1) puts 5 at index 4. Values wrap to 0 after 255.
Bytes Seq(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

} // namespace

TEST(ZeiSharedRam, RequestLayoutAndAddressSpaces) {
    CPeer peer(Answer(StatusPayload(0, Seq(4))));
    CUdpDevice u(peer);
    uint8_t buf[4];
    // Bit 15 of the offset picks the second address space: 0x8030 goes out as space byte 1 and
    // offset 0x0030. Base, slot, offset and length are 16-bit values, low byte first.
    ASSERT_EQ(ZEIReadSharedRAM(&u.device, 0x0102, 0x0304, 0x8030, 4, buf), 0);
    ASSERT_EQ(ZEIReadSharedRAM(&u.device, 0, 5, 0x0030, 4, buf), 0);
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Payload(), (Bytes{0x28, 1, 0x02, 0x01, 0x04, 0x03, 0x30, 0x00, 4, 0}));
    EXPECT_EQ(reqs[1].Payload(), (Bytes{0x28, 0, 0, 0, 5, 0, 0x30, 0x00, 4, 0}));
    EXPECT_EQ(buf[3], 3);
}

// The device's status is the call's result in every case, but the data reach the buffer only for
// some: 0x86 and 0x1000 deliver them, 5 and 0x8001 do not. Bit 15 makes the result negative, as
// 0x8001 is taken as a signed 16-bit value, -32767.
TEST(ZeiSharedRam, StatusesDecideWhetherDataAreCopied) {
    struct {
        uint16_t status;
        bool copied;
        int32_t result;
    } cases[] = {
        {0x0000, true, 0},
        {0x0086, true, 0x86},
        {0x0005, false, 5},
        {0x1000, true, 0x1000},
        {0x8001, false, static_cast<int16_t>(0x8001)},
    };
    for (const auto& c : cases) {
        CPeer peer(Answer(StatusPayload(c.status, {0xA1, 0xA2})));
        CUdpDevice u(peer);
        uint8_t buf[2] = {0, 0};
        EXPECT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 2, buf), c.result) << c.status;
        EXPECT_EQ(buf[0], c.copied ? 0xA1 : 0) << c.status;
    }
}

TEST(ZeiSharedRam, LimitsAndShortReplies) {
    CPeer peer(Answer(StatusPayload(0, Seq(3))));
    CUdpDevice u(peer);
    uint8_t big[600] = {};
    // Both limits are checked before anything is sent, so the peer has seen no request. A write
    // takes up to 256 bytes, which with its 10 leading bytes gives the payload of 266 below.
    EXPECT_EQ(ZEIWriteSharedRAM(&u.device, 0, 1, 0, 257, big), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, ZEI_MAX_SHARED_RAM_READ + 1, big), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(peer.Count(), 0u);
    EXPECT_EQ(ZEIWriteSharedRAM(&u.device, 0, 1, 0, 256, big), 0);
    ASSERT_EQ(peer.Count(), 1u);
    EXPECT_EQ(peer.Requests()[0].Payload().size(), 266u);
    // The reply holds 3 bytes where 8 were asked: nothing is copied.
    uint8_t buf[8] = {};
    EXPECT_EQ(ZEIReadSharedRAM(&u.device, 0, 1, 0, 8, buf), ZEI_ERR_ARGUMENT);
    // Seq(3) has 1 at this index, while its first byte is 0 and would prove nothing.
    EXPECT_EQ(buf[1], 0);
    // A reply without payload.
    CPeer empty(Answer({}));
    CUdpDevice e(empty);
    EXPECT_EQ(ZEIReadSharedRAM(&e.device, 0, 1, 0, 2, buf), ZEI_ERR_EMPTY_REPLY);
    EXPECT_EQ(ZEIWriteSharedRAM(&e.device, 0, 1, 0, 2, buf), ZEI_ERR_EMPTY_REPLY);
}

TEST(ZeiDefinitions, BaseDefinitionFormsAndTruncation) {
    CPeer peer(Answer(Seq(20, 1)));
    CUdpDevice u(peer);
    // The buffer also carries input: a first byte of 0xB1 is appended to the request, while
    // without it the opcode 0x08 goes alone. len is the capacity on entry and the number of bytes
    // delivered on return.
    uint8_t buf[1000] = {0xB1};
    uint16_t len = sizeof buf;
    EXPECT_EQ(ZEIReadBaseDef(&u.device, buf, &len), 0);
    EXPECT_EQ(len, 20);
    buf[0] = 0;
    len = 5;
    EXPECT_EQ(ZEIReadBaseDef(&u.device, buf, &len), ZEI_ERR_BUFFER_SMALL);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(buf[4], 5);
    uint8_t def[42] = {};
    EXPECT_EQ(ZEIReadDeviceDef(&u.device, def, 10), ZEI_ERR_BUFFER_SMALL);
    EXPECT_EQ(def[9], 10);
    EXPECT_EQ(def[10], 0);
    const auto reqs = peer.Requests();
    EXPECT_EQ(reqs[0].Payload(), (Bytes{0x08, 0xB1}));
    EXPECT_EQ(reqs[1].Payload(), (Bytes{0x08}));
    EXPECT_EQ(reqs[2].Payload(), (Bytes{0x04}));
}

TEST(ZeiDefinitions, WriteBaseDefLimit) {
    // The peer has no script, since both calls must be refused before a request goes out.
    CPeer peer(nullptr);
    CUdpDevice u(peer);
    uint8_t def[600] = {};
    EXPECT_EQ(ZEIWriteBaseDef(&u.device, def, 600, nullptr, nullptr), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(ZEIWriteBaseDef(&u.device, def, 588, nullptr, nullptr), ZEI_ERR_TOO_LARGE); // 9 + 588 + 4 > 600
    EXPECT_EQ(peer.Count(), 0u);
}

TEST(ZeiSetupData, TruncationAndDeviceStatus) {
    {
        CPeer peer(Answer(StatusPayload(0, Seq(10, 1))));
        CUdpDevice u(peer);
        uint8_t buf[16] = {};
        uint16_t len = 4;
        EXPECT_EQ(ZEIReadSetupData(&u.device, 32, buf, &len), ZEI_ERR_BUFFER_SMALL);
        EXPECT_EQ(len, 4);
        EXPECT_EQ(buf[3], 4);
        EXPECT_EQ(buf[4], 0);
        EXPECT_EQ(peer.Requests()[0].Payload(), (Bytes{0x0B, 0x00, 32, 0}));
        // After the call the timeout must be 200, so a call that waits with another value has to
        // put it back.
        EXPECT_EQ(Val(u.device.timeout), 200);
    }
    {
        // A status comes back as the result; the data are still delivered.
        CPeer peer(Answer(StatusPayload(110, {'x'})));
        CUdpDevice u(peer);
        uint8_t buf[16] = {};
        uint16_t len = sizeof buf;
        EXPECT_EQ(ZEIReadSetupData(&u.device, 22, buf, &len), 110);
        EXPECT_EQ(len, 1);
        EXPECT_EQ(buf[0], 'x');
    }
    {
        CPeer peer(Answer(CountedPayload(0, 3, {16, 0, 22, 0, 38, 0})));
        CUdpDevice u(peer);
        uint16_t list[2] = {};
        uint16_t count = 2;
        EXPECT_EQ(ZEIEnumSetupData(&u.device, list, &count), ZEI_ERR_BUFFER_SMALL);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(list[1], 22);
    }
    {
        // A count beyond the reply's bytes.
        CPeer peer(Answer(CountedPayload(0, 200, {16, 0})));
        CUdpDevice u(peer);
        uint16_t list[300] = {};
        // The caller has room for 300 items, so only the reply's own length, 2 bytes where 200
        // items need 400, can stop the copy.
        uint16_t count = 300;
        EXPECT_EQ(ZEIEnumSetupData(&u.device, list, &count), ZEI_ERR_ARGUMENT);
        EXPECT_EQ(list[0], 0);
    }
}

TEST(ZeiMemory, AccessMemoryItemsAndHeads) {
    uint8_t readBuf[3] = {};
    const uint8_t writeData[2] = {9, 8};
    // The first item reads and the second writes. In the request each has a 9-byte head made of
    // its first four fields, and only the write is followed by its data. The reply holds results
    // for reads only, each with its head repeated before the data, hence the count of 1 for two
    // items.
    ZEIMemoryAccess items[2] = {{0, 7, 0x1000, 3, readBuf}, {1, 7, 0x2000, 2, const_cast<uint8_t*>(writeData)}};
    Bytes result = {0, 7, 0, 0x00, 0x10, 0, 0, 3, 0, 'a', 'b', 'c'};
    CPeer peer(Answer(CountedPayload(0, 1, result)));
    CUdpDevice u(peer);
    EXPECT_EQ(ZEIAccessMemory(&u.device, items, 2), 0);
    EXPECT_EQ(readBuf[2], 'c');
    EXPECT_EQ(peer.Requests()[0].Payload(),
              (Bytes{0x27, 0, 2, 0, 0, 7, 0, 0x00, 0x10, 0, 0, 3, 0, 1, 7, 0, 0x00, 0x20, 0, 0, 2, 0, 9, 8}));

    // A head that does not match its item; a result shorter than its head says.
    Bytes wrongHead = result;
    wrongHead[3] = 0x11;
    CPeer p2(Answer(CountedPayload(0, 1, wrongHead)));
    CUdpDevice u2(p2);
    std::memset(readBuf, 0, 3);
    EXPECT_EQ(ZEIAccessMemory(&u2.device, items, 2), ZEI_ERR_REPLY_MISMATCH);
    // The head still says 3 bytes but 2 follow; readBuf stays zero, so the length is checked
    // before the copy.
    Bytes shortResult(result.begin(), result.end() - 1);
    CPeer p3(Answer(CountedPayload(0, 1, shortResult)));
    CUdpDevice u3(p3);
    EXPECT_EQ(ZEIAccessMemory(&u3.device, items, 2), ZEI_ERR_ARGUMENT);
    EXPECT_EQ(readBuf[0], 0);

    ZEIMemoryAccess bad = {2, 0, 0, 0, nullptr};
    EXPECT_EQ(ZEIAccessMemory(&u3.device, &bad, 1), ZEI_ERR_ARGUMENT);
    uint8_t big[600];
    // A read is limited too, although its 590 bytes would come in the reply and not in the
    // request.
    ZEIMemoryAccess tooBig = {0, 0, 0, 590, big};
    EXPECT_EQ(ZEIAccessMemory(&u3.device, &tooBig, 1), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(ZEIWriteMemory(&u3.device, 0, 0, 513, big), ZEI_ERR_TOO_LARGE);
}

TEST(ZeiIo, StatusWithBitFifteenAndTruncation) {
    CPeer peer(Answer(StatusPayload(0x0042, Seq(6))));
    CUdpDevice u(peer);
    uint8_t buf[4] = {0xB1};
    uint16_t len = sizeof buf;
    // A status other than zero comes back with bit 15 set, 0x0042 as 0x8042, and takes precedence
    // over the truncation; the first 4 of 6 bytes are delivered all the same. With status 0 the
    // same cut gives ZEI_ERR_BUFFER_SMALL, as further down.
    EXPECT_EQ(ZEIReadIO(&u.device, buf, &len), 0x8042);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(buf[3], 3);
    EXPECT_EQ(peer.Requests()[0].Payload(), (Bytes{0x07, 0xB1}));
    uint8_t big[1200] = {};
    EXPECT_EQ(ZEIWriteIO(&u.device, big, 1191, nullptr, nullptr), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(ZEIWriteIONoRead(&u.device, big, 2), 0x8042);

    CPeer ok(Answer(StatusPayload(0, Seq(6))));
    CUdpDevice o(ok);
    len = 4;
    EXPECT_EQ(ZEIReadIO(&o.device, buf, &len), ZEI_ERR_BUFFER_SMALL);
    CPeer empty(Answer({}));
    CUdpDevice e(empty);
    len = 4;
    // An empty reply also sets len to 0, so the caller does not take old bytes for data.
    EXPECT_EQ(ZEIReadIO(&e.device, buf, &len), ZEI_ERR_EMPTY_REPLY);
    EXPECT_EQ(len, 0);
}

TEST(ZeiCcm, LengthsAcknowledgementAndFinalReply) {
    // The peer plays a device that answers in two steps under one sequence number: 0x20 accepts
    // the request and 0x22 brings the result. 0x21 refuses with a code, and no second reply
    // follows. Byte 3 of the request is 0x1E for a read and 0x20 for a write.
    CPeer peer([](CPeer& p, const CRequest& r) {
        const Bytes pl = r.Payload();
        if (pl[3] == 0x1E && pl[5] == 0xEE) { // address 0x..EE: refuse with an acknowledgement code
            p.Send(Reply(r.view.sequence, {0x21, 0x19, 0x34, 0x12}));
            return;
        }
        p.Send(Reply(r.view.sequence, {0x20, 0x19, 0, 0}));
        Bytes fin = {0x22, 0x19, 0, 0};
        // The length is a single byte, so 256 is sent as 0 and 257 cannot be expressed. Writes get
        // no data back.
        const size_t n = pl[3] == 0x1E ? (pl[4] == 0 ? 256 : pl[4]) : 0;
        for (size_t i = 0; i < n; ++i) fin.push_back(static_cast<uint8_t>(i));
        p.Send(Reply(r.view.sequence, fin));
    });
    CUdpDevice u(peer);
    uint8_t buf[300] = {};
    EXPECT_EQ(ZEICCMRequest(&u.device, 0, 3, 0x0102, 257, buf), ZEI_ERR_ARGUMENT);
    EXPECT_EQ(peer.Count(), 0u);
    EXPECT_EQ(ZEICCMRequest(&u.device, 0, 3, 0x0102, 256, buf), 0);
    EXPECT_EQ(buf[255], 255);
    Bytes pl = peer.Requests()[0].Payload();
    EXPECT_EQ(pl, (Bytes{0x19, 0x00, 0x01, 0x1E, 0x00, 0x02, 0x01, 3}));
    // The low address byte 0xEE triggers the refusal; its code bytes 0x34, 0x12 become the result
    // 0x1234.
    EXPECT_EQ(ZEICCMRequest(&u.device, 0, 3, 0x00EE, 4, buf), 0x1234);
    EXPECT_EQ(ZEICCMRequest(&u.device, 1, 3, 0x0010, 2, buf), 0);
    pl = peer.Requests().back().Payload();
    EXPECT_EQ(pl.size(), 10u);
    EXPECT_EQ(pl[3], 0x20);
}

TEST(ZeiKseq, ReplyCutToTheCallersLength) {
    CPeer peer([](CPeer& p, const CRequest& r) {
        p.Send(Reply(r.view.sequence, {0x20, 0x1A}));
        p.Send(Reply(r.view.sequence, {0x22, 0x1A, 0, 0, 'a', 'b', 'c', 'd'}));
    });
    CUdpDevice u(peer);
    // The same buffer supplies the 2 request bytes and takes the reply, so 'q' and 'r' are
    // overwritten. The reply's data start after two opcode bytes and two status bytes; of the
    // four, three fit.
    uint8_t buf[8] = {'q', 'r'};
    uint16_t rl = 3;
    EXPECT_EQ(ZEIKSEQRequest(&u.device, 2, buf, &rl), ZEI_ERR_BUFFER_SMALL);
    EXPECT_EQ(rl, 3);
    EXPECT_EQ(buf[2], 'c');
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(peer.Requests()[0].Payload(), (Bytes{0x1A, 0, 2, 0, 'q', 'r'}));
}

TEST(ZeiComm, PortNumberingAndCountedReplies) {
    CPeer peer(Answer(CountedPayload(0, 5, Seq(5, 1))));
    CUdpDevice u(peer);
    uint8_t buf[8] = {};
    uint16_t len = 3;
    // The Ex calls number ports from 1, the request from 0: port 1 goes out as 0 and port 3 as 2.
    // Port 0 is refused unsent, which is why only three requests are counted below. The Ex opcodes
    // are the plain ones plus 0x80, as 0x82 against 0x02.
    EXPECT_EQ(ZEIReadCommEx(&u.device, 1, &len, buf), ZEI_ERR_BUFFER_SMALL);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(ZEIReadCommEx(&u.device, 0, &len, buf), ZEI_ERR_ARGUMENT);
    uint16_t out = 0;
    EXPECT_EQ(ZEIGetRXAvailableEx(&u.device, 3, &out), 0);
    EXPECT_EQ(out, 5);
    len = 8;
    EXPECT_EQ(ZEIReadComm(&u.device, &len, buf), 0);
    EXPECT_EQ(len, 5);
    const auto reqs = peer.Requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].Payload(), (Bytes{0x23, 0x82, 0, 3, 0}));
    EXPECT_EQ(reqs[1].Payload(), (Bytes{0x23, 0x83, 2}));
    EXPECT_EQ(reqs[2].Payload(), (Bytes{0x23, 0x02, 8, 0}));

    uint8_t big[1500] = {};
    EXPECT_EQ(ZEIWriteComm(&u.device, 188, big), ZEI_ERR_TOO_LARGE); // 196 - 9
    // The port byte costs one byte of room, so 187 is already too much here, while the plain
    // call's limit is 187.
    EXPECT_EQ(ZEIWriteCommEx(&u.device, 1, 187, big), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(ZEIAccessComm(&u.device, 1488, big, nullptr, nullptr), ZEI_ERR_TOO_LARGE);

    // A count larger than the reply holds.
    CPeer liar(Answer(CountedPayload(0, 100, Seq(5))));
    CUdpDevice l(liar);
    len = 8;
    EXPECT_EQ(ZEIReadComm(&l.device, &len, buf), ZEI_ERR_ARGUMENT);
}

namespace {

// An RMX module's mailbox in the second shared-RAM address space.
struct CRmxModule {
    uint8_t ram[0x200] = {};
    std::vector<std::pair<uint16_t, uint16_t>> chunks; // (offset, length) per data command
    // The key joins type and offset, so that types do not overlap: type 5, offset 256 is 0x50100.
    std::map<uint32_t, uint8_t> store;                 // type 4 area
    uint8_t failWith = 0;
    std::function<void(CRmxModule&)> onCommand; // command 6

    // Serves opcode 0x29 as a write and any other request as a read of the same memory, answering
    // both with status 0. A command's own failure thus shows only in the mailbox, never as the
    // status of an access.
    void Handle(CPeer& p, const CRequest& r) {
        const Bytes pl = r.Payload();
        const uint16_t addr = zei::ZeiGetU16(&pl[6]);
        const uint16_t len = zei::ZeiGetU16(&pl[8]);
        const bool second = pl[1] == 1;
        if (pl[0] == 0x29) {
            std::memcpy(ram + addr, &pl[10], len);
            // The command runs before the reply goes out, so its outcome is in the mailbox by the
            // time the caller reads the state.
            if (second && addr == 0x30) Start();
            p.Send(Reply(r.view.sequence, StatusPayload(0)));
        } else {
            p.Send(Reply(r.view.sequence, StatusPayload(0, Bytes(ram + addr, ram + addr + len))));
        }
    }
    void Start() {
        const uint8_t cmd = ram[0x30];
        const uint16_t type = zei::ZeiGetU16(ram + 0x34);
        const uint16_t off = zei::ZeiGetU16(ram + 0x36);
        const uint16_t n = zei::ZeiGetU16(ram + 0x38);
        if (cmd == 0) return; // the control block itself
        if (failWith != 0) {
            ram[0x31] = 3;
            ram[0x32] = failWith;
            ram[0x33] = 0;
            return;
        }
        if (cmd == 8) {
            chunks.emplace_back(off, n);
            for (uint16_t i = 0; i < n; ++i) store[(type << 16) | (off + i)] = ram[0x3C + i];
        } else if (cmd == 7) {
            chunks.emplace_back(off, n);
            for (uint16_t i = 0; i < n; ++i) ram[0x3C + i] = store[(type << 16) | (off + i)];
        } else if (cmd == 6 && onCommand) {
            // The hook runs before state 2 is set, so its answer is in the store when the caller
            // sees the command done.
            onCommand(*this);
        }
        ram[0x31] = 2;
    }
};

} // namespace

TEST(ZeiRmx, ChunkingAndTheErrorByte) {
    CRmxModule module;
    CPeer peer([&module](CPeer& p, const CRequest& r) { module.Handle(p, r); });
    CUdpDevice u(peer);
    Bytes data = Seq(600);
    // The mailbox moves at most 256 bytes at a time: 600 bytes give 256 + 256 + 88, each chunk
    // with its own offset.
    ASSERT_EQ(ZEIWriteRMXData(&u.device, 1, 2, 5, data.data(), 600, 0), 0);
    ASSERT_EQ(module.chunks.size(), 3u);
    EXPECT_EQ(module.chunks[0], (std::pair<uint16_t, uint16_t>{0, 256}));
    EXPECT_EQ(module.chunks[1], (std::pair<uint16_t, uint16_t>{256, 256}));
    EXPECT_EQ(module.chunks[2], (std::pair<uint16_t, uint16_t>{512, 88}));
    Bytes back(600);
    ASSERT_EQ(ZEIReadRMXData(&u.device, 1, 2, 5, back.data(), 600, 0), 0);
    EXPECT_EQ(back, data);
    // Every mailbox access goes to the second address space of base 1, slot 2.
    for (const auto& r : peer.Requests()) {
        const Bytes pl = r.Payload();
        EXPECT_EQ(pl[1], 1);
        EXPECT_EQ(zei::ZeiGetU16(&pl[2]), 1);
        EXPECT_EQ(zei::ZeiGetU16(&pl[4]), 2);
    }
    module.failWith = 0x21;
    EXPECT_EQ(ZEIReadRMXData(&u.device, 1, 2, 5, back.data(), 10, 0), 0x21);
    EXPECT_EQ(ZEIDoRMXCommand(&u.device, 1, 2, 9), 0x21);
    // The range would end at 0xFFFA + 10 = 65540, beyond 16-bit offsets. The module still fails
    // every command with 0x21, so the different result shows that this check comes first.
    EXPECT_EQ(ZEIWriteRMXData(&u.device, 1, 2, 5, data.data(), 10, 0xFFFA), ZEI_ERR_ARGUMENT);
    uint8_t params[251] = {};
    EXPECT_EQ(ZEIDoRMXCommandEx(&u.device, 1, 2, 9, params, 251), ZEI_ERR_TOO_LARGE);
}

TEST(ZeiRmx, TunnelCarriesARequestThroughTheMailbox) {
    CRmxModule module;
    Bytes inner;
    uint16_t station = 0;
    // Command 6 finds the station at 0x36 and the request's length at 0x3A; the request itself was
    // stored before as type 4 from offset 0. The answer goes to the same place as a 16-bit status,
    // a 16-bit length and the data, so the request must be copied out first.
    module.onCommand = [&inner, &station](CRmxModule& m) {
        station = zei::ZeiGetU16(m.ram + 0x36);
        const uint16_t n = zei::ZeiGetU16(m.ram + 0x36 + 4);
        inner.clear();
        for (uint16_t i = 0; i < n; ++i) inner.push_back(m.store[(4u << 16) | i]);
        const Bytes answer = {'V', '1', '2'};
        m.store[(4u << 16) | 0] = 0;
        m.store[(4u << 16) | 1] = 0;
        m.store[(4u << 16) | 2] = static_cast<uint8_t>(answer.size());
        m.store[(4u << 16) | 3] = 0;
        for (size_t i = 0; i < answer.size(); ++i) m.store[(4u << 16) | (4 + i)] = answer[i];
    };
    CPeer peer([&module](CPeer& p, const CRequest& r) { module.Handle(p, r); });
    CUdpDevice u(peer);
    u.device.tunnel = 1;
    u.device.tunnelBase = 0;
    u.device.tunnelSlot = 4;
    u.device.tunnelStation = 7;
    uint8_t info[8] = {};
    EXPECT_EQ(ZEIReadVersionInfo(&u.device, info, sizeof info), 0);
    // The mailbox accesses behind the call are sent directly, yet the tunnel setting must be
    // unchanged when it returns.
    EXPECT_EQ(Val(u.device.tunnel), 1);
    EXPECT_EQ(inner, (Bytes{0x01}));
    EXPECT_EQ(info[0], 'V');
    EXPECT_EQ(info[2], '2');
    EXPECT_EQ(station, 7);
}

TEST(ZeiXcpu, RunProgramParsesTheCommandLine) {
    CPeer peer(Answer(StatusPayload(0)));
    CUdpDevice u(peer);
    EXPECT_EQ(XCPURunProgram(&u.device, ""), -1);
    EXPECT_EQ(peer.Count(), 0u);
    // Spaces before the program name and before its arguments are skipped, while the arguments
    // keep their inner spaces.
    EXPECT_EQ(XCPURunProgram(&u.device, "  prog  a b"), 0);
    ASSERT_EQ(peer.Count(), 1u);
    const Bytes pl = peer.Requests()[0].Payload();
    ASSERT_EQ(pl.size(), 2u + 64u + 4u);
    EXPECT_EQ(pl[0], 0x34);
    // The second byte is the complement of the first: 0x34 + 0xCB = 0xFF.
    EXPECT_EQ(pl[1], 0xCB);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pl[2])), "prog");
    EXPECT_EQ(pl[2 + 63], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pl[66])), "a b");
    // The name field must keep a zero at its end, so 64 characters are one too many.
    EXPECT_EQ(XCPURunProgram(&u.device, std::string(64, 'n').c_str()), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(XCPURunProgram(&u.device, ("p " + std::string(430, 'a')).c_str()), ZEI_ERR_TOO_LARGE);
    EXPECT_EQ(peer.Count(), 1u);
}

TEST(ZeiRobustness, RandomRepliesStayInsideTheBuffers) {
    // Every reply is untrusted: random sizes and contents (with a valid frame
    // most of the time) must only ever give result codes.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    CPeer peer([&next](CPeer& p, const CRequest& r) {
        Bytes pl(next() % 700);
        // The upper bits are taken because the low bits of this generator repeat after a short
        // period.
        for (auto& b : pl) b = static_cast<uint8_t>(next() >> 16);
        if (pl.size() >= 4 && next() % 2) {
            pl[2] = static_cast<uint8_t>(next() % 8); // small counts now and then
            pl[3] = 0;
        }
        Bytes pkt = Reply(r.view.sequence, pl, next() % 4 != 0);
        if (next() % 5 == 0) pkt.resize(next() % (pkt.size() + 1));
        p.Send(pkt);
        // A spare final reply lets a two-step request whose first reply was usable go on to its
        // second step.
        if (next() % 3 == 0) p.Send(Reply(r.view.sequence, {0x22, 0x19, 0, 0}));
    });
    CUdpDevice u(peer, 30, 0);
    uint8_t buf[64];
    uint16_t len;
    uint16_t list[4];
    for (int i = 0; i < 60; ++i) {
        // The calls write the delivered length back to len, so it is set to the real capacity
        // before each use; a stale value would misstate the buffer. The results are ignored
        // because any code is acceptable here.
        len = sizeof buf;
        ZEIReadSharedRAM(&u.device, 0, 1, 0, 32, buf);
        ZEIReadBaseDef(&u.device, buf, &len);
        len = sizeof buf;
        ZEIReadSetupData(&u.device, 22, buf, &len);
        len = 4;
        ZEIEnumSetupData(&u.device, list, &len);
        len = 2;
        ZEIENumMemory(&u.device, &len, buf);
        len = sizeof buf;
        ZEIReadComm(&u.device, &len, buf);
        len = sizeof buf;
        ZEIAccessComm(&u.device, 1, buf, &len, buf);
        len = sizeof buf;
        ZEIReadIO(&u.device, buf, &len);
        ZEIReadSerialPortSetup(&u.device, buf);
        ZEICCMRequest(&u.device, 0, 1, 0, 16, buf);
        len = sizeof buf;
        ZEIKSEQRequest(&u.device, 2, buf, &len);
        uint8_t rd[4];
        ZEIMemoryAccess item = {0, 1, 2, 4, rd};
        ZEIAccessMemory(&u.device, &item, 1);
    }
    SUCCEED();
}

TEST(ZeiRequests, PayloadsOfTheOneRowRequests) {
    // Each request answered twice with the same status reply: a plain request
    // takes the first, a two-phase one takes it as acknowledgement and the
    // second as its final reply.
    CPeer peer([](CPeer& p, const CRequest& r) {
        // The payload is 0, 0, 2, 0 and then 0x40 to 0x47: status 0, a count of 2, and more data
        // bytes than the count says.
        const Bytes reply = Reply(r.view.sequence, CountedPayload(0, 2, Seq(8, 0x40)));
        p.Send(reply);
        p.Send(reply);
    });
    CUdpDevice u(peer);
    ZEIDeviceRec* d = &u.device;
    const uint8_t settings[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t buf[64] = {};
    uint16_t len = 0, out = 0;
    const uint8_t data[3] = {0xD1, 0xD2, 0xD3};
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        Bytes payload;
    };
    // The calls share buf and len by reference and run in table order, so each one that uses len
    // as a capacity sets it itself. Multi-byte numbers are expected low byte first.
    const Case cases[] = {
        {"SupportInfo", [&] { return ZEIReadSupportInfo(d, buf, 4); }, {0x02}},
        {"InitBaseDef",
         [&] {
             len = 4;
             return ZEIInitBaseDef(d, buf, &len);
         },
         {0x18}},
        {"RescanBase",
         [&] {
             len = 4;
             return ZEIRescanBase(d, 0x01020304, buf, &len);
         },
         {0x18, 4, 3, 2, 1}},
        {"DeleteSetupData", [&] { return ZEIDeleteSetupData(d, 0x0126); }, {0x0D, 0, 0x26, 0x01}},
        {"EnumSetupData",
         [&] {
             len = 2;
             return ZEIEnumSetupData(d, reinterpret_cast<uint16_t*>(buf), &len);
         },
         {0x0A}},
        {"ReadMemory",
         [&] { return ZEIReadMemory(d, 3, 0x11223344, 2, buf); },
         {0x25, 0, 3, 0, 2, 0, 0x44, 0x33, 0x22, 0x11}},
        {"WriteMemory",
         [&] { return ZEIWriteMemory(d, 3, 0x10, 3, data); },
         {0x24, 0, 3, 0, 3, 0, 0x10, 0, 0, 0, 0xD1, 0xD2, 0xD3}},
        {"ENumMemory",
         [&] {
             len = 0;
             return ZEIENumMemory(d, &len, buf);
         },
         {0x26}},
        {"WriteIO", [&] { return ZEIWriteIO(d, data, 2, nullptr, nullptr); }, {0x06, 0xD1, 0xD2}},
        {"WriteIONoRead", [&] { return ZEIWriteIONoRead(d, data, 1); }, {0x30, 0xD1}},
        {"PetDevice", [&] { return ZEIPetDevice(d); }, {0x14, 0}},
        {"EthernetStats",
         [&] {
             len = 8;
             // The last argument goes out as a flag: 5 becomes 1.
             return ZEIReadEthernetStats(d, buf, &len, 5);
         },
         {0x0E, 0, 1}},
        {"ModuleStatus",
         [&] {
             buf[0] = 0xB1;
             len = 8;
             return ZEIReadModuleStatus(d, buf, &len, 0);
         },
         {0x17, 1, 0}},
        {"WriteComm", [&] { return ZEIWriteComm(d, 2, data); }, {0x23, 0x01, 2, 0, 0xD1, 0xD2}},
        {"GetRXAvailable", [&] { return ZEIGetRXAvailable(d, &out); }, {0x23, 0x03}},
        {"FlushRXQueue", [&] { return ZEIFlushRXQueue(d); }, {0x23, 0x04}},
        {"SetupSerialPort",
         [&] { return ZEISetupSerialPort(d, settings, 1); },
         {0x23, 0x05, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"GetTXLeft", [&] { return ZEIGetTXLeft(d, &out); }, {0x23, 0x06}},
        {"ReadSerialPortSetup", [&] { return ZEIReadSerialPortSetup(d, buf); }, {0x23, 0x07, 0, 0}},
        {"AccessComm",
         [&] {
             len = 8;
             return ZEIAccessComm(d, 1, data, &len, buf);
         },
         {0x23, 0x08, 1, 0, 0xD1}},
        {"WriteCommEx", [&] { return ZEIWriteCommEx(d, 2, 1, data); }, {0x23, 0x81, 1, 1, 0, 0xD1}},
        {"FlushRXQueueEx", [&] { return ZEIFlushRXQueueEx(d, 4); }, {0x23, 0x84, 3}},
        {"SetupSerialPortEx",
         [&] { return ZEISetupSerialPortEx(d, 2, settings, 0); },
         {0x23, 0x85, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"GetTXLeftEx", [&] { return ZEIGetTXLeftEx(d, 1, &out); }, {0x23, 0x86, 0}},
        {"ReadSerialPortSetupEx", [&] { return ZEIReadSerialPortSetupEx(d, 2, buf); }, {0x23, 0x87, 1, 0, 0}},
        {"FlushTXQueueEx", [&] { return ZEIFlushTXQueueEx(d, 2); }, {0x23, 0x89, 1}},
        {"SetOSLoad", [&] { return XCPUSetOSLoad(d, 0x0A0B0C0D); }, {0xF9, 0x06, 0x0D, 0x0C, 0x0B, 0x0A}},
        {"Reboot", [&] { return XCPUReboot(d); }, {0xFA, 0x05}},
        {"Snapnet", [&] { return ZEIWriteSnapnetPgmSpace(d, data, 3); }, {0x60, 0, 0, 0, 0xD1, 0xD2, 0xD3}},
        {"WriteBaseDef",
         [&] {
             len = 4;
             return ZEIWriteBaseDef(d, data, 2, buf, &len);
         },
         {0x0F, 0, 2, 0, 0xD1, 0xD2}},
    };
    for (const auto& c : cases) {
        // The count before the call is the index of the first request the call sends.
        const size_t before = peer.Count();
        const int32_t r = c.call();
        // The fixed reply does not suit every request, so other error codes pass; only a missing
        // or unmatched reply fails the case.
        EXPECT_TRUE(r != ZEI_ERR_TIMEOUT && r != ZEI_ERR_NO_DATA && r != ZEI_ERR_REPLY_MISMATCH)
            << c.name << " " << std::hex << r;
        ASSERT_GT(peer.Count(), before) << c.name;
        EXPECT_EQ(peer.Requests()[before].Payload(), c.payload) << c.name;
        EXPECT_EQ(Val(d->timeout), 200) << c.name;
        SleepMs(2); // let the second copy arrive; later requests treat it as a stray
    }
    // The counted reply's count reaches the caller; the 8 setting bytes are
    // taken from reply byte 9 as they stand.
    EXPECT_EQ(ZEIGetRXAvailable(d, &out), 0);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(ZEIReadSerialPortSetup(d, buf), 0);
    // The copy begins with the payload's status and count, so the buffer holds 0, 0, 2, 0, 0x40
    // and so on.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[2], 2);
    EXPECT_EQ(buf[4], 0x40);
}
