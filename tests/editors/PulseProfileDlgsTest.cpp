#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "editors/EditPulseProfileDlg.h"
#include "editors/ProfileGraph.h"
#include "editors/PulseProfileListDlg.h"
#include "support/ScriptedUiHost.h"
#include "tables/PresetTable.h"

namespace {

constexpr uint32_t ERROR_FLAGS = MB_OK | MB_ICONEXCLAMATION;

template <class TDialog>
void Open(TDialog& d) {
    d.BeginModal();
    d.OnInitDialog();
}

int TabOfType(uint8_t type) {
    for (int i = 0; i < PROFILE_TAB_COUNT; ++i)
        if (PROFILE_TAB_TYPES[size_t(i)] == type) return i;
    return -1;
}

void MakeProfile(CPulseProfile& p, uint8_t type, uint32_t pulses = 10000) {
    p.id = 4;
    p.name = "Feed";
    p.profileType = type;
    p.pulsesOrRate = pulses;
    if (type == PROFILE_DYNAMIC_POSITIONING) p.SetAccelRate(0.0025f); // 2500 pss
}

// The shape a painter was asked to draw.
struct CRecordingPainter final : IPainter {
    struct Fill {
        int x, y, w, h;
        CRgb colour;
    };
    struct Stroke {
        std::vector<CPoint> points;
        CPen pen;
    };
    struct Label {
        int x, y;
        std::string text;
        CRgb colour;
    };
    std::vector<Fill> fills;
    std::vector<Stroke> lines, polylines;
    std::vector<Label> texts;
    int charWidth = 7, lineHeight = 14;

    void FillRect(int x, int y, int w, int h, CRgb c) override { fills.push_back({x, y, w, h, c}); }
    void Line(CPoint a, CPoint b, const CPen& pen) override { lines.push_back({{a, b}, pen}); }
    void Polyline(std::span<const CPoint> points, const CPen& pen) override {
        polylines.push_back({{points.begin(), points.end()}, pen});
    }
    void Text(int x, int y, std::string_view text, CRgb colour) override {
        texts.push_back({x, y, std::string(text), colour});
    }
    int TextWidth(std::string_view text) const override { return int(text.size()) * charWidth; }
    int LineHeight() const override { return lineHeight; }

    std::vector<CPoint> Staircase(PenStyle style) const {
        std::vector<CPoint> all;
        for (const Stroke& s : polylines)
            if (s.pen.colour == GRAPH_NAVY && s.pen.style == style)
                all.insert(all.end(), s.points.begin(), s.points.end());
        return all;
    }
    const Label* FindText(const std::string& text) const {
        for (const Label& l : texts)
            if (l.text == text) return &l;
        return nullptr;
    }
};

// Plot area of a 600 x 300 graph with the recording painter's metrics.
constexpr int W = 600, H = 300, LEFT = 13 * 7, TOP = 14, RIGHT = W - 14, BOTTOM = H - 14;

} // namespace

// ---- Pulse Profile Tables ----

TEST(PulseProfileList, ListsProfilesOnlyAndAddsCopiesAndDeletesInTheStore) {
    CScriptedUiHost ui;
    CConfigStore store;
    auto table = std::make_unique<CPresetTable>();
    table->id = 1;
    store.Add(std::move(table));
    CPulseProfileListDlg dlg(ui, store);
    Open(dlg);
    EXPECT_TRUE(dlg.View().lines.empty());
    EXPECT_EQ(dlg.View().selection, -1);
    EXPECT_FALSE(dlg.View().copyEnabled);
    EXPECT_EQ(dlg.View().okText, "Exit");
    EXPECT_FALSE(dlg.View().cancelVisible);

    // Add: the editor gets the first free number; a new type and a calculated table go in on OK.
    ui.ExpectModal<CEditPulseProfileDlg>([](CEditPulseProfileDlg& e) {
        EXPECT_EQ(e.View().fileNumberText, "2");
        e.OnFieldChange(FIELD_NAME, "Axis X");
        e.OnTabChange(TabOfType(PROFILE_SCURVE));
        e.OnOK();
    });
    dlg.OnAdd();
    ASSERT_EQ(dlg.View().lines, std::vector<std::string>{"File 2 - Axis X"});
    EXPECT_TRUE(dlg.Modified());
    auto* added = dynamic_cast<CPulseProfile*>(store.At(store.Count() - 1));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->profileType, PROFILE_SCURVE);
    EXPECT_GT(added->entryCount, 3);

    // A cancelled Add leaves nothing behind.
    ui.ExpectModal<CEditPulseProfileDlg>(IDCANCEL);
    dlg.OnAdd();
    EXPECT_EQ(dlg.View().lines.size(), 1u);

    dlg.OnSelChange(0);
    dlg.OnCopy();
    EXPECT_EQ(dlg.View().lines, (std::vector<std::string>{"File 2 - Axis X", "File 3 - Axis X"}));
    ui.ExpectMessageBox("Delete selected pulse profile?", "Attention!", IDCANCEL)
        .Flags(MB_OKCANCEL | MB_ICONEXCLAMATION);
    dlg.OnDelete();
    EXPECT_EQ(dlg.View().lines.size(), 2u);
    ui.ExpectMessageBox("Delete selected pulse profile?", "Attention!", IDOK);
    dlg.OnDelete();
    EXPECT_EQ(dlg.View().lines, std::vector<std::string>{"File 3 - Axis X"});
    // The preset table is still there, untouched.
    EXPECT_EQ(store.PresetTableCount(), 1);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
}

