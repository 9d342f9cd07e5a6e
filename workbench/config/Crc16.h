#pragma once
#include <cstddef>
#include <cstdint>

namespace talvo {
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, MSB first, no reflection, no final xor.
uint16_t Crc16Xmodem(const uint8_t* data, size_t size, uint16_t crc = 0);
} // namespace talvo
