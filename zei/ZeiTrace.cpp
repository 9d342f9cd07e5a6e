// ZeiTrace.cpp - the protocol trace (every frame sent and received, handed to the caller's
// handler) and the result codes in words.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ZeiInternal.h"

namespace zei {

namespace {

void Deliver(ZEITraceFrame& frame, const ZEITransportRec* t, const ZEIDeviceRec* d, const uint8_t* packet, size_t n) {
    CZeiLibraryState& s = ZeiState();
    frame.transportKind = t->kind;
    frame.protocol = t->protocol;
    frame.wallTimeUs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    frame.clockMs = ZEINowMs();
    frame.device = d;
    frame.length = static_cast<uint32_t>(n);
    frame.bytes = packet;
    s.traceHandler(&frame, s.traceContext);
}

} // namespace

void ZeiTraceSent(const ZEITransportRec* t, const ZEIDeviceRec* d, const uint8_t* packet, size_t n, int function) {
    ZEITraceFrame frame{};
    frame.direction = ZEI_TRACE_SENT;
    frame.kind = ZEI_TRACE_REQUEST;
    frame.function = function;
    frame.address = d->address;
    frame.addressLength = sizeof d->address;
    // A broadcast record sends to the broadcast destination, whatever its own address says.
    uint8_t destination[ZEI_SOCKADDR_IN_SIZE] = {};
    uint32_t ip = 0;
    uint16_t port = 0;
    if (d->broadcast != 0 && t->protocol == ZEI_PROTOCOL_UDP && ZeiBroadcastAddress(&ip, &port)) {
        ZeiPutU16(destination, 2); // the address family in the record's form
        destination[2] = static_cast<uint8_t>(port >> 8);
        destination[3] = static_cast<uint8_t>(port);
        for (int i = 0; i < 4; ++i) destination[4 + i] = static_cast<uint8_t>(ip >> (24 - 8 * i));
        frame.address = destination;
        frame.addressLength = sizeof destination;
    }
    Deliver(frame, t, d, packet, n);
}

void ZeiTraceReceived(const ZEITransportRec* t, const ZEIDeviceRec* d, const uint8_t* packet, size_t n, uint32_t kind,
                      bool foreignSender) {
    ZEITraceFrame frame{};
    frame.direction = ZEI_TRACE_RECEIVED;
    frame.kind = kind;
    frame.function = -1;
    // The transport keeps the sender's address where the record asks for it (discovery); a
    // foreign sender's address is not kept anywhere.
    if (foreignSender) {
        frame.address = nullptr;
    } else if (d->senderAddressBuffer != 0 && ZeiHandleGet(d->senderAddressBuffer) != nullptr) {
        frame.address = static_cast<const uint8_t*>(ZeiHandleGet(d->senderAddressBuffer));
        frame.addressLength = d->senderAddressCapacity < ZEI_SENDER_ADDRESS_SIZE
            ? d->senderAddressCapacity
            : static_cast<uint32_t>(ZEI_SENDER_ADDRESS_SIZE);
    } else {
        frame.address = d->address;
        frame.addressLength = sizeof d->address;
    }
    Deliver(frame, t, d, packet, n);
}

} // namespace zei

using namespace zei;

extern "C" {

ZEI_API int32_t ZEISetTraceHandler(ZEITraceHandler handler, void* context) try {
    ZeiState().traceHandler = handler;
    ZeiState().traceContext = handler != nullptr ? context : nullptr;
    return 0;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIGetTraceHandler(ZEITraceHandler* handler, void** context) try {
    if (handler == nullptr) return ZEI_ERR_ARGUMENT;
    *handler = ZeiState().traceHandler;
    if (context != nullptr) *context = ZeiState().traceContext;
    return 0;
}
ZEI_CATCH_ALL

// Library codes by name; a small positive value is the system's error number, which a device
// status word of the same value cannot be told from; anything else is a device status word.
// Nothing in it throws; the guard stands for the rule of every export.
ZEI_API const char* ZEIResultText(int32_t result) try {
    switch (result) {
    case ZEI_OK: return "success";
    case ZEI_ERR_VERSION: return "the version argument is not 3";
    case ZEI_ERR_TRANSPORT_KIND: return "the transport kind is not supported";
    case ZEI_ERR_NO_DEVICE: return "no device record, or the serial port is not open";
    case ZEI_ERR_BUFFER_SMALL: return "the buffer is too small; what fitted was delivered";
    case ZEI_ERR_EMPTY_REPLY: return "the reply carried no data";
    case ZEI_ERR_TIMEOUT: return "no reply in time after all re-sends";
    case ZEI_ERR_PROTOCOL: return "the protocol is not supported on the socket transport";
    case ZEI_ERR_NO_UNICAST: return "the device may only be reached by broadcast";
    case ZEI_ERR_NO_TRANSPORT: return "no transport record, or the device is not open";
    case ZEI_ERR_CRC: return "the reply failed the CRC or frame check";
    case ZEI_ERR_ARGUMENT: return "an argument is out of range, or the reply's length differs from what was asked";
    case ZEI_ERR_NO_DATA: return "nothing received (not waiting)";
    case ZEI_ERR_REPLY_MISMATCH: return "the reply lacks the expected leading bytes or item headers";
    case ZEI_ERR_TOO_LARGE: return "the request would exceed its size limit";
    case ZEI_ERR_INTERNAL: return "the library failed inside; the call did not complete";
    case ZEI_WARN_RETRIED: return "success after one or more re-sends";
    case ZEI_ERR_SERIAL_SHORT: return "a serial read returned fewer bytes than announced";
    default: break;
    }
    thread_local char text[128];
    if (result > 0 && result < 4096) {
        std::snprintf(text, sizeof text, "system error %d (%s)", static_cast<int>(result), std::strerror(result));
    } else {
        std::snprintf(text, sizeof text, "device status 0x%04X", static_cast<unsigned>(result) & 0xFFFFu);
    }
    return text;
} catch (...) {
    return "the library failed inside; the call did not complete";
}

} // extern "C"