TEST(PulseProfileList, AnEditedProfileThatNoLongerFitsIsRefusedWithItsBlockCounts) {
    CScriptedUiHost ui;
    CConfigStore store;
    // Fill the image until only a few blocks are free.
    for (uint8_t id = 1; unsigned(store.TotalBlocks()) + 17 < CFG_MAX_BLOCKS_IN_USE; ++id) {
        auto t = std::make_unique<CPresetTable>();
        t->id = id;
        for (int i = 0; i < 128; ++i) t->AddEntry(PRESET_SET, 0, i);
        store.Add(std::move(t));
    }
    auto p = std::make_unique<CPulseProfile>();
    p->id = store.FindFreeId();
    CPulseProfile* profile = p.get();
    store.Add(std::move(p));
    const unsigned free = BlocksAvailableFor(store, profile);
    ASSERT_LT(free, 33u);
    CPulseProfileListDlg dlg(ui, store);
    Open(dlg);
    dlg.OnSelChange(int(dlg.View().lines.size()) - 1);
    ui.ExpectModal<CEditPulseProfileDlg>([&](CEditPulseProfileDlg& e) {
        // The many-entry S-curve: 255 entries, 33 blocks.
        e.OnTabChange(TabOfType(PROFILE_SCURVE));
        e.OnFieldChange(FIELD_MIN_FREQ_CHANGE, "1");
        e.OnFieldChange(FIELD_MIN_ENTRY_TIME, "1");
        ui.ExpectMessageBox(CTextMatch::Contains("needs 33 blocks of the configuration, but only " +
                                                 std::to_string(free) + " are free"),
                            "Error!", IDOK)
            .Flags(ERROR_FLAGS);
        e.OnOK();
        EXPECT_FALSE(e.HasEnded());
        EXPECT_EQ(e.View().blocksUsedText, "33");
        // A trapezoid's three entries fit.
        e.OnTabChange(TabOfType(PROFILE_TRAPEZOID));
        e.OnOK();
        EXPECT_EQ(e.EndResult(), IDOK);
    });
    dlg.OnEdit();
    EXPECT_EQ(profile->profileType, PROFILE_TRAPEZOID);
    EXPECT_EQ(profile->entryCount, 3);
    EXPECT_LE(profile->BlockCount(), free);
    store.Encode();
    EXPECT_LE(store.TotalBlocks(), CFG_MAX_BLOCKS_IN_USE);
}

// ---- Edit Pulse Profile ----

TEST(EditPulseProfile, RowsAndTheCalculateButtonFollowTheTab) {
    CScriptedUiHost ui;
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID);
    CEditPulseProfileDlg d(ui, p);
    Open(d);
    struct Case {
        uint8_t type;
        std::string rows; // per row: total, start, pos, end, accel, decel, change, entry, min, max, rate, options
        bool calculate;
    };
    const Case cases[] = {{PROFILE_TRAPEZOID, "111111000000", true},
                          {PROFILE_TRAPEZOID_WITH_LIMITS, "011111000001", true},
                          {PROFILE_SCURVE, "111111110000", true},
                          {PROFILE_SYMMETRICAL_SCURVE, "111010110000", true},
                          {PROFILE_DYNAMIC_POSITIONING, "000000001110", false}};
    for (const Case& c : cases) {
        d.OnTabChange(TabOfType(c.type));
        std::string rows;
        for (bool shown : d.View().rowVisible) rows += shown ? '1' : '0';
        EXPECT_EQ(rows, c.rows) << int(c.type);
        EXPECT_EQ(d.View().calculateEnabled, c.calculate);
        EXPECT_EQ(d.View().tab, TabOfType(c.type));
        EXPECT_EQ(d.View().totalEntriesText == "---", c.type != PROFILE_SCURVE && c.type != PROFILE_SYMMETRICAL_SCURVE);
    }
}

