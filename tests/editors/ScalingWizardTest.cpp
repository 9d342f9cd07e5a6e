#include <gtest/gtest.h>

#include "config/IOEditState.h"
#include "config/Outputs.h"
#include "editors/ScalingWizard.h"
#include "support/ScriptedUiHost.h"

namespace {

constexpr uint32_t WARN = MB_OK | MB_ICONEXCLAMATION;

// A counter on Ch1/Fn1 driving output 0 and output 3, both with a default command.
class Wizard : public ::testing::Test {
protected:
    Wizard() { Load(nullptr); }
    void Load(std::unique_ptr<CScaling> scaling, std::unique_ptr<CInputFunction> fn = std::make_unique<CCounter>()) {
        CIOConfigBlock io;
        io.SetFunction(0, std::move(fn));
        io.SetScaling(0, std::move(scaling));
        for (int n : {0, 3}) io.outputs[size_t(n)] = {OUT_DISCRETE_CH1_FN1, OUT_FLAG_DEFAULT, 16, 3, 0, 0};
        state.Load(io);
    }
    bool DefaultsSet() const {
        return (state.outputs[0].flags & OUT_FLAG_DEFAULT) && (state.outputs[3].flags & OUT_FLAG_DEFAULT);
    }
    bool DefaultsCleared() const {
        return state.outputs[0] == OutputAssignment{OUT_DISCRETE_CH1_FN1} &&
            state.outputs[3] == OutputAssignment{OUT_DISCRETE_CH1_FN1};
    }
    bool Run() { return CScalingWizard(ui, nullptr, state, 0, 0).Run(); }

    CScriptedUiHost ui;
    CIOEditState state;
};

std::unique_ptr<CScaling> RateScaling() {
    auto r = std::make_unique<CRateScaling>();
    r->SetUnits("gpm");
    r->format = FORMAT_INTEGER_X10;
    r->calcIntervalMs = 250;
    r->countsPerUnit = 2.5f;
    r->timeBase = TIMEBASE_MINUTES;
    r->smoothing = 3;
    return r;
}

} // namespace

TEST_F(Wizard, FirstPageOffersTheTypesTheFunctionTakes) {
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        const CScalingTypeView& v = p.View();
        EXPECT_EQ(v.selected, SCALING_NONE);
        EXPECT_EQ(v.okText, "OK");
        EXPECT_EQ(v.enabled, (std::array<bool, 4>{true, true, true, false}));
        p.OnType(SCALING_INTERVAL); // disabled
        EXPECT_EQ(v.selected, SCALING_NONE);
        p.OnType(SCALING_RATE);
        EXPECT_EQ(v.okText, "Next >");
        p.OnType(SCALING_NONE);
        EXPECT_EQ(v.okText, "OK");
        p.OnOK();
    });
    EXPECT_TRUE(Run());
    EXPECT_EQ(state.Scaling(0, 0), nullptr);
    EXPECT_TRUE(DefaultsSet()); // None on None changes nothing

    Load(nullptr, std::make_unique<CDualEdgeTimer>());
    EXPECT_EQ(CScalingWizard(ui, nullptr, state, 0, 0).AllowedTypes(), (std::array<bool, 4>{true, false, false, true}));
    Load(nullptr, std::make_unique<CPulseCatch>());
    EXPECT_EQ(CScalingWizard(ui, nullptr, state, 0, 0).AllowedTypes(),
              (std::array<bool, 4>{true, false, false, false}));
    // A scaling the function does not take opens as None.
    Load(RateScaling(), std::make_unique<CEdgeTimer>());
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        EXPECT_EQ(p.View().selected, SCALING_NONE);
        p.OnCancel();
    });
    EXPECT_FALSE(Run());
}

TEST_F(Wizard, NoneRemovesTheScalingAndClearsTheDefaultCommands) {
    Load(RateScaling());
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        EXPECT_EQ(p.View().selected, SCALING_RATE);
        p.OnType(SCALING_NONE);
        p.OnOK();
    });
    EXPECT_TRUE(Run());
    EXPECT_EQ(state.Scaling(0, 0), nullptr);
    EXPECT_TRUE(DefaultsCleared());
}

