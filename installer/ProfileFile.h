#pragma once
// A settings file (".INI") read the way Windows reads one for the installer helpers: sections
// and keys named without regard to case, the first key of a name wins, a value in double quotes
// loses them, a missing key or section gives the caller's default; a line may be as long as the
// file (a value as long as the platform's paths is read whole), and reading is linear in the size. Parsed by libinih; lines are
// handed to it without their leading blanks, so an indented line never continues the one before
// (Windows knows no continuation lines).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace insttlv {

class CProfileFile {
public:
    static CProfileFile Parse(std::string_view text);
    // The file at a Linux path; nothing when it cannot be read.
    static std::optional<CProfileFile> Load(const std::string& path);

    // The value of `key` in `section`, or `defaultValue`.
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // The names of the keys of `section` in file order (empty when there is no such section).
    std::vector<std::string> KeyNames(std::string_view section) const;
    // The first of them, or `defaultValue` when the section has none (what Windows puts first in
    // the key list it returns).
    std::string FirstKeyName(std::string_view section, std::string_view defaultValue) const;

private:
    struct CSection {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    const CSection* FindSection(std::string_view name) const;
    static int OnEntry(void* user, const char* section, const char* name, const char* value);

    // Sections of the same name count as one, their keys in file order.
    std::vector<CSection> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_; // upper-cased name -> sections_
    const std::vector<std::string>* longValues_ = nullptr; // while parsing: values of long lines
};

// Settings files larger than this are not read.
constexpr size_t PROFILE_MAX_BYTES = 1 << 20;

} // namespace insttlv
