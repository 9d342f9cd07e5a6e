#include "core/MonitorPages.h"

#include "config/Captions.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"
#include "links/ModuleLink.h"

namespace {

// A range test, so it depends on the order of the IFT_ values. It accepts null, and it has to pass
// before a function is cast to its derived type.
bool ValidType(const CInputFunction* f) {
    return f != nullptr && f->type >= IFT_COUNTER && f->type <= IFT_DUAL_EDGE_TIMER;
}
bool IsCounter(int type) { return type == IFT_COUNTER || type == IFT_QUAD_COUNTER; }
bool IsTimer(int type) { return type == IFT_EDGE_TIMER || type == IFT_DUAL_EDGE_TIMER; }

std::string Scaled(const CScaling& scaling, int32_t value) {
    std::string text;
    scaling.Format(text, value, false);
    return text;
}

// Tells whether the field changed. Callers gather the result with |=, which does not
// short-circuit, so each assignment is still made after an earlier one has reported a change.
template <class T>
bool Assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

} // namespace

int32_t MonitorSlotValue(const uint8_t* status, int slot, int which) {
    return CModuleBlocks::SlotValueOf(status, slot, which);
}

uint8_t MonitorSlotStatus(const uint8_t* status, int slot) { return status[STATUS_OFF_SLOT_STATUS + size_t(slot)]; }

bool MonitorTerminal(const uint8_t* status, int channel, int terminal) {
    return CModuleBlocks::TerminalOf(status, channel, terminal);
}

uint8_t MonitorOutputNibble(const uint8_t* status, int output) { return CModuleBlocks::OutputNibbleOf(status, output); }

// Bit 3 chooses between pulse and discrete wording, and bit 0 says on or off. Bit 1 matters only
// for a discrete output that is on: 0x3 shows green, 0x1 yellow, and 0x9 reads "Pulse:Active".
void MonitorOutputIndicator(uint8_t nibble, CStatusLabel& label) {
    const bool on = (nibble & 0x1) != 0;
    if (nibble & 0x8)
        on ? label.SetText("Pulse:Active", COLOUR_BLACK, COLOUR_GREEN)
           : label.SetText("Pulse:Inactive", COLOUR_BLACK, COLOUR_BUTTON_FACE);
    else if (on)
        label.SetText("Discrete:On", COLOUR_BLACK, (nibble & 0x2) ? COLOUR_GREEN : COLOUR_YELLOW);
    else
        label.SetText("Discrete:Off", COLOUR_BLACK, COLOUR_BUTTON_FACE);
}

// A quad counter is named so whatever its count direction. The first input named takes "w/", and
// those after a reset are joined by "and", as in "Up Counter w/Reset and Capture".
std::string MonitorCounterTitle(const CCounter& counter) {
    std::string title = counter.type == IFT_QUAD_COUNTER ? "Quad Counter"
        : counter.countDown != 0                         ? "Down Counter"
                                                         : "Up Counter";
    const bool reset = counter.resetInput != 0;
    if (reset) title += " w/Reset";
    if (counter.captureInput != 0) title += reset ? " and Capture" : " w/Capture";
    if (counter.inhibitInput != 0) title += reset ? " and Inhibit" : " w/Inhibit";
    return title;
}

// ---- Input page --------------------------------------------------------------------------------

CMonitorInputsPage::CMonitorInputsPage(CModuleLink& link, const CIOConfigBlock* io) : blocks_(link) {
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        functions_[size_t(s)] = io != nullptr ? io->Function(s) : nullptr;
        const CScaling* scaling = io != nullptr ? io->Scaling(s) : nullptr;
        scalings_[size_t(s)] = scaling != nullptr && scaling->type != SCALING_NONE ? scaling : nullptr;
    }
}

// Gives 0 for a missing function and for a type out of range alike, so Refresh shows neither
// values nor lamps for such a slot.
int CMonitorInputsPage::SlotType(int slot) const {
    const CInputFunction* f = functions_[size_t(slot)];
    return ValidType(f) ? f->type : 0;
}

// The type tests come first because the cast to CCounter holds only for the two counter types.
bool CMonitorInputsPage::SlotHasCapture(int slot) const {
    const CInputFunction* f = functions_[size_t(slot)];
    return ValidType(f) && IsCounter(f->type) && static_cast<const CCounter*>(f)->captureInput != 0;
}