TEST_F(Wizard, ClearingOnTheFirstPagesStandsAfterCancel) {
    Load(std::make_unique<CPositionScaling>());
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        p.OnType(SCALING_RATE);
        p.OnOK();
    });
    ui.ExpectModal<COutputSettingsPage>(IDOK);
    ui.ExpectModal<CRateSettingsPage>(IDCANCEL);
    EXPECT_FALSE(Run());
    ASSERT_NE(state.Scaling(0, 0), nullptr);
    EXPECT_EQ(state.Scaling(0, 0)->type, SCALING_POSITION);
    EXPECT_TRUE(DefaultsCleared());

    // A format change clears only for Rate and Interval.
    Load(std::make_unique<CPositionScaling>());
    ui.ExpectModal<CScalingTypePage>(IDOK);
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) {
        p.OnFormat(FORMAT_BCD);
        p.OnOK();
    });
    ui.ExpectModal<CPositionSettingsPage>(IDCANCEL);
    EXPECT_FALSE(Run());
    EXPECT_TRUE(DefaultsSet());
    Load(RateScaling());
    ui.ExpectModal<CScalingTypePage>(IDOK);
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) {
        EXPECT_EQ(p.View().unitsText, "gpm");
        EXPECT_EQ(p.View().format, FORMAT_INTEGER_X10);
        p.OnFormat(FORMAT_INTEGER);
        p.OnOK();
    });
    ui.ExpectModal<CRateSettingsPage>(IDCANCEL);
    EXPECT_FALSE(Run());
    EXPECT_TRUE(DefaultsCleared());
    EXPECT_EQ(state.Scaling(0, 0)->format, FORMAT_INTEGER_X10); // the scaling itself is kept
}

TEST_F(Wizard, RatePagesCarryTheValuesAndFinishBuildsTheScaling) {
    Load(RateScaling());
    ui.ExpectModal<CScalingTypePage>(IDOK);
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) {
        p.OnUnitsChange("litres");
        EXPECT_EQ(p.View().unitsText, "litr");
        p.OnOK();
    });
    ui.ExpectModal<CRateSettingsPage>([](CRateSettingsPage& p) {
        const CScalingSettingsView& v = p.View();
        EXPECT_EQ(v.title, "Scaling Wizard - Rate Settings");
        EXPECT_EQ(v.fields[CRateSettingsPage::COUNTS_PER_UNIT].text, "2.5");
        EXPECT_EQ(v.fields[CRateSettingsPage::SCALE_OFFSET].text, "0");
        EXPECT_EQ(v.fields[CRateSettingsPage::CALC_INTERVAL].text, "250");
        EXPECT_EQ(v.timeBase, TIMEBASE_MINUTES);
        EXPECT_EQ(v.smoothing, 3);
        p.OnFieldChange(CRateSettingsPage::SCALE_OFFSET, "1.5");
        p.OnTimeBase(TIMEBASE_HOURS);
        p.OnBack(); // keeps what was typed
    });
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) {
        EXPECT_EQ(p.View().unitsText, "litr");
        p.OnOK();
    });
    ui.ExpectModal<CRateSettingsPage>([&](CRateSettingsPage& p) {
        EXPECT_EQ(p.View().fields[CRateSettingsPage::SCALE_OFFSET].text, "1.5");
        EXPECT_EQ(p.View().timeBase, TIMEBASE_HOURS);
        p.OnFieldChange(CRateSettingsPage::CALC_INTERVAL, "9");
        ui.ExpectMessageBox("Please enter an integer between 10 and 10000.", "", IDOK).Flags(WARN);
        p.OnOK();
        p.OnFieldChange(CRateSettingsPage::CALC_INTERVAL, "10000");
        p.OnFieldChange(CRateSettingsPage::COUNTS_PER_UNIT, "0.0");
        ui.ExpectMessageBox("Counts per unit must be non-zero!", "TALVOWB", IDOK).Flags(WARN);
        p.OnOK();
        p.OnFieldChange(CRateSettingsPage::COUNTS_PER_UNIT, "two");
        ui.ExpectMessageBox("Please enter a number.", "", IDOK).Flags(WARN);
        p.OnOK();
        EXPECT_FALSE(p.HasEnded());
        p.OnFieldChange(CRateSettingsPage::COUNTS_PER_UNIT, "4");
        p.OnSmoothing(12); // the slider stops at 9
        p.OnOK();
    });
    EXPECT_TRUE(Run());
    auto* r = dynamic_cast<CRateScaling*>(state.Scaling(0, 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Units(), "litr");
    EXPECT_EQ(r->format, FORMAT_INTEGER_X10);
    EXPECT_EQ(r->calcIntervalMs, 10000);
    EXPECT_EQ(r->countsPerUnit, 4.0f);
    EXPECT_EQ(r->scaleOffset, 1.5f);
    EXPECT_EQ(r->timeBase, TIMEBASE_HOURS);
    EXPECT_EQ(r->smoothing, 9);
    EXPECT_TRUE(DefaultsSet()); // same type, same format
}

