#include "editors/FunctionPanels.h"

#include <cstdio>

#include "config/NumberText.h"
#include "config/Outputs.h"

const char* PanelTooltip(int id) {
    switch (id) {
    case TIP_CAPTURE: return "Capture signal: rising or falling";
    case TIP_DIRECTION: return "Count direction: up or down";
    case TIP_COUNT_EDGES: return "Count edges: rising, falling or both";
    case TIP_RESET: return "Reset signal: rising/falling edge or high/low level";
    case TIP_INHIBIT: return "Inhibit signal: high/low level";
    case TIP_PULSE_CATCH: return "Pulse catch: select high or low pulses";
    case TIP_TIMING_EDGES: return "Timing edges: all combinations of rising and falling";
    case TIP_DUAL_TIMING_EDGES: return "Dual timing edges: all combinations of rising and falling";
    default: return "";
    }
}

void CFunctionGroupView::Clear() {
    buttonVisible = {};
    labelVisible = {};
    buttonText = {};
    scalingVisible = false;
}

// ---- base ----

CFunctionPanel::CFunctionPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function,
                               CInputFunction& fn)
    : owner_(owner), state_(state), channel_(channel), function_(function), function_obj_(fn) {}

CFunctionPanel::~CFunctionPanel() = default;

COptionButton CFunctionPanel::Button(int icon, int tooltipId, std::string text) {
    COptionButton b;
    b.visible = true;
    b.icon = icon;
    b.text = std::move(text);
    b.tooltipId = tooltipId;
    b.tooltip = PanelTooltip(tooltipId);
    return b;
}

void CFunctionPanel::UpdateGroup() {
    CFunctionGroupView* group = owner_.Group(channel_, function_);
    if (!group) return;
    int mode = state_.OutputDataMode(channel_, function_);
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) {
        size_t i = size_t(n);
        group->buttonVisible[i] = group->labelVisible[i] = false;
        group->buttonText[i].clear();
        if (!(function_obj_.outputFlags & (1u << n))) continue;
        if (mode == OUTPUT_MODE_PRESET || mode == OUTPUT_MODE_LEVEL) {
            char text[32];
            bool hasDefault = state_.outputs[i].flags & OUT_FLAG_DEFAULT;
            std::snprintf(text, sizeof text, "%d : %s%s", n, mode == OUTPUT_MODE_PRESET ? "Preset" : "Level",
                          hasDefault ? " *" : "");
            group->buttonVisible[i] = true;
            group->buttonText[i] = text;
        } else if (mode == OUTPUT_MODE_PULSE_FOLLOWER) {
            group->labelVisible[i] = true;
        }
    }
    group->scalingVisible = ScalingAllowed();
    group->scalingIcon = state_.Scaling(channel_, function_) ? ICON_SCALED : ICON_NOT_SCALED;
}

void CFunctionPanel::Show() {
    visible_ = true;
    Refresh();
}

void CFunctionPanel::Hide() {
    if (CFunctionGroupView* group = owner_.Group(channel_, function_)) group->Clear();
    visible_ = false;
    Notify();
}

void CFunctionPanel::Refresh() {
    UpdateGroup();
    Redraw();
    Notify();
}

void CFunctionPanel::OptionChanged() { Refresh(); }

void CFunctionPanel::Notify() {
    NotifyViewChanged();
    owner_.PanelChanged();
}

// ---- counter ----

CCounterPanel::CCounterPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function,
                             CCounter& counter)
    : CFunctionPanel(owner, state, channel, function, counter), counter_(counter) {
    Redraw();
}

