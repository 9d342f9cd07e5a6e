// ZeiPacket.h - the ZEI packet codec (static library zei_codec, C++, internal).
//
// Shared by the ZEI library and the plant simulator. It offers:
//   - little-endian field access with bounds: ZeiGetU16/U32, ZeiPutU16/U32;
//   - the header layout: ZEI_OFS_* offsets, ZEI_HEADER_SIZE (9), the
//     addressed-broadcast extension (ZEI_EXT_MARK 0x15 + 6-byte node address,
//     ZEI_EXT_HEADER_SIZE 16), the magic 'M' 'A' 'A'/'P';
//   - ZEICrc16: CRC-16/XMODEM, table-driven (poly 0x1021, init 0);
//   - ZEIScramble / ZEIUnscramble: the keyed request scrambler (bytes 5..end);
//   - ZeiFinishRequest: writes magic, extension, CRC and length in front of a
//     payload (the sequence number is set per transmission, ZeiSetSequence);
//   - ZeiParseRequest: splits a received request into sequence, extension,
//     node address and payload, with the CRC verdict (for the simulator);
//   - ZeiBuildReply / ZeiBuildDiscoveryReply: complete reply packets;
//   - ZeiCheckFrame: the receive-side frame and CRC check of the library;
//   - request function codes (ZEI_FN_*) and reply field offsets (ZEI_REPLY_*).
//
// Request payload layouts (after the header, little-endian):
//   0x05 query | 0x09 0x00 u16 type u16 len data (query with data)
//   0x01 version info | 0x02 support info | 0x04 device definition
//   0x08 [0xB1] base definition | 0x18 init base def | 0x18 u32 rescan
//   0x0F 0x00 u16 len data write base def (two-phase)
//   0x0B 0x00 u16 type read setup | 0x0C 0x00 u16 type data write setup (2P)
//   0x0D 0x00 u16 type delete setup (2P) | 0x0A enum setup (counted u16)
//   0x28 flag u16 base u16 slot u16 addr u16 len        read shared RAM
//   0x29 flag u16 base u16 slot u16 addr u16 len data   write shared RAM
//   0x25 0x00 u16 memType u16 len u32 addr              read memory
//   0x24 0x00 u16 memType u16 len u32 addr data         write memory
//   0x27 0x00 u16 count, per item: u8 op u16 type u32 addr u16 len [write data]
//        reply (status reply): u16 status, u16 n, per read item: 9-byte head + data
//   0x26 enum memory (counted, 22-byte entries)
//   0x07 [0xB1] read IO | 0x06 data write IO | 0x30 data write IO no read
//   0x14 0x00 pet | 0x0E 0x00 clear ethernet stats | 0x17 b1 flag module status
//   0x19 0x00 0x01 (0x20 write|0x1E read) len8 addrLo addrHi type [data]  CCM
//   0x1A 0x00 len8 0x00 request                                          KSEQ
//        (ack reply payload 0x20 0x19/0x1A .., final reply 0x22 0x19/0x1A u16 status data)
//   0x23 sub [port-1] ...  serial pass-through (sub 0x01..0x08, Ex 0x81..0x89)
//   0xF9 0x06 u32 OS load | 0xFA 0x05 reboot | 0x34 0xCB name[64] args NUL run
//   0x60 0x00 u16 (0) data  Snapnet program space (2P)
// Reply shapes: data reply (data at 9), status reply (u16 status at 9, data at
// 11), counted reply (u16 status at 9, u16 count at 11, items at 13).
// Every reply carries the sequence number of the request it answers; in a
// two-phase exchange (setup data and base definition writes, stored serial
// port setup, Snapnet, CCM, KSEQ) the acknowledgement and the final reply both
// carry it. A reply CRC of 0 means "no CRC". Discovery replies: 0x55 0xAA,
// 6-byte node address, noUnicast byte (UDP), further bytes free.
#ifndef ZEI_ZEIPACKET_H
#define ZEI_ZEIPACKET_H

#include <cstddef>
#include <cstdint>

