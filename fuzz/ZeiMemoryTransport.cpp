// The in-memory transport (see ZeiMemoryTransport.h): a transport table and a clock handed to
// the ZEI library through its seams.
#include "ZeiMemoryTransport.h"

#include <cerrno>
#include <cstring>
#include <deque>

#include "FuzzCheck.h"
#include "ZeiInternal.h"

namespace zeimem {
namespace {

// The due time is compared by signed difference, so a reply still comes due when the 32-bit clock
// wraps.
struct CTimed {
    uint32_t at;
    std::vector<uint8_t> datagram;
};

// The one state behind the transport, the clock and the public functions. A set peer takes
// precedence and the script is then not read. The script pointer is borrowed, so the caller's
// bytes must outlive the reads. The clock and its step survive SetScript; queues and records do
// not.
struct CState {
    const uint8_t* script = nullptr;
    size_t scriptSize = 0;
    size_t scriptPos = 0;
    Peer peer;
    std::deque<std::vector<uint8_t>> pending; // live replies not read yet
    std::vector<CTimed> later;                // live replies due at a later time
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

// A marker that reaches no system call. MemOpen stores it as a handle, and MemSend and MemReceive
// answer EBADF for a device whose handle does not lead back to it.
constexpr int FAKE_FD = 1000;

// Appends one script record, low length byte first: 300 bytes give 2C 01 after the flags. Only 16
// bits of n are written, so n must stay below 65536.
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
    // Descrambling works in place, so it runs on a copy; the packet itself is still to be kept and
    // given to the peer as sent.
    std::vector<uint8_t> plain(packet, packet + n);
    if (t->scrambleType == ZEI_SCRAMBLE_KEYED)
        FUZZ_CHECK(zei::ZEIUnscramble(plain.data(), plain.size(), t->scrambleKey, sizeof t->scrambleKey));
    zei::ZeiRequestView view;
    FUZZ_CHECK(zei::ZeiParseRequest(plain.data(), plain.size(), view));
    FUZZ_CHECK(view.magicOk && view.crcOk && view.lengthOk);
    FUZZ_CHECK(view.sequence != 0);
    FUZZ_CHECK(view.payloadLength > 0);
}

// Returns the time before the step is added: at 1000 with a step of 5, three readings give 1000,
// 1005 and 1010.
uint32_t ClockNow(void*) {
    CState& s = State();
    const uint32_t now = s.now;
    s.now += s.step;
    return now;
}

// A sleep of 0 counts as 1 ms, so a loop that polls with empty sleeps still reaches its deadline.
void ClockSleep(void*, uint32_t ms) { State().now += ms > 0 ? ms : 1; }

int32_t MemOpen(ZEITransportRec* transport, ZEIDeviceRec* device) {
    if (transport->protocol != ZEI_PROTOCOL_UDP && transport->protocol != ZEI_PROTOCOL_IPX) return ZEI_ERR_PROTOCOL;
    device->socket = zei::ZeiHandleFromFd(FAKE_FD);
    return 0;
}

int32_t MemClose(ZEIDeviceRec* device) {
    device->socket = 0;
    return 0;
}

int32_t MemSend(ZEITransportRec* transport, ZEIDeviceRec* device, const uint8_t* packet, size_t n) {
    if (zei::ZeiFdFromHandle(device->socket) != FAKE_FD) return EBADF;
    CheckRequest(transport, packet, n);
    auto& s = State();
    // A request sequence that never ends would be a hang of the library.
    FUZZ_CHECK(s.sent.size() < 100000);
    s.sent.emplace_back(packet, packet + n);
    s.lastSequence = zei::ZeiGetSequence(packet);
    // Sending costs 1 ms, so re-sends move the clock even when no read waits.
    s.now += 1;
    if (s.peer) {
        std::vector<std::vector<uint8_t>> replies;
        s.peer(packet, n, replies);
        for (auto& r : replies) s.pending.push_back(std::move(r));
    }
    return 0;
}

// Moves the live replies that are due into the queue.
void Release() {
    auto& s = State();
    // The index stays put after an erase because the next entry has slid into its place. Replies
    // due together keep the order in which they were queued, not the order of their times.
    for (size_t i = 0; i < s.later.size();) {
        // With now at 5 and a due time of 0xFFFFFFFB the difference is 10, so the reply counts as
        // due although its number is larger.
        if (int32_t(s.now - s.later[i].at) >= 0) {
            s.pending.push_back(std::move(s.later[i].datagram));
            s.later.erase(s.later.begin() + long(i));
        } else {
            ++i;
        }
    }
}

// The next datagram, or false for "nothing arrives on this read"; *foreign for a script record
// that comes from another sender.
bool NextDatagram(std::vector<uint8_t>& datagram, bool* foreign) {
    auto& s = State();
    *foreign = false;
    if (s.peer) {
        Release();
        if (s.pending.empty()) {
            // The empty read becomes a record too; without it a replay would hand over the next
            // datagram one read too early.
            Record(SCRIPT_PAUSE, nullptr, 0);
            return false;
        }
        datagram = std::move(s.pending.front());
        s.pending.pop_front();
        // With these flags a replay rewrites the sequence to match its own last request, so the
        // recording does not depend on the numbers used while it was made.
        Record(SCRIPT_SEQUENCE | SCRIPT_FRAME | SCRIPT_MAGIC, datagram.data(), datagram.size());
        return true;
    }
    // Fewer than three bytes cannot hold a record header, so the rest of the script reads as
    // silence. The subtraction cannot wrap, since the clipping below keeps scriptPos within
    // scriptSize.
    if (s.scriptSize - s.scriptPos < 3) return false;
    const uint8_t* rec = s.script + s.scriptPos;
    const uint8_t flags = rec[0];
    size_t n = size_t(rec[1] | (rec[2] << 8));
    s.scriptPos += 3;
    if (n > s.scriptSize - s.scriptPos) n = s.scriptSize - s.scriptPos;
    datagram.assign(s.script + s.scriptPos, s.script + s.scriptPos + n);
    s.scriptPos += n;
    // Tested after the position has moved, so the bytes of a pause record are skipped and not
    // taken for the next header.
    if (flags & SCRIPT_PAUSE) return false;
    if (datagram.size() > SCRIPT_MAX_DATAGRAM) datagram.resize(SCRIPT_MAX_DATAGRAM);
    if ((flags & SCRIPT_MAGIC) && datagram.size() >= 3) {
        datagram[0] = zei::ZEI_MAGIC_M;
        datagram[1] = zei::ZEI_MAGIC_A;
        datagram[2] = zei::ZEI_MAGIC_A;
    }
    if ((flags & SCRIPT_SEQUENCE) && datagram.size() >= 5) zei::ZeiSetSequence(datagram.data(), s.lastSequence);
    if ((flags & SCRIPT_FRAME) && datagram.size() >= zei::ZEI_HEADER_SIZE) {
        // Length and CRC cover only what follows the header, so the magic and sequence written
        // above do not disturb them.
        const size_t body = datagram.size() - zei::ZEI_HEADER_SIZE;
        zei::ZeiPutU16(datagram.data() + zei::ZEI_OFS_LENGTH, uint16_t(body));
        zei::ZeiPutU16(datagram.data() + zei::ZEI_OFS_CRC, zei::ZEICrc16(datagram.data() + zei::ZEI_HEADER_SIZE, body));
    }
    *foreign = (flags & SCRIPT_FOREIGN) != 0;
    return true;
}

// On entry length holds the capacity, on return the bytes copied. An empty read leaves length
// alone and reports ZEI_ERR_NO_DATA.
int32_t MemReceive(ZEITransportRec*, ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t waitMs,
                   int* foreign) {
    *foreign = 0;
    if (zei::ZeiFdFromHandle(device->socket) != FAKE_FD) {
        *length = 0;
        return EBADF;
    }
    auto& s = State();
    std::vector<uint8_t> datagram;
    bool fromElsewhere = false;
    if (!NextDatagram(datagram, &fromElsewhere)) {
        // Nothing came: the wait passes (up to the next late reply of a live peer).
        uint32_t pass = waitMs;
        for (const auto& l : s.later) {
            const uint32_t until = int32_t(l.at - s.now) > 0 ? l.at - s.now : 0;
            if (until < pass) pass = until;
        }
        // A wait of 20 with a reply due in 8 moves the clock by 8, and the next read releases that
        // reply. A nonzero wait passes at least 1 ms, so repeated reads always make progress.
        s.now += pass > 0 ? pass : (waitMs > 0 ? 1 : 0);
        return ZEI_ERR_NO_DATA;
    }
    // A datagram longer than the buffer is cut, as recv does.
    const size_t cap = *length > 0 ? size_t(*length) : 0;
    const size_t got = datagram.size() < cap ? datagram.size() : cap;
    if (got > 0) std::memcpy(buffer, datagram.data(), got);
    *length = int(got);
    // Only broadcast records tell senders apart; for others the flag is ignored and the datagram
    // counts as the device's. No sender address is written here.
    if (fromElsewhere && device->broadcast) {
        *foreign = 1;
        return 0;
    }
    if (device->broadcast && device->senderAddressBuffer != 0) {
        auto* out = static_cast<uint8_t*>(zei::ZeiHandleGet(device->senderAddressBuffer));
        if (out != nullptr) {
            uint8_t sender[zei::ZEI_SOCKADDR_IN_SIZE] = {2, 0, 0x70, 0x70, 127, 0, 0, 1};
            const size_t n =
                device->senderAddressCapacity < sizeof sender ? device->senderAddressCapacity : sizeof sender;
            std::memcpy(out, sender, n);
            // The address is cut to the caller's capacity and the call fails, though the datagram
            // is already copied and used up.
            if (n < sizeof sender) return ZEI_ERR_BUFFER_SMALL;
        }
    }
    return 0;
}

const zei::CZeiTransportOps MEMORY_OPS{MemOpen, MemClose, MemSend, MemReceive};
const zei::CZeiClock MEMORY_CLOCK{ClockNow, ClockSleep, nullptr};

void Install() {
    zei::ZeiSetTransportOps(ZEI_TRANSPORT_SOCKET, &MEMORY_OPS);
    zei::ZeiSetClock(&MEMORY_CLOCK);
}

} // namespace

// The script is not copied. Repeating the installation is harmless, as it sets the same two
// tables.
void SetScript(const uint8_t* data, size_t size) {
    Install();
    CState& s = State();
    s.script = data;
    s.scriptSize = size;
    s.scriptPos = 0;
    s.peer = nullptr;
    s.pending.clear();
    s.later.clear();
    s.sent.clear();
    s.recorded.clear();
}

void Remove() {
    zei::ZeiSetTransportOps(ZEI_TRANSPORT_SOCKET, nullptr);
    zei::ZeiSetClock(nullptr);
}

// SetScript clears the peer, so the new one is stored after it. It also drops late replies, so
// QueueAt belongs after this call.
void SetPeer(Peer peer) {
    SetScript(nullptr, 0);
    State().peer = std::move(peer);
}

// A reference to the live buffer: later reads extend it and the next SetScript or SetPeer empties
// it. Remove leaves it intact.
const std::vector<uint8_t>& Recorded() { return State().recorded; }
const std::vector<std::vector<uint8_t>>& Sent() { return State().sent; }
uint32_t Now() { return State().now; }
void SetClockStep(uint32_t ms) { State().step = ms; }
void Advance(uint32_t ms) { State().now += ms; }
// Delivered only while a peer is set, because only that branch of NextDatagram releases late
// replies.
void QueueAt(uint32_t at, std::vector<uint8_t> datagram) { State().later.push_back({at, std::move(datagram)}); }

} // namespace zeimem
