/*
 * Computes a 16-bit checksum with one table lookup per byte; passing an earlier result as crc
 * continues it over the next piece of data.
 */
#include "config/Crc16.h"

#include <array>

namespace talvo {

static constexpr std::array<uint16_t, 256> MakeTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i << 8);
        // Entry 1 moves from 0x0100 to 0x8000 in seven shifts, and the eighth leaves 0x1021.
        for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
static constexpr std::array<uint16_t, 256> kTable = MakeTable();

uint16_t Crc16Xmodem(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) crc = uint16_t((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

} // namespace talvo
