/*
 * Keeps a working copy of the IO configuration and holds terminal roles, functions, scalings,
 * outputs and panels consistent with each other. Load clones a block into it, ChooseInput and
 * ChooseOutput change it, and Commit moves the result back and leaves it empty. The choice lists
 * carry the conflict rules: a pick is accepted only when its list offers it, and the Apply methods
 * carry it out without checking again. Fn1 lives on terminal A or C and Fn2 on B or D, so one pick
 * can free or enslave another terminal. Panels must be destroyed before the functions they show.
 */
#include "config/IOEditState.h"

#include <cstdio>

#include "config/Outputs.h"

namespace {

bool ValidChannel(int c) { return c == 0 || c == 1; }
bool ValidTerminal(int t) { return t >= TERMINAL_A && t <= TERMINAL_D; }
bool IsPrimaryOutput(int n) { return n == 0 || n == 2; }

// Each output has its own flags, so the same bit in outputs 0 and 2 names the same terminal but
// limits a different output.
uint8_t LimitBitC(int channel) { return channel == 0 ? OUT_FLAG_LIMIT_CH1_C : OUT_FLAG_LIMIT_CH2_C; }
uint8_t LimitBitD(int channel) { return channel == 0 ? OUT_FLAG_LIMIT_CH1_D : OUT_FLAG_LIMIT_CH2_D; }
// Every role other than ROLE_LIMIT_OUT0 yields 2, so callers test for a limit role first.
int LimitOutput(int32_t role) { return role == ROLE_LIMIT_OUT0 ? 0 : 2; }

std::string DiscreteText(int slot) {
    char text[32];
    std::snprintf(text, sizeof text, "Discrete on Ch%d/Fn%d", slot / 2 + 1, slot % 2 + 1);
    return text;
}

void Add(IOChoiceList& list, const char* text, int32_t value) { list.items.push_back({text, value}); }

// When no item has the current value, selected keeps its default while current still records the
// value.
void Select(IOChoiceList& list, int32_t current) {
    list.current = current;
    for (size_t i = 0; i < list.items.size(); ++i)
        if (list.items[i].value == current) list.selected = int(i);
}

} // namespace

CIOEditState::CIOEditState(IFunctionPanelHost* host) : host_(host) {}

CIOEditState::~CIOEditState() {
    for (auto& panel : panels_) panel.reset(); // before the functions they show
}

// ---- access ----

int32_t& CIOEditState::RoleRef(int channel, int terminal) {
    // An unknown terminal ends up at D, so the caller has to check channel and terminal first.
    switch (terminal) {
    case TERMINAL_A: return roleA[size_t(channel)];
    case TERMINAL_B: return roleB[size_t(channel)];
    case TERMINAL_C: return roleC[size_t(channel)];
    default: return roleD[size_t(channel)];
    }
}

int32_t CIOEditState::Role(int channel, int terminal) const {
    if (!ValidChannel(channel) || !ValidTerminal(terminal)) return ROLE_UNASSIGNED;
    return const_cast<CIOEditState*>(this)->RoleRef(channel, terminal);
}

CInputFunction* CIOEditState::Function(int channel, int function) const {
    if (!ValidChannel(channel) || (function != 0 && function != 1)) return nullptr;
    return functions_[size_t(Slot(channel, function))].get();
}

CScaling* CIOEditState::Scaling(int channel, int function) const {
    if (!ValidChannel(channel) || (function != 0 && function != 1)) return nullptr;
    return scalings_[size_t(Slot(channel, function))].get();
}

IFunctionPanel* CIOEditState::Panel(int channel, int function) const {
    if (!ValidChannel(channel) || (function != 0 && function != 1)) return nullptr;
    return panels_[size_t(Slot(channel, function))].get();
}

CCounter* CIOEditState::CounterAt(int channel, int function) const {
    return dynamic_cast<CCounter*>(Function(channel, function));
}

int CIOEditState::OutputDataMode(int channel, int function) const {
    return OutputDataModeOf(Function(channel, function), Scaling(channel, function));
}

// ---- panels ----

void CIOEditState::ShowChannel(int channel) {
    if (!ValidChannel(channel)) return;
    // The outgoing panels hand over their edits before they disappear. Commit relies on this,
    // since it applies edits for the shown channel alone.
    if (shownChannel >= 0) {
        for (int f = 0; f < 2; ++f)
            if (IFunctionPanel* p = Panel(shownChannel, f)) {
                p->ApplyEdits();
                p->Hide();
            }
    }
    shownChannel = channel;
    for (int f = 0; f < 2; ++f)
        if (IFunctionPanel* p = Panel(channel, f)) p->Show();
}

void CIOEditState::ApplyPanelEdits(int channel) {
    if (!ValidChannel(channel)) return;
    for (int f = 0; f < 2; ++f)
        if (IFunctionPanel* p = Panel(channel, f)) p->ApplyEdits();
}

void CIOEditState::RefreshPanels(int channel) {
    if (!ValidChannel(channel)) return;
    for (int f = 0; f < 2; ++f) RefreshPanel(channel, f);
}

