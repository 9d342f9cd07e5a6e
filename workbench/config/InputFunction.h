#pragma once
// The input functions placed in the four function slots of the IO configuration: counters,
// quadrature counters, pulse catch and the two edge timers, with their 16-byte image records.
#include <cstdint>
#include <memory>
#include <string>

class CScaling;

inline constexpr size_t INPUT_FUNCTION_RECORD_SIZE = 16;

enum InputFunctionType : int32_t {
    IFT_NONE = 0,
    IFT_COUNTER = 1,
    IFT_QUAD_COUNTER = 2,
    IFT_PULSE_CATCH = 3,
    IFT_EDGE_TIMER = 4,
    IFT_DUAL_EDGE_TIMER = 5,
};

// Terminal numbers of a channel, as Configure IO stores them in the counters' input fields.
enum Terminal : int32_t {
    TERMINAL_NONE = 0,
    TERMINAL_A = 1,
    TERMINAL_B = 2,
    TERMINAL_C = 3,
    TERMINAL_D = 4,
};

// Bits of the counter mode word (record bytes 2..3).
inline constexpr uint16_t CNT_MODE_COUNT_UP = 0x0001;
inline constexpr uint16_t CNT_MODE_RESET = 0x0002;
inline constexpr uint16_t CNT_MODE_INHIBIT = 0x0004;
inline constexpr uint16_t CNT_MODE_QUAD = 0x0008;
inline constexpr uint16_t CNT_MODE_EDGES_MASK = 0x0030;
inline constexpr uint16_t CNT_MODE_CAPTURE = 0x0040;
inline constexpr unsigned CNT_MODE_RESET_MODE_SHIFT = 10; // bits 10..11
inline constexpr uint16_t CNT_MODE_INHIBIT_HIGH = 0x1000;
inline constexpr uint16_t CNT_MODE_CAPTURE_RISING = 0x2000;

class CInputFunction {
public:
    int32_t type = IFT_NONE;
    // Bit n: this function drives output n as a discrete output. Not stored in the image.
    uint8_t outputFlags = 0;

    virtual ~CInputFunction() = default;
    virtual void Encode(uint8_t* record) const = 0; // writes all 16 bytes of the record
    virtual void Decode(const uint8_t* record) = 0; // 16-byte record; outputFlags stay as they are
    // Whether a scaling of that scaling's type may be attached to this function.
    virtual bool AcceptsScaling(const CScaling& scaling) const;
    virtual bool AcceptsScalingType(uint8_t scalingType) const = 0;
    virtual void Description(std::string& text) const = 0;
    virtual void ShortName(std::string& text) const = 0;
    // A copy of the same class with the same option fields and outputFlags.
    virtual std::unique_ptr<CInputFunction> Clone() const = 0;
    // Copies the option fields and outputFlags of an object of the same class; false (and
    // nothing changed) when `other` is of another class.
    virtual bool CopyFrom(const CInputFunction& other) = 0;

protected:
    CInputFunction() = default;
    CInputFunction(const CInputFunction&) = default;
    CInputFunction& operator=(const CInputFunction&) = default;
};

// Up/down counter (type 1). Only zero versus non-zero has a meaning in the three input fields.
class CCounter : public CInputFunction {
public:
    int32_t resetInput = 0;   // Configure IO stores the terminal (3 or 4); decoding stores 1
    int32_t inhibitInput = 0; // Configure IO stores 4 (terminal D)
    int32_t captureInput = 0; // Configure IO stores 4 (terminal D)
    int32_t countDown = 0;    // counter only: 0 up, 1 down
    int32_t countEdges = 0;   // counter: 0 rising, 1 falling, 2 both; quad: 0 1X, 1 2X, 2 4X
    int32_t resetMode = 0;    // 0 rising edge, 1 falling edge, 2 high level, 3 low level
    int32_t inhibitLevel = 0; // 0 high level, 1 low level
    int32_t captureEdge = 0;  // 0 rising edge, 1 falling edge
    int32_t resetValue = 0;   // count loaded on reset
    int32_t isQuad = 0;

    CCounter() { type = IFT_COUNTER; }

    void Encode(uint8_t* record) const override;
    void Decode(const uint8_t* record) override;
    bool AcceptsScalingType(uint8_t scalingType) const override;
    void Description(std::string& text) const override;
    void ShortName(std::string& text) const override;
    std::unique_ptr<CInputFunction> Clone() const override;
    bool CopyFrom(const CInputFunction& other) override;

    // The mode word of bytes 2..3 as this object encodes it.
    virtual uint16_t ModeWord() const;

protected:
    uint16_t OptionBits() const; // reset, inhibit and capture bits, common to both counters
    void DecodeOptions(uint16_t word, const uint8_t* record);
    void CopyOptions(const CCounter& other);
};

// Quadrature counter (type 2) on terminals A and B; adds no field.
class CQuadCounter : public CCounter {
public:
    CQuadCounter() {
        type = IFT_QUAD_COUNTER;
        isQuad = 1;
    }

    void Decode(const uint8_t* record) override;
    std::unique_ptr<CInputFunction> Clone() const override;
    uint16_t ModeWord() const override;
};

// Pulse catch (type 3): stretches short pulses onto an output.
class CPulseCatch : public CInputFunction {
public:
    int32_t polarity = 0;    // 0 catches high pulses, 1 low pulses
    int32_t minWidthUs = 25; // minimum input pulse width
    int32_t outWidthMs = 25; // width of the pulse put out

    CPulseCatch() { type = IFT_PULSE_CATCH; }

    void Encode(uint8_t* record) const override;
    void Decode(const uint8_t* record) override;
    bool AcceptsScalingType(uint8_t scalingType) const override;
    void Description(std::string& text) const override;
    void ShortName(std::string& text) const override;
    std::unique_ptr<CInputFunction> Clone() const override;
    bool CopyFrom(const CInputFunction& other) override;
};

// Edge timer (type 4): times between two edges on one terminal.
class CEdgeTimer : public CInputFunction {
public:
    int32_t timingEdges = 0; // 0 rising->rising, 1 rising->falling, 2 falling->rising, 3 falling->falling
    int32_t freeRun = 0;
    int32_t isDual = 0;

    CEdgeTimer() { type = IFT_EDGE_TIMER; }

    void Encode(uint8_t* record) const override;
    void Decode(const uint8_t* record) override;
    bool AcceptsScalingType(uint8_t scalingType) const override;
    void Description(std::string& text) const override;
    void ShortName(std::string& text) const override;
    std::unique_ptr<CInputFunction> Clone() const override;
    bool CopyFrom(const CInputFunction& other) override;
};

// Dual edge timer (type 5): first edge on the function's own terminal, second on the other one.
class CDualEdgeTimer : public CEdgeTimer {
public:
    CDualEdgeTimer() {
        type = IFT_DUAL_EDGE_TIMER;
        isDual = 1;
    }

    // CopyFrom is the edge timer's: it accepts only an object of the same class as this one.
    std::unique_ptr<CInputFunction> Clone() const override;
};

// A fresh function of the given type (1..5); null for any other value.
std::unique_ptr<CInputFunction> CreateFreshInputFunction(int32_t type);

// The function a 16-byte record describes, decoded from it; null for an empty slot or an
// unknown type byte.
std::unique_ptr<CInputFunction> CreateInputFunction(const uint8_t* record);
