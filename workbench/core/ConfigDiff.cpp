#include "core/ConfigDiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "core/ConfigFile.h"

namespace talvo::cli {

namespace {

constexpr size_t TWB_FILE_SIZE = TWB_HEADER_SIZE + CFG_IMAGE_SIZE;
constexpr size_t IMAGE_LINES_MAX = 32; // image bytes listed before "... (more image bytes differ)"

// Differences between two exported documents, by field path.
void Diff(const Json& a, const Json& b, const std::string& path, std::vector<ConfigDifference>& out) {
    if (a.is_object() && b.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            const std::string p = path.empty() ? it.key() : path + "." + it.key();
            if (!b.contains(it.key()))
                out.push_back({p, it->dump(), "", 'A'});
            else
                Diff(*it, b[it.key()], p, out);
        }
        for (auto it = b.begin(); it != b.end(); ++it)
            if (!a.contains(it.key()))
                out.push_back({path.empty() ? it.key() : path + "." + it.key(), "", it->dump(), 'B'});
        return;
    }
    if (a.is_array() && b.is_array()) {
        const size_t n = std::max(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const std::string p = path + "[" + std::to_string(i) + "]";
            if (i >= b.size())
                out.push_back({p, a[i].dump(), "", 'A'});
            else if (i >= a.size())
                out.push_back({p, "", b[i].dump(), 'B'});
            else
                Diff(a[i], b[i], p, out);
        }
        return;
    }
    if (a != b) out.push_back({path, a.dump(), b.dump()});
}

// "FIELD: A -> B" of a line made elsewhere (the image bytes) split into its parts.
ConfigDifference FromLine(const std::string& line) {
    const size_t colon = line.rfind("): ");
    const size_t at = colon != std::string::npos ? colon + 1 : line.find(": ");
    const size_t arrow = at == std::string::npos ? std::string::npos : line.find(" -> ", at);
    if (arrow == std::string::npos) return {line, "", ""};
    return {line.substr(0, at), line.substr(at + 2, arrow - at - 2), line.substr(arrow + 4)};
}

} // namespace

std::string ConfigDifference::Text() const {
    if (onlyIn != 0) return field + ": only in " + onlyIn;
    if (a.empty() && b.empty()) return field;
    return field + ": " + a + " -> " + b;
}

void StoreSide(CConfigStore& store, ConfigSide& side) {
    store.ClearImage();
    store.Encode();
    if (side.image.empty()) side.image.assign(store.Image(), store.Image() + CFG_IMAGE_SIZE);
    // What the JSON form stands for: the image it imports as.
    try {
        side.doc = ConfigToJson(store);
        side.expressed = true;
    } catch (const FieldError&) {
        side.expressed = false;
    }
    try {
        CConfigStore again;
        if (side.expressed) {
            ImportConfig(side.doc, again);
            again.ClearImage();
            again.Encode();
            side.encoded.assign(again.Image(), again.Image() + CFG_IMAGE_SIZE);
        }
    } catch (const FieldError&) {
        // a configuration that breaks the rules: every image byte is shown
    }
}

bool DecodeTwbBytes(const std::string& bytes, CConfigStore& store, std::string& reason) {
    if (bytes.size() < TWB_HEADER_SIZE) {
        reason = "shorter than the 256-byte header of a configuration file";
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (GetU32(p) != TWB_FILE_VERSION) {
        reason = "not a configuration file (its header is not that of a .twb file)";
        return false;
    }
    if (bytes.size() < TWB_FILE_SIZE) {
        reason = "truncated: " + std::to_string(bytes.size()) + " of the " + std::to_string(TWB_FILE_SIZE) +
            " bytes of a configuration file";
        return false;
    }
    store.Reset(true);
    store.ClearImage();
    std::memcpy(store.Image(), p + TWB_HEADER_SIZE, CFG_IMAGE_SIZE);
    const int rc = store.Decode();
    if (rc == DECODE_OK) return true;
    store.Reset(true);
    reason = rc == DECODE_UNSUPPORTED ? "its configuration has a format version this workbench does not read"
                                      : "its configuration image fails the integrity checks";
    return false;
}

bool TwbBytesSide(const std::string& bytes, ConfigSide& side, std::string& reason) {
    CConfigStore store;
    side = ConfigSide{};
    if (!DecodeTwbBytes(bytes, store, reason)) return false;
    side.header = bytes.substr(0, TWB_HEADER_SIZE);
    side.image.assign(bytes.begin() + TWB_HEADER_SIZE, bytes.begin() + TWB_FILE_SIZE);
    side.trailing = bytes.size() - TWB_FILE_SIZE;
    StoreSide(store, side);
    return true;
}

std::vector<ConfigDifference> ConfigDifferences(const ConfigSide& a, const ConfigSide& b) {
    std::vector<ConfigDifference> out;
    if (a.expressed && b.expressed) Diff(a.doc, b.doc, "", out);
    // Image bytes: all of them when the JSON forms show no difference (or cannot be made);
    // otherwise those that a side's JSON form does not stand for.
    const bool jsonShowsSome = !out.empty();
    size_t shown = 0;
    for (const ImageDifference& d : ImageDifferences(a.image.data(), b.image.data())) {
        const size_t at = d.offset;
        if (jsonShowsSome && !a.encoded.empty() && !b.encoded.empty() && a.image[at] == a.encoded[at] &&
            b.image[at] == b.encoded[at])
            continue;
        if (++shown > IMAGE_LINES_MAX) {
            out.push_back({"... (more image bytes differ)", "", ""});
            break;
        }
        out.push_back(FromLine(d.text));
    }
    if (a.trailing != b.trailing)
        out.push_back({"file length", std::to_string(a.trailing),
                       std::to_string(b.trailing) + " bytes after the configuration image"});
    if (!a.header.empty() && !b.header.empty() && a.header != b.header) {
        for (size_t k = 0; k < TWB_HEADER_SIZE; ++k)
            if (a.header[k] != b.header[k]) {
                char x[8], y[8];
                std::snprintf(x, sizeof x, "0x%02X", uint8_t(a.header[k]));
                std::snprintf(y, sizeof y, "0x%02X", uint8_t(b.header[k]));
                out.push_back({"file header byte " + std::to_string(k), x, y});
                break;
            }
    }
    return out;
}

std::vector<std::string> SideDifferences(const ConfigSide& a, const ConfigSide& b) {
    std::vector<std::string> lines;
    for (const ConfigDifference& d : ConfigDifferences(a, b)) lines.push_back(d.Text());
    return lines;
}

} // namespace talvo::cli