void CIOEditState::RefreshPanel(int channel, int function) {
    if (IFunctionPanel* p = Panel(channel, function)) p->Refresh();
}

void CIOEditState::DestroyPanel(int channel, int function) {
    auto& panel = panels_[size_t(Slot(channel, function))];
    if (!panel) return;
    panel->Hide();
    panel.reset();
}

// Puts a new working function into the slot, with its panel (shown when its channel is shown).
void CIOEditState::Install(int channel, int function, std::unique_ptr<CInputFunction> fn) {
    int s = Slot(channel, function);
    // The old panel goes first because it refers to the function that the next line destroys. The
    // slot's scaling is not touched, which is how a switch between counter and quad counter keeps
    // it.
    DestroyPanel(channel, function);
    functions_[size_t(s)] = std::move(fn);
    if (host_ && functions_[size_t(s)])
        panels_[size_t(s)] = host_->CreatePanel(*this, channel, function, *functions_[size_t(s)]);
    if (panels_[size_t(s)] && channel == shownChannel) panels_[size_t(s)]->Show();
}

// ---- building blocks ----

void CIOEditState::UnassignOutputs(const CInputFunction& fn) {
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n)
        if (fn.outputFlags & (1u << n)) ApplyOutputPick(n, OSEL_UNASSIGNED);
}

// Empties a slot together with its panel, scaling and outputs. The terminal roles are left as they
// are, so each caller resets those that depended on the function.
void CIOEditState::RemoveSlot(int channel, int function) {
    int s = Slot(channel, function);
    // Must run while the function is still in its slot, because its outputFlags tell which outputs
    // to release.
    if (functions_[size_t(s)]) UnassignOutputs(*functions_[size_t(s)]);
    DestroyPanel(channel, function);
    functions_[size_t(s)].reset();
    scalings_[size_t(s)].reset();
    if (function == 0) {
        fn1Type[size_t(channel)] = IFT_NONE;
        fn1Terminal[size_t(channel)] = TERMINAL_NONE;
    } else {
        fn2Type[size_t(channel)] = IFT_NONE;
        fn2Terminal[size_t(channel)] = TERMINAL_NONE;
    }
}

// Undoes what the role on C does elsewhere, without changing roleC itself; the caller writes the
// new role afterwards. Roles that own a function match neither branch and are handled by FreeC.
void CIOEditState::ReleaseC(int channel) {
    int32_t role = roleC[size_t(channel)];
    if (role == ROLE_RESET_FN1) {
        if (CCounter* counter = CounterAt(channel, 0)) counter->resetInput = 0;
        RefreshPanel(channel, 0);
    } else if (role == ROLE_LIMIT_OUT0 || role == ROLE_LIMIT_OUT2) {
        OutputAssignment& out = outputs[size_t(LimitOutput(role))];
        out.flags = uint8_t(out.flags & ~LimitBitC(channel));
    }
}

void CIOEditState::ReleaseD(int channel) {
    int32_t role = roleD[size_t(channel)];
    if (role == ROLE_RESET_FN2) {
        if (CCounter* counter = CounterAt(channel, 1)) counter->resetInput = 0;
        RefreshPanel(channel, 1);
    } else if (role == ROLE_INHIBIT_FN1 || role == ROLE_CAPTURE_FN1) {
        // Inhibit and capture share terminal D, so giving up D clears both.
        if (CCounter* counter = CounterAt(channel, 0)) counter->inhibitInput = counter->captureInput = 0;
        RefreshPanel(channel, 0);
    } else if (role == ROLE_LIMIT_OUT0 || role == ROLE_LIMIT_OUT2) {
        OutputAssignment& out = outputs[size_t(LimitOutput(role))];
        out.flags = uint8_t(out.flags & ~LimitBitD(channel));
    }
}

// Makes C available whatever it holds: its own Fn1 function, the second half of an Fn2 dual edge
// timer, or a reset or limit role. roleC keeps its old value throughout, so the caller must
// overwrite it.
void CIOEditState::FreeC(int channel) {
    size_t c = size_t(channel);
    if (fn1Terminal[c] == TERMINAL_C) {
        RemoveSlot(channel, 0);
        if (roleD[c] == ROLE_SLAVED_DUAL) roleD[c] = ROLE_UNASSIGNED;
    } else if (roleC[c] == ROLE_SLAVED_DUAL) {
        // C is the second terminal of the Fn2 dual edge timer (the list never offers this, but a
        // loaded limit input can ask for it): the timer goes.
        RemoveSlot(channel, 1);
        roleD[c] = ROLE_UNASSIGNED;
    } else {
        ReleaseC(channel);
    }
}

