#include "core/MonitorTrend.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/Captions.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"
#include "links/ModuleLink.h"

// On each path text is either set or cleared, so a caller that keeps the string between samples
// never shows a stale number beside a NaN.
double MonitorScaledValue(const CMonitorInputsPage& page, const uint8_t* status, int slot, std::string* text) {
    const int type = page.SlotType(slot);
    if (type == 0 || type == IFT_PULSE_CATCH) {
        if (text) text->clear();
        return std::nan("");
    }
    const int32_t d1 = MonitorSlotValue(status, slot, 0);
    const CScaling* scaling = page.SlotScaling(slot);
    if (scaling == nullptr) {
        if (text) *text = std::to_string(d1);
        return double(d1);
    }
    // The value as a number in the scaling's units: the module delivers it in the output format,
    // with the implied decimals of the x10 and x100 formats.
    double v = 0;
    int decimals = 0;
    switch (scaling->format) {
    case FORMAT_FLOAT: {
        float f = 0;
        // The double word holds the bit pattern of a float, so it is copied bit for bit; a numeric
        // conversion would give a different value.
        const uint32_t bits = uint32_t(d1);
        std::memcpy(&f, &bits, sizeof f);
        v = double(f);
        decimals = -1;
        break;
    }
    case FORMAT_INTEGER:
    case FORMAT_INTEGER_X10:
    case FORMAT_INTEGER_X100:
        v = double(d1);
        // Relies on the three integer formats being numbered in sequence: plain gives 0 decimals,
        // x10 gives 1 and x100 gives 2, so a raw 1234 in x100 becomes 12.34. The BCD formats below
        // work the same way.
        decimals = scaling->format - FORMAT_INTEGER;
        break;
    case FORMAT_BCD:
    case FORMAT_BCD_X10:
    case FORMAT_BCD_X100: {
        // Unsigned, so that a top digit of 8 or 9 is not taken for a sign and the shifts bring in
        // zeros. 0x00001234 adds 4, 30, 200 and 1000, which in the x10 format ends as 123.4.
        uint32_t bcd = uint32_t(d1);
        double scale = 1;
        for (int digit = 0; digit < 8; ++digit, bcd >>= 4, scale *= 10) {
            const unsigned n = bcd & 0xF;
            if (n > 9) {
                if (text) text->clear();
                return std::nan(""); // not a BCD number
            }
            v += n * scale;
        }
        decimals = scaling->format - FORMAT_BCD;
        break;
    }
    default:
        if (text) text->clear();
        return std::nan("");
    }
    for (int i = 0; i < decimals; ++i) v /= 10;
    if (text) {
        char number[48];
        if (decimals < 0)
            std::snprintf(number, sizeof number, "%.6g", v);
        else
            std::snprintf(number, sizeof number, "%.*f", decimals, v);
        *text = number;
    }
    return v;
}

namespace {
// Why a recording cannot start or go on, in words; the pipe cases say what happened to the reader.
std::string RecordingError(int err) {
    if (err == EPIPE) return "the program reading it has stopped reading";
    if (err == ENXIO) return "no program is reading it";
    return std::strerror(err);
}
} // namespace

CMonitorTrend::CMonitorTrend(IUiHost& ui, CModuleLink& link, const CIOConfigBlock* io, IClock& clock)
    : ui_(ui), blocks_(link), clock_(clock), values_(link, io) {
    // The labels only: the trend asks the module for nothing.
    values_.ShowLabels();
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        const CMonitorSlotView& v = values_.View().slots[size_t(s)];
        const int type = values_.SlotType(s);
        if (type == 0 || type == IFT_PULSE_CATCH) continue;
        std::string label = v.valueLabel[0];
        if (!label.empty() && label.back() == ':') label.pop_back();
        view_.names[size_t(s)] = "Ch" + std::to_string(s / 2 + 1) + "/Fn" + std::to_string(s % 2 + 1) + " " + label;
        if (const CScaling* scaling = values_.SlotScaling(s)) view_.units[size_t(s)] = scaling->units;
    }
}

CMonitorTrend::~CMonitorTrend() = default;

void CMonitorTrend::Changed() {
    ++view_.revision;
    NotifyViewChanged();
}

void CMonitorTrend::Sample() {
    const double nowMs = clock_.HighResMs();
    CTrendSample sample;
    sample.ms = nowMs;
    for (int s = 0; s < MONITOR_SLOTS; ++s)
        sample.value[size_t(s)] = MonitorScaledValue(values_, blocks_.Status(), s, &view_.lastText[size_t(s)]);
    samples_.push_back(sample);
    while (samples_.size() > MAX_SAMPLES) samples_.pop_front();
    if (file_.IsOpen()) WriteRow(nowMs);
    Changed();
}

void CMonitorTrend::OnPause() {
    view_.paused = !view_.paused;
    // Freezes only the end of the visible window; on resuming, EndMs follows the clock again.
    if (view_.paused) pausedAt_ = clock_.HighResMs();
    view_.pauseButtonText = view_.paused ? "Resume" : "Pause";
    Changed();
}

void CMonitorTrend::OnShowSeries(int slot, bool shown) {
    if (slot < 0 || slot >= MONITOR_SLOTS || view_.shown[size_t(slot)] == shown) return;
    view_.shown[size_t(slot)] = shown;
    Changed();
}