namespace zei {

// Header layout.
constexpr size_t ZEI_HEADER_SIZE = 9;      // magic(3) sequence(2) crc(2) length(2)
constexpr size_t ZEI_EXT_HEADER_SIZE = 16; // header + 0x15 + node address(6)
constexpr size_t ZEI_OFS_MAGIC = 0;
constexpr size_t ZEI_OFS_SEQUENCE = 3;
constexpr size_t ZEI_OFS_CRC = 5;
constexpr size_t ZEI_OFS_LENGTH = 7;
constexpr size_t ZEI_OFS_PAYLOAD = 9;
constexpr size_t ZEI_OFS_EXT_NODE = 10;
constexpr size_t ZEI_SCRAMBLE_FROM = 5; // scrambling covers CRC, length and payload
constexpr uint8_t ZEI_MAGIC_M = 0x4D;   // 'M'
constexpr uint8_t ZEI_MAGIC_A = 0x41;   // 'A'
constexpr uint8_t ZEI_MAGIC_P = 0x50;   // 'P'
constexpr uint8_t ZEI_EXT_MARK = 0x15;
constexpr size_t ZEI_NODE_ADDRESS_SIZE = 6;

// Reply field offsets.
constexpr size_t ZEI_REPLY_DATA = 9;   // data reply
constexpr size_t ZEI_REPLY_STATUS = 9; // status and counted replies
constexpr size_t ZEI_REPLY_STATUS_DATA = 11;
constexpr size_t ZEI_REPLY_COUNT = 11; // counted reply
constexpr size_t ZEI_REPLY_COUNTED_DATA = 13;

// Discovery reply.
constexpr uint8_t ZEI_DISCOVERY_MARK_0 = 0x55;
constexpr uint8_t ZEI_DISCOVERY_MARK_1 = 0xAA;
constexpr size_t ZEI_DISCOVERY_OFS_NODE = 11;
constexpr size_t ZEI_DISCOVERY_OFS_NO_UNICAST = 17;
constexpr size_t ZEI_DISCOVERY_MIN_SIZE = 17; // through the node address

// Function codes (first payload byte of a request).
constexpr uint8_t ZEI_FN_VERSION_INFO = 0x01;
constexpr uint8_t ZEI_FN_SUPPORT_INFO = 0x02;
constexpr uint8_t ZEI_FN_DEVICE_DEF = 0x04;
constexpr uint8_t ZEI_FN_QUERY = 0x05;
constexpr uint8_t ZEI_FN_WRITE_IO = 0x06;
constexpr uint8_t ZEI_FN_READ_IO = 0x07;
constexpr uint8_t ZEI_FN_BASE_DEF = 0x08;
constexpr uint8_t ZEI_FN_QUERY_DATA = 0x09;
constexpr uint8_t ZEI_FN_ENUM_SETUP = 0x0A;
constexpr uint8_t ZEI_FN_READ_SETUP = 0x0B;
constexpr uint8_t ZEI_FN_WRITE_SETUP = 0x0C;
constexpr uint8_t ZEI_FN_DELETE_SETUP = 0x0D;
constexpr uint8_t ZEI_FN_ETHERNET_STATS = 0x0E;
constexpr uint8_t ZEI_FN_WRITE_BASE_DEF = 0x0F;
constexpr uint8_t ZEI_FN_PET = 0x14;
constexpr uint8_t ZEI_FN_MODULE_STATUS = 0x17;
constexpr uint8_t ZEI_FN_INIT_BASE_DEF = 0x18; // also rescan (with a u32)
constexpr uint8_t ZEI_FN_CCM = 0x19;
constexpr uint8_t ZEI_FN_KSEQ = 0x1A;
constexpr uint8_t ZEI_FN_ACK = 0x20;   // first byte of a two-phase acknowledgement
constexpr uint8_t ZEI_FN_FINAL = 0x22; // first byte of a CCM/KSEQ final reply
constexpr uint8_t ZEI_FN_COMM = 0x23;
constexpr uint8_t ZEI_FN_WRITE_MEMORY = 0x24;
constexpr uint8_t ZEI_FN_READ_MEMORY = 0x25;
constexpr uint8_t ZEI_FN_ENUM_MEMORY = 0x26;
constexpr uint8_t ZEI_FN_ACCESS_MEMORY = 0x27;
constexpr uint8_t ZEI_FN_READ_SHARED_RAM = 0x28;
constexpr uint8_t ZEI_FN_WRITE_SHARED_RAM = 0x29;
constexpr uint8_t ZEI_FN_WRITE_IO_NO_READ = 0x30;
constexpr uint8_t ZEI_FN_XCPU_RUN = 0x34;
constexpr uint8_t ZEI_FN_SNAPNET = 0x60;
constexpr uint8_t ZEI_FN_XCPU_OS_LOAD = 0xF9;
constexpr uint8_t ZEI_FN_XCPU_REBOOT = 0xFA;
constexpr uint8_t ZEI_BASE_DEF_EXTENDED = 0xB1;

// Little-endian access. Callers check bounds; these never look past p[1]/p[3].
inline uint16_t ZeiGetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ZeiGetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}
inline void ZeiPutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void ZeiPutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// CRC-16/XMODEM of n bytes (check value 0x31C3 over "123456789").
uint16_t ZEICrc16(const uint8_t* data, size_t n);

