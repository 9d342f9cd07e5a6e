#include "config/NearestWord.h"

#include <algorithm>
#include <cctype>

namespace {

// Edits (insert, delete, replace, swap of neighbours) from a to b, letter case ignored.
size_t Distance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] =
                std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string NearestWord(std::string_view word, const std::vector<std::string>& candidates) {
    constexpr size_t LONGEST = 64; // longer texts are no slip of a known word
    if (word.empty() || word.size() > LONGEST) return "";
    const size_t allowed = std::max<size_t>(1, word.size() / 3);
    std::string best;
    size_t bestDistance = allowed + 1;
    for (const std::string& c : candidates) {
        if (c.size() > LONGEST) continue;
        const size_t d = Distance(word, c);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}
