/*
 * Gives the default behaviour of a block and picks the class for a type byte. A plain block
 * accepts any bytes and keeps none, so it is written back as zeros.
 */
#include "config/ConfigBlock.h"

#include <algorithm>

#include "config/IOConfigBlock.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"

bool CConfigBlock::Decode(std::span<const uint8_t>) { return true; }

// With the base BlockCount() of 1 this clears 64 bytes, or fewer if the span is shorter.
void CConfigBlock::Encode(std::span<uint8_t> bytes) const {
    // Only the low 10 bits of the count take part, as the module's own tools do.
    size_t n = std::min<size_t>((BlockCount() & 0x3FF) * CFG_BLOCK_SIZE, bytes.size());
    std::fill_n(bytes.begin(), n, uint8_t(0));
}

std::unique_ptr<CConfigBlock> CreateBlock(uint8_t type) {
    switch (type) {
    case BLOCK_TYPE_IO_CONFIG: return std::make_unique<CIOConfigBlock>();
    case BLOCK_TYPE_PRESET_TABLE: return std::make_unique<CPresetTable>();
    case BLOCK_TYPE_PULSE_PROFILE: return std::make_unique<CPulseProfile>();
    default: return std::make_unique<CConfigBlock>();
    }
}
