// ZeiLibrary.cpp - life cycle, transports, devices and the library-wide settings.
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "ZeiInternal.h"

namespace zei {

// Keeps the library's shared settings and tables, and opens and closes transports and devices
// through them. Opening a transport counts socket users, so the socket library starts with the
// first and stops with the last. Opening a device fills its record with defaults, stores a handle
// to the transport record and passes control to the ops table of that kind. Closing finds the
// transport again through the handle, so its record must stay in place until then. The shared
// state has no locks, so calls must not overlap.
CZeiLibraryState& ZeiState() {
    static CZeiLibraryState state;
    return state;
}

namespace {

// A sequence start no peer can guess: from the kernel's random source, else from the clock and
// the process id. Always 1..0xFFFF.
uint16_t DrawSequenceStart() {
    uint16_t r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        r = static_cast<uint16_t>(static_cast<uint32_t>(ts.tv_nsec) ^ static_cast<uint32_t>(getpid()) * 2654435761u);
    }
    // The remainder is 0..0xFFFE, so adding 1 gives 1..0xFFFF without an overflow. 0 and 0xFFFF
    // both become 1.
    return static_cast<uint16_t>(r % 0xFFFFu + 1u);
}

uint32_t SystemNow(void*) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened to 64 bits before the multiplication. The cut to 32 bits makes the count start again
    // at 0 after about 49.7 days, so differences must be taken unsigned.
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

// poll with no descriptors just waits. The cap matters because a larger value would turn negative
// as an int, and poll takes a negative time-out as wait forever.
void SystemSleep(void*, uint32_t ms) { poll(nullptr, 0, ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms)); }

const CZeiClock SYSTEM_CLOCK{SystemNow, SystemSleep, nullptr};
const CZeiClock* g_clock = &SYSTEM_CLOCK;

const CZeiTransportOps* g_socketOps = &ZEI_SOCKET_OPS;
const CZeiTransportOps* g_serialOps = &ZEI_SERIAL_OPS;

} // namespace

uint16_t ZeiNextSequence() {
    CZeiLibraryState& s = ZeiState();
    if (s.nextSequence == 0) s.nextSequence = DrawSequenceStart();
    const uint16_t seq = s.nextSequence;
    s.nextSequence = static_cast<uint16_t>(seq + 1);
    // After 0xFFFF has been handed out the increment wraps to 0, which would mean a fresh random
    // draw; 1 keeps the numbers running in order.
    if (s.nextSequence == 0) s.nextSequence = 1;
    return seq;
}

// 0 becomes 1 because a stored 0 would make the next request draw at random instead of using a
// known number.
void ZeiSetNextSequence(uint16_t next) { ZeiState().nextSequence = next == 0 ? 1 : next; }

void ZeiSetClock(const CZeiClock* clock) { g_clock = clock != nullptr ? clock : &SYSTEM_CLOCK; }

uint32_t ZEINowMs() { return g_clock->now(g_clock->context); }

void ZeiSleepMs(uint32_t ms) { g_clock->sleep(g_clock->context, ms); }

const CZeiTransportOps* ZeiTransportOps(uint16_t kind) {
    if (kind == ZEI_TRANSPORT_SOCKET) return g_socketOps;
    if (kind == ZEI_TRANSPORT_SERIAL) return g_serialOps;
    return nullptr;
}

void ZeiSetTransportOps(uint16_t kind, const CZeiTransportOps* ops) {
    if (kind == ZEI_TRANSPORT_SOCKET) g_socketOps = ops != nullptr ? ops : &ZEI_SOCKET_OPS;
    if (kind == ZEI_TRANSPORT_SERIAL) g_serialOps = ops != nullptr ? ops : &ZEI_SERIAL_OPS;
}

namespace {
std::vector<void*>& HandleTable() {
    static std::vector<void*> table;
    return table;
}
} // namespace

