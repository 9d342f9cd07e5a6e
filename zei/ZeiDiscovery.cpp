// ZeiDiscovery.cpp - finding devices, reading what they say about themselves,
// their base definitions and setup data.
#include "ZeiInternal.h"

namespace zei {

namespace {

// Size of the receive buffer in CollectReplies, which is reused for one reply after another.
constexpr int QUERY_CAPACITY = 600;
constexpr uint16_t QUERY_TIMEOUT_MS = 20;
// Larger query data is cut to this size, not refused; the request buffer in ZEIQueryDeviceData is
// sized by it.
constexpr uint16_t QUERY_DATA_MAX = 512;
// Bounds the whole reply read by ReadData, header included, so the data that can reach a caller is
// shorter by ZEI_REPLY_DATA bytes.
constexpr size_t DEFINITION_CAPACITY = 200;

bool IsDiscoveryReply(const uint8_t* r, int n) {
    // The length test stands first so that a short packet is turned down before its bytes are
    // looked at.
    return n >= static_cast<int>(ZEI_DISCOVERY_MIN_SIZE) && r[0] == ZEI_MAGIC_M && r[1] == ZEI_MAGIC_A &&
        (r[2] == ZEI_MAGIC_A || r[2] == ZEI_MAGIC_P) && r[9] == ZEI_DISCOVERY_MARK_0 && r[10] == ZEI_DISCOVERY_MARK_1;
}

// Whether a device at this sender address was found already: a device answers a query once, so a
// second answer from the same host (a duplicated datagram, or a flood of made-up devices from one
// address) must not take another place in the caller's array. The port is not part of it.
bool AlreadyFound(const ZEIDeviceRec* devices, uint32_t filled, const uint8_t* sender) {
    const uint16_t family = ZeiGetU16(sender);
    // For family 6 this compares bytes 2 to 11 and leaves out the socket number behind them;
    // otherwise it compares bytes 4 to 7 and so skips the port in bytes 2 and 3.
    const size_t from = family == 6 ? 2 : 4; // IPX: network and node; IPv4: the address
    const size_t length = family == 6 ? 10 : 4;
    for (uint32_t i = 0; i < filled; ++i)
        if (ZeiGetU16(devices[i].address) == family &&
            std::memcmp(devices[i].address + from, sender + from, length) == 0)
            return true;
    return false;
}

// Sends the query on the broadcast record and gathers replies for the
// discovery window. A reply that fails the CRC check is skipped like any other
// invalid reply: one noisy device must not hide the others.
int32_t CollectReplies(ZEITransportRec* transport, ZEIDeviceRec* rec, ZEIDeviceRec* devices, uint16_t* count,
                       uint8_t* request, size_t total) {
    // The window runs from the end of the first exchange, not from the sending of the query, so
    // the whole call can last longer than this value.
    const uint32_t window = ZeiState().queryTimeout;
    uint8_t sender[ZEI_SENDER_ADDRESS_SIZE] = {};
    // The record refers to the sender buffer by a 32-bit handle, which has to be released on both
    // ways out of the loop.
    const uint32_t senderHandle = ZeiHandleFor(sender);
    rec->senderAddressBuffer = senderHandle;
    rec->senderAddressCapacity = sizeof sender;
    // The record outlives this function, since Discover closes it afterwards. It must therefore
    // not keep a reference to the local sender buffer.
    auto clearSender = [&] {
        rec->senderAddressBuffer = 0;
        rec->senderAddressCapacity = 0;
        ZeiHandleRelease(senderHandle);
    };

    uint8_t reply[QUERY_CAPACITY];
    int replyLength = sizeof reply;
    // With warn set to 0, a query that was answered after a re-send still gives 0, so its reply is
    // handled below like any other. This is the one place where the query is sent; later passes
    // through the loop just listen.
    int32_t r = ZEITransact(rec, request, total, reply, &replyLength, 1, 0);
    const uint32_t start = ZEINowMs();
    // The caller's array size has to be saved here because the same variable carries the number of
    // devices found on return.
    const uint16_t capacity = *count;
    uint32_t found = 0;
    int32_t status = 0;
    for (;;) {
        if (r == 0) {
            // The number found can exceed the capacity, so the comparison is limited to the
            // entries that were really stored. With a capacity of 0 the array may be null, and
            // then no entry is read.
            if (IsDiscoveryReply(reply, replyLength) &&
                !AlreadyFound(devices, found < capacity ? found : capacity, sender)) {
                if (found < capacity) {
                    // Just the addresses and, for UDP, the unicast flag are written; other fields
                    // keep what the caller had in them.
                    ZEIDeviceRec& d = devices[found];
                    std::memcpy(d.address, sender, sizeof sender); // covers byte 19 as well
                    std::memcpy(d.nodeAddress, reply + ZEI_DISCOVERY_OFS_NODE, ZEI_NODE_ADDRESS_SIZE);
                    // The flag byte is optional: a reply too short to hold it counts as 0, and so
                    // does a value other than 1.
                    if (transport->protocol == ZEI_PROTOCOL_UDP)
                        d.noUnicast = (replyLength > static_cast<int>(ZEI_DISCOVERY_OFS_NO_UNICAST) &&
                                       reply[ZEI_DISCOVERY_OFS_NO_UNICAST] == 1)
                            ? 1
                            : 0;
                } else {
                    // Counting goes on after the array is full, so the caller can see that it was
                    // too small. With room for 2 and answers from 3 hosts, two entries are filled,
                    // the count becomes 3 and this error is returned.
                    status = ZEI_ERR_BUFFER_SMALL;
                }
                ++found;
            }
        } else if (r != ZEI_ERR_TIMEOUT && r != ZEI_ERR_CRC && (r & ZEI_WARN_RETRIED) == 0) {
            // A hard failure ends the search at once. The count is not updated on this path, so it
            // still holds the caller's capacity and says nothing about entries filled so far.
            clearSender();
            return r;
        }
        // The unsigned difference stays right when the millisecond counter wraps. The test comes
        // between receives, so the last one can overrun the window by up to the record's own
        // timeout.
        if (ZEINowMs() - start >= window) break;
        rec->senderAddressCapacity = sizeof sender;
        // Sender, its capacity and the reply length are reset before the next receive, so that
        // nothing from the previous packet can be taken for part of the new one.
        std::memset(sender, 0, sizeof sender);
        replyLength = sizeof reply;
        // Sequence matching is on, so replies must carry the sequence of the last query sent; an
        // answer to an earlier attempt is set aside as a stray inside ZEIReceive.
        r = ZEIReceive(rec, reply, &replyLength, 0, 1, 1);
    }
    *count = static_cast<uint16_t>(found > 0xFFFF ? 0xFFFF : found);
    clearSender();
    return status;
}

int32_t Discover(ZEITransportRec* transport, ZEIDeviceRec* devices, uint16_t* count, uint16_t version, uint8_t* request,
                 size_t total) {
    // A temporary record carries the broadcast exchange, so the caller's device records are
    // touched only to store results.
    ZEIDeviceRec rec{};
    int32_t r = ZEIOpenDevice(transport, &rec, version, QUERY_TIMEOUT_MS, 0, 1);
    if (r != 0) {
        // The record is closed after a failed open as well.
        ZEICloseDevice(&rec);
        return r;
    }
    // BuildRequest starts the packet at the data offset minus the header size. With the plain
    // header this gives 0, which fits the request buffers of both callers: they put the payload
    // right behind ZEI_HEADER_SIZE bytes.
    rec.dataOffset = ZEI_HEADER_SIZE;
    rec.addressedBroadcast = 0;
    rec.packetType = 0;
    r = CollectReplies(transport, &rec, devices, count, request, total);
    ZEICloseDevice(&rec);
    return r;
}

// The three reads with a data reply and no length out.
int32_t ReadData(ZEIDeviceRec* d, uint8_t function, uint8_t* buffer, uint16_t bufferSize) {
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) return check;
    // A null buffer is accepted with size 0; if the device then sends data, the result is
    // ZEI_ERR_BUFFER_SMALL.
    if (buffer == nullptr && bufferSize > 0) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 1> req(d);
    req.U8(function);
    uint8_t reply[DEFINITION_CAPACITY];
    int n = sizeof reply;
    const int32_t r = ZEITransact(d, req.Data(), req.Length(), reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    // This also keeps the subtraction below from wrapping around.
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    const size_t have = static_cast<size_t>(n) - ZEI_REPLY_DATA;
    // A reply with 40 data bytes and a buffer of 32 copies 32 and returns ZEI_ERR_BUFFER_SMALL. A
    // shorter reply leaves the rest of the buffer as it was, and the caller is not told where the
    // data ends.
    const size_t copy = have < bufferSize ? have : bufferSize;
    if (copy > 0) std::memcpy(buffer, reply + ZEI_REPLY_DATA, copy); // buffer may be null when empty
    return copy < have ? ZEI_ERR_BUFFER_SMALL : r;
}

} // namespace

// Data reply into a buffer with an in/out length (base definitions, statistics).
int32_t ZeiReadDataInOut(ZEIDeviceRec* d, uint8_t* request, size_t total, size_t capacity, uint8_t* buffer,
                         uint16_t* length) {
    uint8_t reply[1500];
    // The caller's capacity limits the whole reply, header included, and cannot exceed the local
    // buffer.
    int n = static_cast<int>(capacity < sizeof reply ? capacity : sizeof reply);
    const int32_t r = ZEITransact(d, request, total, reply, &n, 1, 0);
    // A failed exchange leaves the length as the caller set it, while an empty reply sets it to 0.
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) {
        *length = 0;
        return ZEI_ERR_EMPTY_REPLY;
    }
    const size_t have = static_cast<size_t>(n) - ZEI_REPLY_DATA;
    // The length returned is the number of bytes copied, not the number needed: 700 bytes for a
    // buffer of 500 give 500 and ZEI_ERR_BUFFER_SMALL.
    const size_t copy = have < *length ? have : *length;
    if (copy > 0) std::memcpy(buffer, reply + ZEI_REPLY_DATA, copy); // buffer may be null when empty
    *length = static_cast<uint16_t>(copy);
    return copy < have ? ZEI_ERR_BUFFER_SMALL : r;
}

} // namespace zei

