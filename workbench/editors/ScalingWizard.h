#pragma once
// The scaling wizard: creates, changes or removes the scaling of one function slot of Configure
// IO's working copy. Its pages (Select Scaling Type, Output Settings, and the Position, Rate or
// Interval settings) are modal dialogs of their own; CScalingWizard runs them as a small state
// machine with Back, Next, Finish and Cancel.
#include <array>
#include <cstdint>
#include <string>

#include "config/Scaling.h"
#include "editors/DialogFields.h"
#include "platform/UiHost.h"

class CIOEditState;

// The result of a page left with "< Back".
inline constexpr int ID_WIZARD_BACK = 100;
inline constexpr int SMOOTHING_MAX = 9;

// The values the wizard carries between its pages.
struct CScalingWizardValues {
    uint8_t type = SCALING_NONE; // the current type
    std::string units;
    uint8_t format = FORMAT_INTEGER;
    // Position
    int32_t minRaw = 0, maxRaw = 10000;
    float minScaled = 0.0f, maxScaled = 100.0f;
    // Rate
    uint16_t calcIntervalMs = 100;
    float rateCountsPerUnit = 1.0f, rateScaleOffset = 0.0f;
    uint8_t rateTimeBase = TIMEBASE_SECONDS, rateSmoothing = 0;
    // Interval
    float intervalCountsPerUnit = 1.0f, intervalScaleOffset = 0.0f;
    uint8_t intervalTimeBase = TIMEBASE_SECONDS, intervalSmoothing = 0;

    // The start values: those of `existing` for its own type, the defaults for the others.
    static CScalingWizardValues From(const CScaling* existing);
    // A new scaling of the current type built from the values (null for None).
    std::unique_ptr<CScaling> Build() const;
};

// Base of the pages: "< Back" ends the page with ID_WIZARD_BACK.
class CScalingWizardPage : public IModalDialog, public CMessageTarget {
public:
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }
    virtual void OnBack() { EndDialog(ID_WIZARD_BACK); }
};

// ---- Select Scaling Type ----

struct CScalingTypeRow {
    const char* name;     // the radio: "None", "Position", "Rate", "Interval"
    const char* function; // column "Function"
    const char* usedWith; // column "Used with..."
    const char* notes;    // column "Notes"
};

struct CScalingTypeView {
    static constexpr const char* TITLE = "Scaling Wizard - Select Scaling Type";
    static constexpr const char* HEADING = "Scaling type";
    static constexpr std::array<const char*, 3> COLUMNS = {"Function", "Used with...", "Notes"};
    static const std::array<CScalingTypeRow, 4> ROWS;
    static constexpr const char* CANCEL_BUTTON = "Cancel";

    int selected = SCALING_NONE;
    std::array<bool, 4> enabled{true, false, false, false};
    std::string okText = "OK"; // "Next >" while a type other than None is selected
};

class CScalingTypePage final : public CScalingWizardPage {
public:
    // `allowed`: per scaling type 1..3 whether the slot's function accepts it.
    CScalingTypePage(uint8_t currentType, std::array<bool, 4> allowed);
    using ViewType = CScalingTypeView;
    void OnInitDialog() override { NotifyViewChanged(); }
    void OnType(int type);
    const CScalingTypeView& View() const { return view_; }
    int SelectedType() const { return view_.selected; }

private:
    CScalingTypeView view_;
};

// ---- Output Settings ----

struct COutputSettingsView {
    static constexpr const char* TITLE = "Scaling Wizard - Output Settings";
    static constexpr const char* UNITS_LABEL = "Engineering Units:";
    static constexpr const char* UNITS_HINT = "(up to 4 characters)";
    static constexpr const char* FORMAT_LABEL = "Output Format:";
    static constexpr const char* BACK_BUTTON = "< Back";
    static constexpr const char* NEXT_BUTTON = "Next >";
    static constexpr const char* CANCEL_BUTTON = "Cancel";
    static constexpr size_t UNITS_LIMIT = SCALING_UNITS_MAX;

    std::string unitsText;
    int format = FORMAT_INTEGER; // radio 0..6, labels OutputFormatLabel
};

class COutputSettingsPage final : public CScalingWizardPage {
public:
    COutputSettingsPage(const std::string& units, uint8_t format);
    using ViewType = COutputSettingsView;
    void OnInitDialog() override { NotifyViewChanged(); }
    // The edit takes at most four characters.
    void OnUnitsChange(const std::string& text);
    void OnFormat(int format);
    const COutputSettingsView& View() const { return view_; }

private:
    COutputSettingsView view_;
};

// ---- the settings pages with their calculators ----

// Where a field of a settings page sits.
enum WizardFieldGroup : int {
    FIELD_GROUP_SETTINGS,        // Position: the four values above the calculator
    FIELD_GROUP_UNIT_DEFINITION, // "Unit Definition"
    FIELD_GROUP_CALC_OPTIONS,    // "Calc Options" (Rate)
    FIELD_GROUP_CALCULATOR,      // the calculator's own inputs
};

// One edit of a settings page.
struct CWizardField {
    int group = FIELD_GROUP_SETTINGS;
    const char* label;
    std::string text;
    bool decimal = false;         // else an integer
    bool calculator = false;      // the calculator's own input (FIELD_GROUP_CALCULATOR), not read on Finish
    const char* unit = "";        // the text after the edit ("counts", "ms", "us"); see unitsAfter
    bool unitsAfter = false;      // the engineering units follow the edit
    int spinMin = 0, spinMax = 0; // a spin control when spinMax > spinMin
};

