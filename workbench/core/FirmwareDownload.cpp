#include "core/FirmwareDownload.h"

#include <algorithm>
#include <cstring>

#include "config/Captions.h"
#include "core/ModuleTransfer.h"

namespace {

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

CFirmwareDownload::CFirmwareDownload(CModuleLink& link, IUiHost& ui, CEventLoop& loop, CMessageTarget* owner)
    : link_(link), ui_(ui), loop_(loop), owner_(owner) {}

void CFirmwareDownload::Oops(const char* text) {
    ui_.MessageBox(owner_, text, CAPTION_OOPS, MB_OK | MB_ICONEXCLAMATION);
}

void CFirmwareDownload::ReadModuleInfo(bool oldFirmware, uint8_t (&info)[MODULE_INFO_SIZE]) {
    std::memset(info, 0, sizeof info);
    if (!oldFirmware && link_.moduleMode != MODE_BOOT) {
        link_.SendCommand(CMD_READ_INFO, nullptr);
        link_.ReadSharedRAM(SR_DATA_WINDOW, MODULE_INFO_SIZE, info);
    } else {
        PutU32(info + INFO_OFF_SKIP_CONFIRM, 0xFFFFFFFF);
    }
}

void CFirmwareDownload::WaitSeconds(int seconds) {
    IClock& clock = loop_.Clock();
    const int64_t start = clock.WallSeconds();
    while (clock.WallSeconds() - start < seconds) {
        ui_.KeepAlive(progress_);
        clock.Sleep(1);
    }
}

EFirmwareResult CFirmwareDownload::Download(CFirmwareFile& file) {
    CModuleLink& link = link_;
    const uint32_t length = file.imageLength;
    uint8_t validate[FW_VALIDATE_SIZE] = {};
    PutU32(validate + 4, length);
    std::memcpy(validate + 8, file.newVersion, 4);
    uint32_t checksum = 0;
    progress_ = {0, length};

    CFirmwareStatusDlg status(length);
    // The window names its stage from its first moment: the waits before the first record are long.
    status.SetStage(
        link.moduleMode == MODE_BOOT ? "Reading the booter version..." : "Putting the module into Boot mode...", false);
    CModelessWindow shown(ui_, owner_, status);
    CBusyScope busy(ui_, owner_);
    CEventLoop::CTimerHold noTicks(loop_);

    auto stage = [this](int n) {
        if (onStage) onStage(n);
    };
    auto stop = [&] { return status.Cancelled() || (stopRequested && stopRequested()); };
    stage(0);
    if (link.moduleMode != MODE_BOOT) link.SendCommand(CMD_ENTER_BOOT, nullptr);
    WaitSeconds(2);
    link.RefreshModuleMode();
    if (link.moduleMode != MODE_BOOT) return FIRMWARE_NOT_IN_BOOT;

    uint8_t booter[4] = {};
    link.SendCommand(CMD_READ_BOOTER_VERSION, nullptr);
    link.ReadSharedRAM(SR_BOOTER_VERSION, 4, booter);
    if (GetU32(booter) == 0) link.ReadSharedRAM(SR_BOOTER_VERSION_2, 4, booter);

    // The module's final command byte tells whether it carried a step out: 0xFF is a refusal.
    status.SetStage("Erasing the module's operating system...", false);
    uint8_t result = 0;
    stage(1);
    if (link.SendCommand(CMD_ERASE_OS, &result) != 0 || result == CMD_RESULT_REFUSED) {
        Oops("Error erasing module memory!");
        return FIRMWARE_FAILED;
    }
    WaitSeconds(4);
    ui_.BeginWaitCursor(); // the waits may have let the host reset the cursor
    ui_.EndWaitCursor();

    const CFirmwareRecordFormat format = FirmwareRecordFormat(VersionNumber(booter));
    uint8_t record[239] = {}; // reused from chunk to chunk
    uint32_t offset = 0, remaining = length;
    bool failed = false;
    stage(2);
    bool stopped = false;
    status.SetStage("Downloading the new operating system...", true);
    while (remaining > 0) {
        if (stop()) {
            stopped = true;
            break;
        }
        const uint32_t n = std::min(remaining, format.chunkMax);
        bool ok = bool(file.stream.read(reinterpret_cast<char*>(record + 5), n));
        for (uint32_t i = 0; ok && i < n; ++i) checksum += record[5 + i];
        PutU32(record, offset);
        record[4] = uint8_t(n);
        result = 0;
        ok = ok && link.WriteSharedRAM(format.address, format.recordSize, record) == 0 &&
            link.SendCommand(CMD_OS_CHUNK, &result) == 0 && result != CMD_RESULT_REFUSED;
        if (!ok) {
            Oops("Error downloading OS!");
            failed = true;
            status.OnCancel(); // the loop ends at its next check
        }
        status.SetPos(offset);
        progress_.done = offset;
        ui_.KeepAlive(progress_);
        remaining -= n;
        offset += n;
    }
    if (failed) return FIRMWARE_FAILED;
    if (stopped || status.Cancelled()) return FIRMWARE_CANCELLED;

    PutU32(validate, checksum);
    stage(3);
    status.SetStage("Validating the new operating system...", false);
    if (link.WriteSharedRAM(format.address, FW_VALIDATE_SIZE, validate) != 0) {
        Oops("Error sending validate parms to module!");
        return FIRMWARE_FAILED;
    }
    result = 0;
    if (link.SendCommand(CMD_VALIDATE_OS, &result) != 0 || result == CMD_RESULT_REFUSED) {
        Oops("Error validating new OS!");
        return FIRMWARE_FAILED;
    }
    progress_.done = length;
    WaitSeconds(2);
    stage(4);
    status.SetStage("Restarting the module...", false);
    link.SendCommand(CMD_FINISH_OS_UPDATE, nullptr);
    WaitForRestart();
    return FIRMWARE_DONE;
}

void CFirmwareDownload::WaitForRestart() {
    // The module restarts through Startup, in which it holds no configuration; a mode that cannot
    // be read (the module busy restarting) is waited for the same way.
    IClock& clock = loop_.Clock();
    const int64_t end = clock.MonotonicMs() + FIRMWARE_RESTART_MS;
    for (;;) {
        link_.RefreshModuleMode();
        if (link_.moduleMode != MODE_STARTUP && link_.moduleMode != MODE_UNKNOWN) return;
        if (clock.MonotonicMs() >= end) return;
        WaitKeepingAlive(ui_, clock, FIRMWARE_RESTART_POLL_MS, progress_);
    }
}
