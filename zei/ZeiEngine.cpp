// ZeiEngine.cpp - the request engines: build, send, receive with re-sends and
// stray-reply handling, the two-phase exchange, and ZEIGetResponse.
#include <cerrno>

#include "ZeiInternal.h"

namespace zei {

namespace {

// A hard read error that repeats at once must not turn a wait into a spin.
constexpr uint32_t READ_ERROR_PAUSE_MS = 2;

// The built request: where the packet starts and how long it is.
struct CZeiPacketRef {
    uint8_t* packet;
    size_t length;
    int function; // the first payload byte before scrambling, -1 without payload
};

// Builds the request once: header (and extension) in front of the payload,
// CRC, length; scrambled when the transport asks for it.
int32_t BuildRequest(ZEITransportRec* t, ZEIDeviceRec* d, uint8_t* request, size_t total, CZeiPacketRef* out) {
    const size_t header = d->addressedBroadcast ? ZEI_EXT_HEADER_SIZE : ZEI_HEADER_SIZE;
    if (d->dataOffset < header || d->dataOffset > ZEI_MAX_DATA_OFFSET || total < d->dataOffset ||
        total - (d->dataOffset - header) - ZEI_HEADER_SIZE > 0xFFFF)
        return ZEI_ERR_ARGUMENT;
    const size_t start = d->dataOffset - header;
    uint8_t* packet = request + start;
    const size_t length = total - start;
    ZeiFinishRequest(packet, length, d->packetType, d->addressedBroadcast ? d->nodeAddress : nullptr);
    out->function = total > d->dataOffset ? request[d->dataOffset] : -1;
    if (t->scrambleType == ZEI_SCRAMBLE_KEYED && !ZEIScramble(packet, length, t->scrambleKey, sizeof t->scrambleKey))
        return ZEI_ERR_ARGUMENT; // keyed scrambling without a key
    out->packet = packet;
    out->length = length;
    return 0;
}

// Sends a built request and waits for its reply, re-sending after time-outs. A spoiled reply
// (failed CRC or frame check) is no answer: the wait goes on, and the request is re-sent after
// it like after a time-out. When no attempt brought a good reply the result is ZEI_ERR_CRC if a
// spoiled one came, else ZEI_ERR_TIMEOUT.
int32_t TransactBuilt(ZEITransportRec* t, ZEIDeviceRec* d, const CZeiPacketRef& req, uint8_t* reply, int* replyLength,
                      int wait, int warn) {
    const CZeiTransportOps* ops = ZeiTransportOps(t->kind);
    const int capacity = *replyLength;
    unsigned attempt = 0;
    bool spoiled = false;
    for (;;) {
        const uint16_t seq = ZeiNextSequence();
        d->lastSequence = seq;
        ZeiSetSequence(req.packet, seq);
        if (attempt > 0) ++d->retryCount;
        const int32_t sent = ops->send(t, d, req.packet, req.length);
        if (sent != 0) {
            *replyLength = 0;
            return sent;
        }
        if (ZeiTracing()) ZeiTraceSent(t, d, req.packet, req.length, req.function);
        if (!wait) {
            *replyLength = 0;
            return ZEI_ERR_NO_DATA;
        }
        int n = capacity;
        const int32_t r = ZEIReceive(d, reply, &n, 0, 1, 1);
        if (r == 0) {
            *replyLength = n;
            return (attempt > 0 && warn) ? ZEI_WARN_RETRIED : 0;
        }
        if (r == ZEI_ERR_TIMEOUT || r == ZEI_ERR_CRC) {
            if (r == ZEI_ERR_CRC) spoiled = true;
            ++attempt;
            if (attempt <= d->retries) continue;
            *replyLength = 0;
            return spoiled ? ZEI_ERR_CRC : ZEI_ERR_TIMEOUT;
        }
        *replyLength = 0;
        return r;
    }
}

} // namespace

// Reads one reply. With wait, the allowance bounds the whole call however many packets arrive:
// strays (foreign sequence or sender) and spoiled replies are set aside and the wait goes on;
// when it runs out, the result is ZEI_ERR_CRC if a spoiled reply came, else ZEI_ERR_TIMEOUT.
// Without wait, a packet that is not there leaves *length untouched (ZEI_ERR_NO_DATA) and a
// spoiled one is reported at once.
int32_t ZEIReceive(ZEIDeviceRec* d, uint8_t* buffer, int* length, uint32_t extraMs, int wait, int match) {
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) return check;
    ZEITransportRec* t = ZeiTransportOf(d);
    const CZeiTransportOps* ops = ZeiTransportOps(t->kind);
    const int capacity = *length;
    const uint32_t allowance = d->timeout + extraMs;
    const uint32_t start = ZEINowMs();
    bool spoiled = false;
    auto timedOut = [&] {
        *length = 0;
        return spoiled ? ZEI_ERR_CRC : ZEI_ERR_TIMEOUT;
    };
    for (;;) {
        const uint32_t elapsed = ZEINowMs() - start;
        const uint32_t left = elapsed < allowance ? allowance - elapsed : 0;
        int n = capacity;
        int foreign = 0;
        const int32_t r = ops->receive(t, d, buffer, &n, wait ? left : 0, &foreign);
        if (r != 0 || n <= 0) {
            if (!wait) return ZEI_ERR_NO_DATA;
            if (ZEINowMs() - start >= allowance) return timedOut();
            if (r != ZEI_ERR_NO_DATA && r != 0) ZeiSleepMs(READ_ERROR_PAUSE_MS);
            continue;
        }
        if (n > capacity) n = capacity;
        bool stray = foreign != 0;
        if (!stray && n >= static_cast<int>(ZEI_OFS_SEQUENCE + 2) && d->lastSequence != 0) {
            const uint16_t seq = ZeiGetSequence(buffer);
            if (seq != d->lastSequence) {
                if (!match)
                    d->lastSequence = seq;
                else
                    stray = true;
            }
        }
        if (stray) {
            // Not an answer to this request: a late reply, or a packet from another sender.
            if (ZeiTracing()) ZeiTraceReceived(t, d, buffer, static_cast<size_t>(n), ZEI_TRACE_STRAY, foreign != 0);
            if (ZeiState().asyncHandler != nullptr) ZeiState().asyncHandler(d, buffer, n);
            ++d->strayCount;
            // A stream of strays must not stretch the wait beyond its allowance.
            if (wait && ZEINowMs() - start >= allowance) return timedOut();
            continue;
        }
        size_t packetLength = 0;
        if (!ZeiCheckFrame(buffer, static_cast<size_t>(n), &packetLength)) {
            if (ZeiTracing()) ZeiTraceReceived(t, d, buffer, static_cast<size_t>(n), ZEI_TRACE_SPOILED, false);
            ++d->crcErrorCount;
            if (!wait) {
                *length = 0;
                return ZEI_ERR_CRC;
            }
            spoiled = true;
            if (ZEINowMs() - start >= allowance) return timedOut();
            continue;
        }
        if (ZeiTracing()) ZeiTraceReceived(t, d, buffer, static_cast<size_t>(n), ZEI_TRACE_ANSWER, false);
        *length = static_cast<int>(packetLength);
        return 0;
    }
}

