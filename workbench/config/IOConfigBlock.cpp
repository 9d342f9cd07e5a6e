/*
 * Holds one IO configuration in memory and converts it to and from a byte image with fixed
 * offsets. Each slot owns an optional input function and an optional scaling; Decode and CopyFrom
 * fill the slots through the same range-checked setters that other callers use. The outputs are
 * plain records that name their driver through a type code. Encode mirrors Decode field by field,
 * so a layout change has to be made in both.
 */
#include "config/IOConfigBlock.h"

#include <algorithm>

#include "config/ByteIO.h"
#include "config/Outputs.h"

using namespace talvo;

CIOConfigBlock::CIOConfigBlock() {
    id = 0;
    type = BLOCK_TYPE_IO_CONFIG;
}

static bool ValidSlot(int slot) { return slot >= 0 && slot < IO_SLOT_COUNT; }

// The block keeps ownership. The pointer is null for an empty or out-of-range slot and dangles
// once SetFunction replaces that slot.
CInputFunction* CIOConfigBlock::Function(int slot) const {
    return ValidSlot(slot) ? functions_[size_t(slot)].get() : nullptr;
}

CScaling* CIOConfigBlock::Scaling(int slot) const { return ValidSlot(slot) ? scalings_[size_t(slot)].get() : nullptr; }

// Takes ownership and destroys what the slot held; null empties the slot. With an invalid index
// the passed function is destroyed on return.
void CIOConfigBlock::SetFunction(int slot, std::unique_ptr<CInputFunction> function) {
    if (ValidSlot(slot)) functions_[size_t(slot)] = std::move(function);
}

void CIOConfigBlock::SetScaling(int slot, std::unique_ptr<CScaling> scaling) {
    if (ValidSlot(slot)) scalings_[size_t(slot)] = std::move(scaling);
}

void CIOConfigBlock::CopyFrom(const CIOConfigBlock& other) {
    // Without this a self-copy would replace each function and scaling by its own clone and leave
    // pointers handed out earlier dangling.
    if (&other == this) return;
    id = other.id;
    type = other.type;
    name = other.name;
    description = other.description;
    outputMapAddress = other.outputMapAddress;
    inputMapAddress = other.inputMapAddress;
    outputs = other.outputs;
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        SetFunction(s, other.Function(s) ? other.Function(s)->Clone() : nullptr);
        SetScaling(s, other.Scaling(s) ? other.Scaling(s)->Clone() : nullptr);
    }
}

bool CIOConfigBlock::UsesPlcOutputs() const {
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        const CInputFunction* f = functions_[size_t(s)].get();
        if (!f) continue;
        // These three types count whatever their settings. A counter counts only through its
        // capture input, so reset or inhibit inputs alone leave the result false.
        if (f->type == IFT_PULSE_CATCH || f->type == IFT_EDGE_TIMER || f->type == IFT_DUAL_EDGE_TIMER) return true;
        auto* counter = dynamic_cast<const CCounter*>(f);
        if (counter && counter->captureInput != 0) return true;
    }
    for (const OutputAssignment& out : outputs)
        if (out.type == OUT_STEP || out.type == OUT_CW) return true;
    return false;
}

int CIOConfigBlock::OutputDataMode(int channel, int function) const {
    if (channel < 0 || channel > 1 || function < 0 || function > 1) return OUTPUT_MODE_NONE;
    // Channel 1, function 0 gives slot 2.
    int slot = channel * 2 + function;
    return OutputDataModeOf(Function(slot), Scaling(slot));
}

void CIOConfigBlock::DescribeOutput(int output, std::string& text) const {
    if (output < 0 || output >= IO_OUTPUT_COUNT) return;
    ::DescribeOutput(outputs[size_t(output)], this, text);
}

bool CIOConfigBlock::Decode(std::span<const uint8_t> bytes) {
    // Checked before anything is written, so a short buffer leaves the block unchanged.
    if (bytes.size() < IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE) return false;
    const uint8_t* p = bytes.data();
    name = GetText(p + IO_OFF_NAME, IO_NAME_MAX);
    description = GetText(p + IO_OFF_DESCRIPTION, IO_DESCRIPTION_MAX);
    outputMapAddress = GetI32(p + IO_OFF_OUTPUT_MAP);
    inputMapAddress = GetI32(p + IO_OFF_INPUT_MAP);
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        const uint8_t* rec = p + IO_OFF_SLOTS + size_t(s) * IO_SLOT_STRIDE;
        SetFunction(s, CreateInputFunction(rec));
        SetScaling(s, CreateScaling(rec + INPUT_FUNCTION_RECORD_SIZE));
    }
    for (int k = 0; k < IO_OUTPUT_COUNT; ++k) {
        const uint8_t* rec = p + IO_OFF_OUTPUTS + size_t(k) * IO_OUTPUT_RECORD_SIZE;
        OutputAssignment& out = outputs[size_t(k)];
        // The ten bytes are four single bytes, a 16-bit value at 4 and a 32-bit value at 6.
        out.type = rec[0];
        out.flags = rec[1];
        out.command = rec[2];
        out.param8 = rec[3];
        out.param16 = GetU16(rec + 4);
        out.param32 = GetI32(rec + 6);
    }
    return true;
}

void CIOConfigBlock::Encode(std::span<uint8_t> bytes) const {
    if (bytes.size() < IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE) return;
    uint8_t* p = bytes.data();
    // Empty slots write nothing below, so their records must already be zero or the image would
    // carry stale bytes from the caller's buffer.
    std::fill_n(p, IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE, uint8_t(0));
    PutText(p + IO_OFF_NAME, IO_NAME_MAX, name);
    PutText(p + IO_OFF_DESCRIPTION, IO_DESCRIPTION_MAX, description);
    PutI32(p + IO_OFF_OUTPUT_MAP, outputMapAddress);
    PutI32(p + IO_OFF_INPUT_MAP, inputMapAddress);
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        uint8_t* rec = p + IO_OFF_SLOTS + size_t(s) * IO_SLOT_STRIDE;
        if (functions_[size_t(s)]) functions_[size_t(s)]->Encode(rec);
        if (scalings_[size_t(s)]) scalings_[size_t(s)]->Encode(rec + INPUT_FUNCTION_RECORD_SIZE);
    }
    for (int k = 0; k < IO_OUTPUT_COUNT; ++k) {
        uint8_t* rec = p + IO_OFF_OUTPUTS + size_t(k) * IO_OUTPUT_RECORD_SIZE;
        const OutputAssignment& out = outputs[size_t(k)];
        rec[0] = uint8_t(out.type);
        rec[1] = out.flags;
        rec[2] = out.command;
        rec[3] = out.param8;
        PutU16(rec + 4, out.param16);
        PutI32(rec + 6, out.param32);
    }
}
