#include "links/ModuleBlocks.h"

bool CModuleBlocks::TerminalOf(const uint8_t* status, int channel, int terminal) {
    const unsigned bits = unsigned(status[STATUS_OFF_TERMINALS]) | unsigned(status[STATUS_OFF_TERMINALS + 1]) << 8;
    return (bits >> (4 * channel + terminal) & 1) != 0;
}

uint8_t CModuleBlocks::OutputNibbleOf(const uint8_t* status, int output) {
    const uint8_t byte = status[STATUS_OFF_OUTPUTS + size_t(output / 2)];
    return uint8_t(output % 2 == 0 ? byte & 0x0F : byte >> 4);
}

int32_t CModuleBlocks::SlotValueOf(const uint8_t* status, int slot, int which) {
    const uint8_t* p = status + STATUS_OFF_SLOT_VALUES + 8 * size_t(slot) + 4 * size_t(which);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
