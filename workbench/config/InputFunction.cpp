/*
 * Converts input functions between editable option fields and 16-byte records, and copies, names
 * and matches them to scaling types. CreateInputFunction picks a class from the type byte, builds
 * it with fresh values, then lets its Decode fill in the options. Both counters share one Encode,
 * which reaches the right mode word through the virtual ModeWord; both edge timers share Encode
 * and Decode and differ in the type byte. outputFlags travel with Clone and CopyFrom but not
 * through a record.
 */
#include "config/InputFunction.h"

#include <cstring>
#include <typeinfo>

#include "config/ByteIO.h"
#include "config/Scaling.h"

using namespace talvo;

bool CInputFunction::AcceptsScaling(const CScaling& scaling) const { return AcceptsScalingType(scaling.type); }

// ---- counters ----

uint16_t CCounter::OptionBits() const {
    uint16_t w = 0;
    // The mode is masked to two bits so it cannot spill into neighbouring flags. High level (2)
    // gives 0x0002 | 2 << 10 = 0x0802.
    if (resetInput != 0) w |= uint16_t(CNT_MODE_RESET | ((unsigned(resetMode) & 3u) << CNT_MODE_RESET_MODE_SHIFT));
    // The level bit is set for level 0, the high level, and only while inhibit is in use: high
    // gives 0x1004, low gives 0x0004.
    if (inhibitInput != 0) w |= uint16_t(CNT_MODE_INHIBIT | (inhibitLevel == 0 ? CNT_MODE_INHIBIT_HIGH : 0));
    if (captureInput != 0) w |= uint16_t(CNT_MODE_CAPTURE | (captureEdge == 0 ? CNT_MODE_CAPTURE_RISING : 0));
    return w;
}

uint16_t CCounter::ModeWord() const {
    uint16_t w = OptionBits();
    if (countDown == 0) w |= CNT_MODE_COUNT_UP;
    // Rising edges leave both edge bits clear, so a fresh counter encodes as 0x0001.
    if (countEdges == 1)
        w |= 0x10;
    else if (countEdges != 0)
        w |= 0x20;
    return w;
}

uint16_t CQuadCounter::ModeWord() const {
    // The count-up bit stays clear here. The edge codes start at 0x10 rather than 0, so a fresh 1X
    // counter gives 0x0018 and a 4X one 0x0038.
    uint16_t w = uint16_t(OptionBits() | CNT_MODE_QUAD);
    if (countEdges == 0)
        w |= 0x10;
    else if (countEdges == 1)
        w |= 0x20;
    else
        w |= 0x30;
    return w;
}

void CCounter::Encode(uint8_t* record) const {
    // Clears the bytes no field is written to, so equal options always give equal records.
    std::memset(record, 0, INPUT_FUNCTION_RECORD_SIZE);
    record[0] = uint8_t(type);
    PutU16(record + 2, ModeWord());
    PutI32(record + 4, resetValue);
}

// Reset, inhibit, capture and reset value; options whose bit is clear take their fresh value.
void CCounter::DecodeOptions(uint16_t w, const uint8_t* record) {
    // Start from the fresh values, since this may run on an object that already holds options.
    resetInput = inhibitInput = captureInput = 0;
    resetMode = inhibitLevel = captureEdge = 0;
    if (w & CNT_MODE_RESET) {
        resetInput = 1;
        resetMode = (w >> CNT_MODE_RESET_MODE_SHIFT) & 3;
    }
    // Read whether or not the reset bit is set, as Encode writes it, so the value survives a round
    // trip with reset switched off.
    resetValue = GetI32(record + 4);
    if (w & CNT_MODE_INHIBIT) {
        inhibitInput = 1;
        inhibitLevel = (w & CNT_MODE_INHIBIT_HIGH) ? 0 : 1;
    }
    if (w & CNT_MODE_CAPTURE) {
        captureInput = 1;
        captureEdge = (w & CNT_MODE_CAPTURE_RISING) ? 0 : 1;
    }
}

void CCounter::Decode(const uint8_t* record) {
    uint16_t w = GetU16(record + 2);
    countDown = 1 - (w & 1);
    // Bit 0x20 is tested first, so a word with both edge bits set reads as both edges.
    countEdges = (w & 0x20) ? 2 : ((w & 0x10) ? 1 : 0);
    DecodeOptions(w, record);
}

void CQuadCounter::Decode(const uint8_t* record) {
    uint16_t w = GetU16(record + 2);
    countDown = 0;
    switch (w & CNT_MODE_EDGES_MASK) {
    case 0x10: countEdges = 0; break;
    case 0x20: countEdges = 1; break;
    // Takes 0x30 and also 0x00, which ModeWord never writes for this class; 0x00 is therefore
    // encoded again as 0x30.
    default: countEdges = 2; break;
    }
    DecodeOptions(w, record);
}

bool CCounter::AcceptsScalingType(uint8_t scalingType) const {
    return scalingType == SCALING_POSITION || scalingType == SCALING_RATE;
}

void CCounter::ShortName(std::string& text) const {
    text = isQuad ? "Quad Counter" : (countDown ? "Down Counter" : "Up Counter");
}

void CCounter::Description(std::string& text) const {
    ShortName(text);
    bool reset = resetInput != 0, capture = captureInput != 0, inhibit = inhibitInput != 0;
    // One suffix at most is added: reset with both others names capture, and without reset capture
    // again comes before inhibit.
    if (reset && capture)
        text += " w/Reset and Capture";
    else if (reset && inhibit)
        text += " w/Reset and Inhibit";
    else if (reset)
        text += " w/Reset";
    else if (capture)
        text += " w/Capture";
    else if (inhibit)
        text += " w/Inhibit";
}

