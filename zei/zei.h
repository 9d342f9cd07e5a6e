/*
 * zei.h - the ZEI protocol library (libzei32_3), its one public header.
 *
 * The library speaks the ZEI request/response protocol to Ethernet-attached
 * controllers (UDP datagrams; IPX where the system has IPX sockets) and, over
 * a serial line, to one device. Plain C, usable from C and C++.
 *
 * Calling order:
 *   ZEIOpen -> ZEIOpenTransport -> ZEIOpenDevice (or ZEIQueryDevices) ->
 *   requests -> ZEICloseDevice -> ZEICloseTransport -> ZEIClose
 * The library is used from one thread at a time.
 *
 * Records. ZEITransportRec and ZEIDeviceRec are owned by the caller, who
 * zeroes them before first use and keeps a transport alive and unmoved while
 * a device opened on it is open. Both are packed. ZEIDeviceRec is exactly
 * 126 bytes; its pointer-valued items (transport, senderAddressBuffer, the
 * serial handle) hold 32-bit library-side handles, 0 meaning "none".
 * A device record is open while its `transport` handle is nonzero.
 *
 * Results. Every function returns a signed 32-bit result, 0 = success:
 *   - 0x8001..0x8013: library codes (caller mistakes, time-outs, malformed
 *     or mismatching replies), named ZEI_ERR_* below;
 *   - ZEI_WARN_RETRIED (0x2000): success after re-sends, only where a
 *     request says so. A result is a failure only when it is nonzero and
 *     bit 0x2000 is clear;
 *   - ZEI_ERR_SERIAL_SHORT (109): a serial read returned fewer bytes than
 *     announced;
 *   - an operating-system error number (errno) passed through unchanged;
 *   - a device status word: sign-extended from 16 bits, except the I/O
 *     requests (ZEIReadIO, ZEIWriteIO, ZEIWriteIONoRead), which return the
 *     status with bit 15 set.
 * Callers tell library codes from status words only by value.
 *
 * Malformed replies. Every reply is untrusted; nothing is read or written
 * outside a buffer:
 *   - a frame shorter than the 9-byte header, or whose length field announces
 *     more bytes than arrived, or whose CRC does not fit (a CRC field of 0
 *     means "no CRC"), is spoiled: it counts in crcErrorCount and is no answer.
 *     The wait goes on, and the request is sent again like after a time-out,
 *     within the same retries; when no transmission brought a good reply the
 *     result is ZEI_ERR_CRC if a spoiled one came, else ZEI_ERR_TIMEOUT.
 *     ZEIGetResponse, which does not wait, reports a spoiled reply at once;
 *     bytes beyond the announced length are not part of the packet;
 *   - a reply without payload gives ZEI_ERR_EMPTY_REPLY;
 *   - a reply too short for the fields, count or length it carries, or for
 *     the data that were asked for, gives ZEI_ERR_ARGUMENT and copies nothing;
 *   - a count larger than the caller's buffer is cut to it: ZEI_ERR_BUFFER_SMALL
 *     with what fitted delivered;
 *   - a serial header announcing more than the reply capacity: the packet is
 *     read off the line and discarded, the wait goes on (and ends in
 *     ZEI_ERR_TIMEOUT when nothing valid follows).
 *
 * Senders. A reply is taken only from the device the record was opened for:
 * a unicast record's socket is connected to its peer; a broadcast record
 * opened on a device's address (as discovery fills it) takes replies from that
 * address only, and a datagram from any other sender is a stray. Only
 * discovery's own record, which has no peer address, hears every sender; it
 * keeps one record per answering host. Sequence numbers start at a random
 * value in each process.
 *
 * Waiting. A reply is awaited for the record's `timeout` milliseconds,
 * measured with a monotonic millisecond clock; the wait sleeps in poll() on
 * the socket, stray replies (foreign sequence numbers or senders) are handed
 * to the ZEIAsyncHandler as they arrive. ZEIGetResponse before the reply has
 * arrived returns ZEI_ERR_NO_DATA and leaves *length as it was.
 *
 * Trace. ZEISetTraceHandler installs a handler that receives every frame
 * sent and received (a ZEITraceFrame: direction, kind, time, peer address,
 * bytes); without one, a request pays nothing for it. ZEIResultText names a
 * result code in words.
 *
 * Platform. The UDP broadcast destination is 255.255.255.255:28784 unless the
 * environment variable ZEI_BROADCAST_ADDR names another (A.B.C.D or
 * A.B.C.D:PORT). Serial port COMn is the device /dev/ttyS(n-1) unless the
 * environment variable ZEI_COMn names another path. Serial lines are driven
 * through the platform layer (libserialport; pseudo-terminals, which it does
 * not open, through termios). Linux offers no IPX sockets: opening an IPX
 * device fails with the system's error (EAFNOSUPPORT).
 */
