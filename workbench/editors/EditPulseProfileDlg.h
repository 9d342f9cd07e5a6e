#pragma once
// "Edit Pulse Profile": the type and the parameters of one pulse profile, its calculated table
// as a graph with its figures. The dialog edits a private copy; the profile takes it on OK.
//
// Once a calculation has succeeded, every change of a field that leaves all fields valid is
// calculated at once on a preview (without messages) and the graph, the entry list and the
// figures follow it; "Calculate Profile", a change of tab and OK still transfer, check and
// calculate the working copy with their messages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "editors/ProfileGraph.h"
#include "platform/UiHost.h"
#include "tables/PulseProfile.h"

enum ProfileField : int {
    FIELD_TOTAL_PULSES = 0,
    FIELD_START_FREQ,
    FIELD_POS_FREQ,
    FIELD_END_FREQ,
    FIELD_ACCEL_TIME,
    FIELD_DECEL_TIME,
    FIELD_MIN_FREQ_CHANGE,
    FIELD_MIN_ENTRY_TIME,
    FIELD_MIN_FREQ,
    FIELD_MAX_FREQ,
    FIELD_ACCEL_RATE,
    FIELD_NAME,
    PROFILE_FIELD_COUNT
};

// The parameter rows: one per field but the name, then the pair of limit options.
inline constexpr int ROW_LIMIT_OPTIONS = FIELD_NAME;
inline constexpr int PROFILE_ROW_COUNT = FIELD_NAME + 1;

inline constexpr int PROFILE_TAB_COUNT = 5;
// The tabs, left to right, and the profile type each carries.
inline constexpr std::array<uint8_t, PROFILE_TAB_COUNT> PROFILE_TAB_TYPES = {
    PROFILE_TRAPEZOID, PROFILE_TRAPEZOID_WITH_LIMITS, PROFILE_SCURVE, PROFILE_SYMMETRICAL_SCURVE,
    PROFILE_DYNAMIC_POSITIONING};
inline constexpr std::array<const char*, PROFILE_TAB_COUNT> PROFILE_TAB_CAPTIONS = {
    "Trapezoid", "Trapezoid w/Limits", "S-Curve", "Symmetrical S-Curve", "Dynamic Positioning"};

inline constexpr const char* PROFILE_TOO_FAR_APART =
    "The start and end frequencies are too far apart for the Pulse Count and Accel Time specified.";
inline constexpr const char* PROFILE_START_BELOW_POS = "Start Freq must be less than Pos Freq!";
inline constexpr const char* PROFILE_END_BELOW_POS = "End Freq must be less than Pos Freq!";
inline constexpr const char* PROFILE_MIN_BELOW_MAX = "Min Freq must be less than Max Freq!";

struct CEditPulseProfileView {
    static constexpr const char* TITLE = "Edit Pulse Profile";
    static constexpr const char* FILE_NUMBER_LABEL = "File Number:";
    static constexpr const char* NAME_LABEL = "Name:";
    static constexpr const char* CALCULATE_BUTTON = "Calculate Profile";
    static constexpr const char* STATS_GROUP = "Profile Stats";
    static constexpr const char* TOTAL_ENTRIES_LABEL = "Total Entries:";
    static constexpr const char* BLOCKS_USED_LABEL = "Blocks Used:";
    static constexpr std::array<const char*, 2> LIMIT_OPTIONS = {"Decel and Stop Limits", "Decel Limit and Count"};
    // Per row: label and unit.
    static constexpr std::array<const char*, FIELD_NAME> ROW_LABELS = {
        "Total Pulses:",    "Start Freq:",     "Positioning Freq:", "End Freq:",     "Accel Time:", "Decel Time:",
        "Min Freq Change:", "Min Entry Time:", "Minimum Freq:",     "Maximum Freq:", "Accel Rate:"};
    static constexpr std::array<const char*, FIELD_NAME> ROW_UNITS = {"",  "Hz", "Hz", "Hz", "ms", "ms",
                                                                      "%", "ms", "Hz", "Hz", "pss"};

    int tab = 0;
    std::string fileNumberText;
    std::array<std::string, PROFILE_FIELD_COUNT> fields; // the texts of the fields, FIELD_NAME too
    std::array<bool, PROFILE_ROW_COUNT> rowVisible{};
    int limitOption = 0; // the pair of radio buttons of "Trapezoid w/Limits" (nothing reads it)
    bool calculateEnabled = true;
    std::string totalEntriesText;
    std::string blocksUsedText;
    // A field refused by a check: the view focuses it and selects its text once per request.
    int focusField = -1;
    unsigned focusRequest = 0;
    // Changes whenever the graph's profile changed (the view repaints the graph and its list).
    unsigned graphRevision = 0;
    // Why the graph does not follow the fields just now (a field out of range, frequencies in the
    // wrong order, no table possible, too many blocks); empty when it does.
    std::string previewNote;
};

class CEditPulseProfileDlg : public IModalDialog, public CMessageTarget {
public:
    // `maxBlocks`: how many image blocks the profile may take when stored (nothing: not checked);
    // OK refuses a profile that needs more.
    CEditPulseProfileDlg(IUiHost& ui, CPulseProfile& profile, std::optional<unsigned> maxBlocks = std::nullopt);

    using ViewType = CEditPulseProfileView;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    void OnTabChange(int tab);
    // The text of a field as typed (FIELD_NAME for the name).
    void OnFieldChange(int field, const std::string& text);
    void OnLimitOption(int option);
    void OnCalculate();
    void OnOK() override;

    const CEditPulseProfileView& View() const { return view_; }
    // What the graph shows: the working copy after a calculation, or the preview of the fields.
    const CProfileGraph& Graph() const { return graph_; }
    const CPulseProfile& Copy() const { return copy_; }

private:
    // Checks every field and the frequency order (by the type the copy holds) and moves them into
    // `target` for the selected tab's type. `quiet`: no messages, no focus (the preview).
    bool DialogToProfile(CPulseProfile& target, bool quiet, std::string* why = nullptr);
    void ProfileToDialog();
    void ApplyRows();
    void ShowOnGraph(const CPulseProfile& profile);
    void Preview();
    void Refuse(int field, const std::string& text, const char* caption, bool quiet, std::string* why);
    void ShowTooFarApart();

    IUiHost& ui_;
    CPulseProfile& profile_;
    CPulseProfile copy_;
    CPulseProfile shown_;
    CProfileGraph graph_;
    std::optional<unsigned> maxBlocks_;
    bool live_ = false; // a calculation has succeeded: the graph follows the fields
    CEditPulseProfileView view_;
};
