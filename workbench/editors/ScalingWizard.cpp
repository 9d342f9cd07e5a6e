#include "editors/ScalingWizard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/Captions.h"
#include "config/IOEditState.h"
#include "config/NumberText.h"

namespace {

uint8_t Smoothing(uint8_t stored) { return std::min<uint8_t>(stored, SMOOTHING_MAX); }

bool BlanksPreview(const CWizardField& field) {
    const std::string& t = field.text;
    if (t.empty() || t == "-") return true;
    return field.decimal && (t == "." || t == "-.");
}

constexpr double TIME_BASE_FACTOR[4] = {1.0, 1000.0, 60000.0, 3600000.0};

} // namespace

// ---- carried values ----

CScalingWizardValues CScalingWizardValues::From(const CScaling* existing) {
    CScalingWizardValues v;
    if (!existing) return v;
    v.type = existing->type;
    v.units = existing->Units();
    v.format = existing->format;
    if (auto* p = dynamic_cast<const CPositionScaling*>(existing)) {
        v.minRaw = p->minRaw;
        v.maxRaw = p->maxRaw;
        v.minScaled = p->minScaled;
        v.maxScaled = p->maxScaled;
    } else if (auto* r = dynamic_cast<const CRateScaling*>(existing)) {
        v.calcIntervalMs = r->calcIntervalMs;
        v.rateCountsPerUnit = r->countsPerUnit;
        v.rateScaleOffset = r->scaleOffset;
        v.rateTimeBase = r->timeBase;
        v.rateSmoothing = Smoothing(r->smoothing);
    } else if (auto* i = dynamic_cast<const CIntervalScaling*>(existing)) {
        v.intervalCountsPerUnit = i->countsPerUnit;
        v.intervalScaleOffset = i->scaleOffset;
        v.intervalTimeBase = i->timeBase;
        v.intervalSmoothing = Smoothing(i->smoothing);
    }
    return v;
}

std::unique_ptr<CScaling> CScalingWizardValues::Build() const {
    std::unique_ptr<CScaling> scaling = CreateFreshScaling(type);
    if (!scaling) return nullptr;
    scaling->SetUnits(units);
    scaling->format = format;
    if (auto* p = dynamic_cast<CPositionScaling*>(scaling.get())) {
        p->minRaw = minRaw;
        p->maxRaw = maxRaw;
        p->minScaled = minScaled;
        p->maxScaled = maxScaled;
    } else if (auto* r = dynamic_cast<CRateScaling*>(scaling.get())) {
        r->calcIntervalMs = calcIntervalMs;
        r->countsPerUnit = rateCountsPerUnit;
        r->scaleOffset = rateScaleOffset;
        r->timeBase = rateTimeBase;
        r->smoothing = rateSmoothing;
    } else if (auto* i = dynamic_cast<CIntervalScaling*>(scaling.get())) {
        i->countsPerUnit = intervalCountsPerUnit;
        i->scaleOffset = intervalScaleOffset;
        i->timeBase = intervalTimeBase;
        i->smoothing = intervalSmoothing;
    }
    return scaling;
}

// ---- Select Scaling Type ----

const std::array<CScalingTypeRow, 4> CScalingTypeView::ROWS = {{
    {"None", "No scaling provided", "", ""},
    {"Position",
     "Converts raw counts to engineering units using linear interpolation. User provides min raw, max raw, min "
     "scaled and max scaled values. ",
     "Counter\nQuad counter", "Typically used for units of distance, position, size, etc."},
    {"Rate",
     "Converts count rate to engineering units by sampling count, normalizing to desired timebase, and scaling to "
     "engineering units.",
     "Counter\nQuad counter",
     "Typically used for units of speed, flow, velocity, etc. Rate is preferred over Interval for count frequencies "
     "over 5kHz, although it may be used for lower frequencies with increased sample times."},
    {"Interval",
     "Converts count time to engineering units by measuring pulse width, converting to frequency, normalizing to "
     "desired timebase, and scaling to engineering units.",
     "Edge Timer\nDual Edge Timer\nInterval Timer",
     "Like Rate, Interval is typically used for units of speed, flow, velocity, etc. Interval is preferred over Rate "
     "when the count frequency is lower than 5kHz, although it may be used as high 10kHz with acceptable accuracy."},
}};