TEST(EditPulseProfile, HiddenFieldsHoldValidValuesAcrossTypes) {
    CScriptedUiHost ui;
    CPulseProfile dynamic;
    MakeProfile(dynamic, PROFILE_DYNAMIC_POSITIONING);
    CEditPulseProfileDlg d(ui, dynamic);
    Open(d);
    EXPECT_EQ(d.View().fields[FIELD_ACCEL_RATE], "2500");
    d.OnTabChange(TabOfType(PROFILE_TRAPEZOID));
    EXPECT_EQ(d.View().fields[FIELD_TOTAL_PULSES], "10000");

    CPulseProfile trapezoid;
    MakeProfile(trapezoid, PROFILE_TRAPEZOID, 777);
    CEditPulseProfileDlg t(ui, trapezoid);
    Open(t);
    t.OnTabChange(TabOfType(PROFILE_DYNAMIC_POSITIONING));
    EXPECT_EQ(t.View().fields[FIELD_ACCEL_RATE], "1000");
    t.OnOK();
    EXPECT_EQ(trapezoid.profileType, PROFILE_DYNAMIC_POSITIONING);
    EXPECT_FLOAT_EQ(trapezoid.AccelRate(), 0.001f);
    EXPECT_EQ(trapezoid.entryCount, 1);
}

TEST(EditPulseProfile, TheSymmetricalDisplayCarriesOverToTheSCurve) {
    CScriptedUiHost ui;
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID);
    p.endFreq = 100;
    p.decelTimeMs = 500;
    CEditPulseProfileDlg d(ui, p);
    Open(d);
    d.OnTabChange(TabOfType(PROFILE_SYMMETRICAL_SCURVE));
    d.OnTabChange(TabOfType(PROFILE_SCURVE));
    EXPECT_EQ(d.View().fields[FIELD_END_FREQ], "40");
    EXPECT_EQ(d.View().fields[FIELD_DECEL_TIME], "1000");
    d.OnOK();
    EXPECT_EQ(d.EndResult(), IDOK);
    EXPECT_EQ(p.endFreq, 40);
    EXPECT_EQ(p.decelTimeMs, 1000);
}

TEST(EditPulseProfile, FrequencyOrderIsCheckedStartFirstAndKeepsTheDialogOpen) {
    CScriptedUiHost ui;
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID);
    CEditPulseProfileDlg d(ui, p);
    Open(d);
    d.OnFieldChange(FIELD_START_FREQ, "1000");
    d.OnFieldChange(FIELD_END_FREQ, "2000");
    ui.ExpectMessageBox("Start Freq must be less than Pos Freq!", "Error!", IDOK).Flags(ERROR_FLAGS);
    d.OnOK();
    EXPECT_FALSE(d.HasEnded());
    EXPECT_EQ(d.View().focusField, FIELD_START_FREQ);
    d.OnFieldChange(FIELD_START_FREQ, "40");
    ui.ExpectMessageBox("End Freq must be less than Pos Freq!", "Error!", IDOK);
    d.OnOK();
    EXPECT_EQ(d.View().focusField, FIELD_END_FREQ);
    // A refused tab change brings the previous tab back, and every field keeps what was typed
    // (they used to come back from the working copy).
    d.OnFieldChange(FIELD_TOTAL_PULSES, "12345");
    d.OnFieldChange(FIELD_NAME, "typed");
    ui.ExpectMessageBox("End Freq must be less than Pos Freq!", "Error!", IDOK);
    d.OnTabChange(TabOfType(PROFILE_SCURVE));
    EXPECT_EQ(d.View().tab, TabOfType(PROFILE_TRAPEZOID));
    EXPECT_EQ(d.View().focusField, FIELD_END_FREQ);
    EXPECT_EQ(d.View().fields[FIELD_TOTAL_PULSES], "12345");
    EXPECT_EQ(d.View().fields[FIELD_START_FREQ], "40");
    EXPECT_EQ(d.View().fields[FIELD_END_FREQ], "2000");
    EXPECT_EQ(d.View().fields[FIELD_NAME], "typed");
    EXPECT_EQ(p.posFreq, 1000); // nothing reached the profile
    EXPECT_EQ(p.endFreq, 40);

    CPulseProfile dyn;
    MakeProfile(dyn, PROFILE_DYNAMIC_POSITIONING);
    CEditPulseProfileDlg m(ui, dyn);
    Open(m);
    m.OnFieldChange(FIELD_MIN_FREQ, "1000");
    ui.ExpectMessageBox("Min Freq must be less than Max Freq!", "Error!", IDOK);
    m.OnOK();
    EXPECT_EQ(m.View().focusField, FIELD_MIN_FREQ);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
}

