// FirmwareFile.cpp - firmware files for the simulated modules.
#include "talvo/sim/FirmwareFile.h"

#include <algorithm>
#include <cstdio>

#include "ZeiPacket.h"

namespace talvo::sim {

namespace {

constexpr size_t HEADER_SIZE = 155; // the image starts at 155 + the extra header length
constexpr size_t OFF_PLATFORM = 2, OFF_KIND = 4, OFF_VERSION = 73, OFF_EXTRA_LENGTH = 89;
constexpr uint16_t FILE_KIND = 5;

} // namespace

std::vector<uint8_t> BuildFirmwareFile(uint8_t platform, SVersion version, size_t imageLength) {
    std::vector<uint8_t> file(HEADER_SIZE, 0);
    zei::ZeiPutU16(&file[OFF_PLATFORM], platform);
    zei::ZeiPutU16(&file[OFF_KIND], FILE_KIND);
    file[OFF_VERSION] = version.major;
    file[OFF_VERSION + 1] = version.minor;
    zei::ZeiPutU16(&file[OFF_VERSION + 2], version.build);
    zei::ZeiPutU32(&file[OFF_EXTRA_LENGTH], 0);
    const char* model = "?";
    for (const SFirmwarePlace& p : FIRMWARE_PLACES)
        if (p.platform == platform) model = p.model;
    char text[96];
    const int n = std::snprintf(text, sizeof text, "TALVO simulated module firmware, %s, OS %u.%u.%u\n", model,
                                unsigned(version.major), unsigned(version.minor), unsigned(version.build));
    std::vector<uint8_t> image(imageLength, 0);
    std::copy_n(text, std::min(imageLength, size_t(n > 0 ? n : 0)), image.begin());
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

} // namespace talvo::sim
