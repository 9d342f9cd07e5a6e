#pragma once
// The part of an online link that is the same whatever carries the bytes: result reporting, the
// command handshake, the mode refresh and the three polling timers. A transport-specific link
// supplies the raw shared-RAM access.
#include <functional>

#include "links/ModuleLink.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

// How one send of bytes that must not arrive twice went (CSharedRamLink::RawWriteOnce).
enum ESendOutcome {
    SEND_ANSWERED,  // the answer came: the bytes arrived
    SEND_SPOILED,   // an answer came but could not be read: the bytes arrived
    SEND_NO_ANSWER, // nothing came back in time: the bytes may or may not have arrived
    SEND_FAILED,    // not sent, or refused by the device: the bytes did not arrive
};

// What a look at the module tells about a command sent without an answer.
enum ECommandEffect {
    EFFECT_SEEN,        // the module shows what the command does: it ran
    EFFECT_NOT_SEEN,    // the module shows that it did not run
    EFFECT_CANNOT_TELL, // the module would look the same either way, or could not be read
};

// How a command sent with SendCommandOnce went.
struct SCommandDelivery {
    int sends = 0;     // times the command byte went out
    bool once = true;  // certain that the module took the byte no more than once
    bool lost = false; // a send went unanswered, or the transport sent a request again
};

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

    // A command that must not run twice (it moves the module on by a piece). The command byte is
    // sent without the transport's own re-sends, and again only while nothing shows that an
    // earlier send arrived: no answer, not even a spoiled one; no late answer within
    // LateAnswerMs(); no effect that `look` finds in the module. With `lookFirst` the module is
    // looked at before any late answer is awaited (the look can tell both ways). `pause` waits
    // the given milliseconds and keeps the windows painting. Then the handshake of SendCommand,
    // whose result this returns.
    uint8_t SendCommandOnce(uint8_t command, uint8_t* result, const std::function<ECommandEffect()>& look,
                            bool lookFirst, const std::function<void(uint32_t)>& pause, SCommandDelivery& delivery);
    // How long an answer that did not come in time is still awaited before a command goes again.
    virtual uint32_t LateAnswerMs() const { return 0; }

    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    CEventLoop& Loop() const { return loop_; }

protected:
    // The transport's own access to the current module's shared RAM: 0 or a communication error.
    virtual int RawWrite(uint16_t address, uint8_t count, const uint8_t* data) = 0;
    virtual int RawRead(uint16_t address, uint8_t count, uint8_t* data) = 0;
    // One send of bytes that must not arrive twice, without re-sends of the transport's own; `rc`
    // receives the access's result. This default is RawWrite, for transports that re-send on
    // their own (ResendCount tells) and cannot tell a lost answer from a failure.
    virtual ESendOutcome RawWriteOnce(uint16_t address, uint8_t count, const uint8_t* data, int& rc);
    // After SEND_NO_ANSWER: the answer to that send if it has come since (SEND_ANSWERED,
    // SEND_SPOILED, or SEND_FAILED for a refusal), else SEND_NO_ANSWER. Does not wait.
    virtual ESendOutcome LateAnswer() { return SEND_NO_ANSWER; }

    // Compares a result with lastCommError and tells the registered window when it changed.
    void ReportResult(int result);
    // Stops every timer; links call it before they close their device.
    void StopAllPolling();

private:
    enum TimerId : uintptr_t { TIMER_MODE = 1, TIMER_SCAN = 2, TIMER_MONITOR = 3 };
    void OnModeTimer();
    void OnScanTimer();
    void OnMonitorTimer();
    // The handshake after the command byte was written: 0 when it ended, else 0xFF.
    uint8_t AwaitCommandEnd(uint8_t command, uint8_t* result);

    CEventLoop& loop_;
    uint32_t commandRepeats_ = 0;
};
