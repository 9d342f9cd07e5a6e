/*
 * Drives the application's event loop from Qt's with one single-shot timer: a timeout pumps the
 * messages and arms the timer for the next event, and the wake handler shortens the wait when work
 * arrives earlier.
 */
#include "gui/EventLoopBridge.h"

CEventLoopBridge::CEventLoopBridge(CEventLoop& loop, QObject* parent) : QObject(parent), loop_(loop) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CEventLoopBridge::Pump);
    loop_.SetWakeHandler([this] {
        if (paused_) return;
        // A timer already due is left alone, so a burst of wakes leads to one pump.
        if (!timer_.isActive() || timer_.remainingTime() > 0) timer_.start(0);
    });
    Reschedule();
}

// The handler captures this, so it must be removed before the bridge is gone.
CEventLoopBridge::~CEventLoopBridge() { loop_.SetWakeHandler({}); }

void CEventLoopBridge::SetPaused(bool paused) {
    paused_ = paused;
    if (!paused_) timer_.start(0);
}

void CEventLoopBridge::Pump() {
    if (paused_) return;
    ++wakeups_;
    const std::size_t delivered = loop_.PumpMessages();
    Reschedule();
    if (delivered > 0 && afterDelivery) afterDelivery();
}

void CEventLoopBridge::Reschedule() {
    const std::optional<int64_t> ms = loop_.MsUntilNextEvent();
    if (!ms) {
        timer_.stop();
        return;
    }
    // Capped at one day, 86,400,000 ms, which fits an int; a longer wait is simply re-armed.
    const int delay = int(std::min<int64_t>(*ms, 24 * 3600 * 1000));
    // Short intervals (the monitor's 50 ms) need the precise timer; the coarse one may fire 5 % late.
    timer_.setTimerType(delay <= 100 ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer_.start(delay);
}