// Scrambles packet bytes 5..len-1 in place: XOR with the key bytes (taken
// cyclically, key = up to keyMax bytes before a NUL, at least one), then the
// additive chain from ZEI_SCRAMBLE_CHAIN_START. Returns false (nothing changed)
// for an empty key.
bool ZEIScramble(uint8_t* packet, size_t len, const char* key, size_t keyMax);
// The inverse, for a peer that receives scrambled requests.
bool ZEIUnscramble(uint8_t* packet, size_t len, const char* key, size_t keyMax);

// Writes the header of a request whose payload already sits at headerSize
// (9, or 16 with the extension): magic (form 'P' when packetType is 'P'),
// the extension when nodeAddress is given, CRC over bytes 9..len-1 and the
// length field len-9. The sequence field is left as it is.
void ZeiFinishRequest(uint8_t* packet, size_t len, uint8_t packetType, const uint8_t* nodeAddress);
inline void ZeiSetSequence(uint8_t* packet, uint16_t sequence) { ZeiPutU16(packet + ZEI_OFS_SEQUENCE, sequence); }
inline uint16_t ZeiGetSequence(const uint8_t* packet) { return ZeiGetU16(packet + ZEI_OFS_SEQUENCE); }

// Receive-side check of a packet of len bytes: at least 9 bytes, a length
// field not announcing more than arrived, and a CRC field of 0 (no CRC) or
// equal to ZEICrc16 over bytes 9..(9+length field). On success *packetLength
// is 9 + the length field.
bool ZeiCheckFrame(const uint8_t* packet, size_t len, size_t* packetLength);

// A request as a device sees it.
struct ZeiRequestView {
    uint16_t sequence = 0;
    uint8_t form = 0;       // 'A' or 'P'
    bool magicOk = false;   // 'M' 'A' 'A'/'P'
    bool crcOk = false;     // CRC field matches (requests always carry one)
    bool lengthOk = false;  // length field matches the bytes received
    bool extension = false; // addressed-broadcast extension present
    uint8_t nodeAddress[ZEI_NODE_ADDRESS_SIZE] = {};
    const uint8_t* payload = nullptr; // function code onwards
    size_t payloadLength = 0;
};
// Splits a (descrambled) request. Returns false when shorter than 9 bytes.
bool ZeiParseRequest(const uint8_t* packet, size_t len, ZeiRequestView& view);

// Builds a reply: header with the given sequence, form 'A', CRC (or 0 when
// withCrc is false) and the payload. Returns the packet length, 0 when it
// does not fit in cap.
size_t ZeiBuildReply(uint8_t* out, size_t cap, uint16_t sequence, const uint8_t* payload, size_t n,
                     bool withCrc = true);
// A discovery reply: 0x55 0xAA, node address, noUnicast byte, then extra bytes.
size_t ZeiBuildDiscoveryReply(uint8_t* out, size_t cap, uint16_t sequence, const uint8_t* nodeAddress,
                              uint8_t noUnicast, const uint8_t* extra = nullptr, size_t extraLength = 0);

} // namespace zei

#endif
