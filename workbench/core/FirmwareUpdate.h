#pragma once
// The two windows of the firmware update: the confirmation with both versions and the modeless
// status window with progress and Cancel. The firmware file itself is core/FirmwareFile.h.
#include <cstdint>
#include <string>

#include "core/FirmwareFile.h"
#include "platform/UiHost.h"

// "Confirm Firmware Update": current and new version and the chosen file; OK or Cancel.
struct CConfirmFirmwareUpdateView {
    std::string currentOsVersion; // "Current OS version", read-only
    std::string newOsVersion;     // "New OS version", read-only
    std::string filePath;         // the chosen file, read-only, several lines
};

class CConfirmFirmwareUpdateDlg : public IModalDialog {
public:
    CConfirmFirmwareUpdateDlg(std::string currentVersion, std::string newVersion, std::string path)
        : view_{std::move(currentVersion), std::move(newVersion), std::move(path)} {}

    using ViewType = CConfirmFirmwareUpdateView;
    const CConfirmFirmwareUpdateView& View() const { return view_; }

private:
    CConfirmFirmwareUpdateView view_;
};

// "Firmware update status": modeless, a progress bar 0..L between "0%" and "100%", and Cancel.
struct CFirmwareStatusView {
    uint32_t rangeMax = 0;
    uint32_t pos = 0;
};

class CFirmwareStatusDlg final : public IModelessWindow {
public:
    static constexpr const char* TITLE = "Firmware update status";

    explicit CFirmwareStatusDlg(uint32_t rangeMax) { view_.rangeMax = rangeMax; }

    using ViewType = CFirmwareStatusView;
    const CFirmwareStatusView& View() const { return view_; }

    // The download sets the bar after each record.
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
