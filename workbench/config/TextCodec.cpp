#include "TextCodec.h"

namespace talvo::cli {

std::string BytesToUtf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> Utf8ToBytes(std::string_view text, long* bad) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        long cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            if (bad) *bad = -1;
            return std::nullopt;
        }
        if (i + len > text.size()) {
            if (bad) *bad = -1;
            return std::nullopt;
        }
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) {
                if (bad) *bad = -1;
                return std::nullopt;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp == 0 || cp > 0xFF) {
            if (bad) *bad = cp;
            return std::nullopt;
        }
        out += char(cp);
        i += len;
    }
    return out;
}

} // namespace talvo::cli