// Mirror image of FreeC: D belongs to Fn2, and a slaved D belongs to the Fn1 dual edge timer on C,
// which then goes as a whole.
void CIOEditState::FreeD(int channel) {
    size_t c = size_t(channel);
    if (fn2Terminal[c] == TERMINAL_D) {
        RemoveSlot(channel, 1);
        if (roleC[c] == ROLE_SLAVED_DUAL) roleC[c] = ROLE_UNASSIGNED;
    } else if (roleD[c] == ROLE_SLAVED_DUAL) {
        RemoveSlot(channel, 0);
        roleC[c] = ROLE_UNASSIGNED;
    } else {
        ReleaseD(channel);
    }
}

// Counter <-> quad counter on A: the reset, inhibit and capture inputs in use, the reset value,
// the scaling and the outputs stay with the new function.
void CIOEditState::SwitchFn1Counter(int channel, bool quad) {
    size_t c = size_t(channel);
    std::unique_ptr<CCounter> fresh;
    if (quad)
        fresh = std::make_unique<CQuadCounter>();
    else
        fresh = std::make_unique<CCounter>();
    const CCounter* old = CounterAt(channel, 0);
    // Settings carry over only when a counter on A changes kind. Example: a counter with its reset
    // on C becomes a quad counter, so resetInput and resetMode are set on the new one and roleC
    // stays ROLE_RESET_FN1.
    if (old && fn1Terminal[c] == TERMINAL_A && old->isQuad != fresh->isQuad) {
        fresh->resetValue = old->resetValue;
        // The outputs still select this slot, so the flags must follow or they would no longer
        // match the selections.
        fresh->outputFlags = old->outputFlags;
        if (roleC[c] == ROLE_RESET_FN1) {
            fresh->resetInput = TERMINAL_C;
            fresh->resetMode = old->resetMode;
        }
        if (roleD[c] == ROLE_INHIBIT_FN1) {
            fresh->inhibitInput = TERMINAL_D;
            fresh->inhibitLevel = old->inhibitLevel;
        }
        if (roleD[c] == ROLE_CAPTURE_FN1) {
            fresh->captureInput = TERMINAL_D;
            fresh->captureEdge = old->captureEdge;
        }
        if (!quad) roleB[c] = ROLE_UNASSIGNED;
    }
    // Destroys the old counter, so everything taken from it has to be copied above.
    Install(channel, 0, std::move(fresh));
    roleA[c] = quad ? ROLE_QUAD_COUNTER : ROLE_COUNTER;
    fn1Type[c] = quad ? IFT_QUAD_COUNTER : IFT_COUNTER;
    fn1Terminal[c] = TERMINAL_A;
    if (quad) roleB[c] = ROLE_SLAVED_TO_A;
}

// ---- picks ----

