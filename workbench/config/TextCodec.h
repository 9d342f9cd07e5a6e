#pragma once
// Texts of the configuration are 8-bit characters; JSON texts are UTF-8. Each byte is taken as
// the code point of the same value (U+0001..U+00FF), which maps every stored text one to one.
#include <optional>
#include <string>
#include <string_view>

namespace talvo::cli {

std::string BytesToUtf8(std::string_view bytes);
// The bytes of a UTF-8 text; nothing when it holds a character above U+00FF, a zero character or
// is not valid UTF-8. `bad` receives the offending code point (or -1 for invalid UTF-8).
std::optional<std::string> Utf8ToBytes(std::string_view text, long* bad = nullptr);

} // namespace talvo::cli
