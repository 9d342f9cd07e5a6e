#pragma once
// The installed TALVO modules, read from a ZEI device's extended base definition.
#include <cstddef>
#include <cstdint>

// Item types of the extended base definition.
inline constexpr unsigned BASEDEF_SLOT = 0;   // current slot := value
inline constexpr unsigned BASEDEF_MODULE = 1; // module entry: value + 2 data bytes follow
inline constexpr unsigned BASEDEF_BASE = 7;   // current base := value
inline constexpr unsigned BASEDEF_WIDE = 11;  // two-byte tags from here on; value bytes follow
inline constexpr unsigned BASEDEF_END = 240;  // end of the definition

// Whether a module entry's data (`size` bytes) identify a TALVO module on this platform.
bool IsTalvoEntry(int32_t basePlatform, const uint8_t* data, size_t size);

// Walks `length` bytes of a base definition and stores the address (base << 8 | slot) of every
// TALVO module in `addresses`, in definition order, at most `capacity` of them. Returns how many
// were stored. The definition is outside data: the walk never reads past `length`, and an item
// whose tag or data run past the end, or a skip past the end, ends it.
int ParseBaseDefinition(const uint8_t* data, size_t length, int32_t basePlatform, uint16_t* addresses, int capacity);
