#pragma once
// The two pages of Monitor I/O. Both work on the link's mirrors of the module's shared RAM through
// CModuleBlocks (links/ModuleBlocks.h, which gives both layouts): they read the status and output
// blocks and change the output block in place; the link's monitor polling writes a changed block
// on its next tick and reads it back on the tick after.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/StatusLabel.h"
#include "iomap/OutputCommand.h"
#include "links/ModuleBlocks.h"
#include "platform/UiHost.h"

class CIOConfigBlock;
class CModuleLink;

inline constexpr int MONITOR_SLOTS = 4;
inline constexpr int MONITOR_OUTPUTS = 4;
inline constexpr int MONITOR_TERMINALS = 8; // channel * 4 + terminal (A..D)

// The signed double words and the status byte of slot `s` in the status block.
int32_t MonitorSlotValue(const uint8_t* status, int slot, int which); // which 0 = D1, 1 = D2
uint8_t MonitorSlotStatus(const uint8_t* status, int slot);
// Terminal t (0 = A .. 3 = D) of channel c (0, 1).
bool MonitorTerminal(const uint8_t* status, int channel, int terminal);
// The 4-bit state of output o.
uint8_t MonitorOutputNibble(const uint8_t* status, int output);
// The text and colours of an "Out n" indicator for an output nibble.
void MonitorOutputIndicator(uint8_t nibble, CStatusLabel& label);

// The counter's title on the input page ("Up Counter w/Reset and Capture").
std::string MonitorCounterTitle(const class CCounter& counter);

// One function box of the input page.
struct CMonitorSlotView {
    std::string title;
    std::array<std::string, 2> valueLabel{}, valueText{};
    std::array<std::string, 2> statusLabel{};
    std::array<CStatusLabel, 2> status{};
    std::array<std::string, 2> controlLabel{};
    std::array<bool, 2> controlEnabled{}, controlChecked{};
};

struct CMonitorInputsView {
    std::array<CMonitorSlotView, MONITOR_SLOTS> slots{};
    std::array<CStatusLabel, MONITOR_TERMINALS> terminals{};
    std::array<CStatusLabel, MONITOR_OUTPUTS> outputs{};
    // Rises with every change of the state above (a view redraws only when it moved).
    uint64_t revision = 0;
};

// "I/O Status && Input Functions".
class CMonitorInputsPage : public CWindowLogic {
public:
    static constexpr const char* TITLE = "I/O Status && Input Functions";
    static constexpr const char* TERMINAL_NAMES[4] = {"A", "B", "C", "D"};
    static constexpr const char* OUTPUT_NAMES[4] = {"Out 0", "Out 1", "Out 2", "Out 3"};

    // `io` may be null (every box "Unconfigured").
    CMonitorInputsPage(CModuleLink& link, const CIOConfigBlock* io);

    using ViewType = CMonitorInputsView;
    const CMonitorInputsView& View() const { return view_; }

    // Labels from the functions; asks for a read-back of the output block and a first full refresh.
    void Start();
    // The labels from the functions only (the module is asked for nothing).
    void ShowLabels();
    // On every data notification (wParam 1: the output block was read back or read first).
    void Refresh(uintptr_t wParam);
    // A "Control Bit 1" (bit 0) or "Control Bit 2" (bit 1) button of a slot got its new state.
    void OnControlBit(int slot, int bit, bool checked);

    bool FirstRefreshPending() const { return firstRefresh_; }
    // The slot's function type when it has a valid one (1..5), else 0.
    int SlotType(int slot) const;
    bool SlotHasCapture(int slot) const;
    const class CScaling* SlotScaling(int slot) const { return scalings_[size_t(slot)]; }

private:
    void Label(int slot);
    void Changed();

    CModuleBlocks blocks_;
    std::array<const class CInputFunction*, MONITOR_SLOTS> functions_{};
    std::array<const class CScaling*, MONITOR_SLOTS> scalings_{};
    bool firstRefresh_ = true;
    CMonitorInputsView view_;
};

// One output column of the output page.
struct CMonitorOutputView {
    std::string title;
    bool commandEnabled = false;
    std::vector<std::string> commandTexts;
    int commandIndex = -1; // the chosen command in commandTexts, -1 none
    std::string msbLabel;
    bool msbEnabled = false;
    std::string msbText;
    std::array<COutputParameter, 3> parameters{};
    char formatMark = 'I';
    std::array<bool, OUTPUT_CONTROL_COUNT> controlEnabled{}, controlChecked{};
    std::array<std::string, OUTPUT_STATUS_COUNT> statusLabel{};
    std::array<bool, OUTPUT_STATUS_COUNT> statusEnabled{};
    std::array<CStatusLabel, OUTPUT_STATUS_COUNT> status{};
};

struct CMonitorOutputsView {
    std::array<CMonitorOutputView, MONITOR_OUTPUTS> outputs{};
    uint64_t revision = 0;
};

// "Output Functions": one COutputCommand per output, shown and driven against the link's mirrors.
class CMonitorOutputsPage : public CWindowLogic {
public:
    static constexpr const char* TITLE = "Output Functions";
    static constexpr const char* COMMAND_LABEL = "Command";
    static constexpr const char* MSB_LABEL = "Command MSB";
    static constexpr const char* PARAMETER_LABELS[3] = {"Parameter 1", "Parameter 2", "Parameter 3"};
    static constexpr const char* SEND_BUTTON = "!";
    // The six indicators' labels, in bit order (the third reads "Table Complete" in preset mode).
    static constexpr const char* STATUS_LABELS[OUTPUT_STATUS_COUNT] = {
        "Output Enabled", "Position Loaded", "Output Active", "Output Stalled", "Command Error", "Command Complete"};

    CMonitorOutputsPage(IUiHost& ui, CModuleLink& link, const CIOConfigBlock* io);

    using ViewType = CMonitorOutputsView;
    const CMonitorOutputsView& View() const { return view_; }

    void Start();
    void Refresh(uintptr_t wParam);
    // The command list's selection (index into the offered commands).
    void OnSelectCommand(int output, int index);
    // Typing into the MSB field and the parameter fields (ignored while disabled).
    void OnMsbText(int output, const std::string& text);
    void OnParameterText(int output, int parameter, const std::string& text);
    // "!" next to Parameter 1 (0) or 2 (1).
    void OnSend(int output, int parameter);
    // One of the four check buttons got its new state.
    void OnControl(int output, EOutputControl control, bool checked);

    const COutputCommand& Command(int output) const { return commands_[size_t(output)]; }
    bool FirstRefreshPending() const { return firstRefresh_; }

private:
    void Show(int output);
    void Fail(const COutputCommand& command);
    void Changed();

    IUiHost& ui_;
    CModuleBlocks blocks_;
    std::vector<COutputCommand> commands_;
    bool firstRefresh_ = true;
    CMonitorOutputsView view_;
};
