#include "config/Scaling.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "config/ByteIO.h"
#include "config/NumberText.h"

using namespace talvo;

const char* OutputFormatLabel(int format) {
    static const char* const labels[OUTPUT_FORMAT_COUNT] = {
        "Floating Point",
        "Integer (rounded)",
        "Integer x10 (1 implied decimal place)",
        "Integer x100 (2 implied decimal places)",
        "BCD (rounded)",
        "BCD x10 (1 implied decimal place)",
        "BCD x100 (2 implied decimal places)",
    };
    return format >= 0 && format < OUTPUT_FORMAT_COUNT ? labels[format] : "";
}

uint32_t ToBcd(int32_t n) {
    if (n > 99999999) return 0x99999999u;
    if (n < 0) return 0;
    uint32_t bcd = 0;
    for (unsigned shift = 0; n != 0; shift += 4, n /= 10) bcd |= uint32_t(n % 10) << shift;
    return bcd;
}

int32_t ScaledToOutputFormat(double v, uint8_t format) {
    switch (format) {
    case FORMAT_FLOAT: return int32_t(FloatBits(float(v)));
    case FORMAT_INTEGER: return RoundHalfUp(v);
    case FORMAT_INTEGER_X10: return RoundHalfUp(v * 10.0);
    case FORMAT_INTEGER_X100: return RoundHalfUp(v * 100.0);
    case FORMAT_BCD: return int32_t(ToBcd(RoundHalfUp(v)));
    case FORMAT_BCD_X10: return int32_t(ToBcd(RoundHalfUp(v * 10.0)));
    case FORMAT_BCD_X100: return int32_t(ToBcd(RoundHalfUp(v * 100.0)));
    default: return 0;
    }
}

// ---- common part ----

void CScaling::EncodeCommon(uint8_t* record) const {
    std::memset(record, 0, SCALING_RECORD_SIZE);
    record[0] = type;
    record[1] = format;
    for (size_t i = 0; i < SCALING_UNITS_MAX && units[i] != 0; ++i) record[2 + i] = uint8_t(units[i]);
}

void CScaling::DecodeCommon(const uint8_t* record) {
    format = record[1];
    std::string text = GetText(record + 2, SCALING_UNITS_MAX);
    SetUnits(text);
}

void CScaling::CopyCommon(const CScaling& other) {
    std::memcpy(units, other.units, sizeof units);
    units[SCALING_UNITS_MAX] = 0;
    format = other.format;
}

std::string CScaling::Units() const { return std::string(units, strnlen(units, SCALING_UNITS_MAX)); }

void CScaling::SetUnits(std::string_view text) {
    std::memset(units, 0, sizeof units);
    for (size_t i = 0; i < SCALING_UNITS_MAX && i < text.size() && text[i] != 0; ++i) units[i] = text[i];
}

static std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

void CScaling::Format(std::string& text, int32_t value, bool numberOnly) const {
    char number[64] = "";
    if (format == FORMAT_FLOAT)
        std::snprintf(number, sizeof number, "%.6g", double(BitsToFloat(uint32_t(value))));
    else if (format >= FORMAT_INTEGER && format <= FORMAT_INTEGER_X100)
        std::snprintf(number, sizeof number, "%" PRId32, value);
    else if (format >= FORMAT_BCD && format <= FORMAT_BCD_X100)
        std::snprintf(number, sizeof number, "%" PRIx32, uint32_t(value));
    if (numberOnly) {
        text = number;
        return;
    }
    text = Trim(std::string(number) + " " + Trim(Units()));
}

std::string CScaling::FormatValue(int32_t value) const {
    std::string text;
    Format(text, value, true);
    return text;
}

std::string CScaling::FormatRaw(int32_t raw) const { return FormatValue(RawToScaled(raw)); }

int32_t CScaling::ParseValue(std::string_view text) const {
    if (format == FORMAT_FLOAT) return int32_t(FloatBits(float(ReadDecimal(text))));
    if (format >= FORMAT_INTEGER && format <= FORMAT_INTEGER_X100) return ReadInteger(text);
    if (format >= FORMAT_BCD && format <= FORMAT_BCD_X100) return int32_t(ToBcd(ReadInteger(text)));
    return 0;
}

int32_t CScaling::ParseToRaw(std::string_view text) const {
    if (format == FORMAT_FLOAT) return ScaledToRaw(int32_t(FloatBits(float(ReadDecimal(text)))));
    if (format >= FORMAT_INTEGER && format <= FORMAT_BCD_X100) return ScaledToRaw(ReadInteger(text));
    return 0;
}

const char* CScaling::TypeName() const {
    switch (type) {
    case SCALING_POSITION: return "Position";
    case SCALING_RATE: return "Rate";
    case SCALING_INTERVAL: return "Interval";
    default: return "";
    }
}

std::string CScaling::DescribeScaling() const {
    std::string text = TypeName();
    std::string u = Units();
    if (!u.empty())
        text += " scaled to '" + u + "'";
    else
        text += " scaled";
    return text;
}

// ---- position ----

void CPositionScaling::Encode(uint8_t* record) const {
    EncodeCommon(record);
    PutI32(record + 6, minRaw);
    PutI32(record + 10, maxRaw);
    PutF32(record + 14, minScaled);
    PutF32(record + 18, maxScaled);
}

void CPositionScaling::Decode(const uint8_t* record) {
    DecodeCommon(record);
    minRaw = GetI32(record + 6);
    maxRaw = GetI32(record + 10);
    minScaled = GetF32(record + 14);
    maxScaled = GetF32(record + 18);
}

