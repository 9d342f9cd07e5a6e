#pragma once
// The link's mirrors of the module's two data blocks, as every reader sees them: the status block
// (shared RAM 10..55) that the monitor polling reads on every tick, and the output block (64..111)
// that the monitor pages change in place and the polling writes on its next tick. The monitor
// pages, the trend and the command line's monitor and output commands read and change the blocks
// through this one view, and only through it ask for the output block to be read back.
//
// Status block: terminal bits at 0..1 (bit 4c + t), output nibbles at 2..3, the input data block
// from 6 on: double words of slot s at 6 + 8s and 10 + 8s, slot status bits at 38 + s, output
// status bits at 42 + o. Output block: output o's double word at 4o, its words at 16 + 6o, slot
// control bits at 40 + s, output control bits at 44 + o.
#include <cstdint>

#include "links/ModuleLink.h"

inline constexpr size_t STATUS_OFF_TERMINALS = 0;
inline constexpr size_t STATUS_OFF_OUTPUTS = 2;
inline constexpr size_t STATUS_OFF_SLOT_VALUES = 6;
inline constexpr size_t STATUS_OFF_SLOT_STATUS = 38;
inline constexpr size_t STATUS_OFF_OUTPUT_STATUS = 42;
inline constexpr size_t OUTPUT_OFF_SLOT_CONTROL = 40;
inline constexpr size_t OUTPUT_OFF_OUTPUT_CONTROL = 44;

class CModuleBlocks {
public:
    explicit CModuleBlocks(CModuleLink& link) : link_(link) {}

    // The 46-byte status block as last read.
    const uint8_t* Status() const { return link_.statusMirror; }
    // The 48-byte output block; a change reaches the module on the polling's next tick.
    uint8_t* Outputs() { return link_.outputMirror; }
    const uint8_t* Outputs() const { return link_.outputMirror; }

    // Fields of the status block.
    bool Terminal(int channel, int terminal) const { return TerminalOf(Status(), channel, terminal); }
    uint8_t OutputNibble(int output) const { return OutputNibbleOf(Status(), output); }
    int32_t SlotValue(int slot, int which) const { return SlotValueOf(Status(), slot, which); } // 0 = D1, 1 = D2
    uint8_t SlotStatus(int slot) const { return Status()[STATUS_OFF_SLOT_STATUS + size_t(slot)]; }
    uint8_t OutputStatus(int output) const { return Status()[STATUS_OFF_OUTPUT_STATUS + size_t(output)]; }
    // The same fields of a copy of the block (a sample kept).
    static bool TerminalOf(const uint8_t* status, int channel, int terminal);
    static uint8_t OutputNibbleOf(const uint8_t* status, int output);
    static int32_t SlotValueOf(const uint8_t* status, int slot, int which);
    // A slot's control bits in the output block.
    uint8_t SlotControl(int slot) const { return link_.outputMirror[OUTPUT_OFF_SLOT_CONTROL + size_t(slot)]; }
    void SetSlotControl(int slot, uint8_t bits) { link_.outputMirror[OUTPUT_OFF_SLOT_CONTROL + size_t(slot)] = bits; }

    // The output block is read back from the module on the polling's next tick, so that what the
    // module or the PLC made of it shows (a page asks for it when it starts).
    void RequestReadBack() { link_.outputsJustWritten = 1; }
    // Whether that read-back (or the one after a write) is still to come.
    bool ReadBackPending() const { return link_.outputsJustWritten == 1; }

private:
    CModuleLink& link_;
};