CScalingTypePage::CScalingTypePage(uint8_t currentType, std::array<bool, 4> allowed) {
    view_.enabled = allowed;
    view_.enabled[SCALING_NONE] = true;
    view_.selected = currentType < 4 && view_.enabled[currentType] ? int(currentType) : int(SCALING_NONE);
    view_.okText = view_.selected == SCALING_NONE ? "OK" : "Next >";
}

void CScalingTypePage::OnType(int type) {
    if (type < 0 || type >= 4 || !view_.enabled[size_t(type)]) return;
    view_.selected = type;
    view_.okText = type == SCALING_NONE ? "OK" : "Next >";
    NotifyViewChanged();
}

// ---- Output Settings ----

COutputSettingsPage::COutputSettingsPage(const std::string& units, uint8_t format) {
    view_.unitsText = units.substr(0, COutputSettingsView::UNITS_LIMIT);
    view_.format = format < OUTPUT_FORMAT_COUNT ? int(format) : int(FORMAT_INTEGER);
}

void COutputSettingsPage::OnUnitsChange(const std::string& text) {
    view_.unitsText = text.substr(0, COutputSettingsView::UNITS_LIMIT);
    NotifyViewChanged();
}

void COutputSettingsPage::OnFormat(int format) {
    if (format < 0 || format >= OUTPUT_FORMAT_COUNT) return;
    view_.format = format;
    NotifyViewChanged();
}

// ---- settings pages ----

std::string ScaledPreviewText(float v, uint8_t format, const std::string& units) {
    char text[128];
    double x = v;
    switch (format) {
    case FORMAT_FLOAT: std::snprintf(text, sizeof text, "%0.2f %s", x, units.c_str()); return text;
    case FORMAT_INTEGER_X10:
    case FORMAT_BCD_X10: x *= 10.0; break;
    case FORMAT_INTEGER_X100:
    case FORMAT_BCD_X100: x *= 100.0; break;
    default: break;
    }
    if (format >= FORMAT_BCD) x = std::clamp(x, 0.0, 100000000.0);
    std::snprintf(text, sizeof text, "%d %s", int(talvo::RoundHalfUp(x)), units.c_str());
    return text;
}

void CScalingSettingsPage::OnInitDialog() {
    opened_ = false;
    LoadFields();
    view_.unitsText = values_.units;
    double v = 0;
    view_.previewText = Calculate(v) ? ScaledPreviewText(float(v), values_.format, values_.units) : std::string();
    opened_ = true;
    NotifyViewChanged();
}

bool CScalingSettingsPage::ReadField(IUiHost* ui, int field, int32_t& value) {
    std::optional<int32_t> read = ParseWholeInteger(view_.fields[size_t(field)].text);
    if (!read) {
        if (ui) ShowFieldPrompt(*ui, this, PROMPT_INTEGER);
        return false;
    }
    value = *read;
    return true;
}

bool CScalingSettingsPage::ReadField(IUiHost* ui, int field, float& value) {
    std::optional<double> read = ParseWholeNumber(view_.fields[size_t(field)].text);
    if (!read) {
        if (ui) ShowFieldPrompt(*ui, this, PROMPT_NUMBER);
        return false;
    }
    value = float(*read);
    return true;
}

int32_t CScalingSettingsPage::FieldInt(int field) const {
    return ParseWholeInteger(view_.fields[size_t(field)].text).value_or(0);
}

double CScalingSettingsPage::FieldNumber(int field) const {
    return float(ParseWholeNumber(view_.fields[size_t(field)].text).value_or(0.0));
}

bool CScalingSettingsPage::AllReadable() const {
    for (const CWizardField& f : view_.fields) {
        bool ok = f.decimal ? ParseWholeNumber(f.text).has_value() : ParseWholeInteger(f.text).has_value();
        if (!ok) return false;
    }
    return true;
}

bool CScalingSettingsPage::Fail(IUiHost* ui, const char* message) {
    if (ui) ui->MessageBox(this, message, CAPTION_SCALING_WIZARD, MB_OK | MB_ICONEXCLAMATION);
    return false;
}

void CScalingSettingsPage::Recalculate(int changedField) {
    if (!opened_) return;
    if (changedField >= 0 && BlanksPreview(view_.fields[size_t(changedField)])) {
        view_.previewText.clear();
        return;
    }
    double v = 0;
    if (!AllReadable() || !Calculate(v)) return; // left as it was
    view_.previewText = ScaledPreviewText(float(v), values_.format, values_.units);
}

