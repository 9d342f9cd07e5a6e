// ZeiInternal.h - what the parts of the ZEI library share: library-wide state,
// handles for the record fields that hold pointers, the transports and the
// request engines. Not installed; the simulator uses ZeiPacket.h only.
#ifndef ZEI_ZEIINTERNAL_H
#define ZEI_ZEIINTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZeiPacket.h"
#include "zei.h"

// Every exported function is a function-try-block that ends in ZEI_CATCH_ALL: nothing thrown
// inside (out of memory, a caller's handler that throws) crosses the C interface; the call fails
// with ZEI_ERR_INTERNAL instead.
#define ZEI_CATCH_ALL            \
    catch (...) {                \
        return ZEI_ERR_INTERNAL; \
    }

namespace zei {

// ---- library-wide state (one thread at a time) -----------------------------

struct CZeiLibraryState {
    uint16_t nextSequence = 0; // 0: not drawn yet (the first request draws it)
    uint32_t queryTimeout = ZEI_DEFAULT_QUERY_TIMEOUT;
    ZEIAsyncHandler asyncHandler = nullptr;
    ZEITraceHandler traceHandler = nullptr;
    void* traceContext = nullptr;
    int socketTransports = 0; // open socket transports
    bool socketLibraryRunning = false;
};
CZeiLibraryState& ZeiState();

// Takes the next request sequence number: 1..0xFFFF, never 0. The first one of a process is
// drawn at random, so that a peer that sees the requests cannot know the numbers to come.
uint16_t ZeiNextSequence();

// ---- trace ------------------------------------------------------------------------

// Whether a trace handler is installed; the engine asks before it builds a trace frame, so a
// request without a trace pays one test.
inline bool ZeiTracing() { return ZeiState().traceHandler != nullptr; }
// Hands a frame sent (function: the request's function code, -1 for none) or received (kind:
// ZEI_TRACE_ANSWER, _STRAY or _SPOILED; foreignSender: the sender is not the record's peer) to
// the trace handler.
void ZeiTraceSent(const ZEITransportRec* transport, const ZEIDeviceRec* device, const uint8_t* packet, size_t n,
                  int function);
void ZeiTraceReceived(const ZEITransportRec* transport, const ZEIDeviceRec* device, const uint8_t* packet, size_t n,
                      uint32_t kind, bool foreignSender);

// ---- clock --------------------------------------------------------------------

// The millisecond clock behind every time-out: `now` reads it (monotonic, wraps at 32 bits),
// `sleep` lets it pass (the engine's short pause after a hard read error).
struct CZeiClock {
    uint32_t (*now)(void* context);
    void (*sleep)(void* context, uint32_t ms);
    void* context;
};

// Test seam: replaces the clock (nullptr: the system's monotonic clock again).
void ZeiSetClock(const CZeiClock* clock);

uint32_t ZEINowMs();
void ZeiSleepMs(uint32_t ms);

// ---- handles ----------------------------------------------------------------
// The device record keeps 32-bit fields where a pointer would not fit on
// this platform. A handle names a library-side pointer; 0 is "none".
// Transport handles are kept for the life of the process (one per distinct
// transport record address), so a record copied by its caller stays valid.
uint32_t ZeiHandleFor(void* pointer);
void* ZeiHandleGet(uint32_t handle);
void ZeiHandleRelease(uint32_t handle);

inline ZEITransportRec* ZeiTransportOf(const ZEIDeviceRec* device) {
    return static_cast<ZEITransportRec*>(ZeiHandleGet(device->transport));
}

// Descriptor handles: the descriptor plus one, since 0 means "none".
inline int ZeiFdFromHandle(uint32_t h) { return h == 0 ? -1 : static_cast<int>(h - 1); }
inline uint32_t ZeiHandleFromFd(int fd) { return fd < 0 ? 0 : static_cast<uint32_t>(fd) + 1; }

// ---- size limits --------------------------------------------------------------

constexpr uint16_t ZEI_MAX_DATA_OFFSET = 16;       // records opened here use 9 or 16
constexpr size_t ZEI_SENDER_ADDRESS_SIZE = 20;     // the address area of a device record
constexpr size_t ZEI_SOCKADDR_IN_SIZE = 16;        // IPv4 socket address form
constexpr size_t ZEI_SOCKADDR_IPX_SIZE = 14;       // IPX socket address form
constexpr uint32_t ZEI_TWO_PHASE_EXTRA_MS = 30000; // allowance for a device's final reply
constexpr uint16_t ZEI_STORE_TIMEOUT_RAISE = 10;   // extra ms for requests that store

// ---- transports ---------------------------------------------------------------
// The engine reaches the wire only through the table of its transport kind.

struct CZeiTransportOps {
    // Opens the record's peer (socket, or serial line); the platform error number on failure.
    int32_t (*open)(ZEITransportRec* transport, ZEIDeviceRec* device);
    int32_t (*close)(ZEIDeviceRec* device);
    int32_t (*send)(ZEITransportRec* transport, ZEIDeviceRec* device, const uint8_t* packet, size_t n);
    // Reads one packet into buffer (capacity *length), waiting at most waitMs for one to arrive
    // (a serial line waits within its port time-outs instead). ZEI_ERR_NO_DATA when none came,
    // length untouched. *foreign is set to 1 when the packet came from another sender than the
    // peer the record was opened for (it is then not an answer), else 0.
    int32_t (*receive)(ZEITransportRec* transport, ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t waitMs,
                       int* foreign);
};

extern const CZeiTransportOps ZEI_SOCKET_OPS;
extern const CZeiTransportOps ZEI_SERIAL_OPS;

// The table of a transport kind; nullptr for an unknown kind.
const CZeiTransportOps* ZeiTransportOps(uint16_t kind);

// Test seam: replaces the table of one kind (nullptr: the built-in one again).
void ZeiSetTransportOps(uint16_t kind, const CZeiTransportOps* ops);

// Socket-level start and stop of the platform's socket library.
int32_t ZeiSocketLibraryStart();
void ZeiSocketLibraryStop();

// "COM12:" -> the device path (ZEI_COM12 from the environment, else /dev/ttyS11).
bool ZeiSerialPortPath(const char* portName, char* path, size_t pathSize);

// The UDP broadcast destination: ZEI_BROADCAST_ADDR or 255.255.255.255:28784.
// False when the environment names no valid address.
bool ZeiBroadcastAddress(uint32_t* ipv4HostOrder, uint16_t* port);

// ---- engines ------------------------------------------------------------------

inline bool ZeiIsFailure(int32_t r) { return r != 0 && (r & ZEI_WARN_RETRIED) == 0; }
inline int32_t ZeiStatusResult(uint16_t status) { return static_cast<int16_t>(status); }

// Checks that a request can go out on this record: device present, open on a
// known transport, dataOffset within the request buffers.
int32_t ZeiCheckDevice(const ZEIDeviceRec* device);

int32_t ZEITransact(ZEIDeviceRec* device, uint8_t* request, size_t total, uint8_t* reply, int* replyLength, int wait,
                    int warn);
int32_t ZEITransactTwoPhase(ZEIDeviceRec* device, uint8_t* request, size_t total, uint8_t* reply, int* replyLength,
                            int wait, int warn, int compareCount, const uint8_t* compare, uint32_t extraMs,
                            int finalWait, int finalMatch);
int32_t ZEIReceive(ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t extraMs, int wait, int match);
int32_t ZEITunnelTransact(ZEIDeviceRec* device, const uint8_t* request, size_t total, uint8_t* reply, int* replyLength);

// Two-phase call of a request that stores something in the device: 30000 ms
// for the final reply, final wait and match, no compare bytes.
int32_t ZeiTransactStore(ZEIDeviceRec* device, uint8_t* request, size_t total, uint8_t* reply, int* replyLength);

// A data reply copied into buffer, limited by *length (in/out); an empty reply
// sets *length to 0. capacity bounds the reply.
int32_t ZeiReadDataInOut(ZEIDeviceRec* device, uint8_t* request, size_t total, size_t capacity, uint8_t* buffer,
                         uint16_t* length);

// A request answered with a status reply whose data are not used; the
// result is the device status. store: two-phase with the raised timeout.
int32_t ZeiStatusOnly(ZEIDeviceRec* device, uint8_t* request, size_t total, bool store);

// Raises the record's timeout for the life of the guard.
class CZeiTimeoutRaise {
public:
    CZeiTimeoutRaise(ZEIDeviceRec* device, uint16_t ms) : device_(device), saved_(device->timeout) {
        // Saturating: a raise must never wrap a long timeout round to a short one.
        const uint32_t raised = static_cast<uint32_t>(device->timeout) + ms;
        device->timeout = static_cast<uint16_t>(raised > 0xFFFF ? 0xFFFF : raised);
    }
    ~CZeiTimeoutRaise() { device_->timeout = saved_; }
    CZeiTimeoutRaise(const CZeiTimeoutRaise&) = delete;
    CZeiTimeoutRaise& operator=(const CZeiTimeoutRaise&) = delete;

private:
    ZEIDeviceRec* device_;
    uint16_t saved_;
};

// A request buffer: the payload is written from the record's dataOffset on;
// the engine writes the header in front of it. Fixed size, no allocation.
template <size_t Capacity>
class CZeiRequest {
public:
    explicit CZeiRequest(const ZEIDeviceRec* device) : length_(device->dataOffset) {}
    CZeiRequest& U8(uint8_t v) {
        if (Fits(1)) buffer_[length_] = v;
        length_ += 1;
        return *this;
    }
    CZeiRequest& U16(uint16_t v) {
        if (Fits(2)) ZeiPutU16(buffer_ + length_, v);
        length_ += 2;
        return *this;
    }
    CZeiRequest& U32(uint32_t v) {
        if (Fits(4)) ZeiPutU32(buffer_ + length_, v);
        length_ += 4;
        return *this;
    }
    CZeiRequest& Bytes(const void* p, size_t n) {
        if (n > 0 && Fits(n)) std::memcpy(buffer_ + length_, p, n);
        length_ += n;
        return *this;
    }
    CZeiRequest& Zeros(size_t n) {
        if (n > 0 && Fits(n)) std::memset(buffer_ + length_, 0, n);
        length_ += n;
        return *this;
    }
    bool Overflow() const { return length_ > Capacity; }
    uint8_t* Data() { return buffer_; }
    // 0 when the payload did not fit: the engine refuses such a request.
    size_t Length() const { return Overflow() ? 0 : length_; }

private:
    bool Fits(size_t n) const { return length_ <= Capacity && n <= Capacity - length_; }
    uint8_t buffer_[Capacity] = {};
    size_t length_;
};

// Test seams (the shared library does not export them).
void ZeiSetNextSequence(uint16_t next);

} // namespace zei

#endif