uint32_t ZeiHandleFor(void* pointer) {
    if (pointer == nullptr) return 0;
    std::vector<void*>& t = HandleTable();
    size_t freeSlot = t.size();
    // The scan goes on past a free slot because the pointer may sit further along, and one pointer
    // must not get two handles. With slots {A, empty, B}, B returns 3, while a new C fills the gap
    // and returns 2.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == pointer) return static_cast<uint32_t>(i + 1);
        if (t[i] == nullptr && freeSlot == t.size()) freeSlot = i;
    }
    if (freeSlot == t.size())
        t.push_back(pointer);
    else
        t[freeSlot] = pointer;
    return static_cast<uint32_t>(freeSlot + 1);
}

void* ZeiHandleGet(uint32_t handle) {
    const std::vector<void*>& t = HandleTable();
    if (handle == 0 || handle > t.size()) return nullptr;
    return t[handle - 1];
}

// Empties the slot but does not shrink the table, so other handles keep their positions. The
// number can be given out again, so the old handle must not be used afterwards.
void ZeiHandleRelease(uint32_t handle) {
    std::vector<void*>& t = HandleTable();
    if (handle != 0 && handle <= t.size()) t[handle - 1] = nullptr;
}

int32_t ZeiCheckDevice(const ZEIDeviceRec* device) {
    if (device == nullptr) return ZEI_ERR_NO_DEVICE;
    const ZEITransportRec* t = ZeiTransportOf(device);
    if (t == nullptr) return ZEI_ERR_NO_TRANSPORT;
    if (t->kind != ZEI_TRANSPORT_SOCKET && t->kind != ZEI_TRANSPORT_SERIAL) return ZEI_ERR_TRANSPORT_KIND;
    const uint16_t header = device->addressedBroadcast ? ZEI_EXT_HEADER_SIZE : ZEI_HEADER_SIZE;
    // The header goes in front of the payload, so the offset must leave room for it: 9..16 for a
    // plain record, exactly 16 with addressed broadcast.
    if (device->dataOffset < header || device->dataOffset > ZEI_MAX_DATA_OFFSET) return ZEI_ERR_ARGUMENT;
    return 0;
}

} // namespace zei

using namespace zei;

