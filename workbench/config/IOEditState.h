#pragma once
// The working copy of Configure IO: which function each terminal of a channel carries, which
// choices each terminal and output list offers, and what each pick changes. The dialog shows
// the choice lists and forwards the user's picks; the function panels are reached through a
// small interface so the rules run (and are tested) without any window.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"

class CIOEditState;

// What a terminal of a channel is used for; also the value of the terminal's list entries.
enum InputRole : int32_t {
    ROLE_UNASSIGNED = 0,
    ROLE_COUNTER = 1,
    ROLE_QUAD_COUNTER = 2,
    ROLE_PULSE_CATCH = 3,
    ROLE_EDGE_TIMER = 4,
    ROLE_DUAL_EDGE_TIMER = 5,
    ROLE_RESET_FN1 = 6,
    ROLE_RESET_FN2 = 7,
    ROLE_INHIBIT_FN1 = 8,
    ROLE_CAPTURE_FN1 = 9,
    ROLE_SLAVED_TO_A = 10,
    ROLE_SLAVED_DUAL = 11, // the second terminal of a dual edge timer
    ROLE_LIMIT_OUT0 = 12,
    ROLE_LIMIT_OUT2 = 13,
};

// The value chosen in an output's list.
enum OutputSelection : int32_t {
    OSEL_UNASSIGNED = 0,
    OSEL_PULSE_STEP_DIR = 1,
    OSEL_PULSE_CW_CCW = 2,
    OSEL_DISCRETE_SLOT0 = 3, // 3..6: discrete on slot 0..3
    OSEL_SLAVED = 7,         // second output of a pulse pair
};

// The value of the single entry of a slaved terminal or output list.
inline constexpr int32_t CHOICE_SLAVED = -1;

struct IOChoice {
    std::string text;
    int32_t value = 0;
};

struct IOChoiceList {
    std::vector<IOChoice> items;
    bool enabled = true;
    int32_t current = 0; // the terminal's role or the output's selection
    int selected = -1;   // index of the entry whose value equals `current`; -1 for none
};

// A function panel: shows and edits the options of the working function of one slot.
class IFunctionPanel {
public:
    virtual ~IFunctionPanel() = default;
    virtual void Show() = 0;       // update the function group, refresh, make visible
    virtual void Hide() = 0;       // clear the function group, hide
    virtual void Refresh() = 0;    // redraw from the function
    virtual bool ApplyEdits() = 0; // typed values into the function; true when any changed
};

// Creates the panels; implemented by the Configure IO dialog (and by tests).
class IFunctionPanelHost {
public:
    virtual ~IFunctionPanelHost() = default;
    // A hidden panel for slot (channel, function) around the working function; may be null.
    virtual std::unique_ptr<IFunctionPanel> CreatePanel(CIOEditState& state, int channel, int function,
                                                        CInputFunction& workingFunction) = 0;
    // Hides the output buttons, output labels and Scaling buttons of both groups of the shown
    // channel; called before every output pick.
    virtual void ClearFunctionGroups(int channel) { (void)channel; }
};

class CIOEditState {
public:
    std::array<OutputAssignment, IO_OUTPUT_COUNT> outputs{};
    std::array<int32_t, IO_OUTPUT_COUNT> outputSelection{};
    // Per channel: the role of each terminal.
    std::array<int32_t, 2> roleA{}, roleB{}, roleC{}, roleD{};
    // Per channel: the terminal of Fn1 (0, 1 = A, 3 = C) and of Fn2 (0, 2 = B, 4 = D).
    std::array<uint8_t, 2> fn1Terminal{}, fn2Terminal{};
    // Per channel: the InputFunctionType of Fn1 and Fn2 (0 = none).
    std::array<int32_t, 2> fn1Type{}, fn2Type{};
    // The channel whose panels are visible; -1 before the first is shown.
    int shownChannel = -1;

    explicit CIOEditState(IFunctionPanelHost* host = nullptr);
    ~CIOEditState();
    CIOEditState(const CIOEditState&) = delete;
    CIOEditState& operator=(const CIOEditState&) = delete;

    // Builds the working copy from the configuration; panels are created hidden. A configuration
    // that breaks the model's rules loads as the nearest consistent working copy.
    void Load(const CIOConfigBlock& io);
    // Writes the working copy back: outputs, functions, and each scaling the function accepts.
    // Afterwards the working copy is empty (its panels destroyed).
    void Commit(CIOConfigBlock& io);

    // The list of terminal 1..4 (A..D) of channel 0..1, and of output 0..3.
    IOChoiceList InputChoices(int channel, int terminal) const;
    IOChoiceList OutputChoices(int output) const;
    // Apply a pick. A value the list does not offer (or a disabled list, or the current value)
    // changes nothing and gives false.
    bool ChooseInput(int channel, int terminal, int32_t value);
    bool ChooseOutput(int output, int32_t value);

    // Shows channel 0..1: the panels of the channel shown so far apply their edits and hide, the
    // panels of `channel` are shown.
    void ShowChannel(int channel);
    void ApplyPanelEdits(int channel);
    void RefreshPanels(int channel);

    CInputFunction* Function(int channel, int function) const;
    CScaling* Scaling(int channel, int function) const;
    IFunctionPanel* Panel(int channel, int function) const;
    int32_t Role(int channel, int terminal) const;
    // OutputDataMode of the slot on the working copy (see OutputMode in Outputs.h).
    int OutputDataMode(int channel, int function) const;

    // Replaces the slot's working scaling (the scaling wizard's result; null removes it). A change
    // of scaling type, or of the output format of a Rate or Interval scaling, clears the default
    // output commands of the outputs the function drives.
    void SetScaling(int channel, int function, std::unique_ptr<CScaling> scaling);
    // Clears flags bit 0 and the parameters of every output the slot's function drives.
    void ClearDefaultCommands(int channel, int function);

private:
    static int Slot(int channel, int function) { return channel * 2 + function; }
    int32_t& RoleRef(int channel, int terminal);
    CCounter* CounterAt(int channel, int function) const;

    void Clear();
    void PlaceLoaded(int channel, int function, const CInputFunction& source, std::array<int, 4>& remap);
    void LoadOutput(int output, const OutputAssignment& stored, const std::array<int, 4>& remap);

    void Install(int channel, int function, std::unique_ptr<CInputFunction> fn);
    void DestroyPanel(int channel, int function);
    void RefreshPanel(int channel, int function);
    void UnassignOutputs(const CInputFunction& fn);
    void RemoveSlot(int channel, int function);
    void ReleaseC(int channel);
    void ReleaseD(int channel);
    void FreeC(int channel);
    void FreeD(int channel);
    void SwitchFn1Counter(int channel, bool quad);

    void ApplyInputPick(int channel, int terminal, int32_t value);
    void ApplyOutputPick(int output, int32_t value);
    void CleanUpPulse(int output);

    IFunctionPanelHost* host_;
    std::array<std::unique_ptr<IFunctionPanel>, IO_SLOT_COUNT> panels_;
    std::array<std::unique_ptr<CInputFunction>, IO_SLOT_COUNT> functions_;
    std::array<std::unique_ptr<CScaling>, IO_SLOT_COUNT> scalings_;
};
