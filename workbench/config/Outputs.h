#pragma once
// The output assignments: type texts, the main window's output description, the mode of a
// discrete output, and the storing rules of the default output commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/IOConfigBlock.h"

// OutputAssignment::flags
inline constexpr uint8_t OUT_FLAG_DEFAULT = 0x01;     // a default output command is set
inline constexpr uint8_t OUT_FLAG_LIMIT_CH1_C = 0x10; // limit inputs of a pulse output (outputs 0, 2)
inline constexpr uint8_t OUT_FLAG_LIMIT_CH1_D = 0x20;
inline constexpr uint8_t OUT_FLAG_LIMIT_CH2_C = 0x40;
inline constexpr uint8_t OUT_FLAG_LIMIT_CH2_D = 0x80;
inline constexpr uint8_t OUT_FLAG_LIMIT_MASK = 0xF0;

// Level mode default commands: bit 0 switches off instead of on, bit 7 "less than".
enum LevelCommand : uint8_t {
    LEVEL_ON_ABOVE = 0x00,
    LEVEL_OFF_ABOVE = 0x01,
    LEVEL_ON_BELOW = 0x80,
    LEVEL_OFF_BELOW = 0x81,
};

// Preset mode default commands.
inline constexpr uint8_t DEFAULT_CMD_LOAD_TABLE = 16;
inline constexpr uint8_t DEFAULT_CMD_SINGLE_PRESET = 18;

// Behaviour of a discrete output driven by a function (OutputDataMode).
enum OutputMode : int {
    OUTPUT_MODE_PULSE_FOLLOWER = -1,
    OUTPUT_MODE_NONE = 0,
    OUTPUT_MODE_PRESET = 1,
    OUTPUT_MODE_LEVEL = 2,
};

inline constexpr uint16_t DEADBAND_MAX = 1000; // tenths of a percent

// The text of an output type code ("Unassigned", "Pulse (Step)", ...). For a code outside 0..8
// the text is left unchanged and the result is false.
bool OutputTypeText(int32_t type, std::string& text);

// The function slot that drives a discrete output type (3..6 -> 0..3); -1 for other types.
int DrivingSlot(int32_t type);

// The text shown for an output in the main window and on the monitor; `io` may be null. For an
// unknown type the text is left unchanged.
void DescribeOutput(const OutputAssignment& output, const CIOConfigBlock* io, std::string& text);

// The mode of a discrete output driven by `function` with `scaling` (either may be null).
int OutputDataModeOf(const CInputFunction* function, const CScaling* scaling);

// Clears flags bit 0 and every parameter: the output has no default command.
void ClearDefaultCommand(OutputAssignment& output);

// Deadband text to param16: read as a decimal (not a number reads as 0), clamped to 0..100 %,
// times 10 plus 0.5 truncated.
uint16_t DeadbandFromText(std::string_view text);
// param16 as the dialog shows it, with one decimal ("12.3").
std::string DeadbandText(uint16_t tenths);
// The spin position (0..1000) for a deadband text.
int DeadbandSpinPosition(std::string_view text);

// Level text to param32: ParseValue of the scaling; without a scaling, the integer.
int32_t LevelFromText(std::string_view text, const CScaling* scaling);
// param32 as the level dialog shows it: FormatValue of the scaling; without one, the integer.
std::string LevelText(int32_t level, const CScaling* scaling);

// Stores a level mode default command.
void SetDefaultLevel(OutputAssignment& output, uint8_t command, std::string_view levelText,
                     std::string_view deadbandText, const CScaling* scaling);
// Stores "Load Table"; param16 and param32 keep their values.
void SetDefaultLoadTable(OutputAssignment& output, uint8_t table);
// Stores "Use Single Preset".
void SetDefaultSinglePreset(OutputAssignment& output, uint8_t action, uint16_t pulseTimeMs, int32_t count);
