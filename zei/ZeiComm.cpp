// ZeiComm.cpp - pass-through to the device's serial ports, the PC-based
// controller's commands and the Snapnet program space.
#include "ZeiInternal.h"

namespace zei {

namespace {

constexpr size_t COMM_CAPACITY = 200;
constexpr size_t ACCESS_COMM_CAPACITY = 1500;
constexpr uint16_t WRITE_COMM_LIMIT = 196; // length <= limit - dataOffset
constexpr uint16_t WRITE_COMM_EX_LIMIT = 195;
constexpr uint16_t ACCESS_COMM_LIMIT = 1496;
constexpr size_t SERIAL_SETTINGS_SIZE = 8;
constexpr size_t XCPU_NAME_SIZE = 64;
constexpr size_t XCPU_REQUEST_MAX = 500;
constexpr uint16_t SNAPNET_MAX = 316;
constexpr size_t SNAPNET_REQUEST_MAX = 600;

// SUB_EX is a flag combined with the other codes: a plain write is 0x01 and its Ex form 0x81.
constexpr uint8_t SUB_WRITE = 0x01, SUB_READ = 0x02, SUB_RX_AVAILABLE = 0x03, SUB_FLUSH_RX = 0x04, SUB_SETUP = 0x05,
                  SUB_TX_LEFT = 0x06, SUB_READ_SETUP = 0x07, SUB_ACCESS = 0x08, SUB_FLUSH_TX = 0x09, SUB_EX = 0x80;

// Port bytes: the Ex forms send the 1-based port 0-based; the plain forms none.
struct CPort {
    bool ex;
    uint8_t port;
};

// Writes the head of a port request: two bytes in the plain form, three in the Ex form. Reading
// from Ex port 2 gives ZEI_FN_COMM, 0x82, 0x01. CheckPort() must have passed first, because port 0
// would wrap to 255 in the subtraction.
template <size_t N>
void PutSub(CZeiRequest<N>& req, uint8_t sub, CPort p) {
    req.U8(ZEI_FN_COMM).U8(p.ex ? static_cast<uint8_t>(sub | SUB_EX) : sub);
    if (p.ex) req.U8(static_cast<uint8_t>(p.port - 1));
}

// A counted reply: u16 status, u16 count, count bytes. The bytes are copied
// up to *length (when buffer and length are given).
int32_t CountedRead(ZEIDeviceRec* d, uint8_t* request, size_t total, size_t capacity, uint8_t* buffer,
                    uint16_t* length) {
    uint8_t reply[ACCESS_COMM_CAPACITY];
    // On the way in n is the room offered to the engine, afterwards the length of the reply. A
    // caller must not pass a capacity above ACCESS_COMM_CAPACITY, the real size of reply.
    int n = static_cast<int>(capacity);
    int32_t r = ZEITransact(d, request, total, reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) {
        // Cleared so that the caller does not take the capacity it passed in for a number of
        // received bytes.
        if (length != nullptr) *length = 0;
        return ZEI_ERR_EMPTY_REPLY;
    }
    if (n < static_cast<int>(ZEI_REPLY_COUNTED_DATA)) return ZEI_ERR_ARGUMENT;
    const uint16_t status = ZeiGetU16(reply + ZEI_REPLY_STATUS);
    size_t count = ZeiGetU16(reply + ZEI_REPLY_COUNT);
    // The count comes from the device, so it is held against the bytes that really arrived before
    // anything is copied. The length test above keeps this subtraction from going below zero.
    if (count > static_cast<size_t>(n) - ZEI_REPLY_COUNTED_DATA) return ZEI_ERR_ARGUMENT;
    if (buffer != nullptr && length != nullptr) {
        // With room for 10 bytes and a count of 25, the caller gets the first 10, *length becomes
        // 10 and the result is ZEI_ERR_BUFFER_SMALL.
        if (count > *length) {
            count = *length;
            r = ZEI_ERR_BUFFER_SMALL;
        }
        if (count > 0) std::memcpy(buffer, reply + ZEI_REPLY_COUNTED_DATA, count);
        *length = static_cast<uint16_t>(count);
    }
    // A non-zero device status outranks both the short-buffer code and a non-failure result of the
    // engine. The bytes have been copied by then, so buffer can be filled although the result is
    // not 0.
    return status != 0 ? ZeiStatusResult(status) : r;
}

// A counted reply of which only the count is wanted.
int32_t CountOnly(ZEIDeviceRec* d, uint8_t* request, size_t total, uint16_t* out) {
    uint8_t reply[COMM_CAPACITY];
    int n = sizeof reply;
    const int32_t r = ZEITransact(d, request, total, reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_COUNTED_DATA)) return ZEI_ERR_ARGUMENT;
    *out = ZeiGetU16(reply + ZEI_REPLY_COUNT);
    // The count is stored before the status is judged, so *out is overwritten even when the device
    // reports an error; callers must look at the result first.
    return ZeiStatusResult(ZeiGetU16(reply + ZEI_REPLY_STATUS));
}

// Returns 0 when the request may be built. It must run before d is used, as the size checks read
// d->dataOffset. Port 0 is refused only in the Ex form, where port - 1 is sent; the plain form
// sends no port, so FIRST can hold 0.
int32_t CheckPort(const ZEIDeviceRec* d, CPort p) {
    const int32_t check = ZeiCheckDevice(d);
    if (check != 0) return check;
    if (p.ex && p.port == 0) return ZEI_ERR_ARGUMENT;
    return 0;
}

int32_t WriteComm(ZEIDeviceRec* d, CPort p, uint16_t length, const uint8_t* data) {
    const int32_t check = CheckPort(d, p);
    if (check != 0) return check;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    const uint16_t limit = p.ex ? WRITE_COMM_EX_LIMIT : WRITE_COMM_LIMIT;
    // The first test makes sure the subtraction in the second gives zero or more. Counting
    // dataOffset, both forms end at 200 bytes at most: 196 plus a four-byte head, or 195 plus five
    // with the port.
    if (d->dataOffset > limit || length > limit - d->dataOffset) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<WRITE_COMM_LIMIT + 8> req(d);
    PutSub(req, SUB_WRITE, p);
    req.U16(length).Bytes(data, length);
    return ZeiStatusOnly(d, req.Data(), req.Length(), false);
}

int32_t ReadComm(ZEIDeviceRec* d, CPort p, uint16_t* length, uint8_t* buffer) {
    const int32_t check = CheckPort(d, p);
    if (check != 0) return check;
    // *length has two jobs: it is the number of bytes asked of the device and then the room in
    // buffer that limits the copy. A null buffer is therefore accepted only with a length of 0.
    if (length == nullptr || (buffer == nullptr && *length > 0)) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 5> req(d);
    PutSub(req, SUB_READ, p);
    req.U16(*length);
    return CountedRead(d, req.Data(), req.Length(), COMM_CAPACITY, buffer, length);
}

// Serves the requests that differ only in their sub-code, the received bytes waiting and the
// transmit room left; both are answered by a counted reply whose count is the wanted value.
int32_t CountRequest(ZEIDeviceRec* d, CPort p, uint8_t sub, uint16_t* out) {
    const int32_t check = CheckPort(d, p);
    if (check != 0) return check;
    if (out == nullptr) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 3> req(d);
    PutSub(req, sub, p);
    return CountOnly(d, req.Data(), req.Length(), out);
}

int32_t Flush(ZEIDeviceRec* d, CPort p, uint8_t sub) {
    const int32_t check = CheckPort(d, p);
    if (check != 0) return check;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 3> req(d);
    PutSub(req, sub, p);
    return ZeiStatusOnly(d, req.Data(), req.Length(), false);
}

int32_t SetupPort(ZEIDeviceRec* d, CPort p, const uint8_t* settings, uint32_t store) {
    const int32_t check = CheckPort(d, p);
    if (check != 0) return check;
    if (settings == nullptr) return ZEI_ERR_ARGUMENT;
    // Room for the largest offset, the three-byte Ex head, the store byte, a zero and the
    // settings.
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 5 + SERIAL_SETTINGS_SIZE> req(d);
    PutSub(req, SUB_SETUP, p);
    req.U8(static_cast<uint8_t>(store)).U8(0).Bytes(settings, SERIAL_SETTINGS_SIZE);
    // A non-zero store also makes StatusOnly() use the store exchange with its raised timeout.
    return ZeiStatusOnly(d, req.Data(), req.Length(), store != 0);
}

int32_t ReadSetup(ZEIDeviceRec* d, CPort p, uint8_t* settings) {
    const int32_t check = CheckPort(d, p);
    if (check != 0) return check;
    if (settings == nullptr) return ZEI_ERR_ARGUMENT;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 5> req(d);
    PutSub(req, SUB_READ_SETUP, p);
    // These two zeros take the places where SetupPort() sends the store byte and its zero.
    req.U8(0).U8(0);
    uint8_t reply[COMM_CAPACITY];
    int n = sizeof reply;
    const int32_t r = ZEITransact(d, req.Data(), req.Length(), reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    // This reply has no status and no count: the settings begin directly at ZEI_REPLY_DATA. A
    // reply with fewer than eight of them is refused before settings is touched.
    if (n < static_cast<int>(ZEI_REPLY_DATA + SERIAL_SETTINGS_SIZE)) return ZEI_ERR_ARGUMENT;
    std::memcpy(settings, reply + ZEI_REPLY_DATA, SERIAL_SETTINGS_SIZE);
    return 0;
}

// Selects the plain form; its port value is not sent.
constexpr CPort FIRST{false, 0};
CPort Ex(uint8_t port) { return CPort{true, port}; }

// Sends a request whose reply is not looked at; the engine's result.
template <size_t N>
int32_t Ignored(ZEIDeviceRec* d, CZeiRequest<N>& req) {
    uint8_t reply[COMM_CAPACITY];
    int n = sizeof reply;
    // The reply is waited for but not parsed, so an error status inside it does not show in the
    // result.
    return ZEITransact(d, req.Data(), req.Length(), reply, &n, 1, 0);
}

} // namespace

} // namespace zei

