#include "core/CompareFileDlg.h"

#include <array>
#include <cctype>
#include <cstring>

#include "config/ConfigStore.h"
#include "core/ConfigDiff.h"
#include "platform/Files.h"

using namespace talvo::cli;

namespace {

constexpr size_t FILE_READ_MAX = 16u << 20; // more than any configuration, .twb or .json

bool LooksLikeJsonText(const std::string& path, const std::string& bytes) {
    if (path.size() >= 5) {
        std::string end = path.substr(path.size() - 5);
        for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (end == ".json") return true;
    }
    for (char c : bytes) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        return c == '{';
    }
    return false;
}

// The file's configuration as one side, as it encodes: the screen shows what Read File (or an
// import) of it would show. False with the reason.
bool FileSide(const std::string& path, ConfigSide& side, std::string& reason) {
    std::string bytes;
    if (!talvo::ReadFilePrefix(path, bytes, FILE_READ_MAX + 1)) {
        reason = "it cannot be read";
        return false;
    }
    if (bytes.empty()) {
        reason = "it is empty";
        return false;
    }
    if (bytes.size() > FILE_READ_MAX) {
        reason = "it is too large for a configuration";
        return false;
    }
    CConfigStore store;
    if (LooksLikeJsonText(path, bytes)) {
        try {
            ImportConfig(ParseConfigJson(bytes), store);
        } catch (const Json::exception& e) {
            reason = std::string("it is not valid JSON (") + e.what() + ")";
            return false;
        } catch (const FieldError& e) {
            reason = e.what();
            return false;
        }
    } else if (!DecodeTwbBytes(bytes, store, reason)) {
        return false;
    }
    StoreSide(store, side);
    return true;
}

} // namespace

CCompareFileDlg::CCompareFileDlg(CConfigStore& store, const std::string& path) {
    view_.title = TITLE;
    view_.file = path;
    ConfigSide screen, file;
    // Encoding for the comparison must not show on the store: its image is put back as it was.
    std::array<uint8_t, CFG_IMAGE_SIZE> image;
    std::memcpy(image.data(), store.Image(), image.size());
    StoreSide(store, screen);
    std::memcpy(store.Image(), image.data(), image.size());
    std::string reason;
    if (!FileSide(path, file, reason)) {
        view_.summary = "Nothing was compared: " + reason + ".";
        return;
    }
    for (const ConfigDifference& d : ConfigDifferences(screen, file))
        view_.rows.push_back({d.field, d.onlyIn == 'B' ? "(none)" : d.a, d.onlyIn == 'A' ? "(none)" : d.b});
    const size_t n = view_.rows.size();
    view_.summary = n == 0 ? "The configuration on screen is the same as the file's."
        : n == 1           ? "1 difference between the configuration on screen and the file:"
                           : std::to_string(n) + " differences between the configuration on screen and the file:";
}
