#include "config/Outputs.h"

#include <cstdio>

#include "config/NumberText.h"

using namespace talvo;

bool OutputTypeText(int32_t type, std::string& text) {
    static const char* const texts[] = {
        "Unassigned",          "Pulse (Step)",        "Pulse (CW Step)",   "Discrete on Ch1/Fn1", "Discrete on Ch1/Fn2",
        "Discrete on Ch2/Fn1", "Discrete on Ch2/Fn2", "Pulse (Direction)", "Pulse (CCW Step)",
    };
    if (type < 0 || type > OUT_CCW) return false;
    text = texts[type];
    return true;
}

int DrivingSlot(int32_t type) {
    return type >= OUT_DISCRETE_CH1_FN1 && type <= OUT_DISCRETE_CH2_FN2 ? int(type - OUT_DISCRETE_CH1_FN1) : -1;
}

void DescribeOutput(const OutputAssignment& output, const CIOConfigBlock* io, std::string& text) {
    if (!OutputTypeText(output.type, text)) return;
    int slot = DrivingSlot(output.type);
    if (slot < 0 || !io) return;
    const CInputFunction* function = io->Function(slot);
    if (function && function->type == IFT_PULSE_CATCH) {
        text += "\nPulse Follower Mode";
        return;
    }
    const CScaling* scaling = io->Scaling(slot);
    text += scaling && scaling->type != SCALING_POSITION ? "\nLevel Mode" : "\nPreset Mode";
    if (output.flags & OUT_FLAG_DEFAULT) text += " *";
}

int OutputDataModeOf(const CInputFunction* function, const CScaling* scaling) {
    if (!function) return OUTPUT_MODE_NONE;
    switch (function->type) {
    case IFT_PULSE_CATCH: return OUTPUT_MODE_PULSE_FOLLOWER;
    case IFT_COUNTER:
    case IFT_QUAD_COUNTER:
    case IFT_EDGE_TIMER:
    case IFT_DUAL_EDGE_TIMER:
        if (!scaling || scaling->type == SCALING_POSITION) return OUTPUT_MODE_PRESET;
        if (scaling->type == SCALING_RATE || scaling->type == SCALING_INTERVAL) return OUTPUT_MODE_LEVEL;
        return OUTPUT_MODE_PULSE_FOLLOWER;
    default: return OUTPUT_MODE_NONE;
    }
}

void ClearDefaultCommand(OutputAssignment& output) {
    output.flags = uint8_t(output.flags & ~OUT_FLAG_DEFAULT);
    output.command = 0;
    output.param8 = 0;
    output.param16 = 0;
    output.param32 = 0;
}

static double ClampedDeadband(std::string_view text) {
    double d = ReadDecimal(text);
    if (!(d >= 0.0)) return 0.0; // negative, or not a number
    return d > 100.0 ? 100.0 : d;
}

uint16_t DeadbandFromText(std::string_view text) { return uint16_t(ClampedDeadband(text) * 10.0 + 0.5); }

std::string DeadbandText(uint16_t tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", tenths * 0.1);
    return text;
}

int DeadbandSpinPosition(std::string_view text) { return int(ClampedDeadband(text) * 10.0 + 0.5); }

int32_t LevelFromText(std::string_view text, const CScaling* scaling) {
    return scaling ? scaling->ParseValue(text) : ReadInteger(text);
}

std::string LevelText(int32_t level, const CScaling* scaling) {
    return scaling ? scaling->FormatValue(level) : std::to_string(level);
}

void SetDefaultLevel(OutputAssignment& output, uint8_t command, std::string_view levelText,
                     std::string_view deadbandText, const CScaling* scaling) {
    output.param16 = DeadbandFromText(deadbandText);
    output.command = command;
    output.param8 = 0;
    output.param32 = LevelFromText(levelText, scaling);
    output.flags |= OUT_FLAG_DEFAULT;
}

void SetDefaultLoadTable(OutputAssignment& output, uint8_t table) {
    output.flags |= OUT_FLAG_DEFAULT;
    output.command = DEFAULT_CMD_LOAD_TABLE;
    output.param8 = table;
}

void SetDefaultSinglePreset(OutputAssignment& output, uint8_t action, uint16_t pulseTimeMs, int32_t count) {
    output.flags |= OUT_FLAG_DEFAULT;
    output.command = DEFAULT_CMD_SINGLE_PRESET;
    output.param8 = action;
    output.param16 = pulseTimeMs;
    output.param32 = count;
}
