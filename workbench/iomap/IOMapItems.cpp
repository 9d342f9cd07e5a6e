/*
 * Lists which locations in the two data blocks matter for a function slot or an output, and
 * converts V addresses between text and number. The builders pick the items by function type,
 * assignment or data mode; small lambdas turn an item's place into a word offset, a bit number and
 * a separate index for the fixed form, and CLocator picks one of three spellings from them.
 * Offsets and addresses are written in octal, bit numbers and fixed indexes in decimal. Lines
 * appear in the order of the calls.
 */
#include "iomap/IOMapItems.h"

#include <cstdio>

#include "config/InputFunction.h"
#include "config/Outputs.h"
#include "config/Scaling.h"

namespace {

enum EBlock { BLOCK_INPUT, BLOCK_OUTPUT };

// Word offsets inside the blocks.
constexpr unsigned IN_SLOT_STATUS = 16;     // + slot / 2
constexpr unsigned IN_OUTPUT_STATUS = 18;   // + output / 2
constexpr unsigned OUT_WORD_PARAMS = 8;     // + 3 * output
constexpr unsigned OUT_SLOT_CONTROL = 20;   // + slot / 2
constexpr unsigned OUT_OUTPUT_CONTROL = 22; // + output / 2

// Writes the locations of one block in the chosen form.
class CLocator {
public:
    CLocator(const CItemForm& form, EBlock block)
        : fixed_(form.fixed), block_(block),
          mapped_((block == BLOCK_INPUT ? form.inputAddress : form.outputAddress) >= 0),
          base_(uint32_t(block == BLOCK_INPUT ? form.inputAddress : form.outputAddress)) {}

    std::string Word(unsigned offset, unsigned fixedIndex) const {
        if (fixed_) return Text("wY%u", fixedIndex);
        return mapped_ ? Text("V%o", base_ + offset) : Text("n+%o", offset);
    }
    // With base 1032 (V2010), offset 4 gives "V2014-2015"; unmapped it gives "n+4-5".
    std::string DoubleWord(unsigned offset, unsigned fixedIndex) const {
        if (fixed_) return Text(block_ == BLOCK_INPUT ? "dwX%u" : "dwY%u", fixedIndex);
        return mapped_ ? Text("V%o-%o", base_ + offset, base_ + offset + 1) : Text("n+%o-%o", offset, offset + 1);
    }
    std::string Bit(unsigned offset, unsigned bit, unsigned fixedIndex) const {
        if (fixed_) return Text(block_ == BLOCK_INPUT ? "bX%u" : "bY%u", fixedIndex);
        return mapped_ ? Text("V%o.%u", base_ + offset, bit) : Text("n+%o.%u", offset, bit);
    }

private:
    template <class... T>
    static std::string Text(const char* format, T... values) {
        // 48 characters are enough for the longest form, two 32-bit octal numbers of 11 digits
        // with their prefix and dash.
        char text[48];
        std::snprintf(text, sizeof text, format, values...);
        return text;
    }

    bool fixed_;
    EBlock block_;
    bool mapped_;
    uint32_t base_; // unsigned, so that offsets never overflow a signed value
};

void Add(std::vector<std::string>& lines, std::string location, const char* name) {
    lines.push_back(std::move(location) + " = " + name);
}

} // namespace

CItemLines BuildFunctionItems(const CIOConfigBlock& io, int slot, const CItemForm& form) {
    CItemLines lines;
    if (slot < 0 || slot >= IO_SLOT_COUNT) return lines;
    const CInputFunction* function = io.Function(slot);
    if (!function) return lines;
    const bool scaled = io.Scaling(slot) != nullptr;
    const unsigned s = unsigned(slot);
    const CLocator in(form, BLOCK_INPUT), out(form, BLOCK_OUTPUT);

    // A slot owns four input words, used as two double words: those of slot 1 start at offsets 4
    // and 6, which are dwX2 and dwX3 in the fixed form.
    auto d1 = [&](const char* name) { Add(lines.input, in.DoubleWord(4 * s, 2 * s), name); };
    auto d2 = [&](const char* name) { Add(lines.input, in.DoubleWord(4 * s + 2, 2 * s + 1), name); };
    // Two slots share one word, the odd one using the high byte. For slot 3 and k 0 the offset is
    // 17 and the bit 8, so "n+21.8" when unmapped, or bX24 in the fixed form, where bits are
    // counted on from slot to slot.
    auto status = [&](unsigned k, const char* name) {
        Add(lines.input, in.Bit(IN_SLOT_STATUS + s / 2, 8 * (s % 2) + k, 8 * s + k), name);
    };
    auto control = [&](unsigned k, const char* name) {
        Add(lines.output, out.Bit(OUT_SLOT_CONTROL + s / 2, 8 * (s % 2) + k, 8 * s + k), name);
    };

    switch (function->type) {
    case IFT_COUNTER:
    case IFT_QUAD_COUNTER: {
        auto* counter = dynamic_cast<const CCounter*>(function);
        const bool capture = counter && counter->captureInput != 0;
        d1(scaled ? "Scaled Units" : "Current Count");
        // The second double word has one use at a time: with capture it is the captured value, and
        // the raw value appears just for a scaled counter without capture.
        if (capture) {
            d2("Captured Value");
            status(0, "Capture Complete");
        } else if (scaled) {
            d2("Raw Value");
        }
        status(1, "At Reset Value");
        if (capture) control(0, "Enable Capture");
        control(1, "Reset");
        break;
    }
    case IFT_PULSE_CATCH:
        status(0, "Output Pulse");
        status(1, "Captured Start");
        control(0, "Enable Capture");
        break;
    case IFT_EDGE_TIMER:
    case IFT_DUAL_EDGE_TIMER: {
        auto* timer = dynamic_cast<const CEdgeTimer*>(function);
        d1(scaled ? "Scaled Units" : "Previous Time");
        d2("Timer");
        status(0, "Captured Start");
        status(1, "Capture Complete");
        // A free-running timer gets no enable bit; if the cast fails, the bit is listed.
        if (!timer || timer->freeRun == 0) control(0, "Enable Capture");
        break;
    }
    default: break;
    }
    return lines;
}

