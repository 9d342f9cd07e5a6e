// ZeiRmx.cpp - the mailbox of an RMX remote-master module in the second
// shared-RAM address space, and the tunnel that carries requests through it.
#include "ZeiInternal.h"

namespace zei {

namespace {

constexpr uint16_t SECOND_SPACE = 0x8000;
constexpr uint16_t MAILBOX = SECOND_SPACE | 0x30; // command, state, error, error high
// It starts 12 bytes behind MAILBOX, exactly the size of the control block that Transfer writes
// there, so block and data do not overlap.
constexpr uint16_t MAILBOX_DATA = SECOND_SPACE | 0x3C;
// A shared-RAM write takes at most 256 bytes. Reads could be longer, but Transfer uses the same
// piece size in both directions.
constexpr uint16_t CHUNK = 256;
// Four mailbox bytes and the 16-bit command number stand in front of the parameters, and Command
// sends all of it in a single write of at most 256 bytes.
constexpr uint16_t COMMAND_PARAMS_MAX = 256 - 6;
constexpr uint8_t RMX_WRITE_DATA = 8;
constexpr uint8_t RMX_READ_DATA = 7;
constexpr uint8_t RMX_EXECUTE = 6;
constexpr uint8_t STATE_DONE = 2;
constexpr uint8_t STATE_FAILED = 3;
constexpr uint8_t TUNNEL_DATA_TYPE = 4;
constexpr uint16_t TUNNEL_COMMAND = 3;
constexpr uint16_t TUNNEL_FLAGS = 0x0800;

// After FAILED the module's own error code is in the mailbox bytes and *result is left as it was;
// after ERROR the code to return is in *result.
enum class CPollEnd { DONE, FAILED, ERROR };

// Polls the mailbox until the module reports done or failed, or the record's
// timeout has passed. failOnReadError: a failing poll read ends the wait.
CPollEnd Poll(ZEIDeviceRec* d, uint16_t base, uint16_t slot, bool failOnReadError, uint8_t mailbox[4],
              int32_t* result) {
    const uint32_t start = ZEINowMs();
    for (;;) {
        const int32_t r = ZEIReadSharedRAM(d, base, slot, MAILBOX, 4, mailbox);
        // Without failOnReadError a failed read counts as "not finished yet": the loop goes on,
        // and if no later read succeeds the caller gets ZEI_ERR_TIMEOUT instead of the read's own
        // error.
        if (r != 0) {
            if (failOnReadError) {
                *result = r;
                return CPollEnd::ERROR;
            }
        } else if (mailbox[1] == STATE_DONE) {
            *result = 0;
            return CPollEnd::DONE;
        } else if (mailbox[1] == STATE_FAILED) {
            return CPollEnd::FAILED;
        }
        // The unsigned difference stays right when the clock wraps: start 0xFFFFFFF0 and now 0x10
        // give 32 ms. The test follows the read, so the mailbox is read at least once even with a
        // timeout of 0.
        if (ZEINowMs() - start >= d->timeout) {
            *result = ZEI_ERR_TIMEOUT;
            return CPollEnd::ERROR;
        }
    }
}

// A non-null data selects writing, otherwise buffer is filled. Each round writes the control
// block, then the data when writing, then the command byte, waits in Poll, and fetches the data
// when reading. An error ends the transfer at once, and the pieces already moved stay moved.
int32_t Transfer(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint8_t type, uint8_t* buffer, const uint8_t* data,
                 uint16_t length, uint16_t offset) {
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) return check;
    // Tested before the pointers, so an empty transfer succeeds with both of them null.
    if (length == 0) return 0;
    if ((data == nullptr && buffer == nullptr)) return ZEI_ERR_ARGUMENT;
    // Chunk offsets are 16-bit: the transfer must not run past them.
    if (static_cast<uint32_t>(offset) + length > 0x10000u) return ZEI_ERR_ARGUMENT;
    size_t done = 0;
    while (done < length) {
        // A length of 300 at offset 0 goes as 256 bytes at offset 0 and then 44 bytes at offset
        // 256.
        const uint16_t chunk = static_cast<uint16_t>(length - done < CHUNK ? length - done : CHUNK);
        // The four leading zeros clear command, state and both error bytes. Otherwise Poll could
        // take the STATE_DONE of the previous round for the end of this one.
        uint8_t control[12] = {0, 0, 0, 0};
        ZeiPutU16(control + 4, type);
        ZeiPutU16(control + 6, static_cast<uint16_t>(offset + done));
        ZeiPutU16(control + 8, chunk);
        ZeiPutU16(control + 10, 0);
        int32_t r = ZEIWriteSharedRAM(d, base, slot, MAILBOX, sizeof control, control);
        if (r != 0) return r;
        if (data != nullptr) {
            r = ZEIWriteSharedRAM(d, base, slot, MAILBOX_DATA, chunk, data + done);
            if (r != 0) return r;
            // The command byte is written last, when control block and data are in place, so the
            // module does not start on a half-filled mailbox.
            const uint8_t go = RMX_WRITE_DATA;
            r = ZEIWriteSharedRAM(d, base, slot, MAILBOX, 1, &go);
        } else {
            const uint8_t go[2] = {RMX_READ_DATA, 0};
            r = ZEIWriteSharedRAM(d, base, slot, MAILBOX, 2, go);
        }
        if (r != 0) return r;
        uint8_t mailbox[4] = {};
        const CPollEnd end = Poll(d, base, slot, true, mailbox, &r);
        if (end == CPollEnd::FAILED) return mailbox[2];
        if (end == CPollEnd::ERROR) return r;
        if (buffer != nullptr) {
            // The data area is read only after the module has reported done, since it holds the
            // requested bytes only then.
            r = ZEIReadSharedRAM(d, base, slot, MAILBOX_DATA, chunk, buffer + done);
            if (r != 0) return r;
        }
        done += chunk;
    }
    return 0;
}

// Runs one module command: parameters first, then the execute byte, then the wait. Unlike
// Transfer, it keeps polling through failed reads until the timeout.
int32_t Command(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint16_t command, const uint8_t* params,
                uint16_t paramLength, bool ex) {
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) return check;
    if (paramLength > COMMAND_PARAMS_MAX) return ZEI_ERR_TOO_LARGE;
    if (params == nullptr && paramLength > 0) return ZEI_ERR_ARGUMENT;
    uint8_t block[256] = {0, 0, 0, 0};
    ZeiPutU16(block + 4, command);
    if (paramLength > 0) std::memcpy(block + 6, params, paramLength);
    int32_t r = ZEIWriteSharedRAM(d, base, slot, MAILBOX, static_cast<uint16_t>(6 + paramLength), block);
    if (r != 0) return r;
    const uint8_t go[2] = {RMX_EXECUTE, 0};
    r = ZEIWriteSharedRAM(d, base, slot, MAILBOX, 2, go);
    if (r != 0) return r;
    uint8_t mailbox[4] = {};
    const CPollEnd end = Poll(d, base, slot, false, mailbox, &r);
    // With error bytes 5 (low) and 1 (high) the result is 1 * 256 + 5 = 261 with ex, and 5 without
    // it.
    if (end == CPollEnd::FAILED) return ex ? mailbox[3] * 256 + mailbox[2] : mailbox[2];
    // Poll has set r here: 0 after done, otherwise ZEI_ERR_TIMEOUT, its one error when read
    // failures are tolerated.
    return r;
}

} // namespace