void CScalingSettingsPage::OnFieldChange(int field, const std::string& text) {
    if (field < 0 || field >= int(view_.fields.size())) return;
    view_.fields[size_t(field)].text = text;
    Recalculate(field);
    NotifyViewChanged();
}

void CScalingSettingsPage::OnTimeBase(int timeBase) {
    if (!view_.hasTimeBase || timeBase < 0 || timeBase > TIMEBASE_HOURS) return;
    view_.timeBase = timeBase;
    Recalculate(-1);
    NotifyViewChanged();
}

void CScalingSettingsPage::OnSmoothing(int position) {
    if (!view_.hasSmoothing) return;
    view_.smoothing = std::clamp(position, 0, SMOOTHING_MAX);
    Recalculate(-1);
    NotifyViewChanged();
}

void CScalingSettingsPage::OnOK() {
    if (!StoreFields(&ui_)) return;
    EndDialog(IDOK);
}

void CScalingSettingsPage::OnBack() {
    StoreFields(nullptr);
    EndDialog(ID_WIZARD_BACK);
}

// Position

CPositionSettingsPage::CPositionSettingsPage(IUiHost& ui, const CScalingWizardValues& values)
    : CScalingSettingsPage(ui, values) {
    view_.title = "Scaling Wizard - Position Settings";
    view_.calculatorTitle = "Position Scaling Calculator";
    view_.calculatorHint = "Enter a raw count value to confirm scaling configuration.";
    view_.fields = {
        {FIELD_GROUP_SETTINGS, "Minimum Raw Value:", "", false, false, "counts"},
        {FIELD_GROUP_SETTINGS, "Maximum Raw Value:", "", false, false, "counts"},
        {FIELD_GROUP_SETTINGS, "Minimum Scaled Value:", "", true, false, "", true},
        {FIELD_GROUP_SETTINGS, "Maximum Scaled Value:", "", true, false, "", true},
        {FIELD_GROUP_CALCULATOR, "Raw Value:", "0", false, true, "counts"},
    };
}

void CPositionSettingsPage::LoadFields() {
    view_.fields[MIN_RAW].text = std::to_string(values_.minRaw);
    view_.fields[MAX_RAW].text = std::to_string(values_.maxRaw);
    view_.fields[MIN_SCALED].text = NumberFieldText(values_.minScaled);
    view_.fields[MAX_SCALED].text = NumberFieldText(values_.maxScaled);
}

bool CPositionSettingsPage::StoreFields(IUiHost* ui) {
    int32_t minRaw = 0, maxRaw = 0;
    float minScaled = 0, maxScaled = 0;
    bool ok = ReadField(ui, MIN_RAW, minRaw);
    if (ok) values_.minRaw = minRaw;
    if ((ok || !ui) && ReadField(ui, MAX_RAW, maxRaw))
        values_.maxRaw = maxRaw;
    else
        ok = false;
    if ((ok || !ui) && ReadField(ui, MIN_SCALED, minScaled))
        values_.minScaled = minScaled;
    else
        ok = false;
    if ((ok || !ui) && ReadField(ui, MAX_SCALED, maxScaled))
        values_.maxScaled = maxScaled;
    else
        ok = false;
    if (!ok || !ui) return ok;
    if (values_.minRaw >= values_.maxRaw) return Fail(ui, "MaxRaw must be greater than MinRaw!");
    if (values_.maxScaled == values_.minScaled) return Fail(ui, "MaxScaled and MinScaled must be different!");
    return true;
}

bool CPositionSettingsPage::Calculate(double& v) const {
    if (!AllReadable()) return false;
    double minRaw = FieldInt(MIN_RAW), maxRaw = FieldInt(MAX_RAW), raw = FieldInt(RAW_VALUE);
    double minScaled = FieldNumber(MIN_SCALED), maxScaled = FieldNumber(MAX_SCALED);
    v = maxRaw == minRaw ? 0.0 : minScaled + (raw - minRaw) / (maxRaw - minRaw) * (maxScaled - minScaled);
    return true;
}

// Rate