void CCounterPanel::Redraw() {
    const CCounter& c = counter_;
    const char* own = function_ == 0 ? "A" : "B";
    view_.quad = c.isQuad != 0;
    if (view_.quad) {
        view_.direction = COptionButton{};
        view_.upDownLabelVisible = true;
        view_.terminal = "A\nB";
    } else {
        view_.direction =
            Button(c.countDown ? ICON_COUNT_DOWN : ICON_COUNT_UP, TIP_DIRECTION, c.countDown ? "Down" : "Up");
        view_.upDownLabelVisible = false;
        view_.terminal = own;
    }
    static constexpr int COUNTER_EDGES[3] = {ICON_EDGE_RISING, ICON_EDGE_FALLING, ICON_EDGE_BOTH};
    static constexpr int QUAD_EDGES[3] = {ICON_QUAD_1X, ICON_QUAD_2X, ICON_QUAD_4X};
    int edges = c.countEdges >= 0 && c.countEdges <= 2 ? c.countEdges : 2;
    view_.countIn = Button(view_.quad ? QUAD_EDGES[edges] : COUNTER_EDGES[edges], TIP_COUNT_EDGES);

    static constexpr int RESET_ICONS[4] = {ICON_EDGE_RISING, ICON_EDGE_FALLING, ICON_LEVEL_HIGH, ICON_LEVEL_LOW};
    view_.reset = CPanelRow{};
    if (c.resetInput) {
        view_.reset.visible = true;
        view_.reset.label = "Reset";
        view_.reset.terminal = function_ == 0 ? "C" : "D";
        view_.reset.button = Button(RESET_ICONS[c.resetMode & 3], TIP_RESET);
    }
    view_.inhibit = CPanelRow{};
    if (c.inhibitInput) {
        view_.inhibit.visible = true;
        view_.inhibit.label = "Inhibit";
        view_.inhibit.terminal = "D";
        view_.inhibit.button = Button(c.inhibitLevel ? ICON_LEVEL_LOW : ICON_LEVEL_HIGH, TIP_INHIBIT);
    }
    view_.capture = CPanelRow{};
    if (c.captureInput) {
        view_.capture.visible = true;
        view_.capture.label = "Capture";
        view_.capture.terminal = "D";
        view_.capture.button = Button(c.captureEdge ? ICON_EDGE_FALLING : ICON_EDGE_RISING, TIP_CAPTURE);
    }
    // A value typed but not applied yet stays in the edit.
    if (!resetValueTyped_) view_.resetValueText = std::to_string(c.resetValue);
}

void CCounterPanel::OnDirection() {
    if (counter_.isQuad) return;
    counter_.countDown = counter_.countDown ? 0 : 1;
    OptionChanged();
}

void CCounterPanel::OnCountEdges() {
    counter_.countEdges = counter_.countEdges >= 0 && counter_.countEdges < 2 ? counter_.countEdges + 1 : 0;
    OptionChanged();
}

void CCounterPanel::OnResetMode() {
    if (!counter_.resetInput) return;
    counter_.resetMode = (counter_.resetMode + 1) & 3;
    OptionChanged();
}

void CCounterPanel::OnInhibitLevel() {
    if (!counter_.inhibitInput) return;
    counter_.inhibitLevel = counter_.inhibitLevel ? 0 : 1;
    OptionChanged();
}

void CCounterPanel::OnCaptureEdge() {
    if (!counter_.captureInput) return;
    counter_.captureEdge = counter_.captureEdge ? 0 : 1;
    OptionChanged();
}

void CCounterPanel::OnResetValueChange(const std::string& text) {
    view_.resetValueText = text;
    resetValueTyped_ = true;
    Notify();
}

bool CCounterPanel::ApplyEdits() {
    if (!resetValueTyped_) return false;
    resetValueTyped_ = false;
    int32_t value = talvo::ReadInteger(view_.resetValueText);
    bool changed = value != counter_.resetValue;
    counter_.resetValue = value;
    view_.resetValueText = std::to_string(value);
    return changed;
}

// ---- pulse catch ----

CPulseCatchPanel::CPulseCatchPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function,
                                   CPulseCatch& fn)
    : CFunctionPanel(owner, state, channel, function, fn), catch_(fn) {
    Redraw();
}

void CPulseCatchPanel::Redraw() {
    view_.terminal = function_ == 0 ? "C" : "D";
    view_.pulseIn = Button(catch_.polarity ? ICON_PULSE_LOW : ICON_PULSE_HIGH, TIP_PULSE_CATCH);
    if (!minTyped_) view_.minWidthText = std::to_string(catch_.minWidthUs);
    if (!outTyped_) view_.outWidthText = std::to_string(catch_.outWidthMs);
}

void CPulseCatchPanel::OnPolarity() {
    catch_.polarity = catch_.polarity ? 0 : 1;
    OptionChanged();
}

void CPulseCatchPanel::OnMinWidthChange(const std::string& text) {
    view_.minWidthText = text;
    minTyped_ = true;
    Notify();
}

void CPulseCatchPanel::OnOutWidthChange(const std::string& text) {
    view_.outWidthText = text;
    outTyped_ = true;
    Notify();
}