void CIOEditState::ApplyInputPick(int channel, int terminal, int32_t value) {
    // Carries out a pick without checking it: ChooseInput has compared it with the list, and
    // LoadOutput comes here directly with limit roles.
    size_t c = size_t(channel);
    switch (terminal) {
    case TERMINAL_A:
        if (value == ROLE_UNASSIGNED) {
            if (fn1Terminal[c] == TERMINAL_A) {
                // RemoveSlot leaves roles alone, so those that served the Fn1 counter are dropped
                // here: B as second phase, C as reset, D as inhibit or capture. Limit roles on C
                // and D belong to an output and stay.
                RemoveSlot(channel, 0);
                if (roleB[c] == ROLE_SLAVED_TO_A) roleB[c] = ROLE_UNASSIGNED;
                if (roleC[c] == ROLE_RESET_FN1) roleC[c] = ROLE_UNASSIGNED;
                if (roleD[c] == ROLE_INHIBIT_FN1 || roleD[c] == ROLE_CAPTURE_FN1) roleD[c] = ROLE_UNASSIGNED;
            }
            roleA[c] = ROLE_UNASSIGNED;
        } else if (value == ROLE_COUNTER || value == ROLE_QUAD_COUNTER) {
            SwitchFn1Counter(channel, value == ROLE_QUAD_COUNTER);
        }
        break;
    case TERMINAL_B:
        if (value == ROLE_UNASSIGNED) {
            if (fn2Terminal[c] == TERMINAL_B) {
                // Of the roles on D only the Fn2 reset depends on this counter; the others stay.
                RemoveSlot(channel, 1);
                if (roleD[c] == ROLE_RESET_FN2) roleD[c] = ROLE_UNASSIGNED;
            }
            roleB[c] = ROLE_UNASSIGNED;
        } else if (value == ROLE_COUNTER) {
            Install(channel, 1, std::make_unique<CCounter>());
            roleB[c] = ROLE_COUNTER;
            fn2Type[c] = IFT_COUNTER;
            fn2Terminal[c] = TERMINAL_B;
        }
        break;
    case TERMINAL_C:
        switch (value) {
        case ROLE_UNASSIGNED:
            if (fn1Terminal[c] == TERMINAL_C) {
                RemoveSlot(channel, 0);
                if (roleD[c] == ROLE_SLAVED_DUAL) roleD[c] = ROLE_UNASSIGNED;
            } else {
                ReleaseC(channel);
            }
            roleC[c] = ROLE_UNASSIGNED;
            break;
        case ROLE_PULSE_CATCH:
        case ROLE_EDGE_TIMER:
        case ROLE_DUAL_EDGE_TIMER:
            // Has to come before the assignments: when Fn1 is already on C, FreeC calls
            // RemoveSlot, which resets fn1Type and fn1Terminal. Going from a dual edge timer to an
            // edge timer also frees D this way.
            FreeC(channel);
            fn1Type[c] = value; // the role codes 3..5 are the function types
            roleC[c] = value;
            fn1Terminal[c] = TERMINAL_C;
            if (value == ROLE_DUAL_EDGE_TIMER) roleD[c] = ROLE_SLAVED_DUAL;
            Install(channel, 0, CreateFreshInputFunction(value));
            break;
        case ROLE_RESET_FN1:
            // ReleaseC is enough here, since the list offers this role only with a counter on A,
            // and then C cannot hold an Fn1 timer.
            ReleaseC(channel);
            if (CCounter* counter = CounterAt(channel, 0)) counter->resetInput = TERMINAL_C;
            RefreshPanel(channel, 0);
            roleC[c] = ROLE_RESET_FN1;
            break;
        case ROLE_LIMIT_OUT0:
        case ROLE_LIMIT_OUT2:
            // Changing from Limit Out 0 to Limit Out 2 clears the channel's C bit in outputs[0]
            // here, and the bit is set in outputs[2] below.
            FreeC(channel);
            roleC[c] = value;
            outputs[size_t(LimitOutput(value))].flags |= LimitBitC(channel);
            break;
        default: break;
        }
        break;
    case TERMINAL_D:
        switch (value) {
        case ROLE_UNASSIGNED:
            if (fn2Terminal[c] == TERMINAL_D) {
                RemoveSlot(channel, 1);
                if (roleC[c] == ROLE_SLAVED_DUAL) roleC[c] = ROLE_UNASSIGNED;
            } else {
                ReleaseD(channel);
            }
            roleD[c] = ROLE_UNASSIGNED;
            break;
        case ROLE_PULSE_CATCH:
        case ROLE_EDGE_TIMER:
        case ROLE_DUAL_EDGE_TIMER:
            FreeD(channel);
            fn2Type[c] = value;
            roleD[c] = value;
            fn2Terminal[c] = TERMINAL_D;
            if (value == ROLE_DUAL_EDGE_TIMER) roleC[c] = ROLE_SLAVED_DUAL;
            Install(channel, 1, CreateFreshInputFunction(value));
            break;
        case ROLE_RESET_FN2:
            ReleaseD(channel);
            if (CCounter* counter = CounterAt(channel, 1)) counter->resetInput = TERMINAL_D;
            RefreshPanel(channel, 1);
            roleD[c] = ROLE_RESET_FN2;
            break;
        case ROLE_INHIBIT_FN1:
        case ROLE_CAPTURE_FN1:
            // Clears both inhibitInput and captureInput when D held either role, so going from
            // capture to inhibit leaves only the new one set. An Fn2 timer on D is removed as
            // well.
            FreeD(channel);
            if (CCounter* counter = CounterAt(channel, 0)) {
                if (value == ROLE_INHIBIT_FN1)
                    counter->inhibitInput = TERMINAL_D;
                else
                    counter->captureInput = TERMINAL_D;
            }
            RefreshPanel(channel, 0);
            roleD[c] = value;
            break;
        case ROLE_LIMIT_OUT0:
        case ROLE_LIMIT_OUT2:
            FreeD(channel);
            roleD[c] = value;
            outputs[size_t(LimitOutput(value))].flags |= LimitBitD(channel);
            break;
        default: break;
        }
        break;
    default: break;
    }
}

// The second output of the pair goes back to Unassigned, and the limit inputs of the pulse
// output are released.
void CIOEditState::CleanUpPulse(int output) {
    // Expects output 0 or 2. For an output that was not a pulse output the partner is not slaved
    // and no limit bits are set, so nothing changes.
    size_t partner = size_t(output + 1);
    if (outputSelection[partner] == OSEL_SLAVED) {
        outputSelection[partner] = OSEL_UNASSIGNED;
        outputs[partner] = OutputAssignment{};
    }
    OutputAssignment& out = outputs[size_t(output)];
    const int32_t limitRole = output == 0 ? ROLE_LIMIT_OUT0 : ROLE_LIMIT_OUT2;
    for (int channel = 0; channel < 2; ++channel) {
        // Flag and role must agree before the terminal is freed: when output 0 is cleaned up, a C
        // that limits output 2 keeps its role.
        if ((out.flags & LimitBitC(channel)) && roleC[size_t(channel)] == limitRole)
            roleC[size_t(channel)] = ROLE_UNASSIGNED;
        if ((out.flags & LimitBitD(channel)) && roleD[size_t(channel)] == limitRole)
            roleD[size_t(channel)] = ROLE_UNASSIGNED;
    }
    out.flags = uint8_t(out.flags & ~OUT_FLAG_LIMIT_MASK);
}