using namespace zei;

extern "C" {

// This and the entry points below are function try blocks whose handlers come from ZEI_CATCH_ALL;
// the macro has to follow the closing brace directly or the function does not compile.
ZEI_API int32_t ZEIWriteComm(ZEIDeviceRec* device, uint16_t length, const uint8_t* data) try {
    return WriteComm(device, FIRST, length, data);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIReadComm(ZEIDeviceRec* device, uint16_t* length, uint8_t* buffer) try {
    return ReadComm(device, FIRST, length, buffer);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIGetRXAvailable(ZEIDeviceRec* device, uint16_t* out) try {
    return CountRequest(device, FIRST, SUB_RX_AVAILABLE, out);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIFlushRXQueue(ZEIDeviceRec* device) try { return Flush(device, FIRST, SUB_FLUSH_RX); }
ZEI_CATCH_ALL
ZEI_API int32_t ZEISetupSerialPort(ZEIDeviceRec* device, const uint8_t* settings, uint32_t store) try {
    return SetupPort(device, FIRST, settings, store);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIGetTXLeft(ZEIDeviceRec* device, uint16_t* out) try {
    return CountRequest(device, FIRST, SUB_TX_LEFT, out);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIReadSerialPortSetup(ZEIDeviceRec* device, uint8_t* settings) try {
    return ReadSetup(device, FIRST, settings);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIAccessComm(ZEIDeviceRec* device, uint16_t length, const uint8_t* data, uint16_t* replyLength,
                              uint8_t* buffer) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    if (length > ACCESS_COMM_LIMIT - device->dataOffset) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<ACCESS_COMM_LIMIT + 4> req(device);
    req.U8(ZEI_FN_COMM).U8(SUB_ACCESS).U16(length).Bytes(data, length);
    // Both pointers are needed to hand data over. If either is missing, both are passed as null:
    // the reply bytes are dropped and a given *replyLength stays as it was, while the status still
    // decides the result.
    const bool copy = buffer != nullptr && replyLength != nullptr;
    return CountedRead(device, req.Data(), req.Length(), ACCESS_COMM_CAPACITY, copy ? buffer : nullptr,
                       copy ? replyLength : nullptr);
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIWriteCommEx(ZEIDeviceRec* device, uint8_t port, uint16_t length, const uint8_t* data) try {
    return WriteComm(device, Ex(port), length, data);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIReadCommEx(ZEIDeviceRec* device, uint8_t port, uint16_t* length, uint8_t* buffer) try {
    return ReadComm(device, Ex(port), length, buffer);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIGetRXAvailableEx(ZEIDeviceRec* device, uint8_t port, uint16_t* out) try {
    return CountRequest(device, Ex(port), SUB_RX_AVAILABLE, out);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIFlushRXQueueEx(ZEIDeviceRec* device, uint8_t port) try {
    return Flush(device, Ex(port), SUB_FLUSH_RX);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEISetupSerialPortEx(ZEIDeviceRec* device, uint8_t port, const uint8_t* settings, uint32_t store) try {
    return SetupPort(device, Ex(port), settings, store);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIGetTXLeftEx(ZEIDeviceRec* device, uint8_t port, uint16_t* out) try {
    return CountRequest(device, Ex(port), SUB_TX_LEFT, out);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIReadSerialPortSetupEx(ZEIDeviceRec* device, uint8_t port, uint8_t* settings) try {
    return ReadSetup(device, Ex(port), settings);
}
ZEI_CATCH_ALL
ZEI_API int32_t ZEIFlushTXQueueEx(ZEIDeviceRec* device, uint8_t port) try {
    return Flush(device, Ex(port), SUB_FLUSH_TX);
}
ZEI_CATCH_ALL

ZEI_API int32_t XCPUSetOSLoad(ZEIDeviceRec* device, uint32_t value) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 6> req(device);
    req.U8(ZEI_FN_XCPU_OS_LOAD).U8(0x06).U32(value);
    return Ignored(device, req);
}
ZEI_CATCH_ALL

ZEI_API int32_t XCPUReboot(ZEIDeviceRec* device) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    CZeiRequest<ZEI_MAX_DATA_OFFSET + 2> req(device);
    req.U8(ZEI_FN_XCPU_REBOOT).U8(0x05);
    return Ignored(device, req);
}
ZEI_CATCH_ALL

ZEI_API int32_t XCPURunProgram(ZEIDeviceRec* device, const char* commandLine) try {
    if (commandLine == nullptr) return ZEI_ERR_ARGUMENT;
    // An empty string gives a plain -1 before the device is looked at, so even a null device gets
    // that answer.
    if (*commandLine == '\0') return -1;
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    // Splits the line into program name and arguments: "  prog.exe  -a 1" gives the name
    // "prog.exe" and the arguments "-a 1". Only a space ends the name; quotes have no special
    // meaning and a tab stays part of it. After the name, other white space is skipped as well.
    const char* p = commandLine;
    while (*p == ' ') ++p;
    // name points into the caller's string and has no NUL of its own, so it is used only together
    // with nameLength.
    const char* name = p;
    while (*p != '\0' && *p != ' ') ++p;
    const size_t nameLength = static_cast<size_t>(p - name);
    // The name field must keep its terminating NUL.
    if (nameLength >= XCPU_NAME_SIZE) return ZEI_ERR_TOO_LARGE;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    const size_t argsLength = std::strlen(p);
    // Two head bytes, the 64-byte name field and the closing NUL take 67 bytes, which leaves 433
    // minus dataOffset for the arguments.
    if (device->dataOffset + 2 + XCPU_NAME_SIZE + argsLength + 1 > XCPU_REQUEST_MAX) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<XCPU_REQUEST_MAX> req(device);
    // The name field has a fixed width: an 8-character name is followed by 56 zeros, so the
    // arguments start at the same place whatever the name.
    req.U8(ZEI_FN_XCPU_RUN).U8(0xCB).Bytes(name, nameLength).Zeros(XCPU_NAME_SIZE - nameLength);
    req.Bytes(p, argsLength).U8(0);
    uint8_t reply[COMM_CAPACITY];
    int n = sizeof reply;
    const int32_t r = ZEITransact(device, req.Data(), req.Length(), reply, &n, 1, 0);
    if (ZeiIsFailure(r)) return r;
    if (n <= static_cast<int>(ZEI_REPLY_DATA)) return ZEI_ERR_EMPTY_REPLY;
    if (n < static_cast<int>(ZEI_REPLY_STATUS_DATA)) return ZEI_ERR_ARGUMENT;
    return ZeiStatusResult(ZeiGetU16(reply + ZEI_REPLY_STATUS));
}
ZEI_CATCH_ALL

ZEI_API int32_t ZEIWriteSnapnetPgmSpace(ZEIDeviceRec* device, const uint8_t* data, uint16_t length) try {
    const int32_t check = ZeiCheckDevice(device);
    if (check != 0) return check;
    if (data == nullptr && length > 0) return ZEI_ERR_ARGUMENT;
    // At the full 316 bytes the request needs 320 after the offset, so the second test matters
    // only for a dataOffset above 280.
    if (length > SNAPNET_MAX || device->dataOffset + length + 4u > SNAPNET_REQUEST_MAX) return ZEI_ERR_TOO_LARGE;
    CZeiRequest<SNAPNET_REQUEST_MAX> req(device);
    // Bytes 2-3 carry no value of ours; they go out as zeros, never as stale memory.
    req.U8(ZEI_FN_SNAPNET).U8(0).U16(0).Bytes(data, length);
    // Sent as a store, so StatusOnly() raises the timeout for this exchange.
    return ZeiStatusOnly(device, req.Data(), req.Length(), true);
}
ZEI_CATCH_ALL

} // extern "C"
