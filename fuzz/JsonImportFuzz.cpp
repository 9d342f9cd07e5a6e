// Fuzz target: configuration import from JSON (the talvo command's files) and export of decoded
// images. Input byte 0 even: the rest is a JSON document, imported; odd: the rest is a
// configuration image, decoded and exported (bit 1 clear: as the stored image of a file, every
// byte of which must come back; set: the configuration it decodes to, as the main window holds it). Only FieldError may leave the parser, ImportConfig
// and ExportConfig; a failed import leaves a fresh configuration. An export of an image either is
// refused naming a field or imports back as that very image, byte for byte; whatever is imported
// exports without refusal and comes back as the same image.
#include <array>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "config/ConfigStore.h"
#include "config/JsonConfig.h"

using talvo::cli::FieldError;
using talvo::cli::Json;

namespace {

using Image = std::array<uint8_t, CFG_IMAGE_SIZE>;

Image ImageOf(CConfigStore& store) {
    store.ClearImage();
    store.Encode();
    Image image;
    std::memcpy(image.data(), store.Image(), image.size());
    return image;
}

// Export (checked against `stored` when given), import into a second store: the image must come
// out. False when the export was refused.
bool RoundTrip(CConfigStore& store, const Image* stored) {
    const Image before = stored ? *stored : ImageOf(store);
    Json document;
    try {
        document = talvo::cli::ExportConfig(store, stored ? stored->data() : nullptr);
    } catch (const FieldError& e) {
        FUZZ_CHECK(e.what()[0] != '\0');
        return false;
    }
    CConfigStore again;
    try {
        talvo::cli::ImportConfig(talvo::cli::ParseConfigJson(document.dump()), again);
    } catch (const FieldError&) {
        FUZZ_CHECK(!"an export that does not import");
    }
    FUZZ_CHECK(ImageOf(again) == before);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const auto fresh = [] {
        CConfigStore s;
        return ImageOf(s);
    }();
    CConfigStore store;
    if ((data[0] & 1) == 0) {
        Json document;
        try {
            document = talvo::cli::ParseConfigJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        } catch (const Json::exception&) {
            return 0;
        } catch (const FieldError&) {
            return 0; // a key twice in one object
        }
        try {
            talvo::cli::ImportConfig(document, store);
        } catch (const FieldError&) {
            FUZZ_CHECK(ImageOf(store) == fresh);
            return 0;
        }
        // What the reader took in is a configuration: it exports, and comes back the same.
        FUZZ_CHECK(RoundTrip(store, nullptr));
    } else {
        Image stored{};
        std::memcpy(stored.data(), data + 1, std::min(size - 1, CFG_IMAGE_SIZE));
        std::memcpy(store.Image(), stored.data(), stored.size());
        if (store.Decode() != DECODE_OK) return 0;
        RoundTrip(store, (data[0] & 2) ? nullptr : &stored);
    }
    return 0;
}
