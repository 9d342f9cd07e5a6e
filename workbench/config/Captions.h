#pragma once
#include <string_view>

// The titles of the workbench's message boxes, in one place. A box without a title shows the
// application's default title (CAPTION_DEFAULT).
inline constexpr const char* CAPTION_DEFAULT = "";
// Errors, with the exclamation icon.
inline constexpr const char* CAPTION_ERROR = "Error!";
// Confirmations (OK/Cancel or Yes/No).
inline constexpr const char* CAPTION_ATTENTION = "Attention!";
// The firmware update.
inline constexpr const char* CAPTION_OOPS = "Oops...";
// Device discovery: a step of the scan failed, and the device information could not be read.
inline constexpr const char* CAPTION_SCAN_FAILED = "Ooops";
inline constexpr const char* CAPTION_DEVICE_INFO_FAILED = "Ooops!";
// The scaling wizard's validation.
inline constexpr const char* CAPTION_SCALING_WIZARD = "TALVOWB";

// Whether a box with this title reports a failure (every title above but the confirmations'
// and the default one).
inline bool IsFailureCaption(std::string_view caption) {
    return caption == CAPTION_ERROR || caption == CAPTION_OOPS || caption == CAPTION_SCAN_FAILED ||
        caption == CAPTION_DEVICE_INFO_FAILED;
}
