// ZeiDataAccess.cpp - shared RAM, device memory, the I/O image, status and
// statistics, and the PLC serial protocols (CCM, KSEQ).
#include "ZeiInternal.h"

namespace zei {

namespace {

constexpr size_t READ_CAPACITY = 600;
constexpr size_t SMALL_CAPACITY = 200;
constexpr size_t IO_CAPACITY = 1200;
constexpr size_t SERIAL_PROTOCOL_CAPACITY = 320;
constexpr uint16_t STATUS_DATA_MASK = 0x0FFF; // low 12 bits: the request failed
constexpr uint16_t STATUS_PARTIAL = 0x0086;   // data delivered, status still reported
constexpr uint16_t MEMORY_WRITE_MAX = 512;
constexpr size_t MEMORY_ITEM_HEAD = 9;
constexpr size_t MEMORY_REQUEST_MAX = 600;
constexpr uint16_t SERIAL_PROTOCOL_MAX = 256;

// Tells whether the data of a reply can be used. 0x1000 passes because its low 12 bits are 0, and
// 0x0086 passes as the exception. 0x0087 does not, nor does 0x1086, since the exception is
// compared with the whole value.
bool StatusDelivers(uint16_t status) { return (status & STATUS_DATA_MASK) == 0 || status == STATUS_PARTIAL; }

// A read whose status reply carries `length` data bytes at 11 (shared RAM,
// memory). The device's data must really be there.
int32_t StatusRead(ZEIDeviceRec* d, uint8_t* request, size_t total, uint16_t length, uint8_t* buffer) {
    uint8_t reply[READ_CAPACITY];
    int n = sizeof reply;
    const int32_t r = ZEITransact(d, request, total, reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    if (StatusDelivers(status)) {
        // The caller gets exactly length bytes or an error: a reply one byte short is refused
        // before buffer is written, and surplus bytes are ignored. When the status does not
        // deliver, buffer is left alone.
        if (static_cast<size_t>(n) - ZEI_REPLY_STATUS_DATA < length) return ZEI_ERR_ARGUMENT;
        if (length > 0) std::memcpy(buffer, reply + ZEI_REPLY_STATUS_DATA, length);
    }
    // With STATUS_PARTIAL the buffer has been filled and the status is still returned, so a caller
    // cannot conclude from the result alone that no data arrived.
    return ZeiStatusResult(status);
}

// A request answered with a status reply whose data are not used.
int32_t StatusOnly(ZEIDeviceRec* d, uint8_t* request, size_t total, bool store) {
    uint8_t reply[SMALL_CAPACITY];
    int n = sizeof reply;
    int32_t r;
    if (store) {
        // raise has to be alive during the transact call and is limited to this branch, so
        // ordinary requests keep the device's normal timeout.
        CZeiTimeoutRaise raise(d, ZEI_STORE_TIMEOUT_RAISE);
        r = ZeiTransactStore(d, request, total, reply, &n);
    } else {
        r = ZEITransact(d, request, total, reply, &n, 1, 0);
    }
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    // When the device reports 0, a non-failure result of the engine is passed on instead of being
    // flattened to 0.
    return status != 0 ? ZeiStatusResult(status) : r;
}

// The I/O requests: sent without waiting when the record asks for it,
// re-sends reported with the warning bit, the status returned with bit 15 set.
int32_t IoExchange(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* buffer, uint16_t* length) {
    uint8_t reply[IO_CAPACITY];
    int n = sizeof reply;
    // The last argument is 1 here and 0 in the plain reads of this group: it goes with the re-send
    // warning, so r can be non-zero without being a failure and is kept for the final return.
    const int32_t r = ZEITransact(d, request, total, reply, &n, d->noWait == 0, 1);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) {
        if (length != nullptr) *length = 0;
        return ZEI_ERR_EMPTY_REPLY;
    }
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    bool cut = false;
    // Both pointers are optional as a pair. ZEIWriteIONoRead() passes nulls, and then only the
    // status of the reply is used.
    if (buffer != nullptr && length != nullptr) {
        const size_t have = static_cast<size_t>(n) - ZEI_REPLY_STATUS_DATA;
        // The smaller of what came and what fits is copied. With 40 bytes received and room for
        // 32, *length stays 32 and cut becomes true.
        const size_t copy = have < *length ? have : *length;
        std::memcpy(buffer, reply + ZEI_REPLY_STATUS_DATA, copy);
        *length = static_cast<uint16_t>(copy);
        cut = copy < have;
    }
    // The status does not go through ZeiStatusResult() here: 0x0086 is returned as 0x8086. It also
    // outranks a cut copy, so a caller that gets a status is not told that its buffer was too
    // small.
    if (status != 0) return static_cast<int32_t>(status | 0x8000u);
    return cut ? ZEI_ERR_BUFFER_SMALL : r;
}

// A status reply with data at 11, copied into buffer limited by *length.
int32_t StatusReadInOut(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t* buffer, uint16_t* length) {
    // buffer and length are used without a null test from here on, so the calling entry point has
    // to check them.
    uint8_t reply[READ_CAPACITY];
    int n = sizeof reply;
    const int32_t r = ZEITransact(d, request, total, reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) {
        *length = 0;
        return ZEI_ERR_EMPTY_REPLY;
    }
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    const size_t have = static_cast<size_t>(n) - ZEI_REPLY_STATUS_DATA;
    const size_t copy = have < *length ? have : *length;
    // Unlike StatusRead(), this copies before looking at the status: the data of a reply with an
    // error status reach the caller too, and *length tells how many.
    std::memcpy(buffer, reply + ZEI_REPLY_STATUS_DATA, copy);
    *length = static_cast<uint16_t>(copy);
    if (status != 0) return ZeiStatusResult(status);
    return copy < have ? ZEI_ERR_BUFFER_SMALL : r;
}

// CCM and KSEQ: acknowledgement 0x20 <fn>, final reply 0x22 <fn> u16 status data.
// Returns the engine result and leaves the final reply in reply/n; on an
// acknowledgement that does not match, its u16 at 11..12 is the result.
int32_t SerialProtocolExchange(ZEIDeviceRec* d, uint8_t* request, size_t total, uint8_t function, uint8_t* reply,
                               int* n, bool* done) {
    *done = true;
    // The acknowledgement the engine has to find: ZEI_FN_ACK followed by the code of the request.
    // done starts as true and is cleared only on full success; a caller returns the result at once
    // while it is true, and may read reply from ZEI_REPLY_COUNTED_DATA up to n when it is false.
    const uint8_t compare[2] = {ZEI_FN_ACK, function};
    const int32_t r = ZEITransactTwoPhase(d, request, total, reply, n, d->noWait == 0, 1, 2, compare, 0, 1, 1);
    // Handled before the general failure test, because here reply holds the unexpected
    // acknowledgement and the device's own status in it says more than the mismatch code. That
    // code is returned only when the reply is too short to contain a status.
    if (r == ZEI_ERR_REPLY_MISMATCH) {
        if (*n < static_cast<int>(ZEI_REPLY_COUNTED_DATA)) return ZEI_ERR_REPLY_MISMATCH;
        return ZeiStatusResult(ZeiGetU16(reply + ZEI_REPLY_COUNT));
    }
    if (ZeiIsFailure(r)) return r;
    // The length is tested first, so the two code bytes are read only if they arrived.
    if (*n < static_cast<int>(ZEI_REPLY_DATA + 2) || reply[ZEI_REPLY_DATA] != ZEI_FN_FINAL ||
        reply[ZEI_REPLY_DATA + 1] != function)
        return ZEI_ERR_REPLY_MISMATCH;
    if (*n < static_cast<int>(ZEI_REPLY_COUNTED_DATA)) return ZEI_ERR_ARGUMENT;
    // The two code bytes occupy the place of a counted reply's status, which moves the status here
    // to the place of the count. The data then start at ZEI_REPLY_COUNTED_DATA.
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_COUNT);
    if (status != 0) return ZeiStatusResult(status);
    *done = false;
    return 0;
}

} // namespace

} // namespace zei

