#pragma once
// The monitor's trend: the first value of each of the four input functions (scaled as the input
// page shows it) over time, with a pause, a choice of the visible time window, and a recording of
// every sample to a CSV file. It only reads the link's mirrors: the module receives nothing more
// and nothing else while the trend runs or records.
#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "core/MonitorPages.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/UiHost.h"

class CIOConfigBlock;
class CModuleLink;

// One sample: the time and the four values (NaN where a slot has no value to plot).
struct CTrendSample {
    double ms = 0;
    std::array<double, MONITOR_SLOTS> value{};
};

// The trend's value axis: round lines (a step of 1, 2 or 5 times a power of ten) from `lo` to `hi`,
// the nearest round values at or beyond the values shown, labelled with `decimals` digits after
// the point.
struct CTrendValueAxis {
    double lo = 0, hi = 1, step = 0.2;
    int decimals = 1;
    int Lines() const { return int((hi - lo) / step + 0.5) + 1; }
};
// The axis for values from `lowest` to `highest` (equal values get an axis around them).
CTrendValueAxis TrendValueAxis(double lowest, double highest);

struct CMonitorTrendView {
    bool paused = false;
    std::array<bool, MONITOR_SLOTS> shown{true, true, true, true};
    int windowIndex = 1;                            // into CMonitorTrend::WINDOW_SECONDS
    std::array<std::string, MONITOR_SLOTS> names{}; // "Ch1/Fn1 Current Count"; empty: nothing plotted
    std::array<std::string, MONITOR_SLOTS> units{};
    std::array<std::string, MONITOR_SLOTS> lastText{}; // the last value as the page shows it
    bool recording = false;
    std::string recordPath;
    uint64_t rowsRecorded = 0;
    std::string pauseButtonText = "Pause";
    std::string recordButtonText = "Record...";
    uint64_t revision = 0;
};

class CMonitorTrend : public CWindowLogic {
public:
    static constexpr const char* TITLE = "Trend";
    static constexpr int WINDOW_COUNT = 5;
    static constexpr int WINDOW_SECONDS[WINDOW_COUNT] = {10, 30, 60, 120, 300};
    static constexpr const char* WINDOW_TEXTS[WINDOW_COUNT] = {"10 s", "30 s", "1 min", "2 min", "5 min"};
    // The samples kept: the widest window at the monitor's 20 updates a second, and a margin.
    static constexpr size_t MAX_SAMPLES = 20 * 330;
    static constexpr const char* CSV_FILTER = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||";

    // `clock` gives the time of the samples and of the window's end.
    CMonitorTrend(IUiHost& ui, CModuleLink& link, const CIOConfigBlock* io, IClock& clock);
    ~CMonitorTrend() override;
    CMonitorTrend(const CMonitorTrend&) = delete;
    CMonitorTrend& operator=(const CMonitorTrend&) = delete;

    using ViewType = CMonitorTrendView;
    const CMonitorTrendView& View() const { return view_; }

    // Takes the mirrors as they are now: a sample for the trend and, while recording, a row of
    // the file.
    void Sample();
    // The time the visible window ends at: now, or the moment of the pause.
    double EndMs() const { return view_.paused ? pausedAt_ : clock_.HighResMs(); }
    // Shows or hides a value's line.
    void OnShowSeries(int slot, bool shown);
    double WindowMs() const { return 1000.0 * WINDOW_SECONDS[view_.windowIndex]; }
    const std::deque<CTrendSample>& Samples() const { return samples_; }

    void OnPause(); // pause or resume (the samples go on being taken)
    void OnWindow(int index);
    // "Record...": asks for the file and starts; while recording, "Stop Recording" stops.
    void OnRecord();
    // Starts recording into `path` (a new file or replaced); false with a message when it cannot.
    bool StartRecording(const std::string& path);
    void StopRecording();

private:
    void WriteRow(double nowMs);
    void Changed();

    IUiHost& ui_;
    CModuleBlocks blocks_;
    IClock& clock_;
    CMonitorInputsPage values_; // labels and scaling of the four values
    std::deque<CTrendSample> samples_;
    double pausedAt_ = 0;
    talvo::CLogFile file_; // the recording: every row reaches the file at once
    double recordStartMs_ = -1;
    std::string line_; // one row, reused
    CMonitorTrendView view_;
};

// The value of slot `slot` as a number in its units (NaN when the slot has none): the input page's
// first value; with a scaling, read from its output format with the implied decimals of the x10
// and x100 formats (`text` gets the number as the trend and the recording show it).
double MonitorScaledValue(const CMonitorInputsPage& page, const uint8_t* status, int slot, std::string* text = nullptr);
