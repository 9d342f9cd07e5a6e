#pragma once
// The IO configuration block: module name and description, the PLC map addresses, the four input
// functions with their scalings and the four output assignments.
#include <array>
#include <memory>
#include <string>

#include "config/ConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"

inline constexpr int IO_SLOT_COUNT = 4; // Ch1/Fn1, Ch1/Fn2, Ch2/Fn1, Ch2/Fn2
inline constexpr int IO_OUTPUT_COUNT = 4;
inline constexpr unsigned IO_CONFIG_BLOCKS = 6;
inline constexpr size_t IO_NAME_MAX = 16;
inline constexpr size_t IO_DESCRIPTION_MAX = 96;

// The PLC map addresses: the input data block (module -> controller) and the output data block
// (controller -> module) are mapped into V memory at these word addresses; -1 = not mapped.
inline constexpr int32_t MAP_ADDRESS_UNSET = -1;
inline constexpr unsigned INPUT_BLOCK_WORDS = 20;
inline constexpr unsigned OUTPUT_BLOCK_WORDS = 24;
// The highest start address accepted for either block: its last word still fits an int32.
inline constexpr int32_t MAP_ADDRESS_MAX = INT32_MAX - int32_t(OUTPUT_BLOCK_WORDS - 1);

enum OutputType : int32_t {
    OUT_UNASSIGNED = 0,
    OUT_STEP = 1, // step output of a Step/Dir pair
    OUT_CW = 2,   // CW step output of a CW/CCW pair
    OUT_DISCRETE_CH1_FN1 = 3,
    OUT_DISCRETE_CH1_FN2 = 4,
    OUT_DISCRETE_CH2_FN1 = 5,
    OUT_DISCRETE_CH2_FN2 = 6,
    OUT_DIRECTION = 7, // direction output of a Step/Dir pair
    OUT_CCW = 8,       // CCW step output of a CW/CCW pair
};

struct OutputAssignment {
    int32_t type = OUT_UNASSIGNED;
    uint8_t flags = 0;
    uint8_t command = 0;
    uint8_t param8 = 0;
    uint16_t param16 = 0;
    int32_t param32 = 0;

    bool operator==(const OutputAssignment&) const = default;
};

// Byte offsets inside the IO configuration block.
inline constexpr size_t IO_OFF_NAME = 0;
inline constexpr size_t IO_OFF_DESCRIPTION = 17;
inline constexpr size_t IO_OFF_OUTPUT_MAP = 114;
inline constexpr size_t IO_OFF_INPUT_MAP = 118;
inline constexpr size_t IO_OFF_SLOTS = 122; // function record + scaling record per slot
inline constexpr size_t IO_SLOT_STRIDE = INPUT_FUNCTION_RECORD_SIZE + SCALING_RECORD_SIZE;
inline constexpr size_t IO_OFF_OUTPUTS = 282;
inline constexpr size_t IO_OUTPUT_RECORD_SIZE = 10;

class CIOConfigBlock : public CConfigBlock {
public:
    std::string name;
    std::string description;
    int32_t outputMapAddress = -1;
    int32_t inputMapAddress = -1;
    std::array<OutputAssignment, IO_OUTPUT_COUNT> outputs{};

    CIOConfigBlock();

    bool Decode(std::span<const uint8_t> bytes) override;
    void Encode(std::span<uint8_t> bytes) const override;
    unsigned BlockCount() const override { return IO_CONFIG_BLOCKS; }

    CInputFunction* Function(int slot) const;
    CScaling* Scaling(int slot) const;
    void SetFunction(int slot, std::unique_ptr<CInputFunction> function);
    void SetScaling(int slot, std::unique_ptr<CScaling> scaling);

    // Everything, including deep copies of the functions and scalings.
    void CopyFrom(const CIOConfigBlock& other);

    // Whether the configuration takes enable or command bits from the PLC's output data: a
    // counter with capture, a pulse catch or an edge timer in any slot, or a pulse output.
    bool UsesPlcOutputs() const;
    // The behaviour of a discrete output driven by the function of (channel 0..1, function 0..1):
    // 0 none, 1 preset mode, 2 level mode, -1 pulse follower (see OutputMode in Outputs.h).
    int OutputDataMode(int channel, int function) const;
    // The main window's text for output 0..3 (see DescribeOutput in Outputs.h).
    void DescribeOutput(int output, std::string& text) const;

private:
    std::array<std::unique_ptr<CInputFunction>, IO_SLOT_COUNT> functions_;
    std::array<std::unique_ptr<CScaling>, IO_SLOT_COUNT> scalings_;
};
