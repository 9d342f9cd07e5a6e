/*
 * Drives the user interface from a queue of steps run by a timer, so it keeps going while a modal
 * dialog has its own event loop. The builder calls only append steps, and Start sets the timer
 * going. Each tick runs the front step, removes it if it returns true and otherwise retries it on
 * a later tick. A step that exceeds its timeout records the failure and drops the remaining steps.
 */
#include "gui/UiScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QPixmap>

CUiScript::CUiScript(int intervalMs) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

CUiScript::~CUiScript() { timer_.stop(); }

CUiScript& CUiScript::Then(std::function<void()> step) {
    // The wrapper reports success, so the step runs once; the timeout of 0 switches the time check
    // off.
    steps_.push_back({[step = std::move(step)] {
                          step();
                          return true;
                      },
                      "step", 0});
    return *this;
}

CUiScript& CUiScript::WaitUntil(std::function<bool()> condition, const std::string& what, int timeoutMs) {
    steps_.push_back({std::move(condition), what, timeoutMs});
    return *this;
}

CUiScript& CUiScript::WaitForWindow(const QString& title, int timeoutMs) {
    steps_.push_back({[this, title] {
                          QWidget* w = ActiveWindowTitled(title);
                          if (w == nullptr) return false;
                          // Later clicks search this window until another WaitForWindow step
                          // replaces it.
                          current_ = w;
                          return true;
                      },
                      "window \"" + title.toStdString() + "\"", timeoutMs});
    return *this;
}

CUiScript& CUiScript::Click(const QString& text) {
    steps_.push_back({[this, text] {
                          QWidget* root = current_ ? current_.data() : QApplication::activeModalWidget();
                          QAbstractButton* b = FindButton(root, text);
                          if (b == nullptr || !b->isEnabled() || !b->isVisible()) return false;
                          QPointer<QAbstractButton> button = b;
                          // A direct click could open a modal dialog and not return. running_
                          // would then stay set, and the steps meant to operate that dialog would
                          // never run.
                          QTimer::singleShot(0, b, [button] {
                              if (button) button->click();
                          });
                          return true;
                      },
                      "button \"" + text.toStdString() + "\"", 20000});
    return *this;
}

CUiScript& CUiScript::Pause(int ms) {
    // Shared so that copies of the stored function see one deadline. It is set on the first run,
    // not when the step is queued: a pause of 60 first run at time 1000 ends on the first tick at
    // or after 1060.
    auto until = std::make_shared<qint64>(-1);
    steps_.push_back({[until, ms] {
                          const qint64 now = QDateTime::currentMSecsSinceEpoch();
                          if (*until < 0) *until = now + ms;
                          return now >= *until;
                      },
                      "pause", ms + 60000});
    return *this;
}

void CUiScript::Start() { timer_.start(); }

void CUiScript::Tick() {
    // A step's own nested loop must not run the next step: one step at a time.
    if (running_) return;
    // The timer stops once the queue is empty, so steps added afterwards need another Start.
    if (steps_.empty()) {
        timer_.stop();
        return;
    }
    CStep& step = steps_.front();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The timeout counts from the first attempt, so time spent behind earlier steps is not charged
    // to this one.
    if (step.startedMs < 0) step.startedMs = now;
    running_ = true;
    const bool done = step.run();
    running_ = false;
    if (done) {
        // Removed only after the run has returned, since the running function lives inside the
        // queue entry.
        steps_.pop_front();
    } else if (step.timeoutMs > 0 && now - step.startedMs > step.timeoutMs) {
        // The description must be copied before the queue is cleared, because step refers to an
        // entry in it.
        failure_ = "timed out waiting for " + step.what;
        steps_.clear();
        timer_.stop();
        // Leave every window, so the run under test ends.
        for (int i = 0; i < 20 && QApplication::activeModalWidget() != nullptr; ++i)
            QMetaObject::invokeMethod(QApplication::activeModalWidget(), "reject", Qt::QueuedConnection);
    }
}

// The title must match exactly, and hidden windows are passed over.
QWidget* CUiScript::ActiveWindowTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

QAbstractButton* CUiScript::FindButton(QWidget* root, const QString& text) {
    if (root == nullptr) return nullptr;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        QString t = b->text();
        t.remove('&');
        if (t == text) return b;
    }
    return nullptr;
}

// False means either no window or a failed save. The image format follows from the path's
// extension.
bool CUiScript::Grab(QWidget* window, const QString& path) { return window != nullptr && window->grab().save(path); }