CItemLines BuildOutputItems(const CIOConfigBlock& io, int output, const CItemForm& form) {
    CItemLines lines;
    if (output < 0 || output >= IO_OUTPUT_COUNT) return lines;
    const unsigned o = unsigned(output);
    const CLocator in(form, BLOCK_INPUT), out(form, BLOCK_OUTPUT);

    // Parameter words follow the four double words, three per output: output 2 with k 1 is offset
    // 15, written "n+17" when unmapped, or wY7.
    auto word = [&](unsigned k, const char* name) {
        Add(lines.output, out.Word(OUT_WORD_PARAMS + 3 * o + k, 3 * o + k), name);
    };
    auto dword = [&](const char* name) { Add(lines.output, out.DoubleWord(2 * o, o), name); };
    // In the fixed form output bits start at 32, after the 4 * 8 slot bits: output 3 with k 7 is
    // bY63, and "n+27.15" when unmapped.
    auto control = [&](unsigned k, const char* name) {
        Add(lines.output, out.Bit(OUT_OUTPUT_CONTROL + o / 2, 8 * (o % 2) + k, 32 + 8 * o + k), name);
    };
    auto status = [&](unsigned k, const char* name) {
        Add(lines.input, in.Bit(IN_OUTPUT_STATUS + o / 2, 8 * (o % 2) + k, 32 + 8 * o + k), name);
    };

    const int32_t type = io.outputs[o].type;
    if (type == OUT_STEP || type == OUT_CW) {
        word(0, "Command");
        word(1, "Parameter 1");
        word(2, "Parameter 2");
        dword("Parameter 3");
        control(0, "Enable Output");
        control(1, "Goto Position");
        control(4, "Direction");
        control(7, "Process Cmd");
        status(0, "Output Enabled");
        status(1, "Position Loaded");
        status(4, "Output Active");
        status(5, "Output Stalled");
        status(6, "Cmd Error");
        status(7, "Cmd Complete");
        return lines;
    }
    // Other assignments are followed back to the function slot that drives the output; slot / 2
    // and slot % 2 split it into channel and function.
    const int slot = DrivingSlot(type);
    if (slot < 0) return lines;
    const int mode = io.OutputDataMode(slot / 2, slot % 2);
    if (mode == OUTPUT_MODE_PRESET) {
        word(0, "Command Code");
        word(1, "Parameter 1");
        word(2, "Parameter 2");
        dword("Parameter 3");
        control(0, "Enable Output");
        control(7, "Process Cmd");
        status(0, "Output Enabled");
        status(4, "Table Complete");
        status(6, "Cmd Error");
        status(7, "Cmd Complete");
    } else if (mode == OUTPUT_MODE_LEVEL) {
        word(0, "Command Code");
        word(1, "Function");
        word(2, "Deadband");
        dword("Scaled Level");
        control(0, "Enable Output");
        control(7, "Process Cmd");
        status(0, "Output Enabled");
        status(6, "Cmd Error");
        status(7, "Cmd Complete");
    }
    return lines;
}

int32_t ReadMapAddress(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    while (i < text.size() && (text[i] == 'V' || text[i] == 'v')) ++i;
    while (i < text.size() && blank(text[i])) ++i;
    int64_t value = 0;
    size_t digits = 0;
    // "V2010" runs through 2, 16 and 129 to 1032; "2018" stops at the 8 and gives 129. Checking
    // the limit after each digit keeps value from overflowing on long input.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i, ++digits) {
        value = value * 8 + (text[i] - '0');
        if (value > MAP_ADDRESS_MAX) return MAP_ADDRESS_UNSET;
    }
    return digits > 0 ? int32_t(value) : MAP_ADDRESS_UNSET;
}

std::string MapAddressText(int32_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "V%o", unsigned(address));
    return text;
}

// For 1032 and 20 words this is "V2010-2033": the last word is 1032 + 19 = 1051.
std::string MapRangeText(int32_t address, unsigned words) {
    if (address < 0 || words == 0) return {};
    char text[48];
    std::snprintf(text, sizeof text, "V%o-%o", unsigned(address), unsigned(address) + words - 1);
    return text;
}