void CIOEditState::ApplyOutputPick(int output, int32_t value) {
    size_t n = size_t(output);
    // An output has at most one driving function, so bit n is taken from all slots before the new
    // driver gets it.
    for (auto& fn : functions_)
        if (fn) fn->outputFlags = uint8_t(fn->outputFlags & ~(1u << n));
    if (host_ && shownChannel >= 0) host_->ClearFunctionGroups(shownChannel);

    // The offset picks the slot: OSEL_DISCRETE_SLOT0 + 2 gives slot 2, which is Ch2/Fn1.
    int slot = value - OSEL_DISCRETE_SLOT0;
    bool discrete = slot >= 0 && slot < IO_SLOT_COUNT && functions_[size_t(slot)];
    OutputAssignment& out = outputs[n];
    if (IsPrimaryOutput(output) && (value == OSEL_PULSE_STEP_DIR || value == OSEL_PULSE_CW_CCW)) {
        size_t partner = n + 1;
        outputSelection[n] = value;
        // The selection value is stored unchanged as the type, so these selection codes and the
        // OutputType codes have to stay equal.
        out.type = value;
        ClearDefaultCommand(out); // the limit bits stay
        // The next output is taken over as the other half of the pair: picking Step/Dir on output
        // 2 makes output 3 OUT_DIRECTION with everything else at its default.
        outputSelection[partner] = OSEL_SLAVED;
        outputs[partner] = OutputAssignment{};
        outputs[partner].type = value == OSEL_PULSE_STEP_DIR ? OUT_DIRECTION : OUT_CCW;
    } else {
        if (discrete) {
            functions_[size_t(slot)]->outputFlags |= uint8_t(1u << n);
            outputSelection[n] = value;
            out.type = value;
        } else {
            // Unassigned, and a discrete pick on a slot without a function.
            outputSelection[n] = OSEL_UNASSIGNED;
            out.type = OUT_UNASSIGNED;
        }
        // Leaves the limit bits in place, which CleanUpPulse needs to find the terminals to free.
        ClearDefaultCommand(out);
        if (IsPrimaryOutput(output)) CleanUpPulse(output);
    }
    if (shownChannel >= 0) RefreshPanels(shownChannel);
}

bool CIOEditState::ChooseInput(int channel, int terminal, int32_t value) {
    if (!ValidChannel(channel) || !ValidTerminal(terminal)) return false;
    if (value == Role(channel, terminal)) return false;
    // The list is rebuilt from the current state and decides, so a conflict rule added to
    // InputChoices also holds here. A slaved terminal is refused through enabled.
    IOChoiceList list = InputChoices(channel, terminal);
    if (!list.enabled) return false;
    bool offered = false;
    for (const IOChoice& item : list.items) offered = offered || item.value == value;
    if (!offered) return false;
    // A switch between counter and quad counter copies from the old function, so edits still
    // pending in its panel have to reach it first.
    if (terminal == TERMINAL_A) ApplyPanelEdits(channel);
    ApplyInputPick(channel, terminal, value);
    if (shownChannel >= 0) RefreshPanels(shownChannel);
    return true;
}

bool CIOEditState::ChooseOutput(int output, int32_t value) {
    if (output < 0 || output >= IO_OUTPUT_COUNT) return false;
    if (value == outputSelection[size_t(output)]) return false;
    IOChoiceList list = OutputChoices(output);
    if (!list.enabled) return false;
    bool offered = false;
    for (const IOChoice& item : list.items) offered = offered || item.value == value;
    if (!offered) return false;
    ApplyOutputPick(output, value);
    return true;
}

// ---- choice lists ----