TEST(EditPulseProfile, EveryFieldIsRangeCheckedVisibleOrNot) {
    struct Case {
        int field;
        const char* text;
        const char* prompt;
    };
    const Case cases[] = {
        {FIELD_TOTAL_PULSES, "9", "Please enter an integer between 10 and 4294967295."},
        {FIELD_TOTAL_PULSES, "4294967296", "Please enter an integer between 10 and 4294967295."},
        {FIELD_START_FREQ, "19", "Please enter an integer between 20 and 25000."},
        {FIELD_POS_FREQ, "25001", "Please enter an integer between 20 and 25000."},
        {FIELD_ACCEL_TIME, "9", "Please enter an integer between 10 and 30000."},
        {FIELD_DECEL_TIME, "30001", "Please enter an integer between 10 and 30000."},
        {FIELD_MIN_FREQ_CHANGE, "11", "Please enter an integer between 1 and 10."},
        {FIELD_MIN_ENTRY_TIME, "0", "Please enter an integer between 1 and 255."},
        {FIELD_MAX_FREQ, "12x", "Please enter an integer between 20 and 25000."},
        {FIELD_ACCEL_RATE, "99.5", "Please enter a number between 100 and 50000."},
        {FIELD_NAME, "seventeen chars!!", "Enter no more than 16 characters."},
    };
    for (const Case& c : cases) {
        CScriptedUiHost ui;
        CPulseProfile p;
        MakeProfile(p, PROFILE_TRAPEZOID); // the rate and the minimum frequencies are hidden
        CEditPulseProfileDlg d(ui, p);
        Open(d);
        d.OnFieldChange(c.field, c.text);
        ui.ExpectMessageBox(c.prompt, "", IDOK).Flags(ERROR_FLAGS);
        d.OnOK();
        EXPECT_FALSE(d.HasEnded()) << c.text;
        EXPECT_EQ(d.View().focusField, c.field) << c.text;
        EXPECT_EQ(ui.PendingExpectations(), 0u) << c.text;
    }
}

TEST(EditPulseProfile, ATableThatCannotBeMadeIsReportedAndNotStored) {
    CScriptedUiHost ui;
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID);
    CEditPulseProfileDlg d(ui, p);
    Open(d);
    d.OnFieldChange(FIELD_TOTAL_PULSES, "10");
    d.OnFieldChange(FIELD_START_FREQ, "990");
    d.OnFieldChange(FIELD_END_FREQ, "990");
    ui.ExpectMessageBox(PROFILE_TOO_FAR_APART, "Error!", IDOK).Flags(ERROR_FLAGS);
    d.OnCalculate();
    ui.ExpectMessageBox(PROFILE_TOO_FAR_APART, "Error!", IDOK);
    d.OnOK();
    EXPECT_FALSE(d.HasEnded());
    EXPECT_EQ(p.startFreq, 40);
    d.OnCancel();
    EXPECT_EQ(d.EndResult(), IDCANCEL);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
}

TEST(EditPulseProfile, CancelAfterCalculateLeavesTheProfileAlone) {
    CScriptedUiHost ui;
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID);
    CEditPulseProfileDlg d(ui, p);
    Open(d);
    d.OnFieldChange(FIELD_TOTAL_PULSES, "100");
    d.OnCalculate();
    EXPECT_EQ(d.Copy().entries[1].freq, 307); // the search lowered the positioning frequency
    d.OnCancel();
    EXPECT_EQ(p.pulsesOrRate, 10000u);
    EXPECT_EQ(p.entryCount, 0);
}

