#pragma once
// The installer helpers over a given prefix and UI host; the library's exports call these with
// the prefix of WINEPREFIX and the current UI host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "WinePrefix.h"

class IUiHost;

namespace insttlv {

constexpr const char* SETUP_WARNING_TITLE = "TALVO Workbench Setup Warning";
constexpr const char* FIRMWARE_FILE = "M5TALVO.CEB";
constexpr const char* FIRMWARE_FOLDER = "M5-TALVO";
constexpr const char* COMM_SERVER_FILE = "KOMHUB.EXE";
constexpr const char* INSTALLATION_MARKER_FILE = "KOMRES30.DLL";
// Firmware files carry their version in the first 128 bytes: major at 73, minor at 74, build
// (little-endian u16) at 75.
constexpr size_t FIRMWARE_HEADER_SIZE = 128;
constexpr size_t FIRMWARE_VERSION_OFFSET = 73;
// The comm server must be newer than 3.0 with least-significant word 70.
constexpr uint32_t COMM_SERVER_MIN_MS = 0x00030000;
constexpr uint32_t COMM_SERVER_MIN_LS = 70;
// `FindOmbrix`'s output buffer: at least this many bytes.
constexpr size_t ROOT_BUFFER_SIZE = 260;

// The warning shown when a copy fails (file name, source path, target path).
std::string CopyWarningText(std::string_view fileName, std::string_view source, std::string_view target);

// Copies `source` over `target` (Linux paths): through a new file beside the target that then
// takes its name, so the target is either the old file or the whole new one.
bool CopyFileReplacing(const std::string& source, const std::string& target);

int32_t CopyFileToAllInstalled(const CWinePrefix& prefix, IUiHost& ui, std::string_view sourceFolder,
                               std::string_view fileName, std::string_view subFolder);
int32_t InstallFirmwareFile(const CWinePrefix& prefix, IUiHost& ui, std::string_view sourceFolder,
                            std::string_view destinationRoot);
// The installation root with its closing separator, or nothing.
std::optional<std::string> FindInstallationRoot(const CWinePrefix& prefix);
bool CommServerIsRecent(const CWinePrefix& prefix, std::string_view installationRoot);

} // namespace insttlv
