// ZeiEngine.cpp - the request engines: build, send, receive with re-sends and
// stray-reply handling, the two-phase exchange, and ZEIGetResponse.
#include <cerrno>
#include <poll.h>

#include "ZeiInternal.h"

namespace zei {

namespace {

int32_t TransportSend(ZEITransportRec* t, ZEIDeviceRec* d, const uint8_t* packet, size_t n)
{
    if (t->kind == ZEI_TRANSPORT_SOCKET) return ZeiSocketSend(t, d, packet, n);
    if (t->kind == ZEI_TRANSPORT_SERIAL) return ZeiSerialSend(d, packet, n);
    return ZEI_ERR_TRANSPORT_KIND;
}

int32_t TransportRead(ZEITransportRec* t, ZEIDeviceRec* d, uint8_t* buffer, int* length)
{
    if (t->kind == ZEI_TRANSPORT_SOCKET) return ZeiSocketRead(t, d, buffer, length);
    if (t->kind == ZEI_TRANSPORT_SERIAL) return ZeiSerialRead(d, buffer, length);
    return ZEI_ERR_TRANSPORT_KIND;
}

// Sleeps for the rest of the allowance or until data may be there. After a
// hard read error the wait is kept short, so an error that repeats at once
// does not turn the wait into a spin.
void TransportWait(ZEITransportRec* t, ZEIDeviceRec* d, uint32_t remaining, int32_t readResult)
{
    if (readResult != ZEI_ERR_NO_DATA && readResult != 0) {
        poll(nullptr, 0, static_cast<int>(remaining < 2 ? remaining : 2));
        return;
    }
    if (t->kind == ZEI_TRANSPORT_SOCKET) ZeiSocketWait(d, remaining);
    // Serial reads block within the port time-outs themselves.
}

// The built request: where the packet starts and how long it is.
struct CZeiPacketRef {
    uint8_t* packet;
    size_t length;
};

// Builds the request once: header (and extension) in front of the payload,
// CRC, length; scrambled when the transport asks for it.
int32_t BuildRequest(ZEITransportRec* t, ZEIDeviceRec* d, uint8_t* request, size_t total, CZeiPacketRef* out)
{
    const size_t header = d->addressedBroadcast ? ZEI_EXT_HEADER_SIZE : ZEI_HEADER_SIZE;
    if (d->dataOffset < header || d->dataOffset > ZEI_MAX_DATA_OFFSET || total < d->dataOffset ||
        total - (d->dataOffset - header) - ZEI_HEADER_SIZE > 0xFFFF)
        return ZEI_ERR_ARGUMENT;
    const size_t start = d->dataOffset - header;
    uint8_t* packet = request + start;
    const size_t length = total - start;
    ZeiFinishRequest(packet, length, d->packetType, d->addressedBroadcast ? d->nodeAddress : nullptr);
    if (t->scrambleType == ZEI_SCRAMBLE_KEYED &&
        !ZEIScramble(packet, length, t->scrambleKey, sizeof t->scrambleKey))
        return ZEI_ERR_ARGUMENT;  // keyed scrambling without a key
    out->packet = packet;
    out->length = length;
    return 0;
}

// Sends a built request and waits for its reply, re-sending after time-outs.
int32_t TransactBuilt(ZEITransportRec* t, ZEIDeviceRec* d, const CZeiPacketRef& req, uint8_t* reply,
                      int* replyLength, int wait, int warn)
{
    const int capacity = *replyLength;
    unsigned attempt = 0;
    for (;;) {
        const uint16_t seq = ZeiNextSequence();
        d->lastSequence = seq;
        ZeiSetSequence(req.packet, seq);
        if (attempt > 0) ++d->retryCount;
        const int32_t sent = TransportSend(t, d, req.packet, req.length);
        if (sent != 0) {
            *replyLength = 0;
            return sent;
        }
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
        if (r == ZEI_ERR_TIMEOUT) {
            ++attempt;
            if (attempt <= d->retries) continue;
            *replyLength = 0;
            return ZEI_ERR_TIMEOUT;
        }
        *replyLength = 0;
        return r;
    }
}

}  // namespace

int32_t ZEIReceive(ZEIDeviceRec* d, uint8_t* buffer, int* length, uint32_t extraMs, int wait, int match)
{
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) return check;
    ZEITransportRec* t = ZeiTransportOf(d);
    const int capacity = *length;
    const uint32_t allowance = d->timeout + extraMs;
    const uint32_t start = ZEINowMs();
    for (;;) {
        int n = capacity;
        const int32_t r = TransportRead(t, d, buffer, &n);
        if (r != 0 || n <= 0) {
            if (!wait) {
                *length = 0;
                return ZEI_ERR_NO_DATA;
            }
            const uint32_t elapsed = ZEINowMs() - start;
            if (elapsed >= allowance) {
                *length = 0;
                return ZEI_ERR_TIMEOUT;
            }
            TransportWait(t, d, allowance - elapsed, r);
            continue;
        }
        if (n > capacity) n = capacity;
        if (n >= static_cast<int>(ZEI_OFS_SEQUENCE + 2) && d->lastSequence != 0) {
            const uint16_t seq = ZeiGetSequence(buffer);
            if (seq != d->lastSequence) {
                if (!match) {
                    d->lastSequence = seq;
                } else {
                    if (ZeiState().asyncHandler != nullptr) ZeiState().asyncHandler(d, buffer, n);
                    ++d->strayCount;
                    // A stream of strays must not stretch the wait beyond its allowance.
                    if (wait && ZEINowMs() - start >= allowance) {
                        *length = 0;
                        return ZEI_ERR_TIMEOUT;
                    }
                    continue;
                }
            }
        }
        size_t packetLength = 0;
        if (!ZeiCheckFrame(buffer, static_cast<size_t>(n), &packetLength)) {
            ++d->crcErrorCount;
            *length = 0;
            return ZEI_ERR_CRC;
        }
        *length = static_cast<int>(packetLength);
        return 0;
    }
}

int32_t ZEITransact(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* reply, int* replyLength, int wait,
                    int warn)
{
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

int32_t ZEITransactTwoPhase(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* reply, int* replyLength,
                            int wait, int warn, int compareCount, const uint8_t* compare, uint32_t extraMs,
                            int finalWait, int finalMatch)
{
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
    for (;;) {
        int32_t r = TransactBuilt(t, d, req, reply, replyLength, wait, warn);
        if (ZeiIsFailure(r)) {
            d->retries = r0;
            return r;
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
        if (r == ZEI_ERR_TIMEOUT) {
            ++d->retryCount;
            const uint16_t used = static_cast<uint16_t>(d->retryCount - s0);
            if (used >= r0) {
                d->retries = r0;
                return ZEI_ERR_TIMEOUT;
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

int32_t ZeiTransactStore(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* reply, int* replyLength)
{
    return ZEITransactTwoPhase(d, request, total, reply, replyLength, 1, 0, 0, nullptr, ZEI_TWO_PHASE_EXTRA_MS, 1, 1);
}

}  // namespace zei

using namespace zei;

extern "C" ZEI_API int32_t ZEIGetResponse(ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t match)
{
    if (device == nullptr) return ZEI_ERR_NO_DEVICE;
    if (buffer == nullptr || length == nullptr || *length < 0) return ZEI_ERR_ARGUMENT;
    return ZEIReceive(device, buffer, length, 0, 0, match ? 1 : 0);
}
