#include "editors/DialogFields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "config/Captions.h"
#include "platform/UiHost.h"

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

std::string RangePromptText(long minValue, long maxValue) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enter an integer between %ld and %ld.", minValue, maxValue);
    return text;
}

std::string LengthPromptText(size_t maxLength) {
    char text[64];
    std::snprintf(text, sizeof text, "Enter no more than %zu characters.", maxLength);
    return text;
}

void ShowFieldPrompt(IUiHost& ui, CMessageTarget* owner, std::string_view text) {
    ui.MessageBox(owner, text, CAPTION_DEFAULT, MB_OK | MB_ICONEXCLAMATION);
}

std::optional<int32_t> ParseWholeInteger(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (size_t i = text.front() == '-' ? 1 : 0; i < text.size(); ++i)
        if (!IsDigit(text[i])) return std::nullopt;
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> ParseWholeNumber(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    bool digits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) digits = true;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i) digits = true;
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        bool exponent = false;
        for (; i < text.size() && IsDigit(text[i]); ++i) exponent = true;
        if (!exponent) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> ReadIntegerField(IUiHost& ui, CMessageTarget* owner, std::string_view text) {
    std::optional<int32_t> value = ParseWholeInteger(text);
    if (!value) ShowFieldPrompt(ui, owner, PROMPT_INTEGER);
    return value;
}

std::optional<int32_t> ReadRangeField(IUiHost& ui, CMessageTarget* owner, std::string_view text, int32_t minValue,
                                      int32_t maxValue) {
    std::optional<int32_t> value = ParseWholeInteger(text);
    if (!value || *value < minValue || *value > maxValue) {
        ShowFieldPrompt(ui, owner, RangePromptText(minValue, maxValue));
        return std::nullopt;
    }
    return value;
}

std::optional<double> ReadNumberField(IUiHost& ui, CMessageTarget* owner, std::string_view text) {
    std::optional<double> value = ParseWholeNumber(text);
    if (!value) ShowFieldPrompt(ui, owner, PROMPT_NUMBER);
    return value;
}

std::string NumberFieldText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