TEST(EditPulseProfile, TheGraphFollowsTypingOnlyAfterACalculationAndOnlyWithValidFields) {
    CScriptedUiHost ui;
    CPulseProfile p;
    MakeProfile(p, PROFILE_SCURVE);
    CEditPulseProfileDlg d(ui, p);
    Open(d);
    const unsigned before = d.View().graphRevision;
    d.OnFieldChange(FIELD_TOTAL_PULSES, "5000");
    EXPECT_EQ(d.View().graphRevision, before); // nothing calculated yet: no preview
    EXPECT_TRUE(d.Graph().Curve().runs.empty());

    d.OnCalculate();
    const size_t runs = d.Graph().Curve().runs.size();
    ASSERT_GT(runs, 3u);
    d.OnFieldChange(FIELD_MIN_FREQ_CHANGE, "1");
    EXPECT_GT(d.Graph().Curve().runs.size(), runs);
    EXPECT_EQ(d.View().totalEntriesText, std::to_string(d.Graph().Curve().runs.size()));
    EXPECT_TRUE(d.View().previewNote.empty());
    // The preview is not the working copy: that changes on Calculate Profile, a tab or OK.
    EXPECT_EQ(d.Copy().minFreqChange, 30);
    EXPECT_EQ(d.View().fields[FIELD_MIN_FREQ_CHANGE], "1");

    const unsigned shown = d.View().graphRevision;
    d.OnFieldChange(FIELD_START_FREQ, "1");
    EXPECT_EQ(d.View().graphRevision, shown); // out of range: the last curve stays
    EXPECT_EQ(d.View().previewNote, "Not recalculated: Please enter an integer between 20 and 25000.");
    d.OnFieldChange(FIELD_START_FREQ, "2000");
    EXPECT_EQ(d.View().previewNote, "Not recalculated: Start Freq must be less than Pos Freq!");
    d.OnFieldChange(FIELD_START_FREQ, "40");
    EXPECT_TRUE(d.View().previewNote.empty());
    EXPECT_EQ(ui.PendingExpectations(), 0u); // the preview never asks
    d.OnOK();
    EXPECT_EQ(p.minFreqChange, 10);
    EXPECT_EQ(p.pulsesOrRate, 5000u);
}

TEST(EditPulseProfile, OpeningAStoredProfileRecalculatesIt) {
    CScriptedUiHost ui;
    CPulseProfile p;
    MakeProfile(p, PROFILE_SYMMETRICAL_SCURVE);
    ASSERT_GT(p.Calculate(), 0);
    p.constEntryIndex = -1; // as decoded
    CEditPulseProfileDlg d(ui, p);
    Open(d);
    EXPECT_EQ(d.Copy().constEntryIndex, d.Copy().entryCount - 1);
    EXPECT_FALSE(d.Graph().Curve().runs.empty());
    EXPECT_EQ(d.View().totalEntriesText, std::to_string(p.entryCount));
}

// ---- the graph ----

TEST(ProfileGraph, NothingButWhiteWithoutADrawableTable) {
    CPulseProfile dynamic;
    MakeProfile(dynamic, PROFILE_DYNAMIC_POSITIONING);
    dynamic.Calculate();
    CPulseProfile empty;
    MakeProfile(empty, PROFILE_TRAPEZOID);
    for (const CPulseProfile* p : std::vector<const CPulseProfile*>{&dynamic, &empty, nullptr}) {
        CProfileGraph graph;
        graph.SetProfile(p);
        CRecordingPainter painter;
        graph.Paint(painter, W, H);
        ASSERT_EQ(painter.fills.size(), 1u);
        EXPECT_EQ(painter.fills[0].colour, GRAPH_WHITE);
        EXPECT_EQ(painter.fills[0].w, W);
        EXPECT_TRUE(painter.lines.empty() && painter.polylines.empty() && painter.texts.empty());
    }
}

