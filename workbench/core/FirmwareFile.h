#pragma once
// Firmware files (.ceb): the header, the file proposed per platform and the download records
// (FirmwareUpdate.cpp implements them beside the firmware update's windows).
#include <cstdint>
#include <fstream>
#include <string>

inline constexpr size_t FW_HEADER_SIZE = 128;
inline constexpr uint64_t FW_IMAGE_BASE = 155; // the image starts at 155 + E
inline constexpr uint16_t FW_FILE_KIND = 5;
inline constexpr size_t FW_OFF_PLATFORM = 2;
inline constexpr size_t FW_OFF_KIND = 4;
inline constexpr size_t FW_OFF_VERSION = 73;
inline constexpr size_t FW_OFF_EXTRA_LENGTH = 89;
inline constexpr size_t FW_VALIDATE_SIZE = 20;

enum FirmwareFileResult { FW_OK = 0, FW_OPEN_FAILED, FW_INVALID };

// An opened firmware file whose header was found fit for a platform; the stream stands at the
// first image byte.
struct CFirmwareFile {
    std::ifstream stream;
    uint8_t newVersion[4] = {};
    uint32_t imageLength = 0; // L
};

// Opens and checks a firmware file: at least a 128-byte header, platform code equal to
// `basePlatform`, file kind 5, and an extra header length E that stays inside the file.
FirmwareFileResult OpenFirmwareFile(const std::string& path, int32_t basePlatform, CFirmwareFile& file);

// The folder and file proposed for a platform, below the folder that holds the workbench library
// (with a trailing '/'); for an unknown platform the library's folder alone.
std::string FirmwareProposedPath(const std::string& libraryFolder, int32_t basePlatform);
// The folder of the running workbench library, with a trailing '/'. For a program that holds the
// workbench itself, the folder of the installed (or built) library beside it that has the firmware
// folders ("images/").
std::string WorkbenchLibraryFolder();

// The record format, chosen by the booter version.
struct CFirmwareRecordFormat {
    uint16_t address;   // where records (and the validation parameters) are written
    uint32_t chunkMax;  // data bytes per record
    uint8_t recordSize; // bytes written per record: offset, length, data
};
// Booters newer than 0.9.2 (version number 0x90003 or more): 128-byte chunks at 123; older ones
// 234-byte chunks at 17. Both records end exactly at the end of shared RAM.
CFirmwareRecordFormat FirmwareRecordFormat(uint32_t booterVersion);
