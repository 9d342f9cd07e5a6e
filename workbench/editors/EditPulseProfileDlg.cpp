#include "editors/EditPulseProfileDlg.h"

#include <charconv>
#include <cstdio>

#include "config/Captions.h"
#include "editors/DialogFields.h"

namespace {

struct FieldRange {
    double min, max;
};
constexpr std::array<FieldRange, FIELD_NAME> RANGES = {{{10, 4294967295.0},
                                                        {20, 25000},
                                                        {20, 25000},
                                                        {20, 25000},
                                                        {10, 30000},
                                                        {10, 30000},
                                                        {1, 10},
                                                        {1, 255},
                                                        {20, 25000},
                                                        {20, 25000},
                                                        {100, 50000}}};
// The order the fields are checked in.
constexpr std::array<int, FIELD_NAME> CHECK_ORDER = {
    FIELD_TOTAL_PULSES,    FIELD_START_FREQ,     FIELD_POS_FREQ, FIELD_END_FREQ, FIELD_ACCEL_TIME, FIELD_DECEL_TIME,
    FIELD_MIN_FREQ_CHANGE, FIELD_MIN_ENTRY_TIME, FIELD_MIN_FREQ, FIELD_MAX_FREQ, FIELD_ACCEL_RATE};

// Per type (tab order of PROFILE_TAB_TYPES is not used here; indexed by ProfileType): the rows.
bool RowVisible(uint8_t type, int row) {
    switch (row) {
    case FIELD_TOTAL_PULSES:
        return type == PROFILE_TRAPEZOID || type == PROFILE_SCURVE || type == PROFILE_SYMMETRICAL_SCURVE;
    case FIELD_START_FREQ:
    case FIELD_POS_FREQ:
    case FIELD_ACCEL_TIME: return type != PROFILE_DYNAMIC_POSITIONING;
    case FIELD_END_FREQ:
    case FIELD_DECEL_TIME:
        return type == PROFILE_TRAPEZOID || type == PROFILE_TRAPEZOID_WITH_LIMITS || type == PROFILE_SCURVE;
    case FIELD_MIN_FREQ_CHANGE:
    case FIELD_MIN_ENTRY_TIME: return type == PROFILE_SCURVE || type == PROFILE_SYMMETRICAL_SCURVE;
    case FIELD_MIN_FREQ:
    case FIELD_MAX_FREQ:
    case FIELD_ACCEL_RATE: return type == PROFILE_DYNAMIC_POSITIONING;
    case ROW_LIMIT_OPTIONS: return type == PROFILE_TRAPEZOID_WITH_LIMITS;
    default: return false;
    }
}

int TabOf(uint8_t type) {
    for (int i = 0; i < PROFILE_TAB_COUNT; ++i)
        if (PROFILE_TAB_TYPES[size_t(i)] == type) return i;
    return 0;
}

std::string Text(unsigned long value) { return std::to_string(value); }

// A whole unsigned number (blanks around it allowed); nothing for anything else or beyond 64 bits.
std::optional<uint64_t> ParseUnsigned(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string NumberRangePrompt(double minValue, double maxValue) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enter a number between %g and %g.", minValue, maxValue);
    return text;
}

} // namespace

CEditPulseProfileDlg::CEditPulseProfileDlg(IUiHost& ui, CPulseProfile& profile, std::optional<unsigned> maxBlocks)
    : ui_(ui), profile_(profile), maxBlocks_(maxBlocks) {
    copy_.CopyFrom(profile_);
    auto& f = view_.fields;
    const bool dynamic = copy_.profileType == PROFILE_DYNAMIC_POSITIONING;
    f[FIELD_TOTAL_PULSES] = dynamic ? "10000" : Text(copy_.pulsesOrRate);
    f[FIELD_ACCEL_RATE] = dynamic ? NumberFieldText(double(copy_.AccelRate()) * 1e6) : "1000";
    f[FIELD_MIN_FREQ] = Text(copy_.startFreq);
    f[FIELD_MAX_FREQ] = Text(copy_.posFreq);
    f[FIELD_START_FREQ] = Text(copy_.startFreq);
    f[FIELD_POS_FREQ] = Text(copy_.posFreq);
    f[FIELD_END_FREQ] = Text(copy_.endFreq);
    f[FIELD_ACCEL_TIME] = Text(copy_.accelTimeMs);
    f[FIELD_DECEL_TIME] = Text(copy_.decelTimeMs);
    f[FIELD_MIN_ENTRY_TIME] = Text(copy_.minEntryTimeMs);
    f[FIELD_MIN_FREQ_CHANGE] = Text(copy_.minFreqChange / 10u);
    f[FIELD_NAME] = copy_.name;
    ProfileToDialog();
    if (copy_.entryCount != 0) {
        if (copy_.Calculate() > 0) live_ = true;
        ProfileToDialog();
    }
    graph_.SetProfile(&shown_);
    ShowOnGraph(copy_);
}