// type and isQuad are left out because the constructor of each class sets them.
void CCounter::CopyOptions(const CCounter& other) {
    outputFlags = other.outputFlags;
    resetInput = other.resetInput;
    inhibitInput = other.inhibitInput;
    captureInput = other.captureInput;
    countDown = other.countDown;
    countEdges = other.countEdges;
    resetMode = other.resetMode;
    inhibitLevel = other.inhibitLevel;
    captureEdge = other.captureEdge;
    resetValue = other.resetValue;
}

std::unique_ptr<CInputFunction> CCounter::Clone() const {
    auto copy = std::make_unique<CCounter>();
    copy->CopyOptions(*this);
    return copy;
}

bool CCounter::CopyFrom(const CInputFunction& other) {
    // Compares the exact dynamic classes, so a plain counter refuses a quadrature one although the
    // cast below would compile. Their countEdges codes differ in meaning.
    if (typeid(other) != typeid(*this)) return false;
    CopyOptions(static_cast<const CCounter&>(other));
    return true;
}

// Needed beside the inherited Clone, which would build a plain counter.
std::unique_ptr<CInputFunction> CQuadCounter::Clone() const {
    auto copy = std::make_unique<CQuadCounter>();
    copy->CopyOptions(*this);
    return copy;
}

// ---- pulse catch ----

void CPulseCatch::Encode(uint8_t* record) const {
    std::memset(record, 0, INPUT_FUNCTION_RECORD_SIZE);
    record[0] = uint8_t(IFT_PULSE_CATCH);
    // Bit 0 is the inverse of polarity: 0 (high pulses) is stored as 1, and Decode turns it back.
    record[2] = polarity == 0 ? 1 : 0;
    PutI32(record + 4, minWidthUs);
    PutI32(record + 8, outWidthMs);
}

void CPulseCatch::Decode(const uint8_t* record) {
    polarity = 1 - (record[2] & 1);
    minWidthUs = GetI32(record + 4);
    outWidthMs = GetI32(record + 8);
}

bool CPulseCatch::AcceptsScalingType(uint8_t) const { return false; }

void CPulseCatch::Description(std::string& text) const { text = "Pulse Catch"; }
void CPulseCatch::ShortName(std::string& text) const { text = "Pulse Catch"; }

std::unique_ptr<CInputFunction> CPulseCatch::Clone() const {
    auto copy = std::make_unique<CPulseCatch>();
    copy->CopyFrom(*this);
    return copy;
}

bool CPulseCatch::CopyFrom(const CInputFunction& other) {
    if (typeid(other) != typeid(*this)) return false;
    const auto& o = static_cast<const CPulseCatch&>(other);
    outputFlags = o.outputFlags;
    polarity = o.polarity;
    minWidthUs = o.minWidthUs;
    outWidthMs = o.outWidthMs;
    return true;
}

// ---- edge timers ----

void CEdgeTimer::Encode(uint8_t* record) const {
    std::memset(record, 0, INPUT_FUNCTION_RECORD_SIZE);
    record[0] = uint8_t(type);
    // The edge code counts down from 3, so rising->falling (1) is stored as 2; with free run in
    // bit 2 the byte is 6, which Decode splits back into 1 and 1. A value outside 0..3 is stored
    // as code 0 and reads back as 3.
    uint8_t edgeCode = (timingEdges >= 0 && timingEdges <= 3) ? uint8_t(3 - timingEdges) : 0;
    record[2] = uint8_t(edgeCode | (freeRun ? 4 : 0));
}

void CEdgeTimer::Decode(const uint8_t* record) {
    timingEdges = 3 - (record[2] & 3);
    freeRun = (record[2] >> 2) & 1;
}

bool CEdgeTimer::AcceptsScalingType(uint8_t scalingType) const { return scalingType == SCALING_INTERVAL; }

void CEdgeTimer::Description(std::string& text) const { text = isDual ? "Dual Edge Timer" : "Edge Timer"; }

void CEdgeTimer::ShortName(std::string& text) const { Description(text); }

std::unique_ptr<CInputFunction> CEdgeTimer::Clone() const {
    auto copy = std::make_unique<CEdgeTimer>();
    copy->CopyFrom(*this);
    return copy;
}

bool CEdgeTimer::CopyFrom(const CInputFunction& other) {
    if (typeid(other) != typeid(*this)) return false;
    const auto& o = static_cast<const CEdgeTimer&>(other);
    outputFlags = o.outputFlags;
    timingEdges = o.timingEdges;
    freeRun = o.freeRun;
    return true;
}

// CopyFrom demands the same class, so the copy must be created as a dual timer; on a plain edge
// timer it would copy nothing.
std::unique_ptr<CInputFunction> CDualEdgeTimer::Clone() const {
    auto copy = std::make_unique<CDualEdgeTimer>();
    copy->CopyFrom(*this);
    return copy;
}

// ---- factories ----

std::unique_ptr<CInputFunction> CreateFreshInputFunction(int32_t type) {
    switch (type) {
    case IFT_COUNTER: return std::make_unique<CCounter>();
    case IFT_QUAD_COUNTER: return std::make_unique<CQuadCounter>();
    case IFT_PULSE_CATCH: return std::make_unique<CPulseCatch>();
    case IFT_EDGE_TIMER: return std::make_unique<CEdgeTimer>();
    case IFT_DUAL_EDGE_TIMER: return std::make_unique<CDualEdgeTimer>();
    default: return nullptr;
    }
}

std::unique_ptr<CInputFunction> CreateInputFunction(const uint8_t* record) {
    if (!record) return nullptr;
    // An unknown type byte yields null here and the record is not decoded.
    auto function = CreateFreshInputFunction(record[0]);
    if (function) function->Decode(record);
    return function;
}
