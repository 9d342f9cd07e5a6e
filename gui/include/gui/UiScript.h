#pragma once
// Drives the desktop from inside the process, as a person would, one step at a time: a step may
// click a button that opens a modal window; the steps after it then run inside that window's loop
// (answering it, grabbing it, closing it). Used by the end-to-end tests and the screenshots.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>

class QAbstractButton;

class CUiScript {
public:
    explicit CUiScript(int intervalMs = 20);
    ~CUiScript();

    // A step runs once.
    CUiScript& Then(std::function<void()> step);
    // Waits until `condition` holds (failing the script after `timeoutMs`).
    CUiScript& WaitUntil(std::function<bool()> condition, const std::string& what, int timeoutMs = 20000);
    // Waits for a modal window whose title is `title` and makes it Current().
    CUiScript& WaitForWindow(const QString& title, int timeoutMs = 20000);
    // Clicks the button of the current window (or of `window`) whose text (without '&') is `text`;
    // the click is posted, so a modal window it opens does not hold up the script.
    CUiScript& Click(const QString& text);
    CUiScript& Pause(int ms);

    void Start();
    bool Done() const { return steps_.empty(); }
    const std::string& Failure() const { return failure_; }
    QWidget* Current() const { return current_.data(); }

    static QWidget* ActiveWindowTitled(const QString& title);
    static QAbstractButton* FindButton(QWidget* root, const QString& text);
    // Saves `window` (its own rendering, no desktop around it) as a PNG.
    static bool Grab(QWidget* window, const QString& path);

private:
    struct CStep {
        std::function<bool()> run; // true when done
        std::string what;
        int timeoutMs = 0;
        qint64 startedMs = -1;
    };
    void Tick();

    QTimer timer_;
    std::deque<CStep> steps_;
    std::string failure_;
    QPointer<QWidget> current_;
    bool running_ = false;
};