void CEditPulseProfileDlg::OnInitDialog() { NotifyViewChanged(); }

void CEditPulseProfileDlg::ApplyRows() {
    const uint8_t type = PROFILE_TAB_TYPES[size_t(view_.tab)];
    for (int row = 0; row < PROFILE_ROW_COUNT; ++row) view_.rowVisible[size_t(row)] = RowVisible(type, row);
    view_.calculateEnabled = type != PROFILE_DYNAMIC_POSITIONING;
}

void CEditPulseProfileDlg::ProfileToDialog() {
    auto& f = view_.fields;
    view_.tab = TabOf(copy_.profileType);
    f[FIELD_NAME] = copy_.name;
    view_.blocksUsedText = Text(copy_.BlockCount());
    view_.fileNumberText = Text(copy_.id);
    switch (copy_.profileType) {
    case PROFILE_SCURVE:
    case PROFILE_SYMMETRICAL_SCURVE: {
        const bool symmetrical = copy_.profileType == PROFILE_SYMMETRICAL_SCURVE;
        f[FIELD_TOTAL_PULSES] = Text(copy_.pulsesOrRate);
        f[FIELD_START_FREQ] = Text(copy_.startFreq);
        f[FIELD_POS_FREQ] = Text(copy_.posFreq);
        f[FIELD_END_FREQ] = Text(symmetrical ? copy_.startFreq : copy_.endFreq);
        f[FIELD_ACCEL_TIME] = Text(copy_.accelTimeMs);
        f[FIELD_DECEL_TIME] = Text(symmetrical ? copy_.accelTimeMs : copy_.decelTimeMs);
        f[FIELD_MIN_FREQ_CHANGE] = Text(copy_.minFreqChange / 10u);
        f[FIELD_MIN_ENTRY_TIME] = Text(copy_.minEntryTimeMs);
        view_.totalEntriesText = Text(unsigned(std::max(copy_.entryCount, 0)));
        break;
    }
    case PROFILE_DYNAMIC_POSITIONING:
        f[FIELD_MIN_FREQ] = Text(copy_.startFreq);
        f[FIELD_MAX_FREQ] = Text(copy_.posFreq);
        f[FIELD_ACCEL_RATE] = NumberFieldText(double(copy_.AccelRate()) * 1e6);
        view_.totalEntriesText = "---";
        break;
    default: // the two trapezoids
        f[FIELD_TOTAL_PULSES] = Text(copy_.pulsesOrRate);
        f[FIELD_START_FREQ] = Text(copy_.startFreq);
        f[FIELD_POS_FREQ] = Text(copy_.posFreq);
        f[FIELD_END_FREQ] = Text(copy_.endFreq);
        f[FIELD_ACCEL_TIME] = Text(copy_.accelTimeMs);
        f[FIELD_DECEL_TIME] = Text(copy_.decelTimeMs);
        view_.totalEntriesText = "---";
        break;
    }
    ApplyRows();
}

void CEditPulseProfileDlg::Refuse(int field, const std::string& text, const char* caption, bool quiet,
                                  std::string* why) {
    if (why) *why = text;
    if (quiet) return;
    ui_.MessageBox(this, text, caption, MB_OK | MB_ICONEXCLAMATION);
    view_.focusField = field;
    ++view_.focusRequest;
}