CRateSettingsPage::CRateSettingsPage(IUiHost& ui, const CScalingWizardValues& values)
    : CScalingSettingsPage(ui, values) {
    view_.title = "Scaling Wizard - Rate Settings";
    view_.calculatorTitle = "Rate Scaling Calculator";
    view_.calculatorHint = "Enter a count value and sample time (in ms) to confirm scaling configuration.";
    view_.fields = {
        {FIELD_GROUP_UNIT_DEFINITION, "Counts / unit:", "", true},
        {FIELD_GROUP_UNIT_DEFINITION, "Scale Offset", "", true},
        {FIELD_GROUP_CALC_OPTIONS, "Calc Interval:", "", false, false, "ms", false, CALC_INTERVAL_MIN,
         CALC_INTERVAL_MAX},
        {FIELD_GROUP_CALCULATOR, "Counts in sample:", "1", false, true, "", false, 1, 32767},
        {FIELD_GROUP_CALCULATOR, "Sample Time:", "10", false, true, "ms", false, 10, 32767},
    };
    view_.hasTimeBase = view_.hasSmoothing = true;
    view_.backText = "< Back ";
}

void CRateSettingsPage::LoadFields() {
    view_.fields[COUNTS_PER_UNIT].text = NumberFieldText(values_.rateCountsPerUnit);
    view_.fields[SCALE_OFFSET].text = NumberFieldText(values_.rateScaleOffset);
    view_.fields[CALC_INTERVAL].text = std::to_string(values_.calcIntervalMs);
    view_.timeBase = values_.rateTimeBase <= TIMEBASE_HOURS ? int(values_.rateTimeBase) : int(TIMEBASE_SECONDS);
    view_.smoothing = values_.rateSmoothing;
}

bool CRateSettingsPage::StoreFields(IUiHost* ui) {
    float counts = 0, offset = 0;
    int32_t interval = 0;
    bool ok = ReadField(ui, COUNTS_PER_UNIT, counts);
    if (ok) values_.rateCountsPerUnit = counts;
    if ((ok || !ui) && ReadField(ui, SCALE_OFFSET, offset))
        values_.rateScaleOffset = offset;
    else
        ok = false;
    if ((ok || !ui) && ReadField(ui, CALC_INTERVAL, interval)) {
        if (interval < CALC_INTERVAL_MIN || interval > CALC_INTERVAL_MAX) {
            if (ui) ShowFieldPrompt(*ui, this, RangePromptText(CALC_INTERVAL_MIN, CALC_INTERVAL_MAX));
            ok = false;
        } else {
            values_.calcIntervalMs = uint16_t(interval);
        }
    } else {
        ok = false;
    }
    values_.rateTimeBase = uint8_t(view_.timeBase);
    values_.rateSmoothing = uint8_t(view_.smoothing);
    if (!ok || !ui) return ok;
    if (values_.rateCountsPerUnit == 0.0f) return Fail(ui, "Counts per unit must be non-zero!");
    return true;
}

bool CRateSettingsPage::Calculate(double& v) const {
    if (!AllReadable()) return false;
    double counts = FieldInt(COUNTS_IN_SAMPLE), sample = FieldInt(SAMPLE_TIME);
    double perUnit = FieldNumber(COUNTS_PER_UNIT), offset = FieldNumber(SCALE_OFFSET);
    v = sample < 10 || counts < 1 ? 0.0 : counts / sample * TIME_BASE_FACTOR[view_.timeBase] / perUnit + offset;
    return true;
}

// Interval

CIntervalSettingsPage::CIntervalSettingsPage(IUiHost& ui, const CScalingWizardValues& values)
    : CScalingSettingsPage(ui, values) {
    view_.title = "Scaling Wizard - Interval Settings";
    view_.calculatorTitle = "Interval Scaling Calculator";
    view_.calculatorHint = "Enter a pulse interval (in microseconds) to confirm scaling configuration.";
    view_.fields = {
        {FIELD_GROUP_UNIT_DEFINITION, "Counts / unit:", "", true},
        {FIELD_GROUP_UNIT_DEFINITION, "Scale Offset", "", true},
        {FIELD_GROUP_CALCULATOR, "Pulse Time:", "1", false, true, "us", false, 1, 32767},
    };
    view_.hasTimeBase = view_.hasSmoothing = true;
    view_.backText = "< Back ";
}

void CIntervalSettingsPage::LoadFields() {
    view_.fields[COUNTS_PER_UNIT].text = NumberFieldText(values_.intervalCountsPerUnit);
    view_.fields[SCALE_OFFSET].text = NumberFieldText(values_.intervalScaleOffset);
    view_.timeBase = values_.intervalTimeBase <= TIMEBASE_HOURS ? int(values_.intervalTimeBase) : int(TIMEBASE_SECONDS);
    view_.smoothing = values_.intervalSmoothing;
}

