#pragma once
// The scalings that turn a function's raw value into engineering units (Position, Rate,
// Interval), their output formats and their 24-byte image records.
//
// A "value in the output format" is the 32-bit word the PLC receives: the bits of a
// single-precision number (format 0), a signed integer (formats 1..3) or packed BCD (4..6).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr size_t SCALING_RECORD_SIZE = 24;
inline constexpr size_t SCALING_UNITS_MAX = 4;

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
inline constexpr int OUTPUT_FORMAT_COUNT = 7;

enum TimeBase : uint8_t {
    TIMEBASE_MS = 0,
    TIMEBASE_SECONDS = 1,
    TIMEBASE_MINUTES = 2,
    TIMEBASE_HOURS = 3,
};

// The wizard's label of an output format ("Floating Point", ...); empty for an unknown code.
const char* OutputFormatLabel(int format);

// Packed BCD of n, least significant digit in bits 0..3: above 99999999 gives 0x99999999,
// below 0 gives 0.
uint32_t ToBcd(int32_t n);

// The value handed to the PLC for the scaled value v in the given format: the bits of v as single
// precision, or R(v), R(v x 10), R(v x 100), packed BCD of those; 0 for an unknown format.
int32_t ScaledToOutputFormat(double v, uint8_t format);

class CScaling {
public:
    uint8_t type = SCALING_NONE;
    char units[SCALING_UNITS_MAX + 1] = {0, 0, 0, 0, 0};
    uint8_t format = FORMAT_INTEGER;

    virtual ~CScaling() = default;
    virtual void Encode(uint8_t* record) const = 0; // writes all 24 bytes of the record
    virtual void Decode(const uint8_t* record) = 0; // 24-byte record
    // The value in the scaling's output format, followed by the units unless numberOnly.
    virtual void Format(std::string& text, int32_t value, bool numberOnly) const;
    // Raw counts to a value in the output format, and back; identity for Rate and Interval.
    virtual int32_t RawToScaled(int32_t raw) const { return raw; }
    virtual int32_t ScaledToRaw(int32_t value) const { return value; }
    // A copy of the same class with the same fields.
    virtual std::unique_ptr<CScaling> Clone() const = 0;
    // Copies every field of an object of the same class; false (nothing changed) otherwise.
    virtual bool CopyFrom(const CScaling& other) = 0;
    // Raw counts of a typed value (see ParseToRaw).
    virtual int32_t ParseToRaw(std::string_view text) const;

    // Format with number only.
    std::string FormatValue(int32_t value) const;
    // FormatValue of RawToScaled.
    std::string FormatRaw(int32_t raw) const;
    // A typed value as the PLC sees it: a decimal number stored as single precision (format 0),
    // an integer (1..3) or packed BCD of the integer (4..6); 0 for an unknown format.
    int32_t ParseValue(std::string_view text) const;
    // "Position scaled to 'mm'", or "Position scaled" when the units are empty.
    std::string DescribeScaling() const;
    // "Position", "Rate" or "Interval" by type.
    const char* TypeName() const;

    std::string Units() const;
    // Sets the units to the first four characters of `text`, zero-padded.
    void SetUnits(std::string_view text);

protected:
    CScaling() = default;
    CScaling(const CScaling&) = default;
    CScaling& operator=(const CScaling&) = default;

    void EncodeCommon(uint8_t* record) const;
    void DecodeCommon(const uint8_t* record);
    void CopyCommon(const CScaling& other);
};

// Linear interpolation between (minRaw, minScaled) and (maxRaw, maxScaled).
class CPositionScaling : public CScaling {
public:
    int32_t minRaw = 0;
    int32_t maxRaw = 10000;
    float minScaled = 0.0f;
    float maxScaled = 100.0f;

    CPositionScaling() { type = SCALING_POSITION; }

    void Encode(uint8_t* record) const override;
    void Decode(const uint8_t* record) override;
    int32_t RawToScaled(int32_t raw) const override;
    int32_t ScaledToRaw(int32_t value) const override;
    std::unique_ptr<CScaling> Clone() const override;
    bool CopyFrom(const CScaling& other) override;
    int32_t ParseToRaw(std::string_view text) const override;

    // The scaled value of raw counts as a number (before the output format is applied).
    double ScaledNumber(int32_t raw) const;
    // Raw counts of a scaled number e, rounded.
    int32_t NumberToRaw(double e) const;
};

// Count rate over a calculation interval, in units per time base.
class CRateScaling : public CScaling {
public:
    uint16_t calcIntervalMs = 100; // 10..10000
    float countsPerUnit = 1.0f;    // never 0
    float scaleOffset = 0.0f;
    uint8_t timeBase = TIMEBASE_SECONDS;
    uint8_t smoothing = 10;

    CRateScaling() { type = SCALING_RATE; }

    void Encode(uint8_t* record) const override;
    void Decode(const uint8_t* record) override;
    std::unique_ptr<CScaling> Clone() const override;
    bool CopyFrom(const CScaling& other) override;
};

// Time between edges, as a frequency in units per time base.
class CIntervalScaling : public CScaling {
public:
    float countsPerUnit = 1.0f; // never 0
    float scaleOffset = 0.0f;
    uint8_t timeBase = TIMEBASE_SECONDS;
    uint8_t smoothing = 10;

    CIntervalScaling() { type = SCALING_INTERVAL; }

    void Encode(uint8_t* record) const override;
    void Decode(const uint8_t* record) override;
    std::unique_ptr<CScaling> Clone() const override;
    bool CopyFrom(const CScaling& other) override;
};

// A fresh scaling of the given type (1..3); null for any other value.
std::unique_ptr<CScaling> CreateFreshScaling(uint8_t type);

// The scaling a 24-byte record describes, decoded from it; null for unscaled or an unknown type.
std::unique_ptr<CScaling> CreateScaling(const uint8_t* record);
