#pragma once
// The part of an online link that is the same whatever carries the bytes: result reporting, the
// command handshake, the mode refresh and the three polling timers. A transport-specific link
// supplies the raw shared-RAM access.
#include "links/ModuleLink.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

class CSharedRamLink : public CModuleLink, public CMessageTarget {
public:
    // The timers run on `loop`; the handshake's 5-second limit is measured on the loop's clock.
    explicit CSharedRamLink(CEventLoop& loop);
    ~CSharedRamLink() override;

    int RefreshModuleMode() override;
    uint8_t SendCommand(uint8_t command, uint8_t* result) override;
    int WriteSharedRAM(uint16_t address, uint8_t count, const uint8_t* data) override;
    int ReadSharedRAM(uint16_t address, uint8_t count, uint8_t* data) override;
    void StartModePolling(HWND window) override;
    void StopModePolling() override;
    void StartScanTimePolling(HWND window) override;
    void StopScanTimePolling() override;
    void StartMonitorPolling(HWND window) override;
    void StopMonitorPolling() override;
    int SelfTest() override { return 1; }

    // Requests the transport had to send again so far (a running count that may wrap).
    virtual uint32_t ResendCount() const { return 0; }
    // Commands whose command byte had to be sent again, so far: each may have run twice (a
    // re-sent read or window write repeats harmlessly; a re-sent command does not).
    uint32_t CommandRepeats() const { return commandRepeats_; }

    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    CEventLoop& Loop() const { return loop_; }

protected:
    // The transport's own access to the current module's shared RAM: 0 or a communication error.
    virtual int RawWrite(uint16_t address, uint8_t count, const uint8_t* data) = 0;
    virtual int RawRead(uint16_t address, uint8_t count, uint8_t* data) = 0;

    // Compares a result with lastCommError and tells the registered window when it changed.
    void ReportResult(int result);
    // Stops every timer; links call it before they close their device.
    void StopAllPolling();

private:
    enum TimerId : uintptr_t { TIMER_MODE = 1, TIMER_SCAN = 2, TIMER_MONITOR = 3 };
    void OnModeTimer();
    void OnScanTimer();
    void OnMonitorTimer();

    CEventLoop& loop_;
    uint32_t commandRepeats_ = 0;
};