bool CIntervalSettingsPage::StoreFields(IUiHost* ui) {
    float counts = 0, offset = 0;
    bool ok = ReadField(ui, COUNTS_PER_UNIT, counts);
    if (ok) values_.intervalCountsPerUnit = counts;
    if ((ok || !ui) && ReadField(ui, SCALE_OFFSET, offset))
        values_.intervalScaleOffset = offset;
    else
        ok = false;
    values_.intervalTimeBase = uint8_t(view_.timeBase);
    values_.intervalSmoothing = uint8_t(view_.smoothing);
    if (!ok || !ui) return ok;
    if (values_.intervalCountsPerUnit == 0.0f) return Fail(ui, "Counts per unit must be non-zero!");
    return true;
}

bool CIntervalSettingsPage::Calculate(double& v) const {
    if (!AllReadable()) return false;
    double pulse = FieldInt(PULSE_TIME);
    double perUnit = FieldNumber(COUNTS_PER_UNIT), offset = FieldNumber(SCALE_OFFSET);
    double g = 1000.0 * TIME_BASE_FACTOR[view_.timeBase]; // microseconds in the time unit
    v = pulse < 1 || perUnit <= 0 ? 0.0 : 1.0 / pulse * g / perUnit + offset;
    return true;
}

// ---- the wizard ----

CScalingWizard::CScalingWizard(IUiHost& ui, CMessageTarget* owner, CIOEditState& state, int channel, int function)
    : ui_(ui), owner_(owner), state_(state), channel_(channel), function_(function),
      values_(CScalingWizardValues::From(state.Scaling(channel, function))) {}

std::array<bool, 4> CScalingWizard::AllowedTypes() const {
    std::array<bool, 4> allowed{true, false, false, false};
    const CInputFunction* fn = state_.Function(channel_, function_);
    if (!fn) return allowed;
    for (uint8_t t = SCALING_POSITION; t <= SCALING_INTERVAL; ++t) allowed[t] = fn->AcceptsScalingType(t);
    return allowed;
}

bool CScalingWizard::Run() {
    enum { SELECT_TYPE, OUTPUT_SETTINGS, TYPE_SETTINGS } page = SELECT_TYPE;
    for (;;) {
        switch (page) {
        case SELECT_TYPE: {
            CScalingTypePage p(values_.type, AllowedTypes());
            if (ui_.RunModal(owner_, p) != IDOK) return false;
            uint8_t chosen = uint8_t(p.SelectedType());
            if (chosen != values_.type) {
                state_.ClearDefaultCommands(channel_, function_);
                values_.type = chosen;
            }
            if (chosen == SCALING_NONE) {
                state_.SetScaling(channel_, function_, nullptr);
                return true;
            }
            page = OUTPUT_SETTINGS;
            break;
        }
        case OUTPUT_SETTINGS: {
            COutputSettingsPage p(values_.units, values_.format);
            int result = ui_.RunModal(owner_, p);
            if (result == ID_WIZARD_BACK) {
                page = SELECT_TYPE;
                break;
            }
            if (result != IDOK) return false;
            values_.units = p.View().unitsText;
            uint8_t format = uint8_t(p.View().format);
            if (format != values_.format && (values_.type == SCALING_RATE || values_.type == SCALING_INTERVAL))
                state_.ClearDefaultCommands(channel_, function_);
            values_.format = format;
            page = TYPE_SETTINGS;
            break;
        }
        case TYPE_SETTINGS: {
            std::unique_ptr<CScalingSettingsPage> p;
            if (values_.type == SCALING_POSITION)
                p = std::make_unique<CPositionSettingsPage>(ui_, values_);
            else if (values_.type == SCALING_RATE)
                p = std::make_unique<CRateSettingsPage>(ui_, values_);
            else
                p = std::make_unique<CIntervalSettingsPage>(ui_, values_);
            int result = ui_.RunModal(owner_, *p);
            if (result == ID_WIZARD_BACK) {
                values_ = p->Values();
                page = OUTPUT_SETTINGS;
                break;
            }
            if (result != IDOK) return false;
            values_ = p->Values();
            state_.SetScaling(channel_, function_, values_.Build());
            return true;
        }
        }
    }
}
