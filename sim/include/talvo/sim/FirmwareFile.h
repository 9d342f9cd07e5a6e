#pragma once
// FirmwareFile.h - firmware files (.ceb) for the simulated modules: a header the workbench checks
// (platform code, file kind, the new OS version, no extra header) followed by a small image that
// names the platform and the version and holds nothing else. The build makes one per platform
// with talvo-sim-firmware; the simulated module takes them like any firmware file.
#include <cstdint>
#include <string>
#include <vector>

#include "talvo/sim/Scenario.h"

namespace talvo::sim {

// The OS version of the firmware files the build makes (the demo plant's modules run 1.4.12).
inline constexpr SVersion SIM_FIRMWARE_VERSION{1, 5, 0};

// Where a platform's firmware file lives below the workbench library's folder.
struct SFirmwarePlace {
    uint8_t platform;
    const char* folder; // "images/m5-talvo"
    const char* file;   // "M5TALVO.CEB"
    const char* model;  // "M5"
};
inline constexpr SFirmwarePlace FIRMWARE_PLACES[] = {
    {2, "images/m5-talvo", "M5TALVO.CEB", "M5"},
    {4, "images/m7-talvo", "M7TALVO.CEB", "M7"},
    {10, "images/n1m-talvo", "N1MTALVO.CEB", "N1M"},
};

// The bytes of a firmware file for `platform` that installs OS `version`; `imageLength` bytes of image.
std::vector<uint8_t> BuildFirmwareFile(uint8_t platform, SVersion version, size_t imageLength = 2048);

} // namespace talvo::sim
