// Fuzz target: the settings files and the prefix's drive settings. Input byte 0 picks the reader;
// the rest is the file. A settings file gives each section's keys in file order, every listed key
// can be read back under any case of its name; the drive settings give one
// type per drive letter.
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "ProfileFile.h"
#include "WinePrefix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace insttlv;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        FUZZ_CHECK(ParseDriveTypes(text).size() == 26);
        return 0;
    }
    const CProfileFile file = CProfileFile::Parse(text);
    for (const char* section : {"PATHS", "APPLETS", ""}) {
        const std::vector<std::string> keys = file.KeyNames(section);
        FUZZ_CHECK(file.FirstKeyName(section, "EMPTY") == (keys.empty() ? std::string("EMPTY") : keys.front()));
        for (const std::string& key : keys) {
            const std::string a = file.GetString(section, key, "\x01");
            const std::string b = file.GetString(section, UpperAscii(key), "\x02");
            FUZZ_CHECK(a == b);
        }
    }
    return 0;
}
