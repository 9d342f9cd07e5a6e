#pragma once
// Base of the scalings that turn a function's raw value into engineering units.
#include <cstdint>
#include <memory>
#include <string>

inline constexpr size_t SCALING_RECORD_SIZE = 24;

enum ScalingType : uint8_t {
    SCALING_NONE = 0,
    SCALING_POSITION = 1,
    SCALING_RATE = 2,
    SCALING_INTERVAL = 3,
};

enum OutputFormat : uint8_t {
    FORMAT_FLOAT = 0,
    FORMAT_INTEGER = 1,
    FORMAT_INTEGER_X10 = 2,
    FORMAT_INTEGER_X100 = 3,
    FORMAT_BCD = 4,
    FORMAT_BCD_X10 = 5,
    FORMAT_BCD_X100 = 6,
};

class CScaling {
public:
    uint8_t type = SCALING_NONE;
    char units[5] = {0, 0, 0, 0, 0};
    uint8_t format = FORMAT_INTEGER;

    virtual ~CScaling() = default;
    virtual void Encode(uint8_t* record) const = 0; // 24-byte record
    virtual void Decode(const uint8_t* record) = 0; // 24-byte record
    // A copy of the same class with the same fields.
    virtual std::unique_ptr<CScaling> Clone() const = 0;

protected:
    CScaling() = default;
    CScaling(const CScaling&) = default;
    CScaling& operator=(const CScaling&) = default;
};

// The scaling a 24-byte record describes, decoded from it; null for unscaled or an unknown type.
std::unique_ptr<CScaling> CreateScaling(const uint8_t* record);
