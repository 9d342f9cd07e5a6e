#pragma once
// The whole configuration as JSON (see docs/json-format.md): export from a store, and import into
// a store with validation of every field, the placement rules of Configure IO and the image's
// 255-block limit. Importing an export gives back the same image byte for byte.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

class CConfigStore;
class CPulseProfile;

namespace talvo::cli {

using Json = nlohmann::ordered_json;

inline constexpr const char* JSON_FORMAT_NAME = "talvo-config";
inline constexpr int JSON_FORMAT_VERSION = 1;

// A field that cannot be read or stored; `path` names it ("io.slots[0].function.countEdges").
class FieldError : public std::runtime_error {
public:
    FieldError(std::string path, const std::string& message)
        : std::runtime_error(path.empty() ? message : path + ": " + message), path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The JSON form of a store. Throws FieldError for a store that no JSON document can express (a
// decoded image holding codes that no configuration has, or an IO configuration that is not the
// first block). For comparing; an export uses ExportConfig.
Json ConfigToJson(const CConfigStore& store);
// The JSON form of a store, checked to import back to the same image: throws FieldError naming
// the field that would not come back as it is (or that the reader refuses). With `storedImage`
// (the 16384 bytes the store was decoded from, e.g. a .twb file's), every byte of it must also be
// what the configuration is stored as: bytes the configuration does not keep are refused.
Json ExportConfig(CConfigStore& store, const uint8_t* storedImage = nullptr);
// Replaces the store's contents with the document's; throws FieldError naming the first field
// that is wrong. On failure the store holds a fresh default configuration. `notes` (optional)
// receives what the import did on its own (a pulse profile table recalculated because the
// document's parameters no longer match its entries).
void ImportConfig(const Json& document, CConfigStore& store, std::vector<std::string>* notes = nullptr);

// Parses a JSON document as the configuration commands read it: a key that appears twice in one
// object is refused (FieldError with the key's path); a syntax error throws Json::exception.
Json ParseConfigJson(std::string_view text);

// The bytes in which two 16384-byte images differ, each with a line naming the field of `a` that
// holds it ("image byte 8 (io, its directory entry (block id)): 0xD8 -> 0x00").
struct ImageDifference {
    size_t offset;
    std::string text;
};
std::vector<ImageDifference> ImageDifferences(const uint8_t* a, const uint8_t* b);

// The parameters of a pulse profile (profileType ... sFactor) from a JSON object at `path`,
// checked with the profile editor's ranges and rules. `allowed` extra keys are left to the caller.
void ReadProfileParameters(const Json& object, const std::string& path, CPulseProfile& profile,
                           const std::initializer_list<const char*>& extraKeys = {});
// The 8 bytes of profile entry `i` as stored in the block, as 16 hex digits.
std::string ProfileEntryHex(const CPulseProfile& profile, int i);
// Shortest decimal that reads back as the same single-precision value, as a double.
double FloatForJson(float value);

} // namespace talvo::cli