#ifndef ZEI_ZEI_H
#define ZEI_ZEI_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZEI_API __declspec(dllexport)
#else
#define ZEI_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- versions, kinds, protocols ---------------------------------------- */

#define ZEI_API_VERSION 3

#define ZEI_TRANSPORT_SOCKET 4  /* datagram sockets (UDP, IPX) */
#define ZEI_TRANSPORT_SERIAL 32 /* one device on a serial line */

#define ZEI_PROTOCOL_IPX 2
#define ZEI_PROTOCOL_UDP 3
#define ZEI_PROTOCOL_SERIAL 4 /* stored on serial transports; discovery reports none */

#define ZEI_UDP_PORT 28784 /* 0x7070 */
#define ZEI_IPX_SOCKET 0x7070
#define ZEI_DEFAULT_QUERY_TIMEOUT 600 /* discovery window, ms */

/* Scrambling of requests (transport scrambleType 1): bytes 5 to the end are
 * XORed cyclically with the key, then run through an additive chain
 * b = b + r, r = r + b (mod 256) whose running value r starts at this
 * constant. Devices that accept scrambled requests must use the same value. */
#define ZEI_SCRAMBLE_NONE 0
#define ZEI_SCRAMBLE_KEYED 1
#define ZEI_SCRAMBLE_CHAIN_START 0xA5
#define ZEI_SCRAMBLE_KEY_SIZE 60

/* ---- result codes ------------------------------------------------------- */

#define ZEI_OK 0
#define ZEI_ERR_VERSION 0x8001        /* version argument is not 3 */
#define ZEI_ERR_TRANSPORT_KIND 0x8002 /* transport kind not supported */
#define ZEI_ERR_NO_DEVICE 0x8003      /* device record missing, or serial handle not open */
#define ZEI_ERR_BUFFER_SMALL 0x8004   /* caller's buffer too small; what fitted was delivered */
#define ZEI_ERR_EMPTY_REPLY 0x8005    /* the reply carried no payload */
#define ZEI_ERR_TIMEOUT 0x8006        /* no reply in time after all re-sends */
#define ZEI_ERR_PROTOCOL 0x8007       /* protocol not supported on the socket transport */
#define ZEI_ERR_NO_UNICAST 0x8008     /* device may only be reached by broadcast */
#define ZEI_ERR_NO_TRANSPORT 0x8009   /* transport record missing (or device not open) */
#define ZEI_ERR_CRC 0x800D            /* reply failed the CRC or frame check */
#define ZEI_ERR_ARGUMENT 0x8010       /* argument out of range, or reply length differs from what was asked */
#define ZEI_ERR_NO_DATA 0x8011        /* nothing received and not waiting; request sent without waiting */
#define ZEI_ERR_REPLY_MISMATCH 0x8012 /* reply lacks the expected leading bytes or item headers */
#define ZEI_ERR_TOO_LARGE 0x8013      /* the request would exceed its size limit */
#define ZEI_ERR_INTERNAL 0x8014       /* the library failed inside (out of memory); the call did not complete */
#define ZEI_WARN_RETRIED 0x2000       /* success after one or more re-sends */
#define ZEI_ERR_SERIAL_SHORT 109      /* serial read returned fewer bytes than announced */

/* ---- records ------------------------------------------------------------ */

#pragma pack(push, 1)

/* One per network or serial line (76 bytes). */
typedef struct ZEITransportRec {
    uint16_t kind;        /* ZEI_TRANSPORT_SOCKET or ZEI_TRANSPORT_SERIAL */
    uint16_t protocol;    /* ZEI_PROTOCOL_IPX / _UDP; _SERIAL on serial lines */
    uint8_t scrambleType; /* 0 plain, 1 keyed; set to 0 by ZEIOpenTransport */
    uint8_t reserved[3];
    char scrambleKey[ZEI_SCRAMBLE_KEY_SIZE]; /* NUL-terminated key for scrambleType 1 */
    void* sourceAddress;                     /* optional local socket address (16-byte IPv4 / 14-byte IPX form) */
} ZEITransportRec;

