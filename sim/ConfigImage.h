// ConfigImage.h - the module's stored configuration image: building one from
// a scenario description and reading the IO configuration back for the scan
// loop. Byte layout: header "TV", format version, directory, 64-byte blocks.
#ifndef TALVO_SIM_CONFIGIMAGE_H
#define TALVO_SIM_CONFIGIMAGE_H

#include <array>
#include <cstdint>
#include <vector>

#include "talvo/sim/ConfigBlocks.h"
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
    SIoScaling scaling;
};
struct SIoConfig {
    bool valid = false;
    std::array<SIoFunction, 4> functions{};
    std::array<SIoOutput, 4> outputs{};
};

// Reads the IO configuration block (directory entry of type 1) of an image;
// valid stays false for an image without a readable one.
SIoConfig ReadIoConfig(const CConfigImageBytes& image);

// The value a scaling hands to the PLC for the scaled value v, in its output format (float bits,
// rounded integer, or packed BCD).
uint32_t ScaledOutput(const SIoScaling& scaling, double v);
// The engineering value of a word in the scaling's output format (float bits, integer x1/x10/x100,
// packed BCD).
double ScaledValue(const SIoScaling& scaling, uint32_t bits);
// A position scaling's scaled value of raw counts.
double PositionScaled(const SIoScaling& scaling, int64_t raw);

// The entries of preset table `id` (block type 2); false when the image has no such table.
bool ReadPresetTable(const CConfigImageBytes& image, uint8_t id, std::vector<SPresetEntry>& entries);

enum class ProfileRead { Ok, Missing, Unsupported };
// The steps the module emits for pulse profile `id` (block type 3): a trapezoid's ramps regenerated
// from its three entries with the module's step timing, an S-curve's entries (the symmetrical one
// mirrored), a dynamic positioning move to `position` pulses, a trapezoid with limits as its ramps
// with runs at the positioning and end frequencies that the limit inputs end.
ProfileRead ReadProfileSteps(const CConfigImageBytes& image, uint8_t id, uint32_t position,
                             std::vector<SPulseStep>& steps);
// The module's step timing: one step at f Hz is n(f) pulses of period(f) us (about 4 ms).
uint32_t StepPeriodUs(uint32_t freq);
uint32_t StepPulses(uint32_t freq);

} // namespace talvo::sim

#endif
