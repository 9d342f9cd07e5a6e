#pragma once
// Base of the input functions placed in the four function slots of the IO configuration.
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

class CInputFunction {
public:
    int32_t type = IFT_NONE;
    // Bit n: this function drives output n as a discrete output. Not stored in the image.
    uint8_t outputFlags = 0;

    virtual ~CInputFunction() = default;
    virtual void Encode(uint8_t* record) const = 0;  // 16-byte record
    virtual void Decode(const uint8_t* record) = 0;  // 16-byte record
    virtual bool AcceptsScaling(const CScaling& scaling) const = 0;
    virtual void Description(std::string& text) const = 0;
    virtual void ShortName(std::string& text) const = 0;
    // A copy of the same class with the same option fields and outputFlags.
    virtual std::unique_ptr<CInputFunction> Clone() const = 0;

protected:
    CInputFunction() = default;
    CInputFunction(const CInputFunction&) = default;
    CInputFunction& operator=(const CInputFunction&) = default;
};

// The function a 16-byte record describes, decoded from it; null for an empty slot or an
// unknown type byte.
std::unique_ptr<CInputFunction> CreateInputFunction(const uint8_t* record);
