#pragma once
// Commanding one of the module's four outputs the way a PLC program does through the output data
// block: the commands the output offers (by its assignment and the function that drives it), the
// command's parameters with their labels and defaults, the control bits "Enable Output", "Goto
// Position", "Direction" and "Process Command", and the output's status bits. The Monitor I/O
// dialog's "Output Functions" page shows one per output; the command line drives the same logic.
//
// It works on the 48-byte output block and the 46-byte status block as the link mirrors them
// (outputMirror, statusMirror); the link's monitor polling moves them to and from the module.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CIOConfigBlock;
class CScaling;

inline constexpr int OUTPUT_COMMAND_OUTPUTS = 4;
inline constexpr size_t OUTPUT_COMMAND_BLOCK_SIZE = 48;  // the output data block
inline constexpr size_t OUTPUT_COMMAND_STATUS_SIZE = 46; // the status block

// Command codes: the low byte of the output's command word W0.
enum OutputCommandCode : uint8_t {
    OUTCMD_NONE = 0x00,
    OUTCMD_LOAD_TABLE = 0x10,
    OUTCMD_CLEAR_TABLE = 0x11,
    OUTCMD_INIT_TABLE = 0x12,
    OUTCMD_ADD_ENTRY = 0x13,
    OUTCMD_EDIT_ENTRY = 0x14,
    OUTCMD_EDIT_RELOAD = 0x15,
    OUTCMD_INIT_ON_RESET = 0x16,
    OUTCMD_VELOCITY = 0x20,
    OUTCMD_RUN_TO_LIMIT = 0x21,
    OUTCMD_RUN_TO_POSITION = 0x22,
    OUTCMD_UPDATE_LEVEL = 0x30,
    OUTCMD_WRITE_ROM = 0x99,
};

// What an output can be commanded to do.
enum EOutputCommandKind {
    OUTPUT_KIND_NONE,   // unassigned, direction/CCW half of a pulse pair, pulse catch, no function
    OUTPUT_KIND_PULSE,  // "Pulse (Step)", "Pulse (CW Step)"
    OUTPUT_KIND_LEVEL,  // discrete, driven by a function with a rate or interval scaling
    OUTPUT_KIND_PRESET, // discrete, driven by a function without scaling or with a position scaling
};

// The four check buttons, with their bit in the output's control byte.
enum EOutputControl {
    OUTPUT_ENABLE = 0,    // bit 0
    OUTPUT_GOTO = 1,      // bit 1
    OUTPUT_DIRECTION = 2, // bit 4
    OUTPUT_PROCESS = 3,   // bit 7
};
inline constexpr int OUTPUT_CONTROL_COUNT = 4;
uint8_t OutputControlBit(EOutputControl control);
const char* OutputControlLabel(EOutputControl control);

// The six status indicators, with their bit in the output's status byte.
inline constexpr int OUTPUT_STATUS_COUNT = 6;
struct COutputStatusBit {
    const char* label; // "Output Enabled", ...; empty while the label is disabled
    uint8_t bit;
    bool enabled;
    bool on;
};

struct COutputParameter {
    std::string label; // empty: the field is disabled
    std::string text;
    bool enabled = false;
    bool sendButton = false; // the "!" button next to the field
};

// The text of a command in the command list ("0x10 - Load Table"); null for an unknown code.
const char* OutputCommandText(uint8_t code);
// A typed integer: decimal, "0x" hexadecimal or leading "0" octal, with an optional sign; false
// when the text is not one. Values beyond the 64-bit range are held at the limit.
bool ParseCommandInteger(std::string_view text, int64_t& value);

class COutputCommand {
public:
    // The output `output` (0..3) of the configuration `io` (may be null: nothing to command).
    COutputCommand(const CIOConfigBlock* io, int output);

    int Output() const { return output_; }
    EOutputCommandKind Kind() const { return kind_; }
    // The column title: the main window's description of the output.
    const std::string& Title() const { return title_; }
    // The commands offered, in list order; empty when the output takes none.
    const std::vector<uint8_t>& Commands() const { return commands_; }
    bool Offers(uint8_t code) const;
    // The scaling of the driving function (null when none).
    const CScaling* Scaling() const { return scaling_; }

    // Chooses a command: parameters and labels take the command's defaults, the MSB goes to 0 (1
    // for 0x14 and 0x15), and the command word W0 in `block` is set at once. False (nothing
    // changed) for a command the output does not offer.
    bool Choose(uint8_t code, uint8_t* block);
    uint8_t Code() const { return code_; }
    uint8_t Msb() const { return msb_; }
    const std::string& MsbLabel() const { return msbLabel_; }
    bool MsbEnabled() const { return !msbLabel_.empty(); }
    // False when the MSB field is disabled (nothing changed).
    bool SetMsb(uint8_t msb);
    const COutputParameter& Parameter(int i) const { return params_[size_t(i)]; }
    // Types a parameter's text; false when the field is disabled (nothing changed).
    bool SetParameterText(int i, std::string text);
    // The mark right of Parameter 3: "I", or by the scaling's format "F", "I" or "B".
    char FormatMark() const { return formatMark_; }

    // The "!" next to Parameter 1 (i = 0) or 2 (i = 1): the text as an integer into W1 or W2 at
    // once. False when there is no such button or the text is not an integer (nothing stored).
    bool SendParameter(int i, uint8_t* block);

    bool ControlEnabled(EOutputControl control) const;
    // A check button's new state. "Goto Position" stores Parameter 3 as a signed 32-bit number in
    // the output's double word first; ticking "Process Command" writes the whole command first.
    // False when the button is disabled, or a parameter the step stores is not a number (then
    // nothing is changed).
    bool SetControl(EOutputControl control, bool on, uint8_t* block);
    // The button's state as the output block holds it.
    bool ControlState(EOutputControl control, const uint8_t* block) const;

    // The indicators from the status block.
    std::array<COutputStatusBit, OUTPUT_STATUS_COUNT> Status(const uint8_t* status) const;
    // Why a parameter is not a number ("Parameter 3 ("Position"): "abc" is not a number"); set by
    // the last call that failed on one.
    const std::string& Error() const { return error_; }

private:
    void ClearParameters();
    bool ParameterValue(int i, int64_t& value);
    bool CommandDoubleWord(uint32_t& value);
    void PutCommandWord(uint8_t* block) const;

    int output_;
    EOutputCommandKind kind_ = OUTPUT_KIND_NONE;
    std::string title_;
    std::vector<uint8_t> commands_;
    const CScaling* scaling_ = nullptr;
    uint8_t code_ = 0;
    uint8_t msb_ = 0;
    std::string msbLabel_;
    std::array<COutputParameter, 3> params_;
    char formatMark_ = 'I';
    std::string error_;
};