using namespace zei;

extern "C" {

ZEI_API int32_t ZEIReadSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                                 uint8_t* buffer) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (buffer == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    if (length > ZEI_MAX_SHARED_RAM_READ) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 10> req(device);
    // The top bit of the address travels in a byte of its own and is removed from the address:
    // 0x8010 is sent as 1 and 0x0010, while 0x0010 is sent as 0 and 0x0010.
    req.U8(ZEI_FN_READ_SHARED_RAM).U8((address & 0x8000) ? 1 : 0).U16(base).U16(slot).U16(address & 0x7FFF).U16(length);
    return StatusRead(device, req.Data(), req.Length(), length, buffer);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIWriteSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                                  const uint8_t* data) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length > ZEI_MAX_SHARED_RAM_WRITE) return ZEI_ERR_TOO_LARGE;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 10 + ZEI_MAX_SHARED_RAM_WRITE> req(device);
    // The address is split in the same way as for reading, so one address value names the same
    // place in both calls.
    req.U8(ZEI_FN_WRITE_SHARED_RAM).U8((address & 0x8000) ? 1 : 0).U16(base).U16(slot).U16(address & 0x7FFF);
    req.U16(length).Bytes(data, length);
    return StatusOnly(device, req.Data(), req.Length(), false);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadMemory(ZEIDeviceRec* device, uint16_t memType, uint32_t memAddress, uint16_t length,
                              uint8_t* buffer) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (buffer == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    // Memory reads share the shared RAM limit, as both go through StatusRead() and its one fixed
    // reply buffer.
    if (length > ZEI_MAX_SHARED_RAM_READ) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 10> req(device);
    // The length goes before the address here, while the shared RAM requests send the address
    // first.
    req.U8(ZEI_FN_READ_MEMORY).U8(0).U16(memType).U16(length).U32(memAddress);
    return StatusRead(device, req.Data(), req.Length(), length, buffer);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIWriteMemory(ZEIDeviceRec* device, uint16_t memType, uint32_t memAddress, uint16_t length,
                               const uint8_t* data) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length > MEMORY_WRITE_MAX) return ZEI_ERR_TOO_LARGE;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 10 + MEMORY_WRITE_MAX> req(device);
    req.U8(ZEI_FN_WRITE_MEMORY).U8(0).U16(memType).U16(length).U32(memAddress).Bytes(data, length);
    return StatusOnly(device, req.Data(), req.Length(), false);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIAccessMemory(ZEIDeviceRec* device, ZEIMemoryAccess* items, uint16_t count) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (items == nullptr && count > 0) return ZEI_ERR_ARGUMENT;
    // Request and expected reply are both measured before anything is built. The 4 is the function
    // byte, a zero and the item count; in the reply it is the status and the count.
    size_t requestSize = device->dataOffset + 4u;
    size_t replySize = 4;
    for (size_t i = 0; i < count; ++i) {
        const ZEIMemoryAccess& it = items[i];
        if (it.op > 1) return ZEI_ERR_ARGUMENT;
        if (it.data == nullptr && it.length > 0) return ZEI_ERR_ARGUMENT;
        // A read of 20 bytes adds 9 to the request and 29 to the reply; a write of 20 bytes adds
        // 29 to the request and nothing to the reply. The 9 bytes are op, type, address and
        // length.
        requestSize += MEMORY_ITEM_HEAD + (it.op == 1 ? it.length : 0u);
        if (it.op == 0) replySize += MEMORY_ITEM_HEAD + it.length;
        // Checked at every item, so the sums stop growing just past the limit, however large count
        // is.
        if (requestSize > MEMORY_REQUEST_MAX || replySize > MEMORY_REQUEST_MAX) return ZEI_ERR_TOO_LARGE;
    }
    CZeiRequest<MEMORY_REQUEST_MAX> req(device);
    req.U8(ZEI_FN_ACCESS_MEMORY).U8(0).U16(count);
    for (size_t i = 0; i < count; ++i) {
        const ZEIMemoryAccess& it = items[i];
        req.U8(it.op).U16(it.memType).U32(it.memAddress).U16(it.length);
        if (it.op == 1) req.Bytes(it.data, it.length);
    }
    // Holds the largest reply the size check above lets a caller ask for.
    uint8_t reply[ZEI_REPLY_DATA + MEMORY_REQUEST_MAX];
    int n = sizeof reply;
    const int32_t r = ZEITransact(device, req.Data(), req.Length(), reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    // STATUS_PARTIAL is not accepted here as it is in StatusRead(): with 0x0086 no item is filled
    // and only the status is returned. The same holds for a reply without a count or with a count
    // of 0.
    if ((status & STATUS_DATA_MASK) == 0 && n >= static_cast<int>(ZEI_REPLY_COUNTED_DATA) &&
        ZeiGetU16(reply + ZEI_REPLY_COUNT) != 0) {
        // Check every result entry first, so that a bad reply changes nothing.
        for (int pass = 0; pass < 2; ++pass) {
            // Each pass walks the reply from its first entry: pass 0 only checks, pass 1 repeats
            // the walk and copies.
            size_t pos = ZEI_REPLY_COUNTED_DATA;
            for (size_t i = 0; i < count; ++i) {
                const ZEIMemoryAccess& it = items[i];
                // Writes have no entry in the reply, so they must not move pos.
                if (it.op != 0) continue;
                // Ensures that the entry's head and data lie inside the reply before head is read.
                if (static_cast<size_t>(n) < pos + MEMORY_ITEM_HEAD + it.length) return ZEI_ERR_ARGUMENT;
                const uint8_t* head = reply + pos;
                // Entries are matched to the read items by order. The repeated type, address and
                // length must agree, or the data would land in the wrong item's buffer.
                if (ZeiGetU16(head + 1) != it.memType || ZeiGetU32(head + 3) != it.memAddress ||
                    ZeiGetU16(head + 7) != it.length)
                    return ZEI_ERR_REPLY_MISMATCH;
                if (pass == 1 && it.length > 0) std::memcpy(it.data, head + MEMORY_ITEM_HEAD, it.length);
                pos += MEMORY_ITEM_HEAD + it.length;
            }
        }
    }
    return ZeiStatusResult(status);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIENumMemory(ZEIDeviceRec* device, uint16_t* count, uint8_t* buffer) try {
    constexpr size_t ENTRY = 22;
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    // *count is in entries, not bytes: buffer must hold 22 times that many bytes.
    if (count == nullptr || (buffer == nullptr && *count > 0)) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 1> req(device);
    req.U8(ZEI_FN_ENUM_MEMORY);
    uint8_t reply[READ_CAPACITY];
    int n = sizeof reply;
    int32_t r = ZEITransact(device, req.Data(), req.Length(), reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_COUNTED_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    size_t entries = ZeiGetU16(reply + ZEI_REPLY_COUNT);
    if (entries * ENTRY > static_cast<size_t>(n) - ZEI_REPLY_COUNTED_DATA) return ZEI_ERR_ARGUMENT;
    // With room for 5 entries and 8 reported, the first 5 (110 bytes) are copied, *count becomes 5
    // and the result is ZEI_ERR_BUFFER_SMALL unless a status replaces it.
    if (entries > *count) {
        entries = *count;
        r = ZEI_ERR_BUFFER_SMALL;
    }
    if (entries > 0) std::memcpy(buffer, reply + ZEI_REPLY_COUNTED_DATA, entries * ENTRY);
    *count = static_cast<uint16_t>(entries);
    return status != 0 ? ZeiStatusResult(status) : r;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadIO(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (buffer == nullptr || length == nullptr) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 2> req(device);
    req.U8(ZEI_FN_READ_IO);
    // buffer is input as well as output: its first byte, set by the caller before the call,
    // selects the extended request. The length is tested first so that an empty buffer is not
    // read.
    if (*length > 0 && buffer[0] == ZEI_BASE_DEF_EXTENDED) req.U8(ZEI_BASE_DEF_EXTENDED);
    return IoExchange(device, req.Data(), req.Length(), buffer, length);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIWriteIO(ZEIDeviceRec* device, const uint8_t* data, uint16_t length, uint8_t* buffer,
                           uint16_t* bufferLength) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    // The added 1 is the function byte, so the data can be up to 1199 bytes minus dataOffset.
    if (device->dataOffset + length + 1u > IO_CAPACITY) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<IO_CAPACITY> req(device);
    req.U8(ZEI_FN_WRITE_IO).Bytes(data, length);
    // buffer and bufferLength may be null here; IoExchange() then drops the returned data.
    return IoExchange(device, req.Data(), req.Length(), buffer, bufferLength);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIWriteIONoRead(ZEIDeviceRec* device, const uint8_t* data, uint16_t length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    if (device->dataOffset + length + 1u > IO_CAPACITY) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<IO_CAPACITY> req(device);
    req.U8(ZEI_FN_WRITE_IO_NO_READ).Bytes(data, length);
    return IoExchange(device, req.Data(), req.Length(), nullptr, nullptr);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIPetDevice(ZEIDeviceRec* device) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 2> req(device);
    req.U8(ZEI_FN_PET).U8(0);
    uint8_t reply[SMALL_CAPACITY];
    int n = sizeof reply;
    // Only the engine's result is returned; the content of the reply is not examined.
    return ZEITransact(device, req.Data(), req.Length(), reply, &n, 1, 0);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadEthernetStats(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length, uint32_t clear) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length == nullptr || (buffer == nullptr && *length > 0)) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 3> req(device);
    req.U8(ZEI_FN_ETHERNET_STATS).U8(0).U8(clear ? 1 : 0);
    return ZeiReadDataInOut(device, req.Data(), req.Length(), SMALL_CAPACITY, buffer, length);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadModuleStatus(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length, uint32_t flag) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    // Both pointers are required even for a length of 0, because StatusReadInOut() uses them
    // untested.
    if (buffer == nullptr || length == nullptr) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 3> req(device);
    // The extended form is read from the caller's buffer before the reply overwrites it. Both
    // options are reduced to 0 or 1, so any non-zero flag is sent as 1.
    req.U8(ZEI_FN_MODULE_STATUS).U8((*length > 0 && buffer[0] == ZEI_BASE_DEF_EXTENDED) ? 1 : 0).U8(flag ? 1 : 0);
    return StatusReadInOut(device, req.Data(), req.Length(), buffer, length);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEICCMRequest(ZEIDeviceRec* device, uint32_t write, uint8_t dataType, uint16_t address, uint16_t length,
                              uint8_t* buffer) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length > SERIAL_PROTOCOL_MAX) return ZEI_ERR_ARGUMENT;
    if (buffer == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 8 + SERIAL_PROTOCOL_MAX> req(device);
    // The length is sent as one byte, so the permitted maximum of 256 goes out as 0.
    req.U8(ZEI_FN_CCM).U8(0).U8(1).U8(write ? 0x20 : 0x1E).U8(static_cast<uint8_t>(length));
    // The address is sent low byte first: 0x1234 becomes 0x34, 0x12.
    req.U8(static_cast<uint8_t>(address)).U8(static_cast<uint8_t>(address >> 8)).U8(dataType);
    if (write) req.Bytes(buffer, length);
    uint8_t reply[SERIAL_PROTOCOL_CAPACITY];
    int n = sizeof reply;
    bool done = false;
    const int32_t r = SerialProtocolExchange(device, req.Data(), req.Length(), ZEI_FN_CCM, reply, &n, &done);
    if (done) return r;
    // Cannot go below zero: with done false, the reply is known to reach at least
    // ZEI_REPLY_COUNTED_DATA.
    const size_t have = static_cast<size_t>(n) - ZEI_REPLY_COUNTED_DATA;
    // A read must return exactly the requested length. A write may return any amount, and up to
    // length bytes of it replace the contents of buffer.
    if (!write && have != length) return ZEI_ERR_ARGUMENT;
    const size_t copy = have < length ? have : length;
    if (copy > 0) std::memcpy(buffer, reply + ZEI_REPLY_COUNTED_DATA, copy);
    return 0;
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIKSEQRequest(ZEIDeviceRec* device, uint16_t length, uint8_t* buffer, uint16_t* replyLength) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (length > SERIAL_PROTOCOL_MAX) return ZEI_ERR_ARGUMENT;
    // One buffer serves both directions: length counts the request bytes in it, *replyLength the
    // room for the answer. It can be null only when both are 0.
    if (replyLength == nullptr || (buffer == nullptr && (length > 0 || *replyLength > 0))) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 4 + SERIAL_PROTOCOL_MAX> req(device);
    req.U8(ZEI_FN_KSEQ).U8(0).U8(static_cast<uint8_t>(length)).U8(0).Bytes(buffer, length);
    uint8_t reply[SERIAL_PROTOCOL_CAPACITY];
    int n = sizeof reply;
    bool done = false;
    const int32_t r = SerialProtocolExchange(device, req.Data(), req.Length(), ZEI_FN_KSEQ, reply, &n, &done);
    // On this path *replyLength keeps the caller's value, so it is meaningful as a byte count only
    // after the copy below.
    if (done) return r;
    const size_t have = static_cast<size_t>(n) - ZEI_REPLY_COUNTED_DATA;
    const size_t copy = have < *replyLength ? have : *replyLength;
    if (copy > 0) std::memcpy(buffer, reply + ZEI_REPLY_COUNTED_DATA, copy);
    *replyLength = static_cast<uint16_t>(copy);
    // An answer of 30 bytes with room for 20 leaves the first 20 in buffer, 20 in *replyLength and
    // the short-buffer code as the result.
    return copy < have ? ZEI_ERR_BUFFER_SMALL : 0;
}
ZEI_CATCH_ALL

} // extern "C"

namespace zei {
// Used by the serial pass-through requests.
int32_t ZeiStatusOnly(ZEIDeviceRec* d, uint8_t* request, size_t total, bool store) {
    // StatusOnly() has internal linkage in the unnamed namespace; this wrapper makes it callable
    // from other source files.
    return StatusOnly(d, request, total, store);
}
} // namespace zei
