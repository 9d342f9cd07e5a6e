#pragma once
// What the dialogs share: reading the numbers typed into their fields strictly (a field the
// dialog checks on OK must hold a whole number, nothing else), the standard prompts shown when a
// field is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class IUiHost;
class CMessageTarget;

// The standard prompts of a refused field.
inline constexpr const char* PROMPT_INTEGER = "Please enter an integer.";
inline constexpr const char* PROMPT_NUMBER = "Please enter a number.";
// "Please enter an integer between 1 and 255."
std::string RangePromptText(long minValue, long maxValue);
// "Enter no more than 16 characters."
std::string LengthPromptText(size_t maxLength);
// Shows a field prompt: the application's default title, OK, exclamation icon.
void ShowFieldPrompt(IUiHost& ui, CMessageTarget* owner, std::string_view text);

// The whole text as an integer (blanks around it allowed, an optional sign, digits); nothing
// for anything else or a value beyond int32.
std::optional<int32_t> ParseWholeInteger(std::string_view text);
// The whole text as a decimal number (sign, digits with an optional point and fraction, an
// optional exponent); nothing for anything else, for "." alone and for a value beyond double.
std::optional<double> ParseWholeNumber(std::string_view text);

// Reads an integer field that must lie in min..max: on failure the prompt is shown and the
// result is empty (the dialog stays open).
std::optional<int32_t> ReadRangeField(IUiHost& ui, CMessageTarget* owner, std::string_view text, int32_t minValue,
                                      int32_t maxValue);
std::optional<int32_t> ReadIntegerField(IUiHost& ui, CMessageTarget* owner, std::string_view text);
std::optional<double> ReadNumberField(IUiHost& ui, CMessageTarget* owner, std::string_view text);

// A decimal number as a field shows it ("%g" with up to 6 significant digits: 100, 2.5, 0.001).
std::string NumberFieldText(double value);
