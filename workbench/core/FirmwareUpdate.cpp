#include "core/FirmwareUpdate.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "links/ModuleProtocol.h"
#include "platform/DynamicLibrary.h"

namespace {
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit after << 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

FirmwareFileResult OpenFirmwareFile(const std::string& path, int32_t basePlatform, CFirmwareFile& file) {
    file.stream.open(path, std::ios::binary);
    if (!file.stream) return FW_OPEN_FAILED;
    file.stream.seekg(0, std::ios::end);
    const std::streamoff size = file.stream.tellg();
    file.stream.seekg(0);
    uint8_t header[FW_HEADER_SIZE];
    // A failed tellg gives -1, which this size test rejects too.
    if (size < std::streamoff(FW_HEADER_SIZE) || !file.stream.read(reinterpret_cast<char*>(header), FW_HEADER_SIZE))
        return FW_INVALID;
    if (U16(header + FW_OFF_PLATFORM) != uint32_t(basePlatform) || U16(header + FW_OFF_KIND) != FW_FILE_KIND)
        return FW_INVALID;
    // The extra header length comes from the file: compute in 64 bits so no value can wrap.
    const uint64_t imageStart = FW_IMAGE_BASE + U32(header + FW_OFF_EXTRA_LENGTH);
    // The first test keeps the subtraction from wrapping. With 1000 bytes and an extra length of
    // 100, the image starts at 255 and is 745 bytes long.
    if (uint64_t(size) < imageStart || uint64_t(size) - imageStart > UINT32_MAX) return FW_INVALID;
    file.imageLength = uint32_t(uint64_t(size) - imageStart);
    for (int i = 0; i < 4; ++i) file.newVersion[i] = header[FW_OFF_VERSION + i];
    file.stream.seekg(std::streamoff(imageStart));
    return file.stream ? FW_OK : FW_INVALID;
}

std::string FirmwareProposedPath(const std::string& libraryFolder, int32_t basePlatform) {
    switch (basePlatform) {
    case 2: return libraryFolder + "images/m5-talvo/M5TALVO.CEB";
    case 4: return libraryFolder + "images/m7-talvo/M7TALVO.CEB";
    case 10: return libraryFolder + "images/n1m-talvo/N1MTALVO.CEB";
    default: return libraryFolder;
    }
}

std::string WorkbenchLibraryFolder() {
    const std::string path = ModulePathOf(reinterpret_cast<const void*>(&WorkbenchLibraryFolder));
    const size_t slash = path.find_last_of('/');
    const std::string own = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    // A program that holds the workbench itself (TALVOwbD, talvo in bin/) has the firmware folders
    // where libTalvoWB.so lives: ../lib/talvo-workbench/ when installed, ../lib/ in the build tree.
    for (const char* candidate : {"", "../lib/talvo-workbench/", "../lib/"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(own + candidate + "images", ec))
            return std::filesystem::path(own + candidate).lexically_normal().string();
    }
    return own;
}

CFirmwareRecordFormat FirmwareRecordFormat(uint32_t booterVersion) {
    // In both formats recordSize is chunkMax plus 5 bytes for offset and length: 128 + 5 = 133,
    // 234 + 5 = 239.
    if (booterVersion >= 0x90003) return {SR_BOOTER_VERSION_2, 128, 133};
    return {SR_BOOTER_VERSION, 234, 239};
}

std::string FirmwareBackupName(uint16_t moduleAddress, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "talvo-backup-%d-%d-%04d%02d%02d-%02d%02d%02d.twb", moduleAddress >> 8,
                  moduleAddress & 0xFF, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return text;
}

void CFirmwareStatusDlg::SetStage(std::string stage, bool counting) {
    view_.stage = std::move(stage);
    view_.counting = counting;
    NotifyViewChanged();
}

void CFirmwareStatusDlg::SetPos(uint32_t pos) {
    view_.pos = pos;
    NotifyViewChanged();
}
