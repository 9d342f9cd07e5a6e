#include "ProfileFile.h"

#include <ini.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "WinePrefix.h"

namespace insttlv {

namespace {

// Feeds the text to libinih line by line (the shape of fgets): leading blanks are dropped, a NUL
// byte ends the text. The parser holds a line of a few hundred bytes only, so a longer key line is
// handed over with its value in `longValues` and a marker in its place (a path may be as long as
// the platform allows); other long lines (sections, comments) are cut at the parser's buffer.
struct CLineSource {
    std::string_view text;
    size_t pos = 0;
    std::vector<std::string>* longValues = nullptr;
};

// The marker of the long value with index `i`: a text no settings file holds.
std::string LongValueMarker(size_t i) { return "\x01" + std::to_string(i) + "\x01"; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The end of a name or value as libinih finds it: the first of `chars`, or an inline comment (';'
// after a blank), or the end.
size_t FindCharsOrComment(std::string_view line, size_t from, std::string_view chars) {
    bool wasBlank = false;
    for (size_t i = from; i < line.size(); ++i) {
        const char c = line[i];
        if (chars.find(c) != std::string_view::npos || (wasBlank && c == ';')) return i;
        wasBlank = IsBlank(c);
    }
    return line.size();
}

// A key line too long for the parser: its name and separator with a marker for the value, which
// is kept as libinih would give it (an inline comment cut, blanks around it dropped). Empty when
// the line is not a key line whose name fits.
std::string ShortenedKeyLine(std::string_view line, std::vector<std::string>& longValues) {
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') return {};
    const size_t separator = FindCharsOrComment(line, 0, "=:");
    if (separator >= line.size() || line[separator] == ';' || separator > 128) return {};
    const size_t end = FindCharsOrComment(line, separator + 1, "");
    size_t from = separator + 1, to = end;
    while (from < to && IsBlank(line[from])) ++from;
    while (to > from && IsBlank(line[to - 1])) --to;
    longValues.emplace_back(line.substr(from, to - from));
    return std::string(line.substr(0, separator + 1)) + LongValueMarker(longValues.size() - 1) + "\n";
}

char* ReadLine(char* buffer, int size, void* stream) {
    auto& src = *static_cast<CLineSource*>(stream);
    while (src.pos < src.text.size() && (src.text[src.pos] == ' ' || src.text[src.pos] == '\t')) ++src.pos;
    if (src.pos >= src.text.size() || size < 2) return nullptr;
    size_t end = src.text.find('\n', src.pos);
    const size_t next = end == std::string_view::npos ? src.text.size() : end + 1;
    std::string_view line = src.text.substr(src.pos, next - src.pos);
    src.pos = next;
    std::string shortened;
    if (line.size() > size_t(size) - 1 && src.longValues != nullptr) {
        shortened = ShortenedKeyLine(line, *src.longValues);
        if (!shortened.empty() && shortened.size() <= size_t(size) - 1) line = shortened;
    }
    const size_t length = std::min(line.size(), size_t(size) - 1);
    std::memcpy(buffer, line.data(), length);
    buffer[length] = '\0';
    return buffer;
}

} // namespace

int CProfileFile::OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto& file = *static_cast<CProfileFile*>(user);
    // Sections are found by their upper-cased name, so reading stays linear in the file's size.
    const auto [at, added] = file.sectionIndex_.try_emplace(UpperAscii(section), file.sections_.size());
    if (added) file.sections_.push_back({section, {}});
    CSection* target = &file.sections_[at->second];
    std::string v = value;
    if (file.longValues_ != nullptr && v.size() >= 3 && v.front() == '\x01' && v.back() == '\x01') {
        const size_t i = std::strtoul(v.c_str() + 1, nullptr, 10);
        if (i < file.longValues_->size() && v == LongValueMarker(i)) v = (*file.longValues_)[i];
    }
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    target->keys.emplace_back(name, std::move(v));
    return 1;
}

CProfileFile CProfileFile::Parse(std::string_view text) {
    CProfileFile file;
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    std::vector<std::string> longValues;
    CLineSource source{text, 0, &longValues};
    file.longValues_ = &longValues;
    // Lines the parser cannot read are skipped; what it could read stays.
    ini_parse_stream(ReadLine, &source, &CProfileFile::OnEntry, &file);
    file.longValues_ = nullptr;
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
    const auto at = sectionIndex_.find(UpperAscii(name));
    return at == sectionIndex_.end() ? nullptr : &sections_[at->second];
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