/* One per remote device (126 bytes). The address area is bytes 0..19:
 * UDP: u16 family 2, u16 port (network order), 4-byte IPv4 address, zeros;
 *      byte 19 is noUnicast.
 * IPX: u16 family 6, 4-byte network, 6-byte node, u16 socket.
 * Serial: see ZEISerialAddress. */
/* The address area is one 20-byte array with noUnicast as its last byte:
 * an anonymous struct inside an anonymous union, a common extension. */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wnested-anon-types"
#pragma GCC diagnostic ignored "-Wgnu-anonymous-struct"
#endif
#endif
typedef struct ZEIDeviceRec {
    union {
        uint8_t address[20]; /*  0 peer address area */
        struct {
            uint8_t addressHead[19];
            uint8_t noUnicast; /* 19 UDP: device may only be reached by broadcast */
        };
    };
    uint8_t packetType;             /* 20 0x50 selects the 'P' magic, else 'A' */
    uint8_t reserved21[5];          /* 21 not used by the library */
    uint16_t timeout;               /* 26 ms to wait for each reply */
    uint16_t retries;               /* 28 re-sends after a time-out */
    uint8_t nodeAddress[6];         /* 30 Ethernet address of the device */
    uint16_t retryCount;            /* 36 statistics: re-sends */
    uint16_t crcErrorCount;         /* 38 statistics: replies failing the check */
    uint16_t strayCount;            /* 40 statistics: replies with a foreign sequence */
    uint32_t noWait;                /* 42 send I/O requests without waiting */
    uint32_t addressedBroadcast;    /* 46 requests carry the addressed-broadcast extension */
    uint32_t broadcast;             /* 50 broadcast socket */
    uint32_t socket;                /* 54 socket handle, 0 = none */
    uint16_t dataOffset;            /* 58 payload offset in request buffers: 9 or 16 */
    uint32_t transport;             /* 60 transport handle, 0 = closed */
    uint32_t senderAddressCapacity; /* 64 size of the sender-address buffer */
    uint32_t senderAddressBuffer;   /* 68 sender-address buffer handle (discovery) */
    uint32_t reserved72;            /* 72 zeroed by ZEIOpenDevice */
    uint16_t lastSequence;          /* 76 sequence of the last request; 0 = accept any */
    uint8_t tunnel;                 /* 78 1 = requests go through an RMX mailbox */
    uint8_t tunnelBase;             /* 79 base of that RMX module */
    uint8_t tunnelSlot;             /* 80 slot of that RMX module */
    uint8_t tunnelStation;          /* 81 station behind it */
    uint8_t reserved82[44];         /* 82 not used by the library */
} ZEIDeviceRec;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

/* The address area of a serial device record (copy it into `address`).
 * parity: 0 none, 1 odd, 2 even, 3 mark, 4 space;
 * stopBits: 0 one, 1 one and a half, 2 two. */
typedef struct ZEISerialAddress {
    uint8_t comPort;  /* 1 = COM1 */
    uint8_t byteSize; /* data bits, 5..8 */
    uint8_t parity;
    uint8_t stopBits;
    uint32_t baudRate;
    uint32_t handle; /* library-side port handle, 0 = not open */
    uint8_t reserved[7];
} ZEISerialAddress;

/* One item of ZEIAccessMemory. The wire item is 9 bytes (op, memType,
 * memAddress, length); `data` is the caller's own pointer. */
typedef struct ZEIMemoryAccess {
    uint8_t op; /* 0 read, 1 write */
    uint16_t memType;
    uint32_t memAddress;
    uint16_t length;
    uint8_t* data;
} ZEIMemoryAccess;

#pragma pack(pop)

