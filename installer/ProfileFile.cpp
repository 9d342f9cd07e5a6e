/*
 * Turns the text of a settings file into sections with ordered keys and answers lookups in them.
 * Load reads the file within a size limit and passes it to Parse, which lets libinih pull lines
 * through ReadLine and push each entry into OnEntry. Lookups then scan the stored lists in file
 * order, which is what makes the first key of a name win.
 */
#include "ProfileFile.h"

#include <ini.h>

#include <cstring>

#include "WinePrefix.h"

namespace insttlv {

namespace {

// Feeds the text to libinih line by line (the shape of fgets): leading blanks are dropped, a line
// longer than the parser's buffer is cut there, a NUL byte ends the text.
struct CLineSource {
    std::string_view text;
    size_t pos = 0;
};

char* ReadLine(char* buffer, int size, void* stream) {
    auto& src = *static_cast<CLineSource*>(stream);
    while (src.pos < src.text.size() && (src.text[src.pos] == ' ' || src.text[src.pos] == '\t')) ++src.pos;
    // The buffer needs room for at least one character and the NUL; a null result tells the parser
    // that the text has ended.
    if (src.pos >= src.text.size() || size < 2) return nullptr;
    size_t end = src.text.find('\n', src.pos);
    const size_t next = end == std::string_view::npos ? src.text.size() : end + 1;
    size_t length = next - src.pos;
    if (length > size_t(size) - 1) length = size_t(size) - 1;
    std::memcpy(buffer, src.text.data() + src.pos, length);
    buffer[length] = '\0';
    // Moves past the whole line even when only part of it was copied, so the rest of a long line
    // is not read as a line of its own.
    src.pos = next;
    return buffer;
}

} // namespace

// Called by libinih for each entry. It adds the key to the section already stored under that name,
// or to a new one, so a section that appears twice in the file is merged. Repeated keys are all
// kept.
int CProfileFile::OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto& file = *static_cast<CProfileFile*>(user);
    CSection* target = nullptr;
    for (CSection& s : file.sections_)
        if (SameNameNoCase(s.name, section)) target = &s;
    if (target == nullptr) {
        file.sections_.push_back({section, {}});
        // The pointer is taken after push_back, which may move the stored sections.
        target = &file.sections_.back();
    }
    std::string v = value;
    // The length test keeps a single quote character as it is; without it, that one character
    // would count as both the opening and the closing quote.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    target->keys.emplace_back(name, std::move(v));
    // libinih takes a nonzero result as success.
    return 1;
}

CProfileFile CProfileFile::Parse(std::string_view text) {
    CProfileFile file;
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    CLineSource source{text};
    // Lines the parser cannot read are skipped; what it could read stays.
    ini_parse_stream(ReadLine, &source, &CProfileFile::OnEntry, &file);
    return file;
}

std::optional<CProfileFile> CProfileFile::Load(const std::string& path) {
    // Asking for one byte more than the limit tells a file of exactly the limit, which is
    // accepted, from a larger one, which is refused instead of being parsed in part.
    std::optional<std::string> text = ReadRegularFile(path, PROFILE_MAX_BYTES + 1);
    if (!text || text->size() > PROFILE_MAX_BYTES) return std::nullopt;
    return Parse(*text);
}

const CProfileFile::CSection* CProfileFile::FindSection(std::string_view name) const {
    for (const CSection& s : sections_)
        if (SameNameNoCase(s.name, name)) return &s;
    return nullptr;
}

// A key that exists with an empty value returns empty text; the default is used only when the
// section or the key is not found.
std::string CProfileFile::GetString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    if (const CSection* s = FindSection(section))
        for (const auto& [k, v] : s->keys)
            if (SameNameNoCase(k, key)) return v;
    return std::string(defaultValue);
}

std::vector<std::string> CProfileFile::KeyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const CSection* s = FindSection(section))
        for (const auto& kv : s->keys) names.push_back(kv.first);
    return names;
}

std::string CProfileFile::FirstKeyName(std::string_view section, std::string_view defaultValue) const {
    std::vector<std::string> names = KeyNames(section);
    return names.empty() ? std::string(defaultValue) : names.front();
}

} // namespace insttlv
