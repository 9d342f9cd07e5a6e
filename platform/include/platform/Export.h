#pragma once

// Symbols are hidden by default; the platform layer's API is exported explicitly.
#if defined(__GNUC__)
#define TALVO_PLATFORM_API __attribute__((visibility("default")))
#else
#define TALVO_PLATFORM_API
#endif