// Rebuilds a slot's view from nothing, so no text of an earlier configuration is left. The
// branches run from null over out-of-range types to the known ones; the casts in the later
// branches rely on that order.
void CMonitorInputsPage::Label(int slot) {
    CMonitorSlotView& v = view_.slots[size_t(slot)];
    v = CMonitorSlotView{};
    const CInputFunction* f = functions_[size_t(slot)];
    const bool scaled = scalings_[size_t(slot)] != nullptr;
    if (f == nullptr || f->type == IFT_NONE) {
        v.title = "Unconfigured";
    } else if (!ValidType(f)) {
        v.title = "Unknown";
    } else if (f->type == IFT_PULSE_CATCH) {
        v.title = "Pulse Catch";
        v.statusLabel = {"Output", "Captured Start"};
        v.controlLabel[0] = "Enable Capture";
    } else if (IsTimer(f->type)) {
        v.title = f->type == IFT_EDGE_TIMER ? "Edge Timer" : "Dual Edge Timer";
        v.valueLabel = {scaled ? "Scaled Units:" : "Last Time:", "Timer:"};
        v.statusLabel = {"Captured Start", "Capture Complete"};
        // A free-running timer gets no label here, and an empty label leaves the control disabled
        // below.
        if (static_cast<const CEdgeTimer*>(f)->freeRun == 0) v.controlLabel[0] = "Enable Capture";
    } else {
        const auto* c = static_cast<const CCounter*>(f);
        const bool capture = c->captureInput != 0;
        v.title = MonitorCounterTitle(*c);
        v.valueLabel[0] = scaled ? "Scaled Units:" : "Current Count:";
        // The second value depends on the set-up: the captured value when there is a capture
        // input, else the raw count beside a scaled one, else nothing. Refresh fills the value by
        // the same cases, so change both together.
        v.valueLabel[1] = capture ? "Captured Value:" : scaled ? "Raw Count:" : "";
        v.statusLabel = {capture ? "Captured Count" : "", "At Reset Value"};
        v.controlLabel = {capture ? "Enable Capture" : "", "Reset Count"};
    }
    // The label decides whether a control can be used: an empty one disables it, and OnControlBit
    // then ignores it. The lamps start at -1, neither on nor off, until a refresh brings data.
    for (int b = 0; b < 2; ++b) {
        v.controlEnabled[size_t(b)] = !v.controlLabel[size_t(b)].empty();
        v.status[size_t(b)].SetOnOff(-1);
    }
}

void CMonitorInputsPage::ShowLabels() {
    for (int s = 0; s < MONITOR_SLOTS; ++s) Label(s);
    for (CStatusLabel& l : view_.terminals) l.SetOnOff(-1);
    for (CStatusLabel& l : view_.outputs) l.SetText("", COLOUR_BLACK, COLOUR_BUTTON_FACE);
}

void CMonitorInputsPage::Start() {
    ShowLabels();
    blocks_.RequestReadBack();
    firstRefresh_ = true;
    Changed();
}

void CMonitorInputsPage::Changed() {
    ++view_.revision;
    NotifyViewChanged();
}

void CMonitorInputsPage::Refresh(uintptr_t wParam) {
    bool changed = false;
    const uint8_t* status = blocks_.Status();
    if (wParam == 1 || firstRefresh_) {
        firstRefresh_ = false;
        for (int s = 0; s < MONITOR_SLOTS; ++s) {
            const uint8_t bits = blocks_.SlotControl(s);
            for (int b = 0; b < 2; ++b)
                changed |= Assign(view_.slots[size_t(s)].controlChecked[size_t(b)], (bits >> b & 1) != 0);
        }
    }
    for (int s = 0; s < MONITOR_SLOTS; ++s) {
        CMonitorSlotView& v = view_.slots[size_t(s)];
        const int type = SlotType(s);
        const CScaling* scaling = scalings_[size_t(s)];
        const int32_t d1 = MonitorSlotValue(status, s, 0), d2 = MonitorSlotValue(status, s, 1);
        const uint8_t bits = MonitorSlotStatus(status, s);
        std::string value1, value2;
        if (IsCounter(type) || IsTimer(type)) value1 = scaling != nullptr ? Scaled(*scaling, d1) : std::to_string(d1);
        if (IsTimer(type))
            value2 = std::to_string(d2);
        else if (IsCounter(type) && SlotHasCapture(s))
            value2 = scaling != nullptr ? Scaled(*scaling, d2) : std::to_string(d2);
        else if (IsCounter(type) && scaling != nullptr)
            value2 = std::to_string(d2);
        changed |= Assign(v.valueText[0], value1);
        changed |= Assign(v.valueText[1], value2);
        int status1 = -1, status2 = -1;
        if (type != 0) {
            if (!IsCounter(type) || SlotHasCapture(s)) status1 = bits & 1;
            status2 = bits >> 1 & 1;
        }
        const int before = v.status[0].RepaintCount() + v.status[1].RepaintCount();
        v.status[0].SetOnOff(status1);
        v.status[1].SetOnOff(status2);
        changed |= v.status[0].RepaintCount() + v.status[1].RepaintCount() != before;
    }
    int repaints = 0;
    for (const CStatusLabel& l : view_.terminals) repaints += l.RepaintCount();
    for (const CStatusLabel& l : view_.outputs) repaints += l.RepaintCount();
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4; ++t) view_.terminals[size_t(4 * c + t)].SetOnOff(MonitorTerminal(status, c, t) ? 1 : 0);
    for (int o = 0; o < MONITOR_OUTPUTS; ++o)
        MonitorOutputIndicator(MonitorOutputNibble(status, o), view_.outputs[size_t(o)]);
    for (const CStatusLabel& l : view_.terminals) repaints -= l.RepaintCount();
    for (const CStatusLabel& l : view_.outputs) repaints -= l.RepaintCount();
    if (changed || repaints != 0) Changed();
}