bool CEditPulseProfileDlg::DialogToProfile(CPulseProfile& target, bool quiet, std::string* why) {
    const auto& f = view_.fields;
    std::array<double, FIELD_NAME> v{};
    for (int field : CHECK_ORDER) {
        const FieldRange r = RANGES[size_t(field)];
        if (field == FIELD_ACCEL_RATE) {
            std::optional<double> x = ParseWholeNumber(f[size_t(field)]);
            if (!x || *x < r.min || *x > r.max) {
                Refuse(field, NumberRangePrompt(r.min, r.max), CAPTION_DEFAULT, quiet, why);
                return false;
            }
            v[size_t(field)] = *x;
        } else {
            std::optional<uint64_t> x = ParseUnsigned(f[size_t(field)]);
            if (!x || double(*x) < r.min || double(*x) > r.max) {
                Refuse(field, RangePromptText(long(r.min), long(r.max)), CAPTION_DEFAULT, quiet, why);
                return false;
            }
            v[size_t(field)] = double(*x);
        }
    }
    if (f[FIELD_NAME].size() > PROFILE_NAME_MAX) {
        Refuse(FIELD_NAME, LengthPromptText(PROFILE_NAME_MAX), CAPTION_DEFAULT, quiet, why);
        return false;
    }
    // The order of the frequencies, by the type the profile holds now.
    switch (target.profileType) {
    case PROFILE_SYMMETRICAL_SCURVE:
        if (v[FIELD_START_FREQ] >= v[FIELD_POS_FREQ]) {
            Refuse(FIELD_START_FREQ, PROFILE_START_BELOW_POS, CAPTION_ERROR, quiet, why);
            return false;
        }
        break;
    case PROFILE_DYNAMIC_POSITIONING:
        if (v[FIELD_MIN_FREQ] >= v[FIELD_MAX_FREQ]) {
            Refuse(FIELD_MIN_FREQ, PROFILE_MIN_BELOW_MAX, CAPTION_ERROR, quiet, why);
            return false;
        }
        break;
    default:
        if (v[FIELD_START_FREQ] >= v[FIELD_POS_FREQ]) {
            Refuse(FIELD_START_FREQ, PROFILE_START_BELOW_POS, CAPTION_ERROR, quiet, why);
            return false;
        }
        if (v[FIELD_END_FREQ] >= v[FIELD_POS_FREQ]) {
            Refuse(FIELD_END_FREQ, PROFILE_END_BELOW_POS, CAPTION_ERROR, quiet, why);
            return false;
        }
        break;
    }
    const uint8_t type = PROFILE_TAB_TYPES[size_t(view_.tab)];
    target.profileType = type;
    if (type == PROFILE_DYNAMIC_POSITIONING) {
        target.SetAccelRate(float(v[FIELD_ACCEL_RATE] * 1e-6));
        target.startFreq = uint16_t(v[FIELD_MIN_FREQ]);
        target.posFreq = uint16_t(v[FIELD_MAX_FREQ]);
    } else {
        target.pulsesOrRate = uint32_t(v[FIELD_TOTAL_PULSES]);
        target.startFreq = uint16_t(v[FIELD_START_FREQ]);
        target.posFreq = uint16_t(v[FIELD_POS_FREQ]);
        if (type != PROFILE_SYMMETRICAL_SCURVE) {
            target.endFreq = uint16_t(v[FIELD_END_FREQ]);
            target.decelTimeMs = uint16_t(v[FIELD_DECEL_TIME]);
        }
    }
    target.accelTimeMs = uint16_t(v[FIELD_ACCEL_TIME]);
    target.minEntryTimeMs = uint8_t(v[FIELD_MIN_ENTRY_TIME]);
    target.minFreqChange = uint8_t(v[FIELD_MIN_FREQ_CHANGE] * 10);
    target.name = f[FIELD_NAME];
    return true;
}

void CEditPulseProfileDlg::ShowOnGraph(const CPulseProfile& profile) {
    shown_.CopyFrom(profile);
    graph_.Refresh();
    ++view_.graphRevision;
}