IOChoiceList CIOEditState::InputChoices(int channel, int terminal) const {
    IOChoiceList list;
    if (!ValidChannel(channel) || !ValidTerminal(terminal)) {
        list.enabled = false;
        return list;
    }
    size_t c = size_t(channel);
    // A function slot is open to a terminal when it is empty or already sits there; the second
    // case allows changing the type in place. With a quad counter on A, C offers no timers, while
    // D still offers them as long as Fn2 is empty or on D.
    bool fn1FreeForA = fn1Type[c] == IFT_NONE || fn1Terminal[c] == TERMINAL_A;
    bool fn1FreeForC = fn1Type[c] == IFT_NONE || fn1Terminal[c] == TERMINAL_C;
    bool fn2FreeForB = fn2Type[c] == IFT_NONE || fn2Terminal[c] == TERMINAL_B;
    bool fn2FreeForD = fn2Type[c] == IFT_NONE || fn2Terminal[c] == TERMINAL_D;
    bool fn1Counter = roleA[c] == ROLE_COUNTER || roleA[c] == ROLE_QUAD_COUNTER;
    bool pulseOn0 = outputSelection[0] == OSEL_PULSE_STEP_DIR || outputSelection[0] == OSEL_PULSE_CW_CCW;
    bool pulseOn2 = outputSelection[2] == OSEL_PULSE_STEP_DIR || outputSelection[2] == OSEL_PULSE_CW_CCW;

    switch (terminal) {
    case TERMINAL_A:
        Add(list, "Unassigned", ROLE_UNASSIGNED);
        if (fn1FreeForA) Add(list, "Counter", ROLE_COUNTER);
        // The quad counter needs B as well, so a counter on B rules it out.
        if (fn1FreeForA && (roleB[c] == ROLE_UNASSIGNED || roleB[c] == ROLE_SLAVED_TO_A))
            Add(list, "Quad Counter", ROLE_QUAD_COUNTER);
        break;
    case TERMINAL_B:
        if (roleB[c] == ROLE_SLAVED_TO_A) {
            Add(list, "Slaved to A", CHOICE_SLAVED);
            list.enabled = false;
            break;
        }
        Add(list, "Unassigned", ROLE_UNASSIGNED);
        if (fn2FreeForB) Add(list, "Counter", ROLE_COUNTER);
        break;
    case TERMINAL_C:
        if (roleC[c] == ROLE_SLAVED_DUAL) {
            Add(list, "Slaved to D", CHOICE_SLAVED);
            list.enabled = false;
            break;
        }
        Add(list, "Unassigned", ROLE_UNASSIGNED);
        if (fn1Counter) Add(list, "Reset Fn 1", ROLE_RESET_FN1);
        if (fn1FreeForC) {
            Add(list, "Pulse Catch", ROLE_PULSE_CATCH);
            Add(list, "Edge Timer", ROLE_EDGE_TIMER);
            // The second terminal must be free or already slaved to this timer; a limit or inhibit
            // role on D hides the entry.
            if (roleD[c] == ROLE_UNASSIGNED || roleD[c] == ROLE_SLAVED_DUAL)
                Add(list, "Dual Edge Timer", ROLE_DUAL_EDGE_TIMER);
        }
        if (pulseOn0) Add(list, "Limit Out 0", ROLE_LIMIT_OUT0);
        if (pulseOn2) Add(list, "Limit Out 2", ROLE_LIMIT_OUT2);
        break;
    case TERMINAL_D:
        if (roleD[c] == ROLE_SLAVED_DUAL) {
            Add(list, "Slaved to C", CHOICE_SLAVED);
            list.enabled = false;
            break;
        }
        Add(list, "Unassigned", ROLE_UNASSIGNED);
        if (roleB[c] == ROLE_COUNTER) Add(list, "Reset Fn 2", ROLE_RESET_FN2);
        if (fn1Counter) {
            Add(list, "Inhibit Fn 1", ROLE_INHIBIT_FN1);
            Add(list, "Capture Fn 1", ROLE_CAPTURE_FN1);
        }
        if (fn2FreeForD) {
            Add(list, "Pulse Catch", ROLE_PULSE_CATCH);
            Add(list, "Edge Timer", ROLE_EDGE_TIMER);
            if (roleC[c] == ROLE_UNASSIGNED || roleC[c] == ROLE_SLAVED_DUAL)
                Add(list, "Dual Edge Timer", ROLE_DUAL_EDGE_TIMER);
        }
        if (pulseOn0) Add(list, "Limit Out 0", ROLE_LIMIT_OUT0);
        if (pulseOn2) Add(list, "Limit Out 2", ROLE_LIMIT_OUT2);
        break;
    default: break;
    }
    Select(list, Role(channel, terminal));
    return list;
}

IOChoiceList CIOEditState::OutputChoices(int output) const {
    IOChoiceList list;
    if (output < 0 || output >= IO_OUTPUT_COUNT) {
        list.enabled = false;
        return list;
    }
    size_t n = size_t(output);
    if (IsPrimaryOutput(output)) {
        Add(list, "Unassigned", OSEL_UNASSIGNED);
        int32_t self = outputSelection[n];
        // A pulse needs the next output too. With output 1 on a discrete function, output 0 offers
        // no pulse; once output 0 is a pulse output, output 1 is slaved and both pulse forms stay
        // on offer.
        if (outputSelection[n + 1] == OSEL_UNASSIGNED || self == OSEL_PULSE_STEP_DIR || self == OSEL_PULSE_CW_CCW) {
            Add(list, "Pulse (Step/Dir)", OSEL_PULSE_STEP_DIR);
            Add(list, "Pulse (CW/CCW)", OSEL_PULSE_CW_CCW);
        }
    } else if (outputSelection[n] == OSEL_SLAVED) {
        Add(list, output == 1 ? "Slaved to 0" : "Slaved to 2", CHOICE_SLAVED);
        list.enabled = false;
        Select(list, outputSelection[n]);
        return list;
    } else {
        Add(list, "Unassigned", OSEL_UNASSIGNED);
    }
    // Only slots holding a function can drive an output, matching the test in ApplyOutputPick.
    for (int s = 0; s < IO_SLOT_COUNT; ++s)
        if (functions_[size_t(s)]) list.items.push_back({DiscreteText(s), OSEL_DISCRETE_SLOT0 + s});
    Select(list, outputSelection[n]);
    return list;
}

// ---- scalings ----