struct CScalingSettingsView {
    std::string title;
    std::string calculatorTitle;
    std::string calculatorHint;
    std::vector<CWizardField> fields;
    std::string unitsText;
    bool hasTimeBase = false; // "Unit Time Base" radios
    int timeBase = TIMEBASE_SECONDS;
    bool hasSmoothing = false; // "Data Smoothing" slider 0..9 between "min" and "max"
    int smoothing = 0;
    std::string previewText; // "Scaled Value:", read-only
    static constexpr const char* UNIT_DEFINITION_GROUP = "Unit Definition";
    static constexpr const char* TIME_BASE_GROUP = "Unit Time Base";
    static constexpr std::array<const char*, 4> TIME_BASES = {"milliseconds", "seconds", "minutes", "hours"};
    static constexpr const char* CALC_OPTIONS_GROUP = "Calc Options"; // Rate only, around the calc interval
    static constexpr const char* SMOOTHING_LABEL = "Data Smoothing";
    static constexpr const char* SMOOTHING_MIN_LABEL = "min";
    static constexpr const char* SMOOTHING_MAX_LABEL = "max";
    static constexpr int SMOOTHING_MIN = 0;
    static constexpr int SMOOTHING_MAX_POSITION = SMOOTHING_MAX;
    static constexpr const char* PREVIEW_LABEL = "Scaled Value:";
    static constexpr const char* CANCEL_BUTTON = "Cancel";
    std::string backText = "< Back";
    static constexpr const char* FINISH_BUTTON = "Finish";
};

class CScalingSettingsPage : public CScalingWizardPage {
public:
    using ViewType = CScalingSettingsView;
    // Opening: the fields from the carried values, then the first preview.
    void OnInitDialog() override;
    void OnFieldChange(int field, const std::string& text);
    void OnTimeBase(int timeBase);
    void OnSmoothing(int position);
    // Finish: reads and checks the fields (a message and the page stays open on failure), then
    // stores them into the carried values and ends with IDOK.
    void OnOK() override;
    // Back keeps every field that can be read.
    void OnBack() override;

    const CScalingSettingsView& View() const { return view_; }
    const CScalingWizardValues& Values() const { return values_; }

protected:
    CScalingSettingsPage(IUiHost& ui, const CScalingWizardValues& values) : ui_(ui), values_(values) {}
    // The page's fields from the values, and back; the latter checks and shows messages when `ui`.
    virtual void LoadFields() = 0;
    virtual bool StoreFields(IUiHost* ui) = 0;
    // The scaled value of the calculator for the fields read; false when a field cannot be read.
    virtual bool Calculate(double& v) const = 0;
    void Recalculate(int changedField);
    bool ReadField(IUiHost* ui, int field, int32_t& value);
    bool ReadField(IUiHost* ui, int field, float& value);
    int32_t FieldInt(int field) const; // a field already known to be readable
    double FieldNumber(int field) const;
    bool AllReadable() const;
    bool Fail(IUiHost* ui, const char* message);

    IUiHost& ui_;
    CScalingWizardValues values_;
    CScalingSettingsView view_;
    bool opened_ = false;
};

class CPositionSettingsPage final : public CScalingSettingsPage {
public:
    enum { MIN_RAW, MAX_RAW, MIN_SCALED, MAX_SCALED, RAW_VALUE };
    CPositionSettingsPage(IUiHost& ui, const CScalingWizardValues& values);

private:
    void LoadFields() override;
    bool StoreFields(IUiHost* ui) override;
    bool Calculate(double& v) const override;
};

class CRateSettingsPage final : public CScalingSettingsPage {
public:
    enum { COUNTS_PER_UNIT, SCALE_OFFSET, CALC_INTERVAL, COUNTS_IN_SAMPLE, SAMPLE_TIME };
    static constexpr int CALC_INTERVAL_MIN = 10, CALC_INTERVAL_MAX = 10000;
    CRateSettingsPage(IUiHost& ui, const CScalingWizardValues& values);

private:
    void LoadFields() override;
    bool StoreFields(IUiHost* ui) override;
    bool Calculate(double& v) const override;
};

class CIntervalSettingsPage final : public CScalingSettingsPage {
public:
    enum { COUNTS_PER_UNIT, SCALE_OFFSET, PULSE_TIME };
    CIntervalSettingsPage(IUiHost& ui, const CScalingWizardValues& values);

private:
    void LoadFields() override;
    bool StoreFields(IUiHost* ui) override;
    bool Calculate(double& v) const override;
};

// The preview text of a scaled value v in `format` with `units`.
std::string ScaledPreviewText(float v, uint8_t format, const std::string& units);

class CScalingWizard {
public:
    CScalingWizard(IUiHost& ui, CMessageTarget* owner, CIOEditState& state, int channel, int function);
    // Runs the pages. True when the wizard ended by OK or Finish (the slot's scaling was replaced
    // or removed); false when cancelled (what the first two pages cleared stays cleared).
    bool Run();

    // Allowed scaling types of the slot's function, indexed by type 0..3 (None always).
    std::array<bool, 4> AllowedTypes() const;
    const CScalingWizardValues& Values() const { return values_; }

private:
    IUiHost& ui_;
    CMessageTarget* owner_;
    CIOEditState& state_;
    int channel_, function_;
    CScalingWizardValues values_;
};