extern "C" {

ZEI_API int32_t ZEIOpen(uint16_t version) try { return version == ZEI_API_VERSION ? 0 : ZEI_ERR_VERSION; }
ZEI_CATCH_ALL

ZEI_API int32_t ZEIClose(void) try { return 0; }
ZEI_CATCH_ALL

ZEI_API int32_t ZEIOpenTransport(ZEITransportRec* transport, uint16_t version, void* sourceAddress) try {
    if (version != ZEI_API_VERSION) return ZEI_ERR_VERSION;
    if (transport == nullptr) return ZEI_ERR_NO_TRANSPORT;
    if (transport->kind == ZEI_TRANSPORT_SOCKET) {
        if (transport->protocol != ZEI_PROTOCOL_IPX && transport->protocol != ZEI_PROTOCOL_UDP) return ZEI_ERR_PROTOCOL;
    } else if (transport->kind != ZEI_TRANSPORT_SERIAL) {
        return ZEI_ERR_TRANSPORT_KIND;
    }
    transport->scrambleType = ZEI_SCRAMBLE_NONE;
    transport->sourceAddress = sourceAddress;
    if (transport->kind == ZEI_TRANSPORT_SOCKET) {
        CZeiLibraryState& s = ZeiState();
        if (s.socketTransports == 0) {
            const int32_t r = ZeiSocketLibraryStart();
            if (r != 0) return r;
        }
        // Counted after a successful start, so a failed one leaves the count at 0 and the next
        // open tries again.
        ++s.socketTransports;
    }
    return 0;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEICloseTransport(ZEITransportRec* transport) try {
    if (transport == nullptr) return ZEI_ERR_NO_TRANSPORT;
    if (transport->kind == ZEI_TRANSPORT_SERIAL) return 0;
    if (transport->kind != ZEI_TRANSPORT_SOCKET) return ZEI_ERR_TRANSPORT_KIND;
    if (transport->protocol != ZEI_PROTOCOL_IPX && transport->protocol != ZEI_PROTOCOL_UDP) return ZEI_ERR_PROTOCOL;
    CZeiLibraryState& s = ZeiState();
    // The guard keeps a surplus close from taking the count below 0, which would stop the next
    // open from starting the library.
    if (s.socketTransports > 0) {
        if (--s.socketTransports == 0) ZeiSocketLibraryStop();
    }
    return 0;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIOpenDevice(ZEITransportRec* transport, ZEIDeviceRec* device, uint16_t version, uint16_t timeoutMs,
                              uint16_t retries, uint32_t addressedBroadcast) try {
    if (version != ZEI_API_VERSION) return ZEI_ERR_VERSION;
    if (transport == nullptr) return ZEI_ERR_NO_TRANSPORT;
    if (device == nullptr) return ZEI_ERR_NO_DEVICE;
    if (transport->kind != ZEI_TRANSPORT_SOCKET && transport->kind != ZEI_TRANSPORT_SERIAL)
        return ZEI_ERR_TRANSPORT_KIND;
    if (transport->kind == ZEI_TRANSPORT_SOCKET && transport->protocol != ZEI_PROTOCOL_IPX &&
        transport->protocol != ZEI_PROTOCOL_UDP)
        return ZEI_ERR_PROTOCOL;

    device->socket = 0;
    device->timeout = timeoutMs;
    device->retries = retries;
    device->addressedBroadcast = addressedBroadcast;
    device->broadcast = addressedBroadcast;
    device->senderAddressBuffer = 0;
    device->senderAddressCapacity = 0;
    device->dataOffset = addressedBroadcast ? ZEI_EXT_HEADER_SIZE : ZEI_HEADER_SIZE;
    device->reserved72 = 0;
    device->retryCount = 0;
    device->crcErrorCount = 0;
    device->strayCount = 0;
    device->noWait = 0;

    if (transport->kind == ZEI_TRANSPORT_SOCKET) {
        // A unicast open of a broadcast-only device creates nothing.
        if (transport->protocol == ZEI_PROTOCOL_UDP && device->broadcast == 0 && device->noUnicast == 1)
            return ZEI_ERR_NO_UNICAST;
    }
    device->transport = ZeiHandleFor(transport);
    // The kind was checked above, so the lookup cannot give nullptr. If open fails, its error is
    // returned and the handle just stored is not cleared here.
    return ZeiTransportOps(transport->kind)->open(transport, device);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEICloseDevice(ZEIDeviceRec* device) try {
    if (device == nullptr) return ZEI_ERR_NO_DEVICE;
    if (device->transport == 0) return 0;
    const ZEITransportRec* t = ZeiTransportOf(device);
    int32_t r = 0;
    if (t == nullptr) {
        r = ZEI_ERR_NO_TRANSPORT;
    } else if (t->kind == ZEI_TRANSPORT_SOCKET) {
        if (t->protocol == ZEI_PROTOCOL_IPX || t->protocol == ZEI_PROTOCOL_UDP)
            r = ZeiTransportOps(t->kind)->close(device);
        else
            r = ZEI_ERR_PROTOCOL;
    } else if (t->kind == ZEI_TRANSPORT_SERIAL) {
        r = ZeiTransportOps(t->kind)->close(device);
    } else {
        r = ZEI_ERR_TRANSPORT_KIND;
    }
    // Cleared even when the close failed, so a second close returns 0 at the top and does not
    // reach the transport again.
    device->transport = 0;
    return r;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEISetQueryTimeout(uint32_t milliseconds) try {
    // The former value is returned so that the caller can put it back later.
    const uint32_t old = ZeiState().queryTimeout;
    ZeiState().queryTimeout = milliseconds;
    return static_cast<int32_t>(old);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIGetQueryTimeout(void) try { return static_cast<int32_t>(ZeiState().queryTimeout); }
ZEI_CATCH_ALL

ZEI_API int32_t ZEISetAsyncHandler(ZEIAsyncHandler handler) try {
    ZeiState().asyncHandler = handler;
    return 0;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIGetAsyncHandler(ZEIAsyncHandler* handler) try {
    if (handler == nullptr) return ZEI_ERR_ARGUMENT;
    *handler = ZeiState().asyncHandler;
    return 0;
}
ZEI_CATCH_ALL

} // extern "C"