#ifdef __cplusplus
#define ZEI_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZEI_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
ZEI_STATIC_ASSERT(sizeof(ZEIDeviceRec) == 126, "ZEIDeviceRec is 126 bytes");
ZEI_STATIC_ASSERT(sizeof(((ZEIDeviceRec*)0)->address) == 20, "address area is 20 bytes");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, noUnicast) == 19, "noUnicast at 19");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, packetType) == 20, "packetType at 20");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, timeout) == 26, "timeout at 26");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, retries) == 28, "retries at 28");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, nodeAddress) == 30, "nodeAddress at 30");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, retryCount) == 36, "retryCount at 36");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, crcErrorCount) == 38, "crcErrorCount at 38");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, strayCount) == 40, "strayCount at 40");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, noWait) == 42, "noWait at 42");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, addressedBroadcast) == 46, "addressedBroadcast at 46");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, broadcast) == 50, "broadcast at 50");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, socket) == 54, "socket at 54");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, dataOffset) == 58, "dataOffset at 58");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, transport) == 60, "transport at 60");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, senderAddressCapacity) == 64, "senderAddressCapacity at 64");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, senderAddressBuffer) == 68, "senderAddressBuffer at 68");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, reserved72) == 72, "reserved u32 at 72");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, lastSequence) == 76, "lastSequence at 76");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, tunnel) == 78, "tunnel at 78");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, tunnelBase) == 79, "tunnelBase at 79");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, tunnelSlot) == 80, "tunnelSlot at 80");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, tunnelStation) == 81, "tunnelStation at 81");
ZEI_STATIC_ASSERT(offsetof(ZEIDeviceRec, reserved82) == 82, "reserved area at 82");
ZEI_STATIC_ASSERT(offsetof(ZEITransportRec, protocol) == 2, "protocol at 2");
ZEI_STATIC_ASSERT(offsetof(ZEITransportRec, scrambleType) == 4, "scrambleType at 4");
ZEI_STATIC_ASSERT(offsetof(ZEITransportRec, scrambleKey) == 8, "scrambleKey at 8");
ZEI_STATIC_ASSERT(offsetof(ZEITransportRec, sourceAddress) == 68, "sourceAddress at 68");
ZEI_STATIC_ASSERT(sizeof(ZEITransportRec) == 68 + sizeof(void*), "ZEITransportRec packed");
ZEI_STATIC_ASSERT(sizeof(ZEISerialAddress) == 19, "serial layout fills the address area");
ZEI_STATIC_ASSERT(offsetof(ZEISerialAddress, baudRate) == 4, "baudRate at 4");
ZEI_STATIC_ASSERT(offsetof(ZEISerialAddress, handle) == 8, "handle at 8");

/* Called for a reply whose sequence number belongs to no pending request. */
typedef void (*ZEIAsyncHandler)(ZEIDeviceRec* device, const uint8_t* packet, int length);

/* ---- protocol trace ----------------------------------------------------- */

#define ZEI_TRACE_SENT 1     /* a request went out */
#define ZEI_TRACE_RECEIVED 2 /* a packet came in */

#define ZEI_TRACE_REQUEST 1 /* sent: a request (each re-send is a frame of its own) */
#define ZEI_TRACE_ANSWER 2  /* received: taken as the answer the wait was for */
#define ZEI_TRACE_STRAY 3   /* received: a foreign sequence number or another sender */
#define ZEI_TRACE_SPOILED 4 /* received: failed the frame or CRC check */

/* One frame as it went over the wire, handed to the trace handler. Every
 * pointer is valid during the call only. */
typedef struct ZEITraceFrame {
    uint32_t direction;         /* ZEI_TRACE_SENT or ZEI_TRACE_RECEIVED */
    uint32_t kind;              /* ZEI_TRACE_REQUEST, _ANSWER, _STRAY or _SPOILED */
    uint32_t transportKind;     /* ZEI_TRANSPORT_SOCKET or ZEI_TRANSPORT_SERIAL */
    uint32_t protocol;          /* the transport's ZEI_PROTOCOL_* */
    uint64_t wallTimeUs;        /* the system time: microseconds since 1970-01-01 UTC */
    uint32_t clockMs;           /* the monotonic millisecond clock the time-outs use */
    int32_t function;           /* sent: the request's function code (before scrambling); received: -1 */
    const ZEIDeviceRec* device; /* the record the frame went through */
    const uint8_t* address;     /* the peer's address in the form of the record's address area:
                                  received frames carry the sender's where the record keeps it
                                  (discovery), else the record's own */
    uint32_t addressLength;     /* bytes at address; 0 when the sender is not known */
    uint32_t length;            /* bytes at bytes */
    const uint8_t* bytes;       /* the frame as sent (scrambled where the transport scrambles) or received */
} ZEITraceFrame;
ZEI_STATIC_ASSERT(offsetof(ZEITraceFrame, wallTimeUs) == 16, "wallTimeUs at 16");
ZEI_STATIC_ASSERT(offsetof(ZEITraceFrame, device) == 32, "device at 32");

/* Called for every frame sent and received, on the calling thread inside the
 * request; it must not call the library. */
typedef void (*ZEITraceHandler)(const ZEITraceFrame* frame, void* context);

/* ---- life cycle, transports, devices ------------------------------------ */