TEST_F(Wizard, PositionFinishIsValidated) {
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        p.OnType(SCALING_POSITION);
        p.OnOK();
    });
    ui.ExpectModal<COutputSettingsPage>(IDOK);
    ui.ExpectModal<CPositionSettingsPage>([&](CPositionSettingsPage& p) {
        EXPECT_EQ(p.View().fields[CPositionSettingsPage::MAX_RAW].text, "10000");
        EXPECT_EQ(p.View().fields[CPositionSettingsPage::MAX_SCALED].text, "100");
        p.OnFieldChange(CPositionSettingsPage::MIN_RAW, "100");
        p.OnFieldChange(CPositionSettingsPage::MAX_RAW, "100");
        ui.ExpectMessageBox("MaxRaw must be greater than MinRaw!", "TALVOWB", IDOK).Flags(WARN);
        p.OnOK();
        p.OnFieldChange(CPositionSettingsPage::MAX_RAW, "200");
        p.OnFieldChange(CPositionSettingsPage::MAX_SCALED, "0");
        ui.ExpectMessageBox("MaxScaled and MinScaled must be different!", "TALVOWB", IDOK).Flags(WARN);
        p.OnOK();
        p.OnFieldChange(CPositionSettingsPage::MAX_RAW, "2x");
        ui.ExpectMessageBox("Please enter an integer.", "", IDOK).Flags(WARN);
        p.OnOK();
        p.OnFieldChange(CPositionSettingsPage::MAX_RAW, "200");
        p.OnFieldChange(CPositionSettingsPage::MAX_SCALED, "-5");
        p.OnFieldChange(CPositionSettingsPage::RAW_VALUE, "junk"); // not read on Finish
        p.OnOK();
    });
    EXPECT_TRUE(Run());
    auto* pos = dynamic_cast<CPositionScaling*>(state.Scaling(0, 0));
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->minRaw, 100);
    EXPECT_EQ(pos->maxRaw, 200);
    EXPECT_EQ(pos->maxScaled, -5.0f);
    EXPECT_EQ(pos->format, FORMAT_INTEGER);
    EXPECT_TRUE(DefaultsCleared()); // a new type
}

