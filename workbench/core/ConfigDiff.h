#pragma once
// The differences between two configurations, as `talvo diff`, `talvo verify`, the plant history
// and the main window's Compare with File list them: each by its field path in the JSON form
// (docs/json-format.md) with both values, and the bytes of the stored images that the JSON forms
// do not show, so two different configurations are never called equal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/JsonConfig.h"

class CConfigStore;

namespace talvo::cli {

// A configuration as the differences see it: its JSON form (when one can express it), the image
// it is stored as, the image its JSON form imports as, and for a .twb file its header and length.
struct ConfigSide {
    Json doc;
    bool expressed = true;
    std::vector<uint8_t> image, encoded;
    std::string header;
    size_t trailing = 0;
};

// A store (e.g. read from a module, or on screen) as one side, by the image it encodes to. The
// store is encoded on the way.
void StoreSide(CConfigStore& store, ConfigSide& side);
// A .twb file's bytes as one side, as stored (header, image, what follows); false with the reason
// when they do not read as Read File reads a file.
bool TwbBytesSide(const std::string& bytes, ConfigSide& side, std::string& reason);
// A .twb file's bytes decoded into `store` as Read File decodes them; false with the reason.
bool DecodeTwbBytes(const std::string& bytes, CConfigStore& store, std::string& reason);

// One difference: `field` is the field path (or the image byte, or the file's length or header),
// `a` and `b` the values on each side (JSON text); `onlyIn` is 'A' or 'B' for a field that one
// side does not have (its value then stands in `a` or `b` alone).
struct ConfigDifference {
    std::string field, a, b;
    char onlyIn = 0;
    // "io.slots[0].function.countEdges: "rising" -> "falling"", "io.x: only in A".
    std::string Text() const;
};
std::vector<ConfigDifference> ConfigDifferences(const ConfigSide& a, const ConfigSide& b);
// The same as lines of text; empty when the sides are the same.
std::vector<std::string> SideDifferences(const ConfigSide& a, const ConfigSide& b);

} // namespace talvo::cli
