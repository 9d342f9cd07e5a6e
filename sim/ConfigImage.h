// ConfigImage.h - the module's stored configuration image: building one from
// a scenario description and reading the IO configuration back for the scan
// loop. Byte layout: header "TV", format version, directory, 64-byte blocks.
#ifndef TALVO_SIM_CONFIGIMAGE_H
#define TALVO_SIM_CONFIGIMAGE_H

#include <array>
#include <cstdint>
#include <vector>

#include "talvo/sim/Scenario.h"

namespace talvo::sim {

constexpr size_t CONFIG_IMAGE_SIZE = 16384; // 256 blocks of 64 bytes
constexpr size_t CONFIG_BLOCK_SIZE = 64;
constexpr size_t CONFIG_PIECE_SIZE = 128; // one transfer through the data window
constexpr size_t CONFIG_PIECES = CONFIG_IMAGE_SIZE / CONFIG_PIECE_SIZE;
constexpr size_t TWB_HEADER_SIZE = 256; // header in front of the image in .twb files

using CConfigImageBytes = std::array<uint8_t, CONFIG_IMAGE_SIZE>;

// Builds the image for a configuration description, then applies the stored
// image fault (unsupported format version, wrong checksum).
CConfigImageBytes BuildConfigImage(const SConfigSpec& desc, SModuleFaults::Image fault);

// What the scan loop needs of the IO configuration.
struct SIoFunction {
    uint8_t type = 0;
    uint16_t mode = 0; // counter mode word
    int32_t resetValue = 0;
    uint8_t byte2 = 0; // pulse catch polarity / edge timer edge code
    int32_t outWidthMs = 25;
};
struct SIoOutput {
    uint8_t type = 0;
    int32_t param32 = 0;
};
struct SIoConfig {
    bool valid = false;
    std::array<SIoFunction, 4> functions{};
    std::array<SIoOutput, 4> outputs{};
};

// Reads the IO configuration block (directory entry of type 1) of an image;
// valid stays false for an image without a readable one.
SIoConfig ReadIoConfig(const CConfigImageBytes& image);

} // namespace talvo::sim

#endif