void CIOEditState::ClearDefaultCommands(int channel, int function) {
    const CInputFunction* fn = Function(channel, function);
    if (!fn) return;
    // outputFlags has one bit per driven output: a value of 5 means outputs 0 and 2.
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n)
        if (fn->outputFlags & (1u << n)) ClearDefaultCommand(outputs[size_t(n)]);
}

void CIOEditState::SetScaling(int channel, int function, std::unique_ptr<CScaling> scaling) {
    if (!ValidChannel(channel) || (function != 0 && function != 1)) return;
    auto& slot = scalings_[size_t(Slot(channel, function))];
    uint8_t oldType = slot ? slot->type : uint8_t(SCALING_NONE);
    uint8_t newType = scaling ? scaling->type : uint8_t(SCALING_NONE);
    bool levelScaling = newType == SCALING_RATE || newType == SCALING_INTERVAL;
    // Compared before the old scaling is replaced. Equal rate or interval types imply that both
    // pointers are set, since a null scaling counts as SCALING_NONE, so format can be read on both
    // sides.
    if (oldType != newType || (levelScaling && slot->format != scaling->format))
        ClearDefaultCommands(channel, function);
    slot = std::move(scaling);
    if (shownChannel >= 0) RefreshPanels(shownChannel);
}

// ---- load and commit ----

void CIOEditState::Clear() {
    for (auto& panel : panels_) panel.reset();
    for (auto& fn : functions_) fn.reset();
    for (auto& sc : scalings_) sc.reset();
    outputs = {};
    outputSelection = {};
    roleA = roleB = roleC = roleD = {};
    fn1Terminal = fn2Terminal = {};
    fn1Type = fn2Type = {};
    // With no channel shown, Install creates panels without showing them, and the refresh calls
    // are skipped until ShowChannel runs.
    shownChannel = -1;
}

// Places a stored function as Configure IO would have placed it. Terminal conflicts that only a
// hand-made image can hold are settled in favour of Fn1: a Fn2 function whose terminal Fn1
// already uses stays out (its slot loads empty), a Fn2 reset input on an occupied D is dropped,
// and a quad counter stored as Fn2 moves to an empty Fn1.
void CIOEditState::PlaceLoaded(int channel, int function, const CInputFunction& source, std::array<int, 4>& remap) {
    size_t c = size_t(channel);
    int from = Slot(channel, function);
    // Working on a clone keeps the block unchanged until Commit.
    std::unique_ptr<CInputFunction> fn = source.Clone();
    auto* counter = dynamic_cast<CCounter*>(fn.get());
    // Stays -1 when the function is left out; the cases break off before they change a role or
    // type.
    int target = -1;
    switch (source.type) {
    case IFT_COUNTER:
        if (!counter) break;
        if (function == 1) {
            if (roleB[c] != ROLE_UNASSIGNED) break; // B is the quad counter's second phase
            fn2Type[c] = IFT_COUNTER;
            fn2Terminal[c] = TERMINAL_B;
            roleB[c] = ROLE_COUNTER;
            // Fn1 is placed first and may already hold D through inhibit, capture or a dual edge
            // timer.
            if (counter->resetInput) {
                if (roleD[c] == ROLE_UNASSIGNED)
                    roleD[c] = ROLE_RESET_FN2;
                else
                    counter->resetInput = 0;
            }
            target = Slot(channel, 1);
            break;
        }
        [[fallthrough]];
    case IFT_QUAD_COUNTER: {
        if (!counter) break;
        bool quad = source.type == IFT_QUAD_COUNTER;
        // Only a quad counter gets here as Fn2. It moves when Fn1, C and D are all free, since its
        // reset, inhibit and capture inputs use those terminals.
        if (function == 1 && (fn1Type[c] != IFT_NONE || roleC[c] != ROLE_UNASSIGNED || roleD[c] != ROLE_UNASSIGNED))
            break;
        if (quad && roleB[c] != ROLE_UNASSIGNED) break;
        fn1Type[c] = source.type;
        fn1Terminal[c] = TERMINAL_A;
        roleA[c] = quad ? ROLE_QUAD_COUNTER : ROLE_COUNTER;
        if (quad) roleB[c] = ROLE_SLAVED_TO_A;
        if (counter->resetInput) roleC[c] = ROLE_RESET_FN1;
        if (counter->inhibitInput) roleD[c] = ROLE_INHIBIT_FN1;
        if (counter->captureInput) roleD[c] = ROLE_CAPTURE_FN1;
        target = Slot(channel, 0);
        break;
    }
    case IFT_PULSE_CATCH:
    case IFT_EDGE_TIMER:
    case IFT_DUAL_EDGE_TIMER: {
        bool dual = source.type == IFT_DUAL_EDGE_TIMER;
        int32_t& own = function == 0 ? roleC[c] : roleD[c];
        int32_t& other = function == 0 ? roleD[c] : roleC[c];
        // Fn1 owns C and may need D, Fn2 the reverse. Example: a dual edge timer stored as Fn2
        // stays out when C already resets Fn1.
        if (own != ROLE_UNASSIGNED || (dual && other != ROLE_UNASSIGNED)) break;
        own = source.type; // role codes 3..5 are the function types
        if (dual) other = ROLE_SLAVED_DUAL;
        if (function == 0) {
            fn1Type[c] = source.type;
            fn1Terminal[c] = TERMINAL_C;
        } else {
            fn2Type[c] = source.type;
            fn2Terminal[c] = TERMINAL_D;
        }
        target = from;
        break;
    }
    default: break;
    }
    // Tells the scalings and outputs where the function went: a quad counter moved from slot 1 to
    // slot 0 sets remap[1] to 0.
    remap[size_t(from)] = target;
    if (target < 0) return;
    fn->outputFlags = 0; // rebuilt from the outputs
    Install(channel, target % 2, std::move(fn));
}

