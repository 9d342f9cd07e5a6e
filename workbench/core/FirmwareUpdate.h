#pragma once
// Firmware files (.ceb), the download records and the two windows of the firmware update: the
// confirmation with both versions and the modeless status window with progress and Cancel.
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/UiHost.h"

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

// The file the firmware update saves the module's configuration to before the download:
// "talvo-backup-BASE-SLOT-YYYYMMDD-HHMMSS.twb", the time in local time.
std::string FirmwareBackupName(uint16_t moduleAddress, std::time_t now);

// What became of the backup of the last firmware update.
enum EFirmwareBackupState {
    BACKUP_OFF,     // none was asked for
    BACKUP_UNKNOWN, // the window knows no configuration of the module (not read, or Boot mode)
    BACKUP_SAVED,   // written to `path`, kept
    BACKUP_REMOVED, // written, and removed again: the download was not confirmed
    BACKUP_FAILED,  // could not be written (`error`); nothing was downloaded
};
struct CFirmwareBackupOutcome {
    EFirmwareBackupState state = BACKUP_OFF;
    std::string path;
    int error = 0; // errno of a failed write
};

// "Confirm Firmware Update": current and new version, the chosen file and where the module's
// configuration was saved; OK or Cancel.
struct CConfirmFirmwareUpdateView {
    std::string currentOsVersion; // "Current OS version", read-only
    std::string newOsVersion;     // "New OS version", read-only
    std::string filePath;         // the chosen file, read-only, several lines
    std::string backup;           // the backup's path, or why there is none; read-only
};

class CConfirmFirmwareUpdateDlg : public IModalDialog {
public:
    CConfirmFirmwareUpdateDlg(std::string currentVersion, std::string newVersion, std::string path,
                              std::string backup = {})
        : view_{std::move(currentVersion), std::move(newVersion), std::move(path), std::move(backup)} {}

    using ViewType = CConfirmFirmwareUpdateView;
    const CConfirmFirmwareUpdateView& View() const { return view_; }

private:
    CConfirmFirmwareUpdateView view_;
};

// "Firmware update status": modeless, the stage the update is in, a progress bar 0..L between
// "0%" and "100%", and Cancel.
struct CFirmwareStatusView {
    std::string stage;
    // The bar counts the bytes sent while the image is downloaded; before and after it shows
    // that the module is busy.
    bool counting = false;
    uint32_t rangeMax = 0;
    uint32_t pos = 0;
};

class CFirmwareStatusDlg final : public IModelessWindow {
public:
    static constexpr const char* TITLE = "Firmware update status";

    explicit CFirmwareStatusDlg(uint32_t rangeMax) { view_.rangeMax = rangeMax; }

    using ViewType = CFirmwareStatusView;
    const CFirmwareStatusView& View() const { return view_; }

    // The download names each stage as it begins, and sets the bar after each record.
    void SetStage(std::string stage, bool counting);
    void SetPos(uint32_t pos);
    // The Cancel button: the download stops before its next record.
    void OnCancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    // Cancel works while the download keeps every other window from the person's input.
    bool AcceptsInputWhileBusy() const override { return true; }

private:
    CFirmwareStatusView view_;
    bool cancelled_ = false;
};
