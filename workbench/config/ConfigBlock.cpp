#include "config/ConfigBlock.h"

#include <algorithm>

bool CConfigBlock::Decode(std::span<const uint8_t>) { return true; }

// With the base BlockCount() of 1 this clears 64 bytes, or fewer if the span is shorter.
void CConfigBlock::Encode(std::span<uint8_t> bytes) const {
    // Only the low 10 bits of the count take part, as the module's own tools do.
    size_t n = std::min<size_t>((BlockCount() & 0x3FF) * CFG_BLOCK_SIZE, bytes.size());
    std::fill_n(bytes.begin(), n, uint8_t(0));
}
