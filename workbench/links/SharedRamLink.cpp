#include "links/SharedRamLink.h"

#include "links/ModuleProtocol.h"

#include <cstring>

CSharedRamLink::CSharedRamLink(CEventLoop& loop) : loop_(loop) {}

CSharedRamLink::~CSharedRamLink() {
    StopAllPolling();
    DetachFromLoops();
}

void CSharedRamLink::ReportResult(int result) {
    if (result == lastCommError || commStatusWindow == nullptr) return;
    lastCommError = result;
    SendMessage(commStatusWindow, WM_COMM_STATUS_NOTIFY, WPARAM(result), 0);
}

int CSharedRamLink::WriteSharedRAM(uint16_t address, uint8_t count, const uint8_t* data) {
    int rc = RawWrite(address, count, data);
    ReportResult(rc);
    return rc;
}

int CSharedRamLink::ReadSharedRAM(uint16_t address, uint8_t count, uint8_t* data) {
    int rc = RawRead(address, count, data);
    ReportResult(rc);
    return rc;
}

int CSharedRamLink::RefreshModuleMode() {
    uint8_t mode = 0;
    if (ReadSharedRAM(0, 1, &mode) != 0) mode = MODE_UNKNOWN;
    bool changed = mode != moduleMode;
    moduleMode = mode;
    return changed ? 1 : 0;
}

uint8_t CSharedRamLink::SendCommand(uint8_t command, uint8_t* result) {
    const uint32_t resends = ResendCount();
    const int written = WriteSharedRAM(1, 1, &command);
    if (ResendCount() != resends) ++commandRepeats_;
    if (written != 0) return 0xFF;
    return AwaitCommandEnd(command, result);
}

uint8_t CSharedRamLink::AwaitCommandEnd(uint8_t command, uint8_t* result) {
    IClock& clock = loop_.Clock();
    const int64_t start = clock.WallSeconds();
    int64_t elapsed = 0;
    uint8_t last = command;
    int failedReads = 0;
    // The module clears the byte to 0 when done or sets 0xFF when it cannot; read without pause.
    while (last != 0 && last != 0xFF && failedReads < 3) {
        if (elapsed >= 5) return 0xFF;
        uint8_t value = last;
        if (ReadSharedRAM(1, 1, &value) != 0) {
            ++failedReads;
        } else {
            last = value;
            if (result) *result = value;
        }
        elapsed = clock.WallSeconds() - start;
    }
    // A byte read as 0 or 0xFF ended the handshake, however long that read took (a slow line);
    // the time limit only stops the wait for a module that does not clear it.
    if (last != 0 && last != 0xFF) return 0xFF; // three failed reads
    RefreshModuleMode();
    return 0;
}

ESendOutcome CSharedRamLink::RawWriteOnce(uint16_t address, uint8_t count, const uint8_t* data, int& rc) {
    rc = RawWrite(address, count, data);
    return rc == 0 ? SEND_ANSWERED : SEND_NO_ANSWER;
}

namespace {
constexpr int COMMAND_SENDS = 5;     // sends of a command byte that may each have arrived
constexpr int COMMAND_SENDS_MAX = 8; // all sends, with those the module showed lost
} // namespace

uint8_t CSharedRamLink::SendCommandOnce(uint8_t command, uint8_t* result, const std::function<ECommandEffect()>& look,
                                        bool lookFirst, const std::function<void(uint32_t)>& pause,
                                        SCommandDelivery& delivery) {
    delivery = {};
    IClock& clock = loop_.Clock();
    bool arrived = false;
    int rc = 0;
    bool mayHaveArrived = false; // an earlier send went unanswered and nothing ruled it out
    int unproven = 0;            // sends that may have arrived
    while (!arrived && delivery.sends < COMMAND_SENDS_MAX) {
        if (mayHaveArrived) {
            if (++unproven >= COMMAND_SENDS) break;
            delivery.once = false; // it goes again, and the earlier send may run too
        }
        mayHaveArrived = false;
        ++delivery.sends;
        const uint32_t resends = ResendCount();
        const ESendOutcome outcome = RawWriteOnce(SR_COMMAND, 1, &command, rc);
        if (ResendCount() != resends) {
            ++commandRepeats_;
            delivery.once = false;
            delivery.lost = true;
        }
        if (outcome == SEND_ANSWERED || outcome == SEND_SPOILED) {
            arrived = true;
            break;
        }
        if (outcome == SEND_FAILED) break;
        delivery.lost = true;
        // No answer: the request or only its answer was lost, or the answer is late.
        if (look && lookFirst) {
            const ECommandEffect effect = look();
            arrived = effect == EFFECT_SEEN;
            mayHaveArrived = effect == EFFECT_CANNOT_TELL;
            continue; // not seen: it did not arrive, and sending again is safe
        }
        // The late answer first: a look at the module is a request of its own, after which the
        // answer to the command would no longer be recognised.
        const int64_t end = clock.MonotonicMs() + LateAnswerMs();
        for (;;) {
            const ESendOutcome late = LateAnswer();
            if (late == SEND_ANSWERED || late == SEND_SPOILED) {
                arrived = true;
                rc = 0;
                break;
            }
            if (late == SEND_FAILED || clock.MonotonicMs() >= end) break;
            pause(1);
        }
        if (arrived) break;
        const ECommandEffect effect = look ? look() : EFFECT_CANNOT_TELL;
        arrived = effect == EFFECT_SEEN;
        mayHaveArrived = effect == EFFECT_CANNOT_TELL;
    }
    if (!arrived) {
        ReportResult(rc);
        return 0xFF;
    }
    ReportResult(0);
    return AwaitCommandEnd(command, result);
}

