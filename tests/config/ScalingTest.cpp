/*
 * Checks the conversions between raw counts, scaled values, typed text and byte records. Position
 * scaling maps counts through two points, while rate and interval scalings pass values through
 * unchanged. The format decides how a scaled value is held in its 32-bit integer: as a plain or
 * multiplied integer, as BCD digits or as float bits. The tests go from raw to scaled, back again
 * and in from text, then out to display text, and end with record layouts and copying.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "config/ByteIO.h"
#include "config/NumberText.h"
#include "config/Scaling.h"

using namespace talvo;

namespace {

// The two points keep their defaults, which put 100 counts to one unit (5000 becomes 50). The
// expected numbers in the tests below rest on that ratio.
CPositionScaling Position(uint8_t format, const char* units = "") {
    CPositionScaling p;
    p.format = format;
    p.SetUnits(units);
    return p;
}

// FORMAT_FLOAT values travel as the bit pattern of the float inside an int32_t, not as a converted
// number.
int32_t Bits(float f) { return int32_t(FloatBits(f)); }

} // namespace

// The result is units times the format's factor, plus 0.5, cut toward zero. In tenths, 1234 counts
// are 12.34 units, so 123.4 + 0.5 = 123.9 gives 123. Because 0.5 is added for negative values too,
// -1.0 ends at 0.
TEST(Scaling, RawToScaledRoundsHalfUpTowardZero) {
    struct Case {
        uint8_t format;
        int32_t raw;
        int32_t scaled;
    } cases[] = {
        {FORMAT_INTEGER, 5000, 50},
        {FORMAT_INTEGER, 0, 0},
        {FORMAT_INTEGER, -100, 0},  // -1.0 + 0.5 = -0.5, truncated toward zero
        {FORMAT_INTEGER, -250, -2}, // -2.5 + 0.5 = -2
        {FORMAT_INTEGER_X10, 1234, 123},
        {FORMAT_INTEGER_X100, 1234, 1234},
        {FORMAT_BCD, 5000, 0x50},
        {FORMAT_BCD_X100, 1234, 0x1234},
        {FORMAT_BCD, -5000, 0}, // negative values have no BCD form
        {FORMAT_FLOAT, 250, Bits(2.5f)},
        {9, 5000, 0},                                  // unknown format
        {FORMAT_INTEGER, INT32_MAX, 21474836},         // the difference is taken without overflow
        {FORMAT_INTEGER_X100, INT32_MIN, -2147483647}, // -2147483648 + 0.5, truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(Position(c.format).RawToScaled(c.raw), c.scaled) << int(c.format) << " " << c.raw;

    CPositionScaling wide = Position(FORMAT_INTEGER_X100);
    wide.maxScaled = 1e9f; // far beyond 32 bits: saturates instead of overflowing
    EXPECT_EQ(wide.RawToScaled(INT32_MAX), INT32_MAX);
    EXPECT_EQ(wide.RawToScaled(INT32_MIN), INT32_MIN);
    // INT32_MAX read in hundredths is 21474836.47 units, which the stretched span maps to a small
    // count of about 214.7, rounded to 215.
    EXPECT_EQ(wide.ScaledToRaw(INT32_MAX), 215);

    CRateScaling rate;
    CIntervalScaling interval;
    for (int32_t v : {0, -7, 123456, INT32_MIN}) {
        EXPECT_EQ(rate.RawToScaled(v), v);
        EXPECT_EQ(rate.ScaledToRaw(v), v);
        EXPECT_EQ(interval.RawToScaled(v), v);
        EXPECT_EQ(interval.ScaledToRaw(v), v);
    }

    // both points on one count (a hand-made record): no division by zero
    CPositionScaling flat = Position(FORMAT_INTEGER);
    // With equal raw points there is no slope, so RawToScaled returns minScaled for any count. In
    // the same way ScaledToRaw returns minRaw once the scaled points are equal.
    flat.maxRaw = flat.minRaw = 10;
    flat.minScaled = 3.0f;
    EXPECT_EQ(flat.RawToScaled(99), 3);
    flat.maxScaled = flat.minScaled;
    EXPECT_EQ(flat.ScaledToRaw(5), 10);
}

TEST(Scaling, ToBcdLimits) {
    // Eight decimal digits fill the 32 bits, so larger numbers stop at 99999999 and negative ones
    // at 0. 90807060 checks that zeros between the digits keep their places.
    const std::pair<int32_t, uint32_t> cases[] = {
        {0, 0},  {1234, 0x1234}, {99999999, 0x99999999u}, {100000000, 0x99999999u}, {INT32_MAX, 0x99999999u},
        {-5, 0}, {INT32_MIN, 0}, {90807060, 0x90807060u},
    };
    for (auto [n, bcd] : cases) EXPECT_EQ(ToBcd(n), bcd) << n;
}

// A position's ParseToRaw reads a decimal number even for integer formats, so it is not ParseValue
// followed by ScaledToRaw: "0.5" gives 50 counts, while ParseValue would already have cut it to 0.
TEST(Scaling, ScaledToRawAndParsing) {
    struct Case {
        uint8_t format;
        const char* text;
        int32_t raw;
    } parseToRaw[] = {
        {FORMAT_INTEGER, "0.5", 50},   // 50.5 truncated
        {FORMAT_INTEGER, "-0.5", -49}, // -50 + 0.5 = -49.5, truncated toward zero
        {FORMAT_INTEGER, "37", 3700},
        {FORMAT_INTEGER_X10, "125", 1250}, // 12.5 units
        {FORMAT_INTEGER_X100, "1234", 1234},
        {FORMAT_BCD, "12", 1200}, // the typed integer, not packed BCD
        {FORMAT_BCD_X10, "5", 50},
        {FORMAT_FLOAT, "2.5", 250},
        {FORMAT_INTEGER, "abc", 0},
        {FORMAT_INTEGER, "", 0},
        {FORMAT_INTEGER, "  7mm", 700}, // reading stops after the number
        {9, "12", 0},
    };
    for (const auto& c : parseToRaw)
        EXPECT_EQ(Position(c.format).ParseToRaw(c.text), c.raw) << int(c.format) << " '" << c.text << "'";

    // ScaledToRaw reads the value in the output format
    EXPECT_EQ(Position(FORMAT_INTEGER).ScaledToRaw(50), 5000);
    // The input is in tenths, so -125 means -12.5 units.
    EXPECT_EQ(Position(FORMAT_INTEGER_X10).ScaledToRaw(-125), -1249); // -1250 + 0.5 toward zero
    // For BCD formats the argument is an ordinary integer, not packed digits: 1234 in hundredths
    // is 12.34 units, or 1234 counts.
    EXPECT_EQ(Position(FORMAT_BCD_X100).ScaledToRaw(1234), 1234);
    EXPECT_EQ(Position(FORMAT_FLOAT).ScaledToRaw(Bits(-2.5f)), -249);
    // The unknown format is handled differently from ParseToRaw, which gives 0 for it.
    EXPECT_EQ(Position(42).ScaledToRaw(Bits(1.0f)), 100); // unknown formats read as floating point

    struct ValueCase {
        uint8_t format;
        const char* text;
        int32_t value;
    } parseValue[] = {
        {FORMAT_INTEGER_X10, "125", 125},
        {FORMAT_BCD, "1234", 0x1234},
        {FORMAT_BCD_X100, "-3", 0},
        {FORMAT_BCD, "123456789", int32_t(0x99999999u)},
        {FORMAT_FLOAT, "2.5", Bits(2.5f)},
        {FORMAT_FLOAT, "-.25e1", Bits(-2.5f)},
        {FORMAT_FLOAT, "x", 0},
        {FORMAT_FLOAT, "1e", Bits(1.0f)},
        {FORMAT_INTEGER, "-17.9", -17},
        {FORMAT_INTEGER, "99999999999999999999", INT32_MAX},
        {FORMAT_INTEGER, "-99999999999999999999", INT32_MIN},
        {FORMAT_INTEGER, "+", 0},
        {7, "5", 0},
    };
    CRateScaling rate; // parsing is common to every scaling
    for (const auto& c : parseValue) {
        rate.format = c.format;
        // Integers beyond 32 bits stop at the nearest limit, and BCD stops at 0 and at eight
        // nines. "1e" has an exponent mark without digits, so only the 1 counts. An unknown format
        // gives 0.
        EXPECT_EQ(rate.ParseValue(c.text), c.value) << int(c.format) << " '" << c.text << "'";
    }
    rate.format = FORMAT_INTEGER;
    // The same text gives 50 with a position scaling, which reads the fraction.
    EXPECT_EQ(rate.ParseToRaw("0.5"), 0); // identity scalings take the integer
    rate.format = FORMAT_FLOAT;
    EXPECT_EQ(rate.ParseToRaw("2.5"), Bits(2.5f));

    // a text without its terminating zero is never read past its end
    char unterminated[3] = {'4', '2', '7'};
    // The view covers two of the three characters, so the result must be 42 and not 427.
    EXPECT_EQ(ReadInteger(std::string_view(unterminated, 2)), 42);
    EXPECT_DOUBLE_EQ(ReadDecimal(std::string_view(unterminated, 1)), 4.0);
}

// The digits of a BCD value are its hex digits, so 0x1234 prints as 1234 while the integer format
// prints 4660. Spaces around the units are dropped and one is put between number and units. An
// unknown format yields no number, leaving just the units, or nothing when only the number is
// wanted. Floats print with six significant digits.
TEST(Scaling, FormatAndDescriptions) {
    struct Case {
        uint8_t format;
        const char* units;
        int32_t value;
        bool numberOnly;
        const char* text;
    } cases[] = {
        {FORMAT_BCD, "mm ", 0x1234, false, "1234 mm"},
        {FORMAT_INTEGER, "mm ", 0x1234, false, "4660 mm"},
        {FORMAT_INTEGER, "mm", -5, true, "-5"},
        {FORMAT_INTEGER, "", 12, false, "12"},
        {FORMAT_INTEGER_X100, " in", 7, false, "7 in"},
        {FORMAT_BCD_X10, "", int32_t(0x99999999u), true, "99999999"},
        {FORMAT_FLOAT, "m/s", Bits(2.5f), false, "2.5 m/s"},
        {FORMAT_FLOAT, "", Bits(1234567.0f), true, "1.23457e+06"},
        {8, "mm", 12, false, "mm"},
        {8, "mm", 12, true, ""},
    };
    for (const auto& c : cases) {
        CPositionScaling p = Position(c.format, c.units);
        std::string text = "stale";
        p.Format(text, c.value, c.numberOnly);
        EXPECT_EQ(text, c.text) << int(c.format);
    }

    CPositionScaling p = Position(FORMAT_INTEGER_X10, "mm");
    // No decimal point is put in for the tenths format: 123 is shown as stored, and 5000 counts,
    // 50.0 units, appear as 500.
    EXPECT_EQ(p.FormatValue(123), "123");
    EXPECT_EQ(p.FormatRaw(5000), "500");

    CRateScaling rate;
    rate.SetUnits("gpm");
    EXPECT_EQ(rate.DescribeScaling(), "Rate scaled to 'gpm'");
    rate.SetUnits("");
    EXPECT_EQ(rate.DescribeScaling(), "Rate scaled");
    EXPECT_EQ(Position(1, "ft").DescribeScaling(), "Position scaled to 'ft'");
    CIntervalScaling interval;
    interval.SetUnits("Hzabc"); // cut to four characters
    EXPECT_EQ(interval.DescribeScaling(), "Interval scaled to 'Hzab'");
}

TEST(Scaling, RecordsAndCopies) {
    CRateScaling rate;
    rate.calcIntervalMs = 250;
    rate.countsPerUnit = 2.5f;
    rate.scaleOffset = 0.0f;
    rate.timeBase = TIMEBASE_MINUTES;
    rate.smoothing = 3;
    rate.format = FORMAT_INTEGER_X10;
    rate.SetUnits("gpm");
    std::array<uint8_t, SCALING_RECORD_SIZE> r;
    r.fill(0xAA);
    rate.Encode(r.data());
    // Byte 0 is the type, byte 1 the format and bytes 2 to 5 the units. The interval 250 (0xFA)
    // starts at byte 6, and 2.5f, which is 0x40200000, is at byte 10 with the low byte first. The
    // offset is at 14, then come time base and smoothing at 18 and 19, and zeros to the end.
    const std::array<uint8_t, SCALING_RECORD_SIZE> expected = {
        2, 2, 'g', 'p', 'm', 0, 0xFA, 0x00, 0, 0, 0x00, 0x00, 0x20, 0x40, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0};
    EXPECT_EQ(r, expected);

    auto back = CreateScaling(r.data());
    auto* rateBack = dynamic_cast<CRateScaling*>(back.get());
    ASSERT_NE(rateBack, nullptr);
    EXPECT_EQ(rateBack->calcIntervalMs, 250);
    EXPECT_EQ(rateBack->countsPerUnit, 2.5f);
    EXPECT_EQ(rateBack->timeBase, TIMEBASE_MINUTES);
    EXPECT_EQ(rateBack->smoothing, 3);
    EXPECT_EQ(rateBack->Units(), "gpm");

    CPositionScaling p = Position(FORMAT_BCD, "inch");
    p.minRaw = -1;
    // Four different bytes make a wrong byte order or a shifted offset visible.
    p.maxRaw = 0x01020304;
    p.minScaled = 1.0f;
    p.maxScaled = -2.0f;
    r.fill(0xAA);
    p.Encode(r.data());
    EXPECT_EQ(r[0], SCALING_POSITION);
    EXPECT_EQ(r[1], FORMAT_BCD);
    EXPECT_EQ(std::memcmp(r.data() + 2, "inch", 4), 0);
    EXPECT_EQ(GetI32(r.data() + 6), -1);
    EXPECT_EQ(GetI32(r.data() + 10), 0x01020304);
    EXPECT_EQ(GetF32(r.data() + 14), 1.0f);
    EXPECT_EQ(GetF32(r.data() + 18), -2.0f);
    // The record was filled with 0xAA beforehand, so these zeros prove that Encode also clears the
    // unused tail.
    EXPECT_EQ(r[22], 0);
    EXPECT_EQ(r[23], 0);

    CIntervalScaling interval;
    interval.countsPerUnit = 4.0f;
    interval.scaleOffset = 1.0f;
    interval.timeBase = TIMEBASE_MS;
    interval.smoothing = 0;
    r.fill(0xAA);
    interval.Encode(r.data());
    // An interval record has no calculation interval, so its fields sit four bytes earlier than in
    // a rate record: 6, 10, 14 and 15 instead of 10, 14, 18 and 19.
    EXPECT_EQ(GetF32(r.data() + 6), 4.0f);
    EXPECT_EQ(GetF32(r.data() + 10), 1.0f);
    EXPECT_EQ(r[14], 0);
    EXPECT_EQ(r[15], 0);
    EXPECT_EQ(r[16], 0);

    // fresh values and copies
    CIntervalScaling fresh;
    EXPECT_EQ(fresh.format, FORMAT_INTEGER);
    EXPECT_EQ(fresh.smoothing, 10);
    EXPECT_EQ(fresh.timeBase, TIMEBASE_SECONDS);
    EXPECT_TRUE(fresh.CopyFrom(interval));
    EXPECT_EQ(fresh.countsPerUnit, 4.0f);
    // Copying between different scaling classes is refused, although rate and interval share
    // several fields.
    EXPECT_FALSE(fresh.CopyFrom(rate));
    auto clone = p.Clone();
    std::array<uint8_t, SCALING_RECORD_SIZE> a{}, b{};
    p.Encode(a.data());
    clone->Encode(b.data());
    EXPECT_EQ(a, b);

    for (uint8_t bad : {0, 4, 0xFF}) {
        r.fill(0);
        r[0] = bad;
        // An unknown type byte gives a null pointer, so callers have to test the result before
        // using it.
        EXPECT_EQ(CreateScaling(r.data()), nullptr);
    }
}
