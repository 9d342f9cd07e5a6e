// The in-memory transport (see ZeiMemoryTransport.h): definitions of the socket transport's
// functions of the ZEI library, linked in place of ZeiSocketTransport.cpp, and the clock that
// replaces ZEINowMs (through the linker's --wrap).
#include "ZeiMemoryTransport.h"

#include <cerrno>
#include <cstring>
#include <deque>

#include "FuzzCheck.h"
#include "ZeiInternal.h"

namespace zeimem {
namespace {

struct CState {
    const uint8_t* script = nullptr;
    size_t scriptSize = 0;
    size_t scriptPos = 0;
    Peer peer;
    std::deque<std::vector<uint8_t>> pending;  // live replies not read yet
    std::vector<uint8_t> recorded;
    std::vector<std::vector<uint8_t>> sent;
    uint16_t lastSequence = 0;
    uint32_t now = 1000;
    uint32_t step = 0;
};

CState& State() {
    static CState s;
    return s;
}

constexpr int FAKE_FD = 1000;

void Record(uint8_t flags, const uint8_t* bytes, size_t n) {
    CState& s = State();
    s.recorded.push_back(flags);
    s.recorded.push_back(uint8_t(n));
    s.recorded.push_back(uint8_t(n >> 8));
    s.recorded.insert(s.recorded.end(), bytes, bytes + n);
}

// Every request the library sends must be a well-formed packet: magic, length and CRC right
// (after descrambling with the transport's key).
void CheckRequest(const ZEITransportRec* t, const uint8_t* packet, size_t n) {
    std::vector<uint8_t> plain(packet, packet + n);
    if (t->scrambleType == ZEI_SCRAMBLE_KEYED)
        FUZZ_CHECK(zei::ZEIUnscramble(plain.data(), plain.size(), t->scrambleKey, sizeof t->scrambleKey));
    zei::ZeiRequestView view;
    FUZZ_CHECK(zei::ZeiParseRequest(plain.data(), plain.size(), view));
    FUZZ_CHECK(view.magicOk && view.crcOk && view.lengthOk);
    FUZZ_CHECK(view.sequence != 0);
    FUZZ_CHECK(view.payloadLength > 0);
}

}  // namespace

void SetScript(const uint8_t* data, size_t size) {
    CState& s = State();
    s.script = data;
    s.scriptSize = size;
    s.scriptPos = 0;
    s.peer = nullptr;
    s.pending.clear();
    s.sent.clear();
    s.recorded.clear();
}

void SetPeer(Peer peer) {
    SetScript(nullptr, 0);
    State().peer = std::move(peer);
}

const std::vector<uint8_t>& Recorded() { return State().recorded; }
const std::vector<std::vector<uint8_t>>& Sent() { return State().sent; }
uint32_t Now() { return State().now; }
void SetClockStep(uint32_t ms) { State().step = ms; }

}  // namespace zeimem

extern "C" uint32_t __wrap__ZN3zei8ZEINowMsEv() {
    auto& s = zeimem::State();
    const uint32_t now = s.now;
    s.now += s.step;
    return now;
}