using namespace zei;

extern "C" {

// On entry the count is the size of the array, on return the number of devices found, which may be
// larger than that size.
ZEI_API int32_t ZEIQueryDevices(ZEITransportRec* transport, ZEIDeviceRec* devices, uint16_t* count,
                                uint16_t version) try {
    if (transport == nullptr) return ZEI_ERR_NO_TRANSPORT;
    if (count == nullptr || (devices == nullptr && *count > 0)) return ZEI_ERR_ARGUMENT;
    // A serial transport is not searched: the call succeeds with no devices.
    if (transport->protocol == ZEI_PROTOCOL_SERIAL) {
        *count = 0;
        return 0;
    }
    // The header bytes are just reserved here; they are filled in when the request is built for
    // sending.
    uint8_t request[ZEI_HEADER_SIZE + 1] = {};
    request[ZEI_HEADER_SIZE] = ZEI_FN_QUERY;
    return Discover(transport, devices, count, version, request, sizeof request);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIQueryDeviceData(ZEITransportRec* transport, ZEIDeviceRec* devices, uint16_t* count, uint16_t version,
                                   uint16_t dataType, const uint8_t* data, uint16_t length) try {
    if (transport == nullptr) return ZEI_ERR_NO_TRANSPORT;
    if (count == nullptr || (devices == nullptr && *count > 0)) return ZEI_ERR_ARGUMENT;
    // The cut comes before the length is written into the request, so the length field matches the
    // bytes sent: 600 becomes 512 in both.
    if (length > QUERY_DATA_MAX) length = QUERY_DATA_MAX;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    // The 6 bytes are the function code, a zero byte, the 16-bit data type and the 16-bit length.
    // The array has room for the largest query, but just the part in use is sent.
    uint8_t request[ZEI_HEADER_SIZE + 6 + QUERY_DATA_MAX] = {};
    uint8_t* p = request + ZEI_HEADER_SIZE;
    p[0] = ZEI_FN_QUERY_DATA;
    p[1] = 0;
    ZeiPutU16(p + 2, dataType);
    ZeiPutU16(p + 4, length);
    if (length > 0) std::memcpy(p + 6, data, length);
    return Discover(transport, devices, count, version, request, ZEI_HEADER_SIZE + 6 + length);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadVersionInfo(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize) try {
    // ReadData checks both device and buffer, so the three wrappers around it differ in nothing
    // but the function code.
    return ReadData(device, ZEI_FN_VERSION_INFO, buffer, bufferSize);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadSupportInfo(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize) try {
    return ReadData(device, ZEI_FN_SUPPORT_INFO, buffer, bufferSize);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadDeviceDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize) try {
    return ReadData(device, ZEI_FN_DEVICE_DEF, buffer, bufferSize);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadBaseDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    // The buffer is input as well as output here, so unlike in ZEIInitBaseDef it may not be null
    // even with a length of 0.
    if (buffer == nullptr || length == nullptr) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 2> req(device);
    req.U8(ZEI_FN_BASE_DEF);
    // The first byte of the buffer selects the extended form, so callers must set it before the
    // call. The length test keeps an empty buffer from being read.
    if (*length > 0 && buffer[0] == ZEI_BASE_DEF_EXTENDED) req.U8(ZEI_BASE_DEF_EXTENDED);
    return ZeiReadDataInOut(device, req.Data(), req.Length(), 1000, buffer, length);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIInitBaseDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length == nullptr || (buffer == nullptr && *length > 0)) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 1> req(device);
    req.U8(ZEI_FN_INIT_BASE_DEF);
    return ZeiReadDataInOut(device, req.Data(), req.Length(), 600, buffer, length);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIRescanBase(ZEIDeviceRec* device, uint32_t value, uint8_t* buffer, uint16_t* length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length == nullptr || (buffer == nullptr && *length > 0)) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 5> req(device);
    // This is the function code of ZEIInitBaseDef with a 32-bit value behind it, hence 5 bytes of
    // payload instead of 1.
    req.U8(ZEI_FN_INIT_BASE_DEF).U32(value);
    return ZeiReadDataInOut(device, req.Data(), req.Length(), 1000, buffer, length);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIWriteBaseDef(ZEIDeviceRec* device, const uint8_t* data, uint16_t length, uint8_t* buffer,
                                uint16_t* bufferLength) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    // The 4 bytes are the function code, a zero byte and the 16-bit length. The check must precede
    // the request, which holds 600 bytes: with a data offset of 20, up to 576 bytes of data fit.
    if (device->dataOffset + length + 4u > 600u) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<600> req(device);
    req.U8(ZEI_FN_WRITE_BASE_DEF).U8(0).U16(length).Bytes(data, length);
    uint8_t reply[600];
    int n = sizeof reply;
    // The exchange has two phases: a first reply, then a wait with extra time for the final one,
    // which is what the buffer holds afterwards. If the final reply does not come, the whole
    // request is sent again, so the device may receive the same write more than once.
    const int32_t r = ZeiTransactStore(device, req.Data(), req.Length(), reply, &n);
    if (ZeiIsFailure(r)) return r;
    // Returned data is optional. Unless both pointers are given it is dropped, and the status word
    // alone decides the result.
    const bool withBuffer = buffer != nullptr && bufferLength != nullptr;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) {
        if (withBuffer) *bufferLength = 0;
        return ZEI_ERR_EMPTY_REPLY;
    }
    // The reply has something behind its header but is too short for the full status word.
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    // A status reported by the device ends the call before the buffer or its length is changed.
    if (status != 0) return ZeiStatusResult(status);
    if (!withBuffer) return r;
    const size_t have = static_cast<size_t>(n) - ZEI_REPLY_STATUS_DATA;
    const size_t copy = have < *bufferLength ? have : *bufferLength;
    std::memcpy(buffer, reply + ZEI_REPLY_STATUS_DATA, copy);
    *bufferLength = static_cast<uint16_t>(copy);
    return copy < have ? ZEI_ERR_BUFFER_SMALL : r;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadSetupData(ZEIDeviceRec* device, uint16_t type, uint8_t* buffer, uint16_t* length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length == nullptr || (buffer == nullptr && *length > 0)) return ZEI_ERR_ARGUMENT;
    // This must be a named local set up before the exchange, because the receive takes its
    // allowance from the device's timeout; it stays in place until the function returns.
    CZeiTimeoutRaise raise(device, ZEI_STORE_TIMEOUT_RAISE);
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 4> req(device);
    req.U8(ZEI_FN_READ_SETUP).U8(0).U16(type);
    uint8_t reply[600];
    int n = sizeof reply;
    const int32_t r = ZEITransact(device, req.Data(), req.Length(), reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    // The length keeps the caller's value here, unlike in ZeiReadDataInOut, which sets it to 0 for
    // an empty reply.
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    const size_t have = static_cast<size_t>(n) - ZEI_REPLY_STATUS_DATA;
    const size_t copy = have < *length ? have : *length;
    // The data is handed over before the status is looked at, so the caller gets whatever came
    // along with an error status.
    if (copy > 0) std::memcpy(buffer, reply + ZEI_REPLY_STATUS_DATA, copy); // buffer may be null when empty
    *length = static_cast<uint16_t>(copy);
    // A device status takes precedence over a buffer that was too small.
    if (status != 0) return ZeiStatusResult(status);
    return copy < have ? ZEI_ERR_BUFFER_SMALL : r;
}
ZEI_CATCH_ALL

namespace {
// Shared end of writing and deleting setup data: both expect a status word, and bytes behind it
// are ignored. The callers check the device and raise the timeout first.
int32_t StoreSetup(ZEIDeviceRec* device, uint8_t* request, size_t total) {
    uint8_t reply[200];
    int n = sizeof reply;
    const int32_t r = ZeiTransactStore(device, request, total, reply, &n);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    // With a zero status the exchange result is passed on, which can be ZEI_WARN_RETRIED after a
    // re-send.
    return status != 0 ? ZeiStatusResult(status) : r;
}
} // namespace

ZEI_API int32_t ZEIWriteSetupData(ZEIDeviceRec* device, uint16_t type, const uint8_t* data, uint16_t length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    // Here the 4 bytes are the function code, a zero byte and the 16-bit type, with the same limit
    // of 600 for the whole request.
    if (device->dataOffset + 4u + length > 600u) return ZEI_ERR_TOO_LARGE;
    CZeiTimeoutRaise raise(device, ZEI_STORE_TIMEOUT_RAISE);
    CZeiRequest<600> req(device);
    // No length field is sent, unlike in ZEIWriteBaseDef; the data runs to the end of the packet.
    req.U8(ZEI_FN_WRITE_SETUP).U8(0).U16(type).Bytes(data, length);
    return StoreSetup(device, req.Data(), req.Length());
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIDeleteSetupData(ZEIDeviceRec* device, uint16_t type) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    CZeiTimeoutRaise raise(device, ZEI_STORE_TIMEOUT_RAISE);
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 4> req(device);
    req.U8(ZEI_FN_DELETE_SETUP).U8(0).U16(type);
    return StoreSetup(device, req.Data(), req.Length());
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIEnumSetupData(ZEIDeviceRec* device, uint16_t* list, uint16_t* count) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    // The count is in 16-bit entries, not bytes.
    if (count == nullptr || (list == nullptr && *count > 0)) return ZEI_ERR_ARGUMENT;
    CZeiTimeoutRaise raise(device, ZEI_STORE_TIMEOUT_RAISE);
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 1> req(device);
    req.U8(ZEI_FN_ENUM_SETUP);
    uint8_t reply[600];
    int n = sizeof reply;
    int32_t r = ZEITransact(device, req.Data(), req.Length(), reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_COUNTED_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    size_t entries = ZeiGetU16(reply + ZEI_REPLY_COUNT);
    // The number of entries comes from the device, so it is checked against the bytes received
    // before it is used: 10 entries need 20 bytes behind the counted header. The length check
    // above keeps the subtraction from wrapping.
    if (entries * 2 > static_cast<size_t>(n) - ZEI_REPLY_COUNTED_DATA) return ZEI_ERR_ARGUMENT;
    // A list that is too short gets the first entries that fit, and the count returned is the
    // number stored, not the number the device has.
    if (entries > *count) {
        entries = *count;
        r = ZEI_ERR_BUFFER_SMALL;
    }
    // A null list needs no test here, since it is accepted only with a count of 0, which brings
    // the entries down to 0.
    for (size_t i = 0; i < entries; ++i) list[i] = ZeiGetU16(reply + ZEI_REPLY_COUNTED_DATA + 2 * i);
    *count = static_cast<uint16_t>(entries);
    // List and count are filled by now even when the device reports an error, and that status
    // hides ZEI_ERR_BUFFER_SMALL.
    return status != 0 ? ZeiStatusResult(status) : r;
}
ZEI_CATCH_ALL

} // extern "C"