// Stores the request's payload in the module, has it run by a command, and reads the answer back
// from the same data type. *replyLength is the capacity of reply on entry; on return it is the
// header room plus the payload, or 0 after any failure. The first ZEI_REPLY_DATA bytes of reply
// are not written here.
int32_t ZEITunnelTransact(ZEIDeviceRec* d, const uint8_t* request, size_t total, uint8_t* reply, int* replyLength) {
    // The first test keeps the unsigned subtraction from wrapping, as with total 5 and dataOffset
    // 9; the second keeps n within 16 bits.
    if (total < d->dataOffset || total - d->dataOffset > 0xFFFF) {
        *replyLength = 0;
        return ZEI_ERR_ARGUMENT;
    }
    const uint16_t n = static_cast<uint16_t>(total - d->dataOffset);
    const uint16_t base = d->tunnelBase;
    const uint16_t slot = d->tunnelSlot;
    d->tunnel = 0; // the mailbox requests below go out on this record directly
    int32_t r = Transfer(d, base, slot, TUNNEL_DATA_TYPE, nullptr, request + d->dataOffset, n, 0);
    if (r == 0) {
        uint8_t params[10];
        ZeiPutU16(params, d->tunnelStation);
        ZeiPutU16(params + 2, 0);
        ZeiPutU16(params + 4, n);
        ZeiPutU16(params + 6, 0);
        ZeiPutU16(params + 8, TUNNEL_FLAGS);
        r = Command(d, base, slot, TUNNEL_COMMAND, params, sizeof params, true);
    }
    // The answer starts with a status word and a length word. They are read alone first, because
    // the length tells how much to ask for next.
    uint8_t head[4] = {};
    if (r == 0) r = Transfer(d, base, slot, TUNNEL_DATA_TYPE, head, nullptr, sizeof head, 0);
    if (r == 0) {
        const uint16_t status = ZeiGetU16(head);
        // A negative capacity has to be refused before the cast to size_t below, which would turn
        // it into a huge one.
        const uint16_t m = ZeiGetU16(head + 2);
        if (status != 0) {
            // The device behind the module did not answer: no reply to look at.
            r = ZeiStatusResult(status);
        } else if (*replyLength < 0 || static_cast<size_t>(m) + ZEI_REPLY_DATA > static_cast<size_t>(*replyLength)) {
            r = ZEI_ERR_ARGUMENT; // more than one reply can hold
        } else {
            // The payload follows the four head bytes, hence the offset. With m = 0 Transfer
            // returns 0 without touching the module, and *replyLength becomes just ZEI_REPLY_DATA.
            r = Transfer(d, base, slot, TUNNEL_DATA_TYPE, reply + ZEI_REPLY_DATA, nullptr, m, sizeof head);
            if (r == 0) *replyLength = static_cast<int>(m + ZEI_REPLY_DATA);
        }
    }
    // The steps above hand errors on in r instead of returning, so the flag is set again after a
    // failed step too.
    d->tunnel = 1;
    if (r != 0) *replyLength = 0;
    return r;
}

} // namespace zei

using namespace zei;

extern "C" {

ZEI_API int32_t ZEIWriteRMXData(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint8_t type, const uint8_t* data,
                                uint16_t length, uint16_t offset) try {
    // Comes before the device check in Transfer, so a missing buffer is reported as
    // ZEI_ERR_ARGUMENT even when the record is unusable as well.
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    return Transfer(device, base, slot, type, nullptr, data, length, offset);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIReadRMXData(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint8_t type, uint8_t* buffer,
                               uint16_t length, uint16_t offset) try {
    if (buffer == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    return Transfer(device, base, slot, type, buffer, nullptr, length, offset);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIDoRMXCommand(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t command) try {
    // Without ex a module failure comes back as the low error byte alone, 0 to 255.
    return Command(device, base, slot, command, nullptr, 0, false);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIDoRMXCommandEx(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t command,
                                  const uint8_t* params, uint16_t paramLength) try {
    // With ex both error bytes are returned, so a module failure can be any value up to 65535.
    return Command(device, base, slot, command, params, paramLength, true);
}
ZEI_CATCH_ALL

} // extern "C"