ZEI_API int32_t ZEIOpen(uint16_t version);
ZEI_API int32_t ZEIClose(void);
ZEI_API int32_t ZEIOpenTransport(ZEITransportRec* transport, uint16_t version, void* sourceAddress);
ZEI_API int32_t ZEICloseTransport(ZEITransportRec* transport);
ZEI_API int32_t ZEIOpenDevice(ZEITransportRec* transport, ZEIDeviceRec* device, uint16_t version, uint16_t timeoutMs,
                              uint16_t retries, uint32_t addressedBroadcast);
ZEI_API int32_t ZEICloseDevice(ZEIDeviceRec* device);
/* Both return the discovery window in milliseconds (Set: the previous one). */
ZEI_API int32_t ZEISetQueryTimeout(uint32_t milliseconds);
ZEI_API int32_t ZEIGetQueryTimeout(void);
ZEI_API int32_t ZEISetAsyncHandler(ZEIAsyncHandler handler);
ZEI_API int32_t ZEIGetAsyncHandler(ZEIAsyncHandler* handler);
/* Installs the trace handler and its context (handler 0: no trace). */
ZEI_API int32_t ZEISetTraceHandler(ZEITraceHandler handler, void* context);
ZEI_API int32_t ZEIGetTraceHandler(ZEITraceHandler* handler, void** context);
/* A result code in words ("no reply in time after all re-sends"); never 0.
 * The text of a system error or device status lives until the next call. */
ZEI_API const char* ZEIResultText(int32_t result);

/* Fetch a reply without waiting (after a request sent with noWait).
 * *length: in the buffer capacity, out the bytes received. */
ZEI_API int32_t ZEIGetResponse(ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t match);

/* ---- discovery, definitions, setup data --------------------------------- */

/* *count: in the array capacity, out the number of devices that answered. */
ZEI_API int32_t ZEIQueryDevices(ZEITransportRec* transport, ZEIDeviceRec* devices, uint16_t* count, uint16_t version);
ZEI_API int32_t ZEIQueryDeviceData(ZEITransportRec* transport, ZEIDeviceRec* devices, uint16_t* count, uint16_t version,
                                   uint16_t dataType, const uint8_t* data, uint16_t length);
ZEI_API int32_t ZEIReadVersionInfo(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize);
ZEI_API int32_t ZEIReadSupportInfo(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize);
ZEI_API int32_t ZEIReadDeviceDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize);
/* buffer[0] == 0xB1 on entry asks for the extended base definition. */
ZEI_API int32_t ZEIReadBaseDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length);
ZEI_API int32_t ZEIInitBaseDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length);
ZEI_API int32_t ZEIRescanBase(ZEIDeviceRec* device, uint32_t value, uint8_t* buffer, uint16_t* length);
ZEI_API int32_t ZEIWriteBaseDef(ZEIDeviceRec* device, const uint8_t* data, uint16_t length, uint8_t* buffer,
                                uint16_t* bufferLength);
ZEI_API int32_t ZEIReadSetupData(ZEIDeviceRec* device, uint16_t type, uint8_t* buffer, uint16_t* length);
ZEI_API int32_t ZEIWriteSetupData(ZEIDeviceRec* device, uint16_t type, const uint8_t* data, uint16_t length);
ZEI_API int32_t ZEIDeleteSetupData(ZEIDeviceRec* device, uint16_t type);
ZEI_API int32_t ZEIEnumSetupData(ZEIDeviceRec* device, uint16_t* list, uint16_t* count);

/* ---- data access --------------------------------------------------------- */

/* Bit 15 of address selects the module's second address space. A read may
 * ask for at most ZEI_MAX_SHARED_RAM_READ bytes; a write for at most 256. */
#define ZEI_MAX_SHARED_RAM_READ 589
#define ZEI_MAX_SHARED_RAM_WRITE 256
ZEI_API int32_t ZEIReadSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                                 uint8_t* buffer);
ZEI_API int32_t ZEIWriteSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                                  const uint8_t* data);

ZEI_API int32_t ZEIReadMemory(ZEIDeviceRec* device, uint16_t memType, uint32_t memAddress, uint16_t length,
                              uint8_t* buffer);
ZEI_API int32_t ZEIWriteMemory(ZEIDeviceRec* device, uint16_t memType, uint32_t memAddress, uint16_t length,
                               const uint8_t* data);
ZEI_API int32_t ZEIAccessMemory(ZEIDeviceRec* device, ZEIMemoryAccess* items, uint16_t count);
/* *count: in the capacity in 22-byte entries, out the entries delivered. */
ZEI_API int32_t ZEIENumMemory(ZEIDeviceRec* device, uint16_t* count, uint8_t* buffer);