void CIOEditState::LoadOutput(int output, const OutputAssignment& stored, const std::array<int, 4>& remap) {
    size_t n = size_t(output);
    int storedSlot = DrivingSlot(stored.type);
    if (IsPrimaryOutput(output) && (stored.type == OUT_STEP || stored.type == OUT_CW)) {
        // This pick clears the default command, so the stored fields are copied back after it. It
        // also slaves the next output, which is why output 0 has to load before 1 and output 2
        // before 3.
        ApplyOutputPick(output, stored.type);
        // The limit bits are left out here and set again by the picks below, so each bit and its
        // terminal role appear together.
        outputs[n].flags = uint8_t(stored.flags & ~OUT_FLAG_LIMIT_MASK);
        outputs[n].command = stored.command;
        outputs[n].param8 = stored.param8;
        outputs[n].param16 = stored.param16;
        outputs[n].param32 = stored.param32;
        // The limit inputs come back through their picks, so the terminals they take are freed.
        int32_t role = output == 0 ? ROLE_LIMIT_OUT0 : ROLE_LIMIT_OUT2;
        for (int channel = 0; channel < 2; ++channel) {
            // May remove a function that was just loaded on that terminal and unassign the outputs
            // it drove. If outputs 0 and 2 both claim a terminal, output 2 gets it because it
            // loads later.
            if (stored.flags & LimitBitC(channel)) ApplyInputPick(channel, TERMINAL_C, role);
            if (stored.flags & LimitBitD(channel)) ApplyInputPick(channel, TERMINAL_D, role);
        }
        return;
    }
    if (storedSlot < 0 || outputSelection[n] == OSEL_SLAVED) return; // a slaved output keeps its pair
    int slot = remap[size_t(storedSlot)];
    // The slot can be empty although remap is valid, because a limit input loaded earlier may have
    // removed the function.
    if (slot < 0 || !functions_[size_t(slot)]) return; // no function drives it: Unassigned
    ApplyOutputPick(output, OSEL_DISCRETE_SLOT0 + slot);
    // Limit bits have no meaning on a discrete output; the default command comes back as stored.
    outputs[n].flags = uint8_t(stored.flags & ~OUT_FLAG_LIMIT_MASK);
    outputs[n].command = stored.command;
    outputs[n].param8 = stored.param8;
    outputs[n].param16 = stored.param16;
    outputs[n].param32 = stored.param32;
}

void CIOEditState::Load(const CIOConfigBlock& io) {
    Clear();
    std::array<int, 4> remap = {-1, -1, -1, -1};
    for (int channel = 0; channel < 2; ++channel)
        for (int function = 0; function < 2; ++function)
            if (const CInputFunction* fn = io.Function(Slot(channel, function)))
                PlaceLoaded(channel, function, *fn, remap);
    // Each placed function takes its scaling along, accepted or not (Commit sorts that out).
    for (int s = 0; s < IO_SLOT_COUNT; ++s)
        if (remap[size_t(s)] >= 0 && io.Scaling(s)) scalings_[size_t(remap[size_t(s)])] = io.Scaling(s)->Clone();
    // Comes last because discrete outputs need their functions in place, and because a limit pick
    // can empty a slot, whose scaling must already be there to be removed with it.
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n) LoadOutput(n, io.outputs[size_t(n)], remap);
}

void CIOEditState::Commit(CIOConfigBlock& io) {
    if (shownChannel >= 0) ApplyPanelEdits(shownChannel);
    io.outputs = outputs;
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        // The function objects change owner but not address, so the panels' references hold until
        // Clear destroys the panels.
        std::unique_ptr<CInputFunction> fn = std::move(functions_[size_t(s)]);
        std::unique_ptr<CScaling> scaling = std::move(scalings_[size_t(s)]);
        if (fn) {
            // Decided before fn is moved away; a scaling the function does not accept is dropped.
            bool keep = scaling && fn->AcceptsScaling(*scaling);
            io.SetFunction(s, std::move(fn));
            io.SetScaling(s, keep ? std::move(scaling) : nullptr);
        } else {
            // An empty working slot also removes what the block held there before.
            io.SetFunction(s, nullptr);
            io.SetScaling(s, nullptr);
        }
    }
    // The panels showed functions that now belong to the configuration.
    Clear();
}