void CMonitorInputsPage::OnControlBit(int slot, int bit, bool checked) {
    if (slot < 0 || slot >= MONITOR_SLOTS || bit < 0 || bit > 1) return;
    CMonitorSlotView& v = view_.slots[size_t(slot)];
    if (!v.controlEnabled[size_t(bit)]) return;
    const uint8_t bits = blocks_.SlotControl(slot);
    blocks_.SetSlotControl(slot, checked ? uint8_t(bits | 1u << bit) : uint8_t(bits & ~(1u << bit)));
    v.controlChecked[size_t(bit)] = checked;
    Changed();
}

// ---- Output page -------------------------------------------------------------------------------

CMonitorOutputsPage::CMonitorOutputsPage(IUiHost& ui, CModuleLink& link, const CIOConfigBlock* io)
    : ui_(ui), blocks_(link) {
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) commands_.emplace_back(io, o);
}

void CMonitorOutputsPage::Changed() {
    ++view_.revision;
    NotifyViewChanged();
}

// Copies what depends on the chosen command. The MSB text is left out, so the callers set it
// themselves.
void CMonitorOutputsPage::Show(int output) {
    const COutputCommand& c = commands_[size_t(output)];
    CMonitorOutputView& v = view_.outputs[size_t(output)];
    v.msbLabel = c.MsbLabel();
    v.msbEnabled = c.MsbEnabled();
    for (int i = 0; i < 3; ++i) v.parameters[size_t(i)] = c.Parameter(i);
    v.formatMark = c.FormatMark();
}

void CMonitorOutputsPage::Start() {
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) {
        const COutputCommand& c = commands_[size_t(o)];
        CMonitorOutputView& v = view_.outputs[size_t(o)];
        v = CMonitorOutputView{};
        v.title = c.Title();
        for (uint8_t code : c.Commands()) v.commandTexts.emplace_back(OutputCommandText(code));
        v.commandEnabled = !v.commandTexts.empty();
        v.msbText = "0";
        Show(o);
        for (int k = 0; k < OUTPUT_CONTROL_COUNT; ++k)
            v.controlEnabled[size_t(k)] = c.ControlEnabled(EOutputControl(k));
        const auto bits = c.Status(blocks_.Status());
        for (int k = 0; k < OUTPUT_STATUS_COUNT; ++k) {
            v.statusLabel[size_t(k)] = bits[size_t(k)].label;
            v.statusEnabled[size_t(k)] = bits[size_t(k)].enabled;
            v.status[size_t(k)].SetOnOff(-1);
        }
    }
    blocks_.RequestReadBack();
    firstRefresh_ = true;
    Changed();
}