TEST(ProfileGraph, ALongConstantPartIsShortenedWithItsBreakMark) {
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID); // 10000 pulses: 9 s of 11 at 1000 Hz
    ASSERT_EQ(p.Calculate(), 3);
    CProfileGraph graph;
    graph.SetProfile(&p);
    ASSERT_TRUE(graph.Curve().shortened);
    const ProfileStats st = p.ComputeStats();
    EXPECT_DOUBLE_EQ(graph.Curve().span, 1.5 * (st.totalTime - st.constTime));
    CRecordingPainter painter;
    graph.Paint(painter, W, H);

    // The axes: black, 2 pixels, along the left and bottom edge of the plot area.
    ASSERT_GE(painter.lines.size(), 2u);
    EXPECT_EQ(painter.lines[0].points, (std::vector<CPoint>{{LEFT, TOP}, {LEFT, BOTTOM}}));
    EXPECT_EQ(painter.lines[1].points, (std::vector<CPoint>{{LEFT, BOTTOM}, {RIGHT, BOTTOM}}));
    EXPECT_EQ(painter.lines[0].pen, (CPen{GRAPH_BLACK, 2, PEN_SOLID}));

    // The staircase: from time 0 at the start frequency, only vertical and horizontal pieces,
    // in two strokes either side of the break, ending at the right edge.
    ASSERT_EQ(painter.polylines.size(), 2u);
    const auto& first = painter.polylines[0].points;
    const auto& second = painter.polylines[1].points;
    const int yPeak = TOP; // the positioning frequency is the peak
    EXPECT_EQ(first.front(), (CPoint{LEFT, BOTTOM - int(std::lround((BOTTOM - TOP) * 40.0 / 1000.0))}));
    for (const auto* line : {&first, &second})
        for (size_t i = 1; i < line->size(); ++i) {
            const CPoint a = (*line)[i - 1], b = (*line)[i];
            EXPECT_TRUE(a.x == b.x || a.y == b.y) << i;
            EXPECT_LE(a.x, b.x);
        }
    EXPECT_EQ(second.back().x, RIGHT);
    const int mid = (first.back().x + 5 + second.front().x - 5) / 2;
    EXPECT_EQ(first.back(), (CPoint{mid - 5, yPeak}));
    EXPECT_EQ(second.front(), (CPoint{mid + 5, yPeak}));
    // The two slanted strokes of the break mark, in the curve's pen.
    ASSERT_EQ(painter.lines.size(), 6u);
    EXPECT_EQ(painter.lines[2].points, (std::vector<CPoint>{{mid - 3, yPeak - 5}, {mid - 7, yPeak + 5}}));
    EXPECT_EQ(painter.lines[3].points, (std::vector<CPoint>{{mid + 7, yPeak - 5}, {mid + 3, yPeak + 5}}));
    EXPECT_EQ(painter.lines[2].pen, (CPen{GRAPH_NAVY, 1, PEN_SOLID}));
    // Grey dotted lines from the ends of the constant part down to the axis.
    for (int i : {4, 5}) {
        EXPECT_EQ(painter.lines[size_t(i)].pen, (CPen{GRAPH_GREY, 1, PEN_DOT}));
        EXPECT_EQ(painter.lines[size_t(i)].points[0].y, yPeak);
        EXPECT_EQ(painter.lines[size_t(i)].points[1].y, BOTTOM);
    }
    EXPECT_LT(painter.lines[4].points[0].x, mid - 5);
    EXPECT_GT(painter.lines[5].points[0].x, mid + 5);

    // The figures: labels black, values navy, lines of the line height from the top of the plot.
    const struct {
        const char* text;
        int line;
        CRgb colour;
    } figures[] = {{"Peak Freq", 0, GRAPH_BLACK},  {"1000 Hz", 1, GRAPH_NAVY}, {"Total Time", 3, GRAPH_BLACK},
                   {"Accel Time", 6, GRAPH_BLACK}, {"1002 ms", 7, GRAPH_NAVY}, {"Decel Time", 9, GRAPH_BLACK},
                   {"1006 ms", 10, GRAPH_NAVY}};
    for (const auto& f : figures) {
        const auto* label = painter.FindText(f.text);
        ASSERT_NE(label, nullptr) << f.text;
        EXPECT_EQ(label->x, 5);
        EXPECT_EQ(label->y, TOP + f.line * 14) << f.text;
        EXPECT_EQ(label->colour, f.colour) << f.text;
    }
}

