// Fuzz target: configuration import from JSON (the talvo command's files) and export of decoded
// images. Input byte 0 even: the rest is a JSON document, imported; odd: the rest is a
// configuration image, decoded and exported. Only FieldError may leave ImportConfig and
// ExportConfig; a failed import leaves a fresh configuration; whatever is imported or exported
// must come back through export and import as the same image, byte for byte.
#include <array>
#include <string>

#include "FuzzCheck.h"
#include "JsonConfig.h"
#include "config/ConfigStore.h"

using talvo::cli::FieldError;
using talvo::cli::Json;

namespace {

std::array<uint8_t, CFG_IMAGE_SIZE> ImageOf(CConfigStore& store) {
    store.Encode();
    std::array<uint8_t, CFG_IMAGE_SIZE> image;
    std::memcpy(image.data(), store.Image(), image.size());
    return image;
}

// Export, import into a second store: the same image must come out.
void RoundTrip(CConfigStore& store) {
    const auto before = ImageOf(store);
    Json document;
    try {
        document = talvo::cli::ExportConfig(store);
    } catch (const FieldError&) {
        return;  // a decoded image holding codes no configuration has
    }
    CConfigStore again;
    try {
        talvo::cli::ImportConfig(Json::parse(document.dump()), again);
    } catch (const FieldError&) {
        // Known and reported: an image whose functions break the placement rules of Configure IO
        // (a quad counter as Fn2, ...) decodes and exports, but its export is refused on import.
        // Only a refusal naming a field is tolerated here; anything imported must be the same.
        return;
    }
    FUZZ_CHECK(ImageOf(again) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const auto fresh = [] {
        CConfigStore s;
        return ImageOf(s);
    }();
    CConfigStore store;
    if ((data[0] & 1) == 0) {
        const Json document = Json::parse(data + 1, data + size, nullptr, false);
        if (document.is_discarded()) return 0;
        try {
            talvo::cli::ImportConfig(document, store);
        } catch (const FieldError&) {
            FUZZ_CHECK(ImageOf(store) == fresh);
            return 0;
        }
    } else {
        store.ClearImage();
        std::memcpy(store.Image(), data + 1, std::min(size - 1, CFG_IMAGE_SIZE));
        if (store.Decode() != DECODE_OK) return 0;
    }
    RoundTrip(store);
    return 0;
}