TEST(WizardCalculators, PreviewsTheScaledValue) {
    CScriptedUiHost ui;
    CScalingWizardValues v;
    v.units = "gpm";
    {
        v.format = FORMAT_INTEGER;
        v.rateCountsPerUnit = 2.0f;
        CRateSettingsPage p(ui, v);
        p.BeginModal();
        p.OnInitDialog();
        EXPECT_EQ(p.View().previewText, "50 gpm"); // 1 count in 10 ms, seconds, 2 counts per unit
        p.OnFieldChange(CRateSettingsPage::COUNTS_IN_SAMPLE, "500");
        p.OnFieldChange(CRateSettingsPage::SAMPLE_TIME, "100");
        EXPECT_EQ(p.View().previewText, "2500 gpm");
        p.OnFieldChange(CRateSettingsPage::SAMPLE_TIME, "9");
        EXPECT_EQ(p.View().previewText, "0 gpm");
        p.OnFieldChange(CRateSettingsPage::SAMPLE_TIME, "");
        EXPECT_EQ(p.View().previewText, "");
        p.OnFieldChange(CRateSettingsPage::SAMPLE_TIME, "100");
        p.OnFieldChange(CRateSettingsPage::SCALE_OFFSET, ".");
        EXPECT_EQ(p.View().previewText, "");
        p.OnFieldChange(CRateSettingsPage::SCALE_OFFSET, "0");
        p.OnFieldChange(CRateSettingsPage::COUNTS_PER_UNIT, "2q"); // unreadable: left as it was
        EXPECT_EQ(p.View().previewText, "2500 gpm");
        p.OnFieldChange(CRateSettingsPage::COUNTS_PER_UNIT, "-");
        EXPECT_EQ(p.View().previewText, "");
    }
    {
        v.format = FORMAT_FLOAT;
        v.intervalTimeBase = TIMEBASE_MINUTES;
        CIntervalSettingsPage p(ui, v);
        p.BeginModal();
        p.OnInitDialog();
        p.OnFieldChange(CIntervalSettingsPage::PULSE_TIME, "1000");
        EXPECT_EQ(p.View().previewText, "60000.00 gpm");
        p.OnTimeBase(TIMEBASE_MS);
        EXPECT_EQ(p.View().previewText, "1.00 gpm");
        p.OnFieldChange(CIntervalSettingsPage::COUNTS_PER_UNIT, "-1");
        EXPECT_EQ(p.View().previewText, "0.00 gpm");
    }
    {
        v.format = FORMAT_INTEGER_X10;
        v.minRaw = 0;
        v.maxRaw = 1000;
        v.minScaled = 0;
        v.maxScaled = 10;
        CPositionSettingsPage p(ui, v);
        p.BeginModal();
        p.OnInitDialog();
        p.OnFieldChange(CPositionSettingsPage::RAW_VALUE, "457");
        EXPECT_EQ(p.View().previewText, "46 gpm");
        p.OnFieldChange(CPositionSettingsPage::MAX_RAW, "0");
        EXPECT_EQ(p.View().previewText, "0 gpm");
    }
    EXPECT_EQ(ScaledPreviewText(-3.0f, FORMAT_BCD_X100, "mm"), "0 mm");
    EXPECT_EQ(ScaledPreviewText(2000000.0f, FORMAT_BCD_X100, "mm"), "100000000 mm");
    EXPECT_EQ(ScaledPreviewText(1.235f, FORMAT_INTEGER_X100, ""), "124 ");
}

TEST_F(Wizard, BackReturnsToTheFirstPageAndOnlyTheOwnTypesValuesAreTaken) {
    auto rate = RateScaling();
    static_cast<CRateScaling&>(*rate).smoothing = 10; // a fresh object's value: the slider stops at 9
    Load(std::move(rate));
    ui.ExpectModal<CScalingTypePage>(IDOK); // Rate stays
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) { p.OnBack(); });
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        EXPECT_EQ(p.View().selected, SCALING_RATE);
        p.OnType(SCALING_POSITION);
        p.OnOK();
    });
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) {
        EXPECT_EQ(p.View().unitsText, "gpm"); // units and format come from the scaling whatever its type
        p.OnOK();
    });
    ui.ExpectModal<CPositionSettingsPage>([](CPositionSettingsPage& p) {
        EXPECT_EQ(p.View().fields[CPositionSettingsPage::MIN_RAW].text, "0");
        EXPECT_EQ(p.View().fields[CPositionSettingsPage::MAX_RAW].text, "10000");
        EXPECT_EQ(p.View().fields[CPositionSettingsPage::MAX_SCALED].text, "100");
        p.OnBack();
    });
    ui.ExpectModal<COutputSettingsPage>([](COutputSettingsPage& p) { p.OnBack(); });
    ui.ExpectModal<CScalingTypePage>([](CScalingTypePage& p) {
        p.OnType(SCALING_RATE);
        p.OnOK();
    });
    ui.ExpectModal<COutputSettingsPage>(IDOK);
    ui.ExpectModal<CRateSettingsPage>([](CRateSettingsPage& p) {
        EXPECT_EQ(p.View().fields[CRateSettingsPage::CALC_INTERVAL].text, "250");
        EXPECT_EQ(p.View().smoothing, 9);
        p.OnCancel();
    });
    EXPECT_FALSE(Run());
    EXPECT_EQ(state.Scaling(0, 0)->type, SCALING_RATE);
    EXPECT_TRUE(DefaultsCleared()); // the type changed on the way, however it came back
}
