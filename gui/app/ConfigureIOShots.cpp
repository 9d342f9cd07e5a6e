// The screenshots of Configure IO and the windows it opens: every function type in each slot, both
// default output dialogs, the preset table editors, every page of the scaling wizard with its live
// preview, and the map-outputs prompt.
#include <QTabBar>
#include <initializer_list>
#include <string>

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

// Items picked in Configure IO's lists, in order: {list, item}.
struct SPick {
    const char* list;
    const char* item;
};
void Picks(CUiScript& s, std::initializer_list<SPick> picks) {
    for (const SPick& p : picks) ScriptSteps::Pick(s, p.list, p.item);
}

// One preset entry from `opener` back to `back`: its value, its function and, for a pulse, its time;
// shot before its OK where a name is given.
void PresetEntry(CUiScript& s, ShotFn shot, const char* opener, const char* value, const char* function,
                 const char* pulseTime, const char* back, const char* shotName = nullptr) {
    using namespace ScriptSteps;
    Press(s, opener);
    Window(s, "Edit Preset Entry");
    Type(s, "Preset Value", value);
    Press(s, function);
    if (pulseTime != nullptr) Type(s, "Pulse Time", pulseTime);
    if (shotName != nullptr) Snap(s, shot, shotName);
    Press(s, "OK");
    Window(s, back);
}

// The scaling wizard from Configure IO's `button` to the settings page of `type`: the type, the
// units and, where given, a format; the first two pages shot where a name is given.
void WizardToSettings(CUiScript& s, ShotFn shot, const char* button, const char* type, const char* units,
                      const char* format = nullptr, const char* typeShot = nullptr, const char* outputShot = nullptr) {
    using namespace ScriptSteps;
    Press(s, button);
    Window(s, "Scaling Wizard - Select Scaling Type");
    Press(s, type);
    if (typeShot != nullptr) Snap(s, shot, typeShot);
    Press(s, "Next >");
    Window(s, "Scaling Wizard - Output Settings");
    Type(s, "Engineering Units", units);
    if (format != nullptr) Press(s, format);
    if (outputShot != nullptr) Snap(s, shot, outputShot);
    Press(s, "Next >");
    s.WaitForWindow(QStringLiteral("Scaling Wizard - %1 Settings").arg(QString::fromLatin1(type)));
}

} // namespace

// From the main window (a module with a configuration shown) back to it; Configure IO is cancelled.
void ConfigureIOShots(CUiScript& s, ShotFn shot) {
    using namespace ScriptSteps;
    const char* const IO = "Configure IO";
    s.Click(QStringLiteral("Config IO..."));
    Window(s, IO);
    Snap(s, shot, "configure-io-as-read");

    // Channel 1: a counter in each slot, with their reset inputs and one output each.
    Picks(s,
          {{"Input B", "Counter"},
           {"Input C", "Reset Fn 1"},
           {"Input D", "Reset Fn 2"},
           {"Output 3", "Discrete on Ch1/Fn2"}});
    Snap(s, shot, "configure-io-ch1-counters");

    // Preset mode: the single preset, then a new table chosen through the list in select mode.
    Press(s, "2 : Preset");
    Window(s, "Default Output Settings (Preset Mode)");
    Snap(s, shot, "default-preset-none");
    Press(s, "Use Single Preset");
    PresetEntry(s, shot, "Edit Preset...", "1000", "Pulse On", "50", "Default Output Settings (Preset Mode)",
                "edit-preset-entry");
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
        const bool pulse = QString::fromLatin1(p.function).startsWith("Pulse");
        PresetEntry(s, shot, "Add Preset...", p.value, p.function, pulse ? "20" : nullptr, "Edit Preset Table");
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
    WizardToSettings(s, shot, "Scaling Function 1", "Rate", "RPM", nullptr, "wizard-select-type",
                     "wizard-output-settings");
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
    WizardToSettings(s, shot, "Scaling Function 2", "Position", "mm", "Integer x10 (1 implied decimal place)");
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
    Picks(s,
          {{"Input B", "Unassigned"},
           {"Input D", "Unassigned"},
           {"Input A", "Quad Counter"},
           {"Input D", "Capture Fn 1"}});
    Snap(s, shot, "configure-io-ch1-quad");

    // Channel 2: pulse catch and edge timer, the dual edge timer in either slot, and swapped.
    ShowChannel(s, 1);
    Picks(s,
          {{"Input A", "Unassigned"},
           {"Input C", "Pulse Catch"},
           {"Input D", "Edge Timer"},
           {"Output 3", "Discrete on Ch2/Fn1"}});
    Snap(s, shot, "configure-io-ch2-pulse-catch-edge-timer");
    WizardToSettings(s, shot, "Scaling Function 2", "Interval", "Hz", "Floating Point");
    Type(s, "Pulse Time", "1000");
    Press(s, "minutes");
    Snap(s, shot, "wizard-interval-settings");
    Press(s, "Finish");
    Window(s, IO);
    Picks(s, {{"Input C", "Unassigned"}, {"Input D", "Unassigned"}, {"Input C", "Dual Edge Timer"}});
    Snap(s, shot, "configure-io-ch2-dual-fn1");
    Picks(s, {{"Input C", "Unassigned"}, {"Input D", "Dual Edge Timer"}});
    Snap(s, shot, "configure-io-ch2-dual-fn2");
    Picks(s,
          {{"Input D", "Unassigned"},
           {"Input C", "Edge Timer"},
           {"Input D", "Pulse Catch"},
           {"Output 3", "Discrete on Ch2/Fn2"}});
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
