#pragma once
// Runs the platform event loop inside Qt's: posted messages and window timers of a CEventLoop are
// delivered from Qt's loop by one single-shot QTimer, set to the moment the next delivery is due.
// Nothing polls: with nothing due the timer is stopped until the loop reports a new post or timer.
#include <QObject>
#include <QTimer>
#include <functional>

#include "platform/EventLoop.h"

class CEventLoopBridge final : public QObject {
    Q_OBJECT
public:
    explicit CEventLoopBridge(CEventLoop& loop, QObject* parent = nullptr);
    ~CEventLoopBridge() override;

    CEventLoop& Loop() const { return loop_; }
    // Deliveries made so far (for the benchmark and tests).
    quint64 Wakeups() const { return wakeups_; }
    // While paused (a long operation runs), nothing of the platform loop is delivered.
    void SetPaused(bool paused);
    // Called after a wake-up that delivered something (the host refreshes its open views).
    std::function<void()> afterDelivery;

private:
    void Pump();
    void Reschedule();

    CEventLoop& loop_;
    QTimer timer_;
    quint64 wakeups_ = 0;
    bool paused_ = false;
};
