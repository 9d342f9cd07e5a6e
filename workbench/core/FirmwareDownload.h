#pragma once
// The firmware download, outside any window: the module is put into Boot mode, erased, sent the
// image in records and asked to validate it. The main window chooses the file and asks for the
// confirmation; the command line drives the same code.
//
// The download is a long operation of its owner window (IUiHost::BeginBusy) with the loop's
// timers held: no user input reaches the windows but the status window's Cancel, and no polling
// tick runs. Its waits and every record call IUiHost::KeepAlive with the bytes sent of the image.
#include <cstdint>
#include <functional>

#include "core/FirmwareUpdate.h"
#include "links/ModuleLink.h"
#include "links/ModuleProtocol.h"
#include "platform/EventLoop.h"
#include "platform/UiHost.h"

enum EFirmwareResult {
    FIRMWARE_DONE,        // validated; the module was asked to finish the update and restarted
    FIRMWARE_NOT_IN_BOOT, // the module did not reach Boot mode; nothing was erased
    FIRMWARE_FAILED,      // a step failed and was reported
    FIRMWARE_CANCELLED,   // Cancel in the status window, before the next record
};

class CFirmwareDownload {
public:
    CFirmwareDownload(CModuleLink& link, IUiHost& ui, CEventLoop& loop, CMessageTarget* owner);

    // The module information block the confirmation shows: read from the module unless
    // `oldFirmware` is set or the module is in Boot mode; then bytes 4-7 are 0xFFFFFFFF (no
    // confirmation).
    void ReadModuleInfo(bool oldFirmware, uint8_t (&info)[MODULE_INFO_SIZE]);
    // The download of `file`, with the status window shown while it runs. After the finish it
    // waits until the module has left Startup (at most FIRMWARE_RESTART_MS), so that what follows
    // finds the restarted module.
    EFirmwareResult Download(CFirmwareFile& file);

    // Told when the download goes on to its next stage: 0 boot, 1 erase, 2 download, 3 validate,
    // 4 restart (the finishing command).
    std::function<void(int)> onStage;
    // Asked before every record besides the status window's Cancel: true stops the download there.
    std::function<bool()> stopRequested;

    // How long the module may take to restart after the update, and how often its mode is read
    // meanwhile.
    static constexpr uint32_t FIRMWARE_RESTART_MS = 15000;
    static constexpr uint32_t FIRMWARE_RESTART_POLL_MS = 250;

private:
    void WaitForRestart();
    // Lets `seconds` of the wall clock pass, keeping the windows painting.
    void WaitSeconds(int seconds);
    void Oops(const char* text);

    CModuleLink& link_;
    IUiHost& ui_;
    CEventLoop& loop_;
    CMessageTarget* owner_;
    CProgress progress_;
};