namespace zei {

using zeimem::State;

bool ZeiBroadcastAddress(uint32_t* ipv4HostOrder, uint16_t* port) {
    *ipv4HostOrder = 0x7FFFFFFF;  // 127.255.255.255
    *port = ZEI_UDP_PORT;
    return true;
}

int32_t ZeiSocketLibraryStart() {
    ZeiState().socketLibraryRunning = true;
    return 0;
}

void ZeiSocketLibraryStop() { ZeiState().socketLibraryRunning = false; }

int32_t ZeiSocketOpen(ZEITransportRec* transport, ZEIDeviceRec* device) {
    if (transport->protocol != ZEI_PROTOCOL_UDP && transport->protocol != ZEI_PROTOCOL_IPX) return ZEI_ERR_PROTOCOL;
    device->socket = ZeiHandleFromFd(zeimem::FAKE_FD);
    return 0;
}

int32_t ZeiSocketClose(ZEIDeviceRec* device) {
    device->socket = 0;
    return 0;
}

int32_t ZeiSocketSend(ZEITransportRec* transport, ZEIDeviceRec* device, const uint8_t* packet, size_t n) {
    if (ZeiFdFromHandle(device->socket) != zeimem::FAKE_FD) return EBADF;
    zeimem::CheckRequest(transport, packet, n);
    auto& s = State();
    // A request sequence that never ends would be a hang of the library.
    FUZZ_CHECK(s.sent.size() < 100000);
    s.sent.emplace_back(packet, packet + n);
    s.lastSequence = ZeiGetSequence(packet);
    s.now += 1;
    if (s.peer) {
        std::vector<std::vector<uint8_t>> replies;
        s.peer(packet, n, replies);
        for (auto& r : replies) s.pending.push_back(std::move(r));
    }
    return 0;
}

int32_t ZeiSocketRead(ZEITransportRec*, ZEIDeviceRec* device, uint8_t* buffer, int* length) {
    if (ZeiFdFromHandle(device->socket) != zeimem::FAKE_FD) {
        *length = 0;
        return EBADF;
    }
    auto& s = State();
    const size_t cap = *length > 0 ? size_t(*length) : 0;
    std::vector<uint8_t> datagram;
    if (s.peer) {
        if (s.pending.empty()) {
            zeimem::Record(zeimem::SCRIPT_PAUSE, nullptr, 0);
            return ZEI_ERR_NO_DATA;
        }
        datagram = std::move(s.pending.front());
        s.pending.pop_front();
        zeimem::Record(zeimem::SCRIPT_SEQUENCE | zeimem::SCRIPT_FRAME | zeimem::SCRIPT_MAGIC, datagram.data(),
                       datagram.size());
    } else {
        if (s.scriptSize - s.scriptPos < 3) return ZEI_ERR_NO_DATA;
        const uint8_t* rec = s.script + s.scriptPos;
        const uint8_t flags = rec[0];
        size_t n = size_t(rec[1] | (rec[2] << 8));
        s.scriptPos += 3;
        if (n > s.scriptSize - s.scriptPos) n = s.scriptSize - s.scriptPos;
        datagram.assign(s.script + s.scriptPos, s.script + s.scriptPos + n);
        s.scriptPos += n;
        if (flags & zeimem::SCRIPT_PAUSE) return ZEI_ERR_NO_DATA;
        if (datagram.size() > zeimem::SCRIPT_MAX_DATAGRAM) datagram.resize(zeimem::SCRIPT_MAX_DATAGRAM);
        if ((flags & zeimem::SCRIPT_MAGIC) && datagram.size() >= 3) {
            datagram[0] = ZEI_MAGIC_M;
            datagram[1] = ZEI_MAGIC_A;
            datagram[2] = ZEI_MAGIC_A;
        }
        if ((flags & zeimem::SCRIPT_SEQUENCE) && datagram.size() >= 5) ZeiSetSequence(datagram.data(), s.lastSequence);
        if ((flags & zeimem::SCRIPT_FRAME) && datagram.size() >= ZEI_HEADER_SIZE) {
            const size_t body = datagram.size() - ZEI_HEADER_SIZE;
            ZeiPutU16(datagram.data() + ZEI_OFS_LENGTH, uint16_t(body));
            ZeiPutU16(datagram.data() + ZEI_OFS_CRC, ZEICrc16(datagram.data() + ZEI_HEADER_SIZE, body));
        }
    }
    // A datagram longer than the buffer is cut, as recv does.
    const size_t got = datagram.size() < cap ? datagram.size() : cap;
    if (got > 0) std::memcpy(buffer, datagram.data(), got);
    *length = int(got);
    if (device->broadcast && device->senderAddressBuffer != 0) {
        auto* out = static_cast<uint8_t*>(ZeiHandleGet(device->senderAddressBuffer));
        if (out != nullptr) {
            uint8_t sender[ZEI_SOCKADDR_IN_SIZE] = {2, 0, 0x70, 0x70, 127, 0, 0, 1};
            const size_t n = device->senderAddressCapacity < sizeof sender ? device->senderAddressCapacity
                                                                           : sizeof sender;
            std::memcpy(out, sender, n);
            if (n < sizeof sender) return ZEI_ERR_BUFFER_SMALL;
        }
    }
    return 0;
}

void ZeiSocketWait(ZEIDeviceRec*, uint32_t ms) { State().now += ms > 0 ? ms : 1; }

}  // namespace zei