void CEditPulseProfileDlg::ShowTooFarApart() {
    ui_.MessageBox(this, PROFILE_TOO_FAR_APART, CAPTION_ERROR, MB_OK | MB_ICONEXCLAMATION);
}

void CEditPulseProfileDlg::Preview() {
    if (!live_ || PROFILE_TAB_TYPES[size_t(view_.tab)] == PROFILE_DYNAMIC_POSITIONING) return;
    CPulseProfile preview;
    preview.CopyFrom(copy_);
    std::string why;
    if (!DialogToProfile(preview, true, &why)) {
        view_.previewNote = "Not recalculated: " + why;
        return;
    }
    if (preview.Calculate() <= 0) {
        view_.previewNote = "Not recalculated: no table for these figures.";
        return;
    }
    view_.previewNote.clear();
    if (maxBlocks_ && preview.BlockCount() > *maxBlocks_) {
        char text[128];
        std::snprintf(text, sizeof text, "This profile needs %u blocks; only %u are free.", preview.BlockCount(),
                      *maxBlocks_);
        view_.previewNote = text;
    }
    const uint8_t type = preview.profileType;
    view_.totalEntriesText =
        type == PROFILE_SCURVE || type == PROFILE_SYMMETRICAL_SCURVE ? Text(unsigned(preview.entryCount)) : "---";
    view_.blocksUsedText = Text(preview.BlockCount());
    ShowOnGraph(preview);
}

void CEditPulseProfileDlg::OnFieldChange(int field, const std::string& text) {
    if (field < 0 || field >= PROFILE_FIELD_COUNT) return;
    view_.fields[size_t(field)] = text;
    Preview();
    NotifyViewChanged();
}

void CEditPulseProfileDlg::OnLimitOption(int option) {
    if (option < 0 || option > 1) return;
    view_.limitOption = option;
    NotifyViewChanged();
}

void CEditPulseProfileDlg::OnTabChange(int tab) {
    if (tab < 0 || tab >= PROFILE_TAB_COUNT) return;
    view_.tab = tab;
    if (!DialogToProfile(copy_, false)) {
        // A refused field keeps the copy's type: its tab comes back, and every field keeps what
        // was typed, to be put right.
        view_.tab = TabOf(copy_.profileType);
        ApplyRows();
        NotifyViewChanged();
        return;
    }
    const int result = copy_.Calculate();
    if (result == -1) ShowTooFarApart();
    if (result > 0) live_ = true;
    ProfileToDialog();
    view_.previewNote.clear();
    ShowOnGraph(copy_);
    NotifyViewChanged();
}

void CEditPulseProfileDlg::OnCalculate() {
    if (!view_.calculateEnabled) return;
    if (!DialogToProfile(copy_, false)) {
        NotifyViewChanged();
        return;
    }
    int result;
    {
        CWaitCursor wait(ui_);
        result = copy_.Calculate();
    }
    if (result == -1) ShowTooFarApart();
    if (result > 0) live_ = true;
    ProfileToDialog();
    view_.previewNote.clear();
    ShowOnGraph(copy_);
    NotifyViewChanged();
}

void CEditPulseProfileDlg::OnOK() {
    if (!DialogToProfile(copy_, false)) {
        NotifyViewChanged();
        return;
    }
    const int result = copy_.Calculate();
    if (result < 0) {
        if (result == -1) ShowTooFarApart();
        ProfileToDialog();
        ShowOnGraph(copy_);
        NotifyViewChanged();
        return;
    }
    // A profile the image cannot hold would be cut off when the configuration is encoded.
    if (maxBlocks_ && copy_.BlockCount() > *maxBlocks_) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The profile needs %u blocks of the configuration, but only %u are free. Raise Min Freq "
                      "Change or Min Entry Time for fewer entries, or remove other tables or profiles.",
                      copy_.BlockCount(), *maxBlocks_);
        ui_.MessageBox(this, text, CAPTION_ERROR, MB_OK | MB_ICONEXCLAMATION);
        ProfileToDialog();
        ShowOnGraph(copy_);
        NotifyViewChanged();
        return;
    }
    profile_.CopyFrom(copy_);
    EndDialog(IDOK);
}
