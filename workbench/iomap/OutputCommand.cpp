#include "iomap/OutputCommand.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Outputs.h"
#include "config/Scaling.h"

namespace {

// Where an output's fields lie in the output data block.
size_t DoubleWordAt(int o) { return size_t(4 * o); }
// Bytes 0-15 hold the double words, one per output, and then come three words per output. Output 2
// has its double word at 8 and its words at 28, 30 and 32.
size_t WordAt(int o, int w) { return size_t(16 + 6 * o + 2 * w); }
// One byte per output: byte 44 is the low half of word 22, so output 1 at byte 45 is bits 8-15 of
// that word.
size_t ControlAt(int o) { return size_t(44 + o); }
size_t StatusAt(int o) { return size_t(42 + o); }

// Low byte first, whatever the byte order of the host: 0x0114 is stored as 14 01.
void PutWord(uint8_t* block, size_t at, uint16_t v) {
    block[at] = uint8_t(v);
    block[at + 1] = uint8_t(v >> 8);
}
void PutDoubleWord(uint8_t* block, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) block[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct CommandName {
    uint8_t code;
    const char* text;
};
constexpr CommandName COMMAND_NAMES[] = {
    {OUTCMD_LOAD_TABLE, "0x10 - Load Table"},
    {OUTCMD_CLEAR_TABLE, "0x11 - Clear Table"},
    {OUTCMD_INIT_TABLE, "0x12 - Initialize Table"},
    {OUTCMD_ADD_ENTRY, "0x13 - Add Table Entry"},
    {OUTCMD_EDIT_ENTRY, "0x14 - Edit Table Entry"},
    {OUTCMD_EDIT_RELOAD, "0x15 - Edit Entry / Reload"},
    {OUTCMD_INIT_ON_RESET, "0x16 - Initialize Table On Reset"},
    {OUTCMD_VELOCITY, "0x20 - Velocity Mode"},
    {OUTCMD_RUN_TO_LIMIT, "0x21 - Run to Limit Mode"},
    {OUTCMD_RUN_TO_POSITION, "0x22 - Run to Position Mode"},
    {OUTCMD_UPDATE_LEVEL, "0x30 - Update Level"},
    {OUTCMD_WRITE_ROM, "0x99 - Write to ROM"},
};

// One parameter of the command table: label, default text, and the "!" button.
struct ParameterField {
    const char* label = nullptr; // null: the field stays disabled
    const char* text = "";
    bool send = false;
};

const char* const PARAMETER_NAMES[3] = {"Parameter 1", "Parameter 2", "Parameter 3"};

} // namespace

uint8_t OutputControlBit(EOutputControl control) {
    switch (control) {
    case OUTPUT_ENABLE: return 0x01;
    case OUTPUT_GOTO: return 0x02;
    case OUTPUT_DIRECTION: return 0x10;
    case OUTPUT_PROCESS: return 0x80;
    }
    return 0;
}

const char* OutputControlLabel(EOutputControl control) {
    switch (control) {
    case OUTPUT_ENABLE: return "Enable Output";
    case OUTPUT_GOTO: return "Goto Position";
    case OUTPUT_DIRECTION: return "Direction";
    case OUTPUT_PROCESS: return "Process Command";
    }
    return "";
}

const char* OutputCommandText(uint8_t code) {
    for (const CommandName& c : COMMAND_NAMES)
        if (c.code == code) return c.text;
    return nullptr;
}

// Reads the whole text as a C-style integer with blanks allowed at both ends: "0x1F" is 31, "017"
// is 15, "-5" is -5. Empty text, a lone sign or a wrong digit returns false and leaves value
// untouched; a number beyond the signed 64-bit range is clamped instead of refused.
bool ParseCommandInteger(std::string_view text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t end = text.size();
    while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= end) return false;
    unsigned base = 10;
    // More than two characters are needed, so a bare "0x" falls to the octal branch, where the x
    // is refused; a single "0" stays decimal.
    if (end - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (end - i > 1 && text[i] == '0') {
        base = 8;
        ++i;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < end; ++i) {
        const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else
            return false;
        if (digit >= base) return false;
        // Tests before multiplying, since unsigned arithmetic would wrap silently. The loop goes
        // on after an overflow so that a bad digit further on still makes the text invalid.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base)
            overflow = true;
        else
            magnitude = magnitude * base + digit;
    }
    constexpr uint64_t maxPositive = uint64_t(std::numeric_limits<int64_t>::max());
    // The negative range reaches one further than the positive, hence maxPositive + 1; negating as
    // unsigned avoids an overflow at that lowest value.
    if (negative)
        value = overflow || magnitude > maxPositive + 1 ? std::numeric_limits<int64_t>::min() : int64_t(0 - magnitude);
    else
        value = overflow || magnitude > maxPositive ? std::numeric_limits<int64_t>::max() : int64_t(magnitude);
    return true;
}

COutputCommand::COutputCommand(const CIOConfigBlock* io, int output) : output_(output) {
    // Without a configuration, or with an output out of range, no commands are filled in, so
    // Choose has nothing to accept.
    if (!io || output < 0 || output >= OUTPUT_COMMAND_OUTPUTS) return;
    const OutputAssignment& assignment = io->outputs[size_t(output)];
    DescribeOutput(assignment, io, title_);
    if (assignment.type == OUT_STEP || assignment.type == OUT_CW) {
        kind_ = OUTPUT_KIND_PULSE;
        commands_ = {OUTCMD_LOAD_TABLE, OUTCMD_VELOCITY, OUTCMD_RUN_TO_LIMIT, OUTCMD_RUN_TO_POSITION};
        return;
    }
    const int slot = DrivingSlot(assignment.type);
    if (slot < 0) return;
    const CScaling* scaling = io->Scaling(slot);
    switch (OutputDataModeOf(io->Function(slot), scaling)) {
    case OUTPUT_MODE_LEVEL:
        kind_ = OUTPUT_KIND_LEVEL;
        // Held by pointer, so the scaling has to outlive this object.
        scaling_ = scaling;
        commands_ = {OUTCMD_UPDATE_LEVEL};
        break;
    case OUTPUT_MODE_PRESET:
        kind_ = OUTPUT_KIND_PRESET;
        scaling_ = scaling;
        commands_ = {OUTCMD_LOAD_TABLE,    OUTCMD_CLEAR_TABLE,     OUTCMD_INIT_TABLE,
                     OUTCMD_ADD_ENTRY,     OUTCMD_EDIT_ENTRY,      OUTCMD_EDIT_RELOAD,
                     OUTCMD_INIT_ON_RESET, OUTCMD_RUN_TO_POSITION, OUTCMD_WRITE_ROM};
        break;
    default: break;
    }
}

bool COutputCommand::Offers(uint8_t code) const {
    for (uint8_t c : commands_)
        if (c == code) return true;
    return false;
}

void COutputCommand::ClearParameters() {
    msb_ = 0;
    msbLabel_.clear();
    for (COutputParameter& p : params_) p = COutputParameter{};
    formatMark_ = 'I';
}

// Starts a command afresh: the fields get their defaults and earlier texts are lost. A code that
// is not offered changes nothing. The command word goes into the block at once, but the parameters
// wait for SendParameter or SetControl.
bool COutputCommand::Choose(uint8_t code, uint8_t* block) {
    if (!Offers(code)) return false;
    ClearParameters();
    code_ = code;
    const bool pulse = kind_ == OUTPUT_KIND_PULSE;
    std::array<ParameterField, 3> fields{};
    bool mark = false;
    const ParameterField entryType{"Entry Type", "0"}, pulseTime{"Pulse Time", "0"}, preset{"Preset", "0"};
    switch (code) {
    case OUTCMD_LOAD_TABLE:
        fields[0] = {"File Number", "1"};
        if (pulse) fields[1] = {"Decel/Stop Limits", "0x0000"}, fields[2] = {"Position", "10000"};
        break;
    case OUTCMD_INIT_TABLE:
    case OUTCMD_ADD_ENTRY:
    case OUTCMD_INIT_ON_RESET:
        fields = {entryType, pulseTime, preset};
        mark = true;
        break;
    case OUTCMD_EDIT_ENTRY:
    case OUTCMD_EDIT_RELOAD:
        // For these two commands the high byte of the command word carries the file number, which
        // starts at 1.
        msb_ = 1;
        msbLabel_ = "File Number";
        fields = {ParameterField{"Entry Num/Type", "0x0000"}, pulseTime, preset};
        mark = true;
        break;
    case OUTCMD_VELOCITY:
        fields = {ParameterField{"Frequency", "1000", true}, ParameterField{"Duty Cycle", "0", true},
                  ParameterField{"Step Count", "0xFFFFFFFF"}};
        break;
    case OUTCMD_RUN_TO_LIMIT:
        fields[0] = {"Frequency", "1000", true};
        fields[1] = {"Limit/Duty Cycle", "0x0000", true};
        break;
    case OUTCMD_RUN_TO_POSITION:
        if (pulse) fields[0] = {"Frequency", "1000", true}, fields[1] = {"Func/Duty Cycle", "0x1000", true};
        fields[2] = {"Position", "0"};
        break;
    case OUTCMD_UPDATE_LEVEL:
        fields = {ParameterField{"Function", "0x00"}, ParameterField{"Deadband", "10"},
                  ParameterField{"Scaled Level", "100"}};
        mark = true;
        break;
    default: break; // 0x11, 0x99: no parameters
    }
    for (size_t i = 0; i < 3; ++i) {
        // A field without a label stays disabled and is later stored as 0, so Load Table on a
        // preset output carries just the file number.
        if (!fields[i].label) continue;
        params_[i] = {fields[i].label, fields[i].text, true, fields[i].send};
    }
    if (mark && scaling_) {
        if (scaling_->format == FORMAT_FLOAT)
            formatMark_ = 'F';
        else if (scaling_->format >= FORMAT_BCD && scaling_->format <= FORMAT_BCD_X100)
            formatMark_ = 'B';
    }
    PutCommandWord(block);
    return true;
}

bool COutputCommand::SetMsb(uint8_t msb) {
    // Changes the object alone; the block gets the new byte with the next command word, when
    // Process is switched on.
    if (!MsbEnabled()) return false;
    msb_ = msb;
    return true;
}

bool COutputCommand::SetParameterText(int i, std::string text) {
    if (i < 0 || i > 2 || !params_[size_t(i)].enabled) return false;
    params_[size_t(i)].text = std::move(text);
    return true;
}

bool COutputCommand::ParameterValue(int i, int64_t& value) {
    const COutputParameter& p = params_[size_t(i)];
    if (!p.enabled) {
        value = 0; // a disabled field holds no text and stores 0
        return true;
    }
    if (ParseCommandInteger(p.text, value)) return true;
    error_ = std::string(PARAMETER_NAMES[i]) + " (\"" + p.label + "\"): \"" + p.text + "\" is not a number";
    return false;
}

bool COutputCommand::CommandDoubleWord(uint32_t& value) {
    const COutputParameter& p = params_[2];
    if (p.enabled && scaling_) {
        // A number in the scaling's units, as the PLC holds it in the scaling's format.
        const std::string text(p.text);
        char* end = nullptr;
        errno = 0;
        // strtod checks the form of the text, while the stored number comes from ParseValue. The
        // end test refuses trailing characters, blanks included, as in "100 ".
        std::strtod(text.c_str(), &end);
        if (text.empty() || end == text.c_str() || *end != 0) {
            error_ = std::string(PARAMETER_NAMES[2]) + " (\"" + p.label + "\"): \"" + p.text + "\" is not a number";
            return false;
        }
        value = uint32_t(scaling_->ParseValue(text));
        return true;
    }
    int64_t v = 0;
    if (!ParameterValue(2, v)) return false;
    // Unsigned 32 bits; a leading minus gives the two's complement.
    if (v > int64_t(std::numeric_limits<uint32_t>::max())) v = std::numeric_limits<uint32_t>::max();
    // After both limits v fits the cast: -1 becomes 0xFFFFFFFF, and 5000000000 has been cut to the
    // same value.
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    value = uint32_t(v);
    return true;
}

void COutputCommand::PutCommandWord(uint8_t* block) const {
    PutWord(block, WordAt(output_, 0), uint16_t(msb_ << 8 | code_));
}

bool COutputCommand::SendParameter(int i, uint8_t* block) {
    if (i < 0 || i > 1 || !params_[size_t(i)].sendButton) return false;
    int64_t v = 0;
    if (!ParameterValue(i, v)) return false;
    // Word 0 holds the command, so parameter i goes to word i + 1. The cast keeps the low 16 bits:
    // -1 is stored as 65535.
    PutWord(block, WordAt(output_, i + 1), uint16_t(v));
    return true;
}

bool COutputCommand::ControlEnabled(EOutputControl control) const {
    switch (kind_) {
    case OUTPUT_KIND_PULSE: return true;
    case OUTPUT_KIND_LEVEL:
    case OUTPUT_KIND_PRESET: return control == OUTPUT_ENABLE || control == OUTPUT_PROCESS;
    default: return false;
    }
}

bool COutputCommand::SetControl(EOutputControl control, bool on, uint8_t* block) {
    if (!ControlEnabled(control)) return false;
    if (control == OUTPUT_GOTO) {
        // The position is stored whether the button becomes ticked or unticked; a text that is
        // no number refuses the tick, but never keeps the bit from being cleared.
        int64_t v = 0;
        if (ParameterValue(2, v)) {
            if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
            if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
            PutDoubleWord(block, DoubleWordAt(output_), uint32_t(int32_t(v)));
        } else if (on) {
            return false;
        }
    }
    if (control == OUTPUT_PROCESS && on) {
        int64_t w1 = 0, w2 = 0;
        uint32_t dw = 0;
        if (!ParameterValue(0, w1) || !ParameterValue(1, w2) || !CommandDoubleWord(dw)) return false;
        PutCommandWord(block);
        PutWord(block, WordAt(output_, 1), uint16_t(w1));
        PutWord(block, WordAt(output_, 2), uint16_t(w2));
        PutDoubleWord(block, DoubleWordAt(output_), dw);
    }
    uint8_t& bits = block[ControlAt(output_)];
    const uint8_t bit = OutputControlBit(control);
    bits = on ? uint8_t(bits | bit) : uint8_t(bits & ~bit);
    return true;
}

bool COutputCommand::ControlState(EOutputControl control, const uint8_t* block) const {
    return (block[ControlAt(output_)] & OutputControlBit(control)) != 0;
}

std::array<COutputStatusBit, OUTPUT_STATUS_COUNT> COutputCommand::Status(const uint8_t* status) const {
    const bool pulse = kind_ == OUTPUT_KIND_PULSE;
    const bool any = kind_ != OUTPUT_KIND_NONE;
    std::array<COutputStatusBit, OUTPUT_STATUS_COUNT> bits = {{
        {"Output Enabled", 0x01, any, false},
        {"Position Loaded", 0x02, pulse, false},
        {kind_ == OUTPUT_KIND_PRESET ? "Table Complete" : "Output Active", 0x10, pulse || kind_ == OUTPUT_KIND_PRESET,
         false},
        {"Output Stalled", 0x20, pulse, false},
        {"Command Error", 0x40, any, false},
        {"Command Complete", 0x80, any, false},
    }};
    const uint8_t s = status[StatusAt(output_)];
    // A bit without meaning for this kind of output reads as off even when it is set in the byte;
    // for a level output 0x10 is such a bit.
    for (COutputStatusBit& b : bits) b.on = b.enabled && (s & b.bit) != 0;
    return bits;
}
