// ZeiPacket.cpp - the ZEI packet codec: CRC, scrambler, header, reply building.
#include "ZeiPacket.h"

#include <array>
#include <cstring>

#include "zei.h"

namespace zei {

namespace {

// Builds and checks packets in buffers the caller owns. A request gets its magic, optional
// extension, CRC and length once the payload is in place; scrambling must come after that, and a
// receiver undoes it before parsing. Replies are built in one call and checked on arrival for
// length and CRC. Nothing is kept between calls; the CRC table is a compile-time constant.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        // For i = 1, c starts at 0x0100 and reaches 0x8000 after seven shifts; the eighth pushes
        // the top bit out and leaves 0x1021.
        for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1));
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint16_t, 256> CRC_TABLE = MakeCrcTable();

size_t KeyLength(const char* key, size_t keyMax) {
    if (key == nullptr) return 0;
    size_t n = 0;
    while (n < keyMax && key[n] != '\0') ++n;
    return n;
}

} // namespace

uint16_t ZEICrc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>(CRC_TABLE[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

bool ZEIScramble(uint8_t* packet, size_t len, const char* key, size_t keyMax) {
    const size_t keyLen = KeyLength(key, keyMax);
    if (keyLen == 0) return false;
    size_t k = 0;
    for (size_t i = ZEI_SCRAMBLE_FROM; i < len; ++i) {
        packet[i] = static_cast<uint8_t>(packet[i] ^ static_cast<uint8_t>(key[k]));
        if (++k == keyLen) k = 0;
    }
    uint8_t r = ZEI_SCRAMBLE_CHAIN_START;
    for (size_t i = ZEI_SCRAMBLE_FROM; i < len; ++i) {
        // The running value takes in the byte just written, so a change carries on to the bytes
        // behind it. With r = 0x10, byte 0x05 becomes 0x15 and r becomes 0x25.
        packet[i] = static_cast<uint8_t>(packet[i] + r);
        r = static_cast<uint8_t>(r + packet[i]);
    }
    return true;
}

bool ZEIUnscramble(uint8_t* packet, size_t len, const char* key, size_t keyMax) {
    const size_t keyLen = KeyLength(key, keyMax);
    if (keyLen == 0) return false;
    // The chain must be undone before the XOR, the reverse of scrambling. It advances with the
    // byte as received: with r = 0x10, 0x15 gives back 0x05 and r becomes 0x25.
    uint8_t r = ZEI_SCRAMBLE_CHAIN_START;
    for (size_t i = ZEI_SCRAMBLE_FROM; i < len; ++i) {
        const uint8_t s = packet[i];
        packet[i] = static_cast<uint8_t>(s - r);
        r = static_cast<uint8_t>(r + s);
    }
    size_t k = 0;
    for (size_t i = ZEI_SCRAMBLE_FROM; i < len; ++i) {
        packet[i] = static_cast<uint8_t>(packet[i] ^ static_cast<uint8_t>(key[k]));
        if (++k == keyLen) k = 0;
    }
    return true;
}

void ZeiFinishRequest(uint8_t* packet, size_t len, uint8_t packetType, const uint8_t* nodeAddress) {
    packet[0] = ZEI_MAGIC_M;
    packet[1] = ZEI_MAGIC_A;
    packet[2] = (packetType == ZEI_MAGIC_P) ? ZEI_MAGIC_P : ZEI_MAGIC_A;
    if (nodeAddress != nullptr) {
        // Overwrites bytes 9..15, so with a node address the payload must start at 16.
        packet[ZEI_OFS_PAYLOAD] = ZEI_EXT_MARK;
        std::memcpy(packet + ZEI_OFS_EXT_NODE, nodeAddress, ZEI_NODE_ADDRESS_SIZE);
    }
    // Computed after the extension because it covers those bytes. len must be at least 9, or the
    // subtraction wraps.
    ZeiPutU16(packet + ZEI_OFS_CRC, ZEICrc16(packet + ZEI_OFS_PAYLOAD, len - ZEI_HEADER_SIZE));
    ZeiPutU16(packet + ZEI_OFS_LENGTH, static_cast<uint16_t>(len - ZEI_HEADER_SIZE));
}

bool ZeiCheckFrame(const uint8_t* packet, size_t len, size_t* packetLength) {
    if (len < ZEI_HEADER_SIZE) return false;
    const size_t announced = ZeiGetU16(packet + ZEI_OFS_LENGTH);
    // Checked before the CRC so that the sum does not read past the bytes that arrived. A smaller
    // length passes and the rest is ignored: 20 bytes with length 6 give a packet of 15.
    if (announced > len - ZEI_HEADER_SIZE) return false;
    const uint16_t crc = ZeiGetU16(packet + ZEI_OFS_CRC);
    if (crc != 0 && crc != ZEICrc16(packet + ZEI_OFS_PAYLOAD, announced)) return false;
    if (packetLength != nullptr) *packetLength = ZEI_HEADER_SIZE + announced;
    return true;
}

bool ZeiParseRequest(const uint8_t* packet, size_t len, ZeiRequestView& view) {
    view = ZeiRequestView{};
    if (len < ZEI_HEADER_SIZE) return false;
    view.form = packet[2];
    view.magicOk =
        packet[0] == ZEI_MAGIC_M && packet[1] == ZEI_MAGIC_A && (packet[2] == ZEI_MAGIC_A || packet[2] == ZEI_MAGIC_P);
    view.sequence = ZeiGetSequence(packet);
    const size_t announced = ZeiGetU16(packet + ZEI_OFS_LENGTH);
    view.lengthOk = announced == len - ZEI_HEADER_SIZE;
    // A wrong length is reported in lengthOk, not refused, so the smaller value bounds the reads
    // below.
    const size_t body = announced < len - ZEI_HEADER_SIZE ? announced : len - ZEI_HEADER_SIZE;
    view.crcOk = ZeiGetU16(packet + ZEI_OFS_CRC) == ZEICrc16(packet + ZEI_OFS_PAYLOAD, body);
    size_t start = ZEI_OFS_PAYLOAD;
    if (body >= ZEI_EXT_HEADER_SIZE - ZEI_HEADER_SIZE && packet[ZEI_OFS_PAYLOAD] == ZEI_EXT_MARK) {
        view.extension = true;
        std::memcpy(view.nodeAddress, packet + ZEI_OFS_EXT_NODE, ZEI_NODE_ADDRESS_SIZE);
        start = ZEI_EXT_HEADER_SIZE;
    }
    view.payload = packet + start;
    // With an extension, 17 bytes received give body 8, start 16 and a payload of 1.
    view.payloadLength = ZEI_HEADER_SIZE + body - start;
    return true;
}

size_t ZeiBuildReply(uint8_t* out, size_t cap, uint16_t sequence, const uint8_t* payload, size_t n, bool withCrc) {
    if (n > 0xFFFF || cap < ZEI_HEADER_SIZE || n > cap - ZEI_HEADER_SIZE) return 0;
    out[0] = ZEI_MAGIC_M;
    out[1] = ZEI_MAGIC_A;
    out[2] = ZEI_MAGIC_A;
    ZeiSetSequence(out, sequence);
    // memmove allows for a payload that already sits in out at its final place.
    if (n > 0) std::memmove(out + ZEI_OFS_PAYLOAD, payload, n);
    ZeiPutU16(out + ZEI_OFS_CRC, withCrc ? ZEICrc16(out + ZEI_OFS_PAYLOAD, n) : 0);
    ZeiPutU16(out + ZEI_OFS_LENGTH, static_cast<uint16_t>(n));
    return ZEI_HEADER_SIZE + n;
}

size_t ZeiBuildDiscoveryReply(uint8_t* out, size_t cap, uint16_t sequence, const uint8_t* nodeAddress,
                              uint8_t noUnicast, const uint8_t* extra, size_t extraLength) {
    uint8_t payload[1024];
    // The nine fixed bytes leave room for 1015 extra ones.
    if (extraLength > sizeof(payload) - 9) return 0;
    payload[0] = ZEI_DISCOVERY_MARK_0;
    payload[1] = ZEI_DISCOVERY_MARK_1;
    std::memcpy(payload + 2, nodeAddress, ZEI_NODE_ADDRESS_SIZE);
    payload[8] = noUnicast;
    if (extraLength > 0) std::memcpy(payload + 9, extra, extraLength);
    return ZeiBuildReply(out, cap, sequence, payload, 9 + extraLength);
}

} // namespace zei