double CPositionScaling::ScaledNumber(int32_t raw) const {
    double rawSpan = double(maxRaw) - double(minRaw);
    // A hand-made record may have both points on the same count; it then maps to minScaled.
    if (rawSpan == 0.0) return double(minScaled);
    return double(minScaled) + (double(raw) - double(minRaw)) / rawSpan * (double(maxScaled) - double(minScaled));
}

int32_t CPositionScaling::NumberToRaw(double e) const {
    double scaledSpan = double(maxScaled) - double(minScaled);
    if (scaledSpan == 0.0) return minRaw;
    double raw = (double(maxRaw) - double(minRaw)) * ((e - double(minScaled)) / scaledSpan) + double(minRaw);
    return RoundHalfUp(raw);
}

int32_t CPositionScaling::RawToScaled(int32_t raw) const { return ScaledToOutputFormat(ScaledNumber(raw), format); }

int32_t CPositionScaling::ScaledToRaw(int32_t value) const {
    double e;
    switch (format) {
    case FORMAT_INTEGER:
    case FORMAT_BCD: e = double(value); break;
    case FORMAT_INTEGER_X10:
    case FORMAT_BCD_X10: e = double(value) * 0.1; break;
    case FORMAT_INTEGER_X100:
    case FORMAT_BCD_X100: e = double(value) * 0.01; break;
    default: e = double(BitsToFloat(uint32_t(value))); break; // floating point, and unknown formats
    }
    return NumberToRaw(e);
}

// The typed number is taken with its decimals in every format, so "0.5" in Integer format is
// half a unit, not 0; for a whole number this is the same as ScaledToRaw of the integer.
int32_t CPositionScaling::ParseToRaw(std::string_view text) const {
    double d = ReadDecimal(text);
    switch (format) {
    case FORMAT_FLOAT: return NumberToRaw(double(float(d)));
    case FORMAT_INTEGER:
    case FORMAT_BCD: return NumberToRaw(d);
    case FORMAT_INTEGER_X10:
    case FORMAT_BCD_X10: return NumberToRaw(d * 0.1);
    case FORMAT_INTEGER_X100:
    case FORMAT_BCD_X100: return NumberToRaw(d * 0.01);
    default: return 0;
    }
}

std::unique_ptr<CScaling> CPositionScaling::Clone() const {
    auto copy = std::make_unique<CPositionScaling>();
    copy->CopyFrom(*this);
    return copy;
}

bool CPositionScaling::CopyFrom(const CScaling& other) {
    if (typeid(other) != typeid(*this)) return false;
    const auto& o = static_cast<const CPositionScaling&>(other);
    CopyCommon(o);
    minRaw = o.minRaw;
    maxRaw = o.maxRaw;
    minScaled = o.minScaled;
    maxScaled = o.maxScaled;
    return true;
}

// ---- rate ----

void CRateScaling::Encode(uint8_t* record) const {
    EncodeCommon(record);
    PutU16(record + 6, calcIntervalMs);
    PutF32(record + 10, countsPerUnit);
    PutF32(record + 14, scaleOffset);
    record[18] = timeBase;
    record[19] = smoothing;
}

void CRateScaling::Decode(const uint8_t* record) {
    DecodeCommon(record);
    calcIntervalMs = GetU16(record + 6);
    countsPerUnit = GetF32(record + 10);
    scaleOffset = GetF32(record + 14);
    timeBase = record[18];
    smoothing = record[19];
}

std::unique_ptr<CScaling> CRateScaling::Clone() const {
    auto copy = std::make_unique<CRateScaling>();
    copy->CopyFrom(*this);
    return copy;
}

bool CRateScaling::CopyFrom(const CScaling& other) {
    if (typeid(other) != typeid(*this)) return false;
    const auto& o = static_cast<const CRateScaling&>(other);
    CopyCommon(o);
    calcIntervalMs = o.calcIntervalMs;
    countsPerUnit = o.countsPerUnit;
    scaleOffset = o.scaleOffset;
    timeBase = o.timeBase;
    smoothing = o.smoothing;
    return true;
}

// ---- interval ----

void CIntervalScaling::Encode(uint8_t* record) const {
    EncodeCommon(record);
    PutF32(record + 6, countsPerUnit);
    PutF32(record + 10, scaleOffset);
    record[14] = timeBase;
    record[15] = smoothing;
}

void CIntervalScaling::Decode(const uint8_t* record) {
    DecodeCommon(record);
    countsPerUnit = GetF32(record + 6);
    scaleOffset = GetF32(record + 10);
    timeBase = record[14];
    smoothing = record[15];
}

std::unique_ptr<CScaling> CIntervalScaling::Clone() const {
    auto copy = std::make_unique<CIntervalScaling>();
    copy->CopyFrom(*this);
    return copy;
}

bool CIntervalScaling::CopyFrom(const CScaling& other) {
    if (typeid(other) != typeid(*this)) return false;
    const auto& o = static_cast<const CIntervalScaling&>(other);
    CopyCommon(o);
    countsPerUnit = o.countsPerUnit;
    scaleOffset = o.scaleOffset;
    timeBase = o.timeBase;
    smoothing = o.smoothing;
    return true;
}

// ---- factories ----

std::unique_ptr<CScaling> CreateFreshScaling(uint8_t type) {
    switch (type) {
    case SCALING_POSITION: return std::make_unique<CPositionScaling>();
    case SCALING_RATE: return std::make_unique<CRateScaling>();
    case SCALING_INTERVAL: return std::make_unique<CIntervalScaling>();
    default: return nullptr;
    }
}

std::unique_ptr<CScaling> CreateScaling(const uint8_t* record) {
    if (!record) return nullptr;
    auto scaling = CreateFreshScaling(record[0]);
    if (scaling) scaling->Decode(record);
    return scaling;
}
