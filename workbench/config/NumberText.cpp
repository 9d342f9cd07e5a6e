/*
 * Turns typed text into numbers without failing: each reader skips blanks, takes an optional sign,
 * consumes what belongs to the number and ignores the rest. Results outside the range saturate,
 * and text without digits gives 0.
 */
#include "config/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace talvo {

static bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
static bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

static size_t SkipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

int32_t ReadInteger(std::string_view text) {
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // One above the int32 maximum, so that -2147483648 can still be reached; a positive value is
    // cut back to 2147483647 after the sign is applied.
    const int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit; // saturate; keeps the sum small
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

double ReadDecimal(std::string_view text) {
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Find the extent of the number first, so the conversion sees nothing else (no hexadecimal,
    // no "inf"), and convert it independently of the locale.
    size_t begin = i;
    bool digits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) digits = true;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i) digits = true;
    // A lone sign or point has no digits and must not reach the conversion.
    if (!digits) return 0.0;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        if (j < text.size() && IsDigit(text[j])) { // an exponent counts only when digits follow it
            while (j < text.size() && IsDigit(text[j])) ++j;
            // The exponent joins the number once a digit is found, so "2e+" reads as 2.
            i = j;
        } else {
            negativeExponent = false;
        }
    }
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data() + begin, text.data() + i, value);
    (void)end;
    // from_chars leaves value unchanged when out of range, so the exponent's sign decides: "1e400"
    // gives infinity, "1e-400" gives 0.
    if (ec == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    else if (ec != std::errc())
        value = 0.0;
    return negative ? -value : value;
}

int32_t RoundHalfUp(double x) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    // Otherwise 2.5 becomes 3 and 2.4 becomes 2.
    if (std::isnan(x)) return 0;
    double r = std::trunc(x + 0.5);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

} // namespace talvo
