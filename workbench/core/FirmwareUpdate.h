#pragma once
// The two windows of the firmware update: the confirmation with both versions and the modeless
// status window with progress and Cancel, and the backup made before it. The firmware file itself
// is core/FirmwareFile.h.
#include <cstdint>
#include <ctime>
#include <string>

#include "core/FirmwareFile.h"
#include "platform/UiHost.h"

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
