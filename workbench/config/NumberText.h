#pragma once
// Reading numbers typed by the user. A text that does not start with a number reads as 0;
// reading stops at the first character that does not belong to the number. Leading blanks are
// skipped. Values beyond the range of the result saturate.
#include <cstdint>
#include <string_view>

namespace talvo {

// An optional sign and decimal digits.
int32_t ReadInteger(std::string_view text);
// An optional sign, digits with an optional decimal point and fraction, an optional exponent.
double ReadDecimal(std::string_view text);

// x + 0.5 truncated toward zero, saturated to int32; NaN gives 0.
int32_t RoundHalfUp(double x);

} // namespace talvo