bool CPulseCatchPanel::ApplyEdits() {
    bool changed = false;
    if (minTyped_) {
        int32_t v = talvo::ReadInteger(view_.minWidthText);
        changed = changed || v != catch_.minWidthUs;
        catch_.minWidthUs = v;
        view_.minWidthText = std::to_string(v);
        minTyped_ = false;
    }
    if (outTyped_) {
        int32_t v = talvo::ReadInteger(view_.outWidthText);
        changed = changed || v != catch_.outWidthMs;
        catch_.outWidthMs = v;
        view_.outWidthText = std::to_string(v);
        outTyped_ = false;
    }
    return changed;
}

// ---- edge timers ----

CEdgeTimerPanel::CEdgeTimerPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function,
                                 CEdgeTimer& timer)
    : CFunctionPanel(owner, state, channel, function, timer), timer_(timer) {
    Redraw();
}

void CEdgeTimerPanel::Redraw() {
    static constexpr int ICONS[4] = {ICON_TIMING_RISING_RISING, ICON_TIMING_RISING_FALLING, ICON_TIMING_FALLING_RISING,
                                     ICON_TIMING_FALLING_FALLING};
    view_.title = "Edge Timer";
    view_.dual = false;
    view_.edge1Label = "Edge In";
    view_.terminal = function_ == 0 ? "C" : "D";
    view_.edge2Label.clear();
    view_.edge2Terminal.clear();
    view_.timing = Button(ICONS[timer_.timingEdges & 3], TIP_TIMING_EDGES);
    if (!freeRunClicked_) view_.freeRun = timer_.freeRun != 0;
}

void CEdgeTimerPanel::OnTimingEdges() {
    timer_.timingEdges = (timer_.timingEdges + 1) & 3;
    OptionChanged();
}

void CEdgeTimerPanel::OnFreeRun(bool checked) {
    view_.freeRun = checked;
    freeRunClicked_ = true;
    Notify();
}

bool CEdgeTimerPanel::ApplyEdits() {
    if (!freeRunClicked_) return false;
    freeRunClicked_ = false;
    int32_t value = view_.freeRun ? 1 : 0;
    bool changed = value != timer_.freeRun;
    timer_.freeRun = value;
    return changed;
}

CDualEdgeTimerPanel::CDualEdgeTimerPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel, int function,
                                         CDualEdgeTimer& timer)
    : CEdgeTimerPanel(owner, state, channel, function, timer) {
    Redraw();
}

void CDualEdgeTimerPanel::Redraw() {
    static constexpr int ICONS[4] = {ICON_DUAL_RISING_RISING, ICON_DUAL_RISING_FALLING, ICON_DUAL_FALLING_RISING,
                                     ICON_DUAL_FALLING_FALLING};
    view_.title = "Dual Edge Timer";
    view_.dual = true;
    view_.edge1Label = "Edge 1 In";
    view_.terminal = function_ == 0 ? "C" : "D";
    view_.edge2Label = "Edge 2 In";
    view_.edge2Terminal = function_ == 0 ? "D" : "C";
    view_.timing = Button(ICONS[timer_.timingEdges & 3], TIP_DUAL_TIMING_EDGES);
    if (!freeRunClicked_) view_.freeRun = timer_.freeRun != 0;
}

std::unique_ptr<CFunctionPanel> CreateFunctionPanel(IFunctionGroupHost& owner, CIOEditState& state, int channel,
                                                    int function, CInputFunction& fn) {
    switch (fn.type) {
    case IFT_COUNTER:
    case IFT_QUAD_COUNTER:
        if (auto* c = dynamic_cast<CCounter*>(&fn))
            return std::make_unique<CCounterPanel>(owner, state, channel, function, *c);
        break;
    case IFT_PULSE_CATCH:
        if (auto* p = dynamic_cast<CPulseCatch*>(&fn))
            return std::make_unique<CPulseCatchPanel>(owner, state, channel, function, *p);
        break;
    case IFT_EDGE_TIMER:
        if (auto* t = dynamic_cast<CEdgeTimer*>(&fn))
            return std::make_unique<CEdgeTimerPanel>(owner, state, channel, function, *t);
        break;
    case IFT_DUAL_EDGE_TIMER:
        if (auto* d = dynamic_cast<CDualEdgeTimer*>(&fn))
            return std::make_unique<CDualEdgeTimerPanel>(owner, state, channel, function, *d);
        break;
    default: break;
    }
    return nullptr;
}