int32_t ZEITransact(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* reply, int* replyLength, int wait,
                    int warn) {
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) {
        *replyLength = 0;
        return check;
    }
    if (d->tunnel == 1) return ZEITunnelTransact(d, request, total, reply, replyLength);
    ZEITransportRec* t = ZeiTransportOf(d);
    CZeiPacketRef req{};
    const int32_t built = BuildRequest(t, d, request, total, &req);
    if (built != 0) {
        *replyLength = 0;
        return built;
    }
    return TransactBuilt(t, d, req, reply, replyLength, wait, warn);
}

int32_t ZEITransactTwoPhase(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* reply, int* replyLength, int wait,
                            int warn, int compareCount, const uint8_t* compare, uint32_t extraMs, int finalWait,
                            int finalMatch) {
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) {
        *replyLength = 0;
        return check;
    }
    if (d->tunnel == 1) return ZEITunnelTransact(d, request, total, reply, replyLength);
    ZEITransportRec* t = ZeiTransportOf(d);
    CZeiPacketRef req{};
    const int32_t built = BuildRequest(t, d, request, total, &req);
    if (built != 0) {
        *replyLength = 0;
        return built;
    }
    const uint16_t s0 = d->retryCount;
    const uint16_t r0 = d->retries;
    const int c0 = *replyLength;
    bool spoiled = false;
    for (;;) {
        int32_t r = TransactBuilt(t, d, req, reply, replyLength, wait, warn);
        if (ZeiIsFailure(r)) {
            d->retries = r0;
            // The first phase's own time-out after a spoiled final reply is still that reply's failure.
            return (r == ZEI_ERR_TIMEOUT && spoiled) ? ZEI_ERR_CRC : r;
        }
        if (compareCount > 0) {
            if (*replyLength < static_cast<int>(ZEI_REPLY_DATA) + compareCount ||
                std::memcmp(reply + ZEI_REPLY_DATA, compare, static_cast<size_t>(compareCount)) != 0) {
                d->retries = r0;
                return ZEI_ERR_REPLY_MISMATCH;
            }
            compareCount = 0;
        }
        *replyLength = c0;
        r = ZEIReceive(d, reply, replyLength, extraMs, finalWait, finalMatch);
        if (r == ZEI_ERR_TIMEOUT || (r == ZEI_ERR_CRC && finalWait)) {
            // A spoiled final reply is no answer either: the whole request is sent again.
            if (r == ZEI_ERR_CRC) spoiled = true;
            ++d->retryCount;
            const uint16_t used = static_cast<uint16_t>(d->retryCount - s0);
            if (used >= r0) {
                d->retries = r0;
                return spoiled ? ZEI_ERR_CRC : ZEI_ERR_TIMEOUT;
            }
            d->retries = static_cast<uint16_t>(r0 - used);
            *replyLength = c0;
            continue;
        }
        d->retries = r0;
        if (r != 0) return r;
        return d->retryCount != s0 ? ZEI_WARN_RETRIED : 0;
    }
}

int32_t ZeiTransactStore(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* reply, int* replyLength) {
    return ZEITransactTwoPhase(d, request, total, reply, replyLength, 1, 0, 0, nullptr, ZEI_TWO_PHASE_EXTRA_MS, 1, 1);
}

} // namespace zei

using namespace zei;

extern "C" ZEI_API int32_t ZEIGetResponse(ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t match) {
    if (device == nullptr) return ZEI_ERR_NO_DEVICE;
    if (buffer == nullptr || length == nullptr || *length < 0) return ZEI_ERR_ARGUMENT;
    return ZEIReceive(device, buffer, length, 0, 0, match ? 1 : 0);
}