TEST(ProfileGraph, AShortConstantPartHasItsRealLengthAndTheStepsComeFromTheStepper) {
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID, 1500);
    ASSERT_EQ(p.Calculate(), 3);
    CProfileGraph graph;
    graph.SetProfile(&p);
    EXPECT_FALSE(graph.Curve().shortened);
    // 286 acceleration steps, the constant run, 287 deceleration steps.
    EXPECT_EQ(graph.Curve().runs.size(), 286u + 1u + 287u);
    EXPECT_EQ(graph.Curve().runs[286].part, RUN_CONST);
    EXPECT_EQ(graph.Curve().runs[286].pulses, 1500u - 520u - 523u);
    CRecordingPainter painter;
    graph.Paint(painter, W, H);
    ASSERT_EQ(painter.polylines.size(), 1u);
    EXPECT_EQ(painter.polylines[0].points.back().x, RIGHT);
    EXPECT_EQ(painter.lines.size(), 4u); // axes and the grey lines, no break mark

    // The read-out in the middle of the constant part.
    CGraphReadout r;
    const int x = (painter.lines[2].points[0].x + painter.lines[3].points[0].x) / 2;
    ASSERT_TRUE(graph.ReadoutAt({LEFT, 14}, W, H, x, r));
    EXPECT_EQ(r.freq, 1000);
    EXPECT_EQ(r.run, 286);
    EXPECT_NEAR(r.seconds, double(x - LEFT) / (RIGHT - LEFT) * graph.Curve().span, 0.01);
    EXPECT_FALSE(graph.ReadoutAt({LEFT, 14}, W, H, LEFT - 1, r));
}

TEST(ProfileGraph, TheSymmetricalDecelerationIsTheAccelerationBackwardsDotted) {
    CPulseProfile p;
    MakeProfile(p, PROFILE_SYMMETRICAL_SCURVE, 1500);
    ASSERT_GT(p.Calculate(), 0);
    CProfileGraph graph;
    graph.SetProfile(&p);
    const int c = p.constEntryIndex;
    ASSERT_EQ(graph.Curve().runs.size(), size_t(2 * c + 1));
    for (int i = 0; i < c; ++i) {
        EXPECT_EQ(graph.Curve().runs[size_t(c + 1 + i)].freq, p.entries[size_t(c - 1 - i)].freq);
        EXPECT_EQ(graph.Curve().runs[size_t(c + 1 + i)].part, RUN_MIRROR);
    }
    CRecordingPainter painter;
    graph.Paint(painter, W, H);
    const auto dotted = painter.Staircase(PEN_DOT);
    ASSERT_FALSE(dotted.empty());
    EXPECT_EQ(dotted.back().x, RIGHT);
    EXPECT_EQ(dotted.back().y, BOTTOM - int(std::lround((BOTTOM - TOP) * double(p.entries[0].freq) / 1000.0)));
    EXPECT_FALSE(painter.Staircase(PEN_SOLID).empty());
}

TEST(ProfileGraph, WithLimitsTheOpenRunsAreHalfSolidHalfDottedAtFixedShares) {
    CPulseProfile p;
    MakeProfile(p, PROFILE_TRAPEZOID_WITH_LIMITS);
    ASSERT_EQ(p.Calculate(), 3);
    CProfileGraph graph;
    graph.SetProfile(&p);
    const double T = 1.5 * 2.0;
    EXPECT_DOUBLE_EQ(graph.Curve().span, T);
    const CProfileRun& pos = graph.Curve().runs[size_t(graph.Curve().constRun)];
    EXPECT_DOUBLE_EQ(pos.drawn, 0.22 * T);
    EXPECT_TRUE(pos.open);
    EXPECT_EQ(graph.Curve().runs.back().part, RUN_END);
    EXPECT_EQ(graph.Curve().runs.back().freq, 40);
    EXPECT_DOUBLE_EQ(graph.Curve().runs.back().drawn, 0.11 * T);
    CRecordingPainter painter;
    graph.Paint(painter, W, H);
    // Solid, dotted (positioning), solid (deceleration and the first half at the end), dotted.
    ASSERT_EQ(painter.polylines.size(), 4u);
    EXPECT_EQ(painter.polylines[1].pen.style, PEN_DOT);
    EXPECT_EQ(painter.polylines[1].points.size(), 2u);
    EXPECT_EQ(painter.polylines[1].points[0].y, TOP);
    EXPECT_EQ(painter.polylines[3].pen.style, PEN_DOT);
    ASSERT_NE(painter.FindText("Accel Pulses"), nullptr);
    EXPECT_EQ(painter.FindText("520")->y, TOP + 14);
    EXPECT_EQ(painter.FindText("Decel Pulses")->y, TOP + 3 * 14);
    EXPECT_EQ(painter.FindText("523")->colour, GRAPH_NAVY);
    EXPECT_EQ(painter.FindText("Peak Freq"), nullptr);
}