void CMonitorOutputsPage::Refresh(uintptr_t wParam) {
    bool changed = false;
    const bool controls = wParam == 1 || firstRefresh_;
    firstRefresh_ = false;
    for (int o = 0; o < MONITOR_OUTPUTS; ++o) {
        const COutputCommand& c = commands_[size_t(o)];
        CMonitorOutputView& v = view_.outputs[size_t(o)];
        if (controls)
            for (int k = 0; k < OUTPUT_CONTROL_COUNT; ++k)
                changed |= Assign(v.controlChecked[size_t(k)], c.ControlState(EOutputControl(k), blocks_.Outputs()));
        const auto bits = c.Status(blocks_.Status());
        for (int k = 0; k < OUTPUT_STATUS_COUNT; ++k) {
            const int before = v.status[size_t(k)].RepaintCount();
            v.status[size_t(k)].SetOnOff(bits[size_t(k)].enabled ? int(bits[size_t(k)].on) : -1);
            changed |= v.status[size_t(k)].RepaintCount() != before;
        }
    }
    if (changed) Changed();
}

void CMonitorOutputsPage::OnSelectCommand(int output, int index) {
    if (output < 0 || output >= MONITOR_OUTPUTS) return;
    COutputCommand& c = commands_[size_t(output)];
    if (index < 0 || index >= int(c.Commands().size())) return;
    if (!c.Choose(c.Commands()[size_t(index)], blocks_.Outputs())) return;
    CMonitorOutputView& v = view_.outputs[size_t(output)];
    v.commandIndex = index;
    v.msbText = std::to_string(c.Msb());
    Show(output);
    Changed();
}

// The view keeps the text even when it is no valid byte, while the command keeps its last valid
// one. After 7 and then 300, the text is "300" and the command still holds 7, which is why
// OnControl checks the text again.
void CMonitorOutputsPage::OnMsbText(int output, const std::string& text) {
    if (output < 0 || output >= MONITOR_OUTPUTS) return;
    COutputCommand& c = commands_[size_t(output)];
    CMonitorOutputView& v = view_.outputs[size_t(output)];
    if (!c.MsbEnabled()) return;
    v.msbText = text;
    int64_t value = 0;
    // The byte as typed; what is no number in 0..255 is refused when the command is processed.
    if (ParseCommandInteger(text, value) && value >= 0 && value <= 255) c.SetMsb(uint8_t(value));
    Changed();
}

void CMonitorOutputsPage::OnParameterText(int output, int parameter, const std::string& text) {
    if (output < 0 || output >= MONITOR_OUTPUTS || parameter < 0 || parameter > 2) return;
    COutputCommand& c = commands_[size_t(output)];
    // Text the command object does not accept never reaches the view, so no change is announced.
    if (!c.SetParameterText(parameter, text)) return;
    view_.outputs[size_t(output)].parameters[size_t(parameter)].text = text;
    Changed();
}

// Takes its wording from the command's Error(), so it is to be called directly after the call that
// failed, before another one on the same command.
void CMonitorOutputsPage::Fail(const COutputCommand& command) {
    ui_.MessageBox(nullptr, command.Error() + ".\nNothing was sent to the output.", CAPTION_ERROR,
                   MB_OK | MB_ICONEXCLAMATION);
}

void CMonitorOutputsPage::OnSend(int output, int parameter) {
    if (output < 0 || output >= MONITOR_OUTPUTS || parameter < 0 || parameter > 1) return;
    COutputCommand& c = commands_[size_t(output)];
    if (!c.Parameter(parameter).sendButton) return;
    if (!c.SendParameter(parameter, blocks_.Outputs())) Fail(c);
}

void CMonitorOutputsPage::OnControl(int output, EOutputControl control, bool checked) {
    if (output < 0 || output >= MONITOR_OUTPUTS || control < 0 || control >= OUTPUT_CONTROL_COUNT) return;
    COutputCommand& c = commands_[size_t(output)];
    CMonitorOutputView& v = view_.outputs[size_t(output)];
    if (!c.ControlEnabled(control)) return;
    int64_t msb = 0;
    if (control == OUTPUT_PROCESS && checked && c.MsbEnabled() &&
        !(ParseCommandInteger(v.msbText, msb) && msb >= 0 && msb <= 255)) {
        ui_.MessageBox(nullptr,
                       std::string(MSB_LABEL) + " (\"" + c.MsbLabel() + "\"): \"" + v.msbText +
                           "\" is not a number from 0 to 255.\nNothing was sent to the output.",
                       CAPTION_ERROR, MB_OK | MB_ICONEXCLAMATION);
    } else if (!c.SetControl(control, checked, blocks_.Outputs())) {
        Fail(c);
    }
    // The button shows what the output block holds now.
    v.controlChecked[size_t(control)] = c.ControlState(control, blocks_.Outputs());
    Changed();
}