ZEI_API int32_t ZEIReadIO(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length);
ZEI_API int32_t ZEIWriteIO(ZEIDeviceRec* device, const uint8_t* data, uint16_t length, uint8_t* buffer,
                           uint16_t* bufferLength);
ZEI_API int32_t ZEIWriteIONoRead(ZEIDeviceRec* device, const uint8_t* data, uint16_t length);
ZEI_API int32_t ZEIPetDevice(ZEIDeviceRec* device);
ZEI_API int32_t ZEIReadEthernetStats(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length, uint32_t clear);
ZEI_API int32_t ZEIReadModuleStatus(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length, uint32_t flag);

ZEI_API int32_t ZEICCMRequest(ZEIDeviceRec* device, uint32_t write, uint8_t dataType, uint16_t address, uint16_t length,
                              uint8_t* buffer);
ZEI_API int32_t ZEIKSEQRequest(ZEIDeviceRec* device, uint16_t length, uint8_t* buffer, uint16_t* replyLength);

/* Pass-through to the device's serial ports. The Ex forms take a 1-based
 * port number; the others address the first port. Settings are the
 * device's own 8 bytes. */
ZEI_API int32_t ZEIWriteComm(ZEIDeviceRec* device, uint16_t length, const uint8_t* data);
ZEI_API int32_t ZEIReadComm(ZEIDeviceRec* device, uint16_t* length, uint8_t* buffer);
ZEI_API int32_t ZEIGetRXAvailable(ZEIDeviceRec* device, uint16_t* out);
ZEI_API int32_t ZEIFlushRXQueue(ZEIDeviceRec* device);
ZEI_API int32_t ZEISetupSerialPort(ZEIDeviceRec* device, const uint8_t* settings, uint32_t store);
ZEI_API int32_t ZEIGetTXLeft(ZEIDeviceRec* device, uint16_t* out);
ZEI_API int32_t ZEIReadSerialPortSetup(ZEIDeviceRec* device, uint8_t* settings);
ZEI_API int32_t ZEIAccessComm(ZEIDeviceRec* device, uint16_t length, const uint8_t* data, uint16_t* replyLength,
                              uint8_t* buffer);
ZEI_API int32_t ZEIWriteCommEx(ZEIDeviceRec* device, uint8_t port, uint16_t length, const uint8_t* data);
ZEI_API int32_t ZEIReadCommEx(ZEIDeviceRec* device, uint8_t port, uint16_t* length, uint8_t* buffer);
ZEI_API int32_t ZEIGetRXAvailableEx(ZEIDeviceRec* device, uint8_t port, uint16_t* out);
ZEI_API int32_t ZEIFlushRXQueueEx(ZEIDeviceRec* device, uint8_t port);
ZEI_API int32_t ZEISetupSerialPortEx(ZEIDeviceRec* device, uint8_t port, const uint8_t* settings, uint32_t store);
ZEI_API int32_t ZEIGetTXLeftEx(ZEIDeviceRec* device, uint8_t port, uint16_t* out);
ZEI_API int32_t ZEIReadSerialPortSetupEx(ZEIDeviceRec* device, uint8_t port, uint8_t* settings);
ZEI_API int32_t ZEIFlushTXQueueEx(ZEIDeviceRec* device, uint8_t port);

/* The mailbox of an RMX remote-master module (second shared-RAM address space). */
ZEI_API int32_t ZEIWriteRMXData(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint8_t type, const uint8_t* data,
                                uint16_t length, uint16_t offset);
ZEI_API int32_t ZEIReadRMXData(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint8_t type, uint8_t* buffer,
                               uint16_t length, uint16_t offset);
ZEI_API int32_t ZEIDoRMXCommand(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t command);
ZEI_API int32_t ZEIDoRMXCommandEx(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t command,
                                  const uint8_t* params, uint16_t paramLength);

/* The PC-based controller. */
ZEI_API int32_t XCPUSetOSLoad(ZEIDeviceRec* device, uint32_t value);
ZEI_API int32_t XCPUReboot(ZEIDeviceRec* device);
/* "name args...": name of at most 63 characters; -1 for an empty line. */
ZEI_API int32_t XCPURunProgram(ZEIDeviceRec* device, const char* commandLine);

ZEI_API int32_t ZEIWriteSnapnetPgmSpace(ZEIDeviceRec* device, const uint8_t* data, uint16_t length);

#ifdef __cplusplus
}
#endif

#endif /* ZEI_ZEI_H */