void CMonitorTrend::OnWindow(int index) {
    // WindowMs indexes WINDOW_SECONDS unchecked, so a bad index must be stopped here.
    if (index < 0 || index >= WINDOW_COUNT || index == view_.windowIndex) return;
    view_.windowIndex = index;
    Changed();
}

void CMonitorTrend::OnRecord() {
    if (file_.IsOpen()) {
        StopRecording();
        return;
    }
    CFileRequest request;
    request.title = "Record to CSV";
    request.filter = CSV_FILTER;
    request.defaultName = "monitor.csv";
    request.defaultExtension = "csv";
    request.askBeforeOverwrite = true;
    if (const auto path = ui_.SaveFile(nullptr, request)) StartRecording(*path);
}

bool CMonitorTrend::StartRecording(const std::string& path) {
    StopRecording();
    // Through the platform's file writer: the kernel's protections of shared folders hold, and a
    // FIFO whose reader goes away ends the recording with a message instead of the program.
    if (const int err = file_.Open(path, true)) {
        ui_.MessageBox(nullptr, "Cannot record to \"" + path + "\": " + RecordingError(err) + ".", CAPTION_ERROR,
                       MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The elapsed time and, beside it, the wall-clock time of the row (UTC, ISO 8601).
    std::string header = "time_s,time_utc";
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        const std::string p = ",ch" + std::to_string(s / 2 + 1) + "_fn" + std::to_string(s % 2 + 1);
        header += p + "_d1" + p + "_d2" + p + "_scaled" + p + "_status";
    }
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4; ++t)
            header += ",ch" + std::to_string(c + 1) + "_" + CMonitorInputsPage::TERMINAL_NAMES[t];
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) header += ",out" + std::to_string(o);
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) header += ",out" + std::to_string(o) + "_status";
    header += "\r\n";
    view_.recording = true;
    view_.recordPath = path;
    view_.rowsRecorded = 0;
    view_.recordButtonText = "Stop Recording";
    recordStartMs_ = -1;
    if (const int err = file_.Append(header.data(), header.size())) {
        const std::string why = RecordingError(err);
        StopRecording();
        ui_.MessageBox(nullptr, "Cannot record to \"" + path + "\": " + why + ".", CAPTION_ERROR,
                       MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    Changed();
    return true;
}

void CMonitorTrend::StopRecording() {
    if (!file_.IsOpen()) return;
    file_.Close();
    view_.recording = false;
    view_.recordButtonText = "Record...";
    Changed();
}

void CMonitorTrend::WriteRow(double nowMs) {
    if (recordStartMs_ < 0) recordStartMs_ = nowMs;
    const uint8_t* status = blocks_.Status();
    char cell[48];
    std::snprintf(cell, sizeof cell, "%.3f,", (nowMs - recordStartMs_) / 1000.0);
    line_ = cell;
    line_ += IsoUtcTime(clock_.WallMs());
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        std::snprintf(cell, sizeof cell, ",%d,%d,", MonitorSlotValue(status, s, 0), MonitorSlotValue(status, s, 1));
        line_ += cell;
        line_ += view_.lastText[size_t(s)];
        line_ += ',' + std::to_string(MonitorSlotStatus(status, s));
    }
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4; ++t) line_ += MonitorTerminal(status, c, t) ? ",1" : ",0";
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) line_ += (MonitorOutputNibble(status, o) & 1) ? ",1" : ",0";
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) line_ += ',' + std::to_string(status[42 + o]);
    line_ += "\r\n";
    // Every row reaches the file at once: a recording cut short keeps every row before it.
    if (const int err = file_.Append(line_.data(), line_.size())) {
        const std::string why = RecordingError(err);
        const std::string path = view_.recordPath;
        StopRecording();
        ui_.MessageBox(nullptr, "Recording to \"" + path + "\" stopped: " + why + ".", CAPTION_ERROR,
                       MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    ++view_.rowsRecorded;
}

CTrendValueAxis TrendValueAxis(double lowest, double highest) {
    // The negated comparison also catches NaN; reversed or infinite limits likewise fall back to
    // 0..1.
    if (!(lowest <= highest) || !std::isfinite(lowest) || !std::isfinite(highest)) lowest = 0, highest = 1;
    if (highest - lowest < 1e-9) {
        // One value: an axis of at least one either side, or of a tenth of the value when larger.
        const double around = std::max(1.0, std::fabs(lowest) * 0.1);
        lowest -= around;
        highest += around;
    }
    // About five steps: 1, 2 or 5 times a power of ten.
    const double rough = (highest - lowest) / 5;
    // For 3..47 rough is 8.8, power 1 and step 10, giving an axis of 0..50. For 0..1 rough is 0.2,
    // power 0.1 and step 0.2.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double norm = rough / power * (1 - 1e-9); // 2 stays 2 despite rounding
    const double step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * power;
    CTrendValueAxis axis;
    axis.step = step;
    axis.lo = std::floor(lowest / step) * step;
    axis.hi = std::ceil(highest / step) * step;
    // The small addition keeps an exact power of ten from falling to the next lower one: a step of
    // 0.1 needs 1 decimal, and 10 needs none.
    axis.decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
    return axis;
}
