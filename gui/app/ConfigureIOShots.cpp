// The screenshots of Configure IO and the windows it opens: every function type in each slot, both
// default output dialogs, the preset table editors, every page of the scaling wizard with its live
// preview, and the map-outputs prompt.
#include <QTabBar>

#include "gui/ScriptSteps.h"

using ShotFn = void (*)(QWidget*, const char*);

namespace {

void ShowChannel(CUiScript& s, int channel) {
    s.Then([&s, channel] {
         for (QTabBar* t : s.Current()->findChildren<QTabBar*>())
             if (t->accessibleName() == QStringLiteral("Channel")) t->setCurrentIndex(channel);
     }).Pause(100);
}

void Snap(CUiScript& s, ShotFn shot, const char* name) {
    s.Pause(150).Then([&s, shot, name] { shot(s.Current(), name); });
}

void Window(CUiScript& s, const char* title) { s.WaitForWindow(QString::fromLatin1(title)); }

} // namespace

// From the main window (a module with a configuration shown) back to it; Configure IO is cancelled.
void ConfigureIOShots(CUiScript& s, ShotFn shot) {
    using namespace ScriptSteps;
    const char* const IO = "Configure IO";
    s.Click(QStringLiteral("Config IO..."));
    Window(s, IO);
    Snap(s, shot, "configure-io-as-read");

    // Channel 1: a counter in each slot, with their reset inputs and one output each.
    Pick(s, "Input B", "Counter");
    Pick(s, "Input C", "Reset Fn 1");
    Pick(s, "Input D", "Reset Fn 2");
    Pick(s, "Output 3", "Discrete on Ch1/Fn2");
    Snap(s, shot, "configure-io-ch1-counters");

    // Preset mode: the single preset, then a new table chosen through the list in select mode.
    Press(s, "2 : Preset");
    Window(s, "Default Output Settings (Preset Mode)");
    Snap(s, shot, "default-preset-none");
    Press(s, "Use Single Preset");
    Press(s, "Edit Preset...");
    Window(s, "Edit Preset Entry");
    Press(s, "Pulse On");
    Type(s, "Preset Value", "1000");
    Type(s, "Pulse Time", "50");
    Snap(s, shot, "edit-preset-entry");
    Press(s, "OK");
    Window(s, "Default Output Settings (Preset Mode)");
    Snap(s, shot, "default-preset-single");
    Press(s, "Load Table");
    Press(s, "Select Table...");
    Window(s, "Output Preset Tables");
    Press(s, "Add...");
    Window(s, "Edit Preset Table");
    Type(s, "Name", "Cut marks");
    const struct {
        const char* value;
        const char* function;
    } presets[] = {{"250", "Set"}, {"500", "Reset"}, {"750", "Toggle"}, {"900", "Pulse Off"}};
    for (const auto& p : presets) {
        Press(s, "Add Preset...");
        Window(s, "Edit Preset Entry");
        Type(s, "Preset Value", p.value);
        Press(s, p.function);
        if (QString::fromLatin1(p.function).startsWith("Pulse")) Type(s, "Pulse Time", "20");
        Press(s, "OK");
        Window(s, "Edit Preset Table");
    }
    Snap(s, shot, "edit-preset-table");
    Press(s, "OK");
    Window(s, "Output Preset Tables");
    Snap(s, shot, "preset-table-list-select");
    Press(s, "Select");
    Window(s, "Default Output Settings (Preset Mode)");
    Snap(s, shot, "default-preset-table");
    Press(s, "OK");
    Window(s, IO);

    // A Rate scaling on Ch1/Fn1 through the wizard: the output goes to level mode.
    Press(s, "Scaling Function 1");
    Window(s, "Scaling Wizard - Select Scaling Type");
    Press(s, "Rate");
    Snap(s, shot, "wizard-select-type");
    Press(s, "Next >");
    Window(s, "Scaling Wizard - Output Settings");
    Type(s, "Engineering Units", "RPM");
    Snap(s, shot, "wizard-output-settings");
    Press(s, "Next >");
    Window(s, "Scaling Wizard - Rate Settings");
    Type(s, "Counts / unit", "2");
    Type(s, "Counts in sample", "500");
    Type(s, "Sample Time", "100");
    Snap(s, shot, "wizard-rate-settings");
    Press(s, "Finish");
    Window(s, IO);
    Press(s, "2 : Level");
    Window(s, "Default Output Settings (Level Mode)");
    Press(s, "ON when value is greater than level");
    Type(s, "Level", "1500");
    Type(s, "Deadband", "2.5");
    Snap(s, shot, "default-level");
    Press(s, "OK");
    Window(s, IO);

    // A Position scaling on Ch1/Fn2.
    Press(s, "Scaling Function 2");
    Window(s, "Scaling Wizard - Select Scaling Type");
    Press(s, "Position");
    Press(s, "Next >");
    Window(s, "Scaling Wizard - Output Settings");
    Type(s, "Engineering Units", "mm");
    Press(s, "Integer x10 (1 implied decimal place)");
    Press(s, "Next >");
    Window(s, "Scaling Wizard - Position Settings");
    Type(s, "Maximum Raw Value", "1000");
    Type(s, "Maximum Scaled Value", "10");
    Type(s, "Raw Value", "457");
    Snap(s, shot, "wizard-position-settings");
    Press(s, "Finish");
    Window(s, IO);
    Snap(s, shot, "configure-io-ch1-scaled");
    // Preset mode on the position-scaled slot: the single preset in its units.
    Press(s, "3 : Preset");
    Window(s, "Default Output Settings (Preset Mode)");
    Press(s, "Use Single Preset");
    Snap(s, shot, "default-preset-scaled");
    Press(s, "Cancel");
    Window(s, IO);

    // Channel 1: the quadrature counter with its capture input.
    Pick(s, "Input B", "Unassigned");
    Pick(s, "Input D", "Unassigned");
    Pick(s, "Input A", "Quad Counter");
    Pick(s, "Input D", "Capture Fn 1");
    Snap(s, shot, "configure-io-ch1-quad");

    // Channel 2: pulse catch and edge timer, the dual edge timer in either slot, and swapped.
    ShowChannel(s, 1);
    Pick(s, "Input A", "Unassigned");
    Pick(s, "Input C", "Pulse Catch");
    Pick(s, "Input D", "Edge Timer");
    Pick(s, "Output 3", "Discrete on Ch2/Fn1");
    Snap(s, shot, "configure-io-ch2-pulse-catch-edge-timer");
    Press(s, "Scaling Function 2");
    Window(s, "Scaling Wizard - Select Scaling Type");
    Press(s, "Interval");
    Press(s, "Next >");
    Window(s, "Scaling Wizard - Output Settings");
    Type(s, "Engineering Units", "Hz");
    Press(s, "Floating Point");
    Press(s, "Next >");
    Window(s, "Scaling Wizard - Interval Settings");
    Type(s, "Pulse Time", "1000");
    Press(s, "minutes");
    Snap(s, shot, "wizard-interval-settings");
    Press(s, "Finish");
    Window(s, IO);
    Pick(s, "Input C", "Unassigned");
    Pick(s, "Input D", "Unassigned");
    Pick(s, "Input C", "Dual Edge Timer");
    Snap(s, shot, "configure-io-ch2-dual-fn1");
    Pick(s, "Input C", "Unassigned");
    Pick(s, "Input D", "Dual Edge Timer");
    Snap(s, shot, "configure-io-ch2-dual-fn2");
    Pick(s, "Input D", "Unassigned");
    Pick(s, "Input C", "Edge Timer");
    Pick(s, "Input D", "Pulse Catch");
    Pick(s, "Output 3", "Discrete on Ch2/Fn2");
    Snap(s, shot, "configure-io-ch2-edge-timer-pulse-catch");
    Press(s, "Cancel");
    s.WaitForWindow(QStringLiteral("TALVO Workbench"));
}

// From the main window of a module behind a PLC whose outputs are not mapped: Configure IO taken
// as it is, the reminder, and its "later".
void MapOutputsPromptShot(CUiScript& s, ShotFn shot) {
    using namespace ScriptSteps;
    s.Click(QStringLiteral("Config IO..."));
    Window(s, "Configure IO");
    Press(s, "OK");
    Window(s, "Attention!");
    Snap(s, shot, "map-outputs-prompt");
    Press(s, "I'd rather map them later.");
    s.WaitForWindow(QStringLiteral("TALVO Workbench"));
}