void CSharedRamLink::StartModePolling(HWND window) {
    modeNotifyWindow = window;
    loop_.SetTimer(this, TIMER_MODE, MODE_POLL_MS);
}
void CSharedRamLink::StopModePolling() { loop_.KillTimer(this, TIMER_MODE); }

void CSharedRamLink::StartScanTimePolling(HWND window) {
    scanNotifyWindow = window;
    loop_.SetTimer(this, TIMER_SCAN, SCAN_POLL_MS);
}
void CSharedRamLink::StopScanTimePolling() { loop_.KillTimer(this, TIMER_SCAN); }

void CSharedRamLink::StartMonitorPolling(HWND window) {
    monitorNotifyWindow = window;
    ReadSharedRAM(STATUS_BLOCK_ADDR, STATUS_BLOCK_SIZE, statusMirror);
    ReadSharedRAM(OUTPUT_BLOCK_ADDR, OUTPUT_BLOCK_SIZE, outputMirror);
    std::memcpy(outputSent, outputMirror, OUTPUT_BLOCK_SIZE);
    SendMessage(monitorNotifyWindow, WM_MODULE_DATA_NOTIFY, 1, 0);
    loop_.SetTimer(this, TIMER_MONITOR, MONITOR_POLL_MS);
}
void CSharedRamLink::StopMonitorPolling() { loop_.KillTimer(this, TIMER_MONITOR); }

void CSharedRamLink::StopAllPolling() {
    StopModePolling();
    StopScanTimePolling();
    StopMonitorPolling();
}

LRESULT CSharedRamLink::OnMessage(uint32_t msg, WPARAM wParam, LPARAM) {
    if (msg != WM_TIMER) return 0;
    switch (wParam) {
    case TIMER_MODE: OnModeTimer(); break;
    case TIMER_SCAN: OnScanTimer(); break;
    case TIMER_MONITOR: OnMonitorTimer(); break;
    default: break;
    }
    return 0;
}

void CSharedRamLink::OnModeTimer() {
    if (RefreshModuleMode()) SendMessage(modeNotifyWindow, WM_MODULE_MODE_NOTIFY, 0, 0);
}

void CSharedRamLink::OnScanTimer() {
    uint8_t bytes[4];
    const uint16_t before = scanTime;
    if (ReadSharedRAM(6, 4, bytes) == 0) {
        scanTime = uint16_t(bytes[0] | (bytes[1] << 8));
        maxScanTime = uint16_t(bytes[2] | (bytes[3] << 8));
    }
    if (scanTime != before) SendMessage(scanNotifyWindow, WM_MODULE_DATA_NOTIFY, 0, 0);
}

void CSharedRamLink::OnMonitorTimer() {
    if (outputsJustWritten == 1 && std::memcmp(outputMirror, outputSent, OUTPUT_BLOCK_SIZE) != 0) {
        // A page changed the block again since the write: the read-back would undo that change,
        // so the block is written again and read back on the tick after.
        WriteSharedRAM(OUTPUT_BLOCK_ADDR, OUTPUT_BLOCK_SIZE, outputMirror);
        std::memcpy(outputSent, outputMirror, OUTPUT_BLOCK_SIZE);
    } else if (outputsJustWritten == 1) {
        ReadSharedRAM(OUTPUT_BLOCK_ADDR, OUTPUT_BLOCK_SIZE, outputMirror);
        if (std::memcmp(outputMirror, outputSent, OUTPUT_BLOCK_SIZE) != 0)
            SendMessage(monitorNotifyWindow, WM_MODULE_DATA_NOTIFY, 1, 0);
        outputsJustWritten = 0;
        std::memcpy(outputSent, outputMirror, OUTPUT_BLOCK_SIZE);
    } else if (std::memcmp(outputMirror, outputSent, OUTPUT_BLOCK_SIZE) != 0) {
        WriteSharedRAM(OUTPUT_BLOCK_ADDR, OUTPUT_BLOCK_SIZE, outputMirror);
        outputsJustWritten = 1;
        std::memcpy(outputSent, outputMirror, OUTPUT_BLOCK_SIZE);
    }
    uint8_t before[STATUS_BLOCK_SIZE];
    std::memcpy(before, statusMirror, STATUS_BLOCK_SIZE);
    ReadSharedRAM(STATUS_BLOCK_ADDR, STATUS_BLOCK_SIZE, statusMirror);
    if (std::memcmp(before, statusMirror, STATUS_BLOCK_SIZE) != 0)
        SendMessage(monitorNotifyWindow, WM_MODULE_DATA_NOTIFY, 0, 0);
}
