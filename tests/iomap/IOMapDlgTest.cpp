/*
 * Drives the I/O map dialog through its handlers, with a scripted host in place of a real screen.
 * The tests fill the configuration block, open the dialog on it, type addresses, tick boxes or
 * change tabs, and then read the shown texts and the block. Typed addresses reach the block on OK,
 * not before and not on Cancel. Addresses and offsets are octal, so the word after V2027 is V2030.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IOMapTestSupport.h"
#include "iomap/IOMapDlg.h"
#include "iomap/MemoryMapReport.h"
#include "support/ScriptedUiHost.h"

namespace {

using Lines = std::vector<std::string>;

// Holds the host and the block that the dialogs work on; as members they outlive a dialog opened
// in a test. The dialog shows the addresses stored at opening, so a test sets them before it calls
// Open.
class IOMapDlg : public ::testing::Test {
protected:
    CScriptedUiHost ui;
    CIOConfigBlock io;

    void SetUp() override {
        // One function on the input side and one on the output side give each tab a filled column:
        // 2 on the first tab, 1 on the second.
        PutCaptureCounterOnCh2Fn1(io);
        io.outputs[1].type = OUT_STEP;
    }
    // A dialog on a PLC CPU base (or an IO controller base), opened as the host opens it.
    std::unique_ptr<CIOMapDlg> Open(int32_t isIoController = 0) {
        auto dlg = std::make_unique<CIOMapDlg>(ui, io, isIoController);
        dlg->BeginModal();
        dlg->OnInitDialog();
        return dlg;
    }
    void ExpectOverlapMessage() {
        ui.ExpectMessageBox("Input and output ranges cannot overlap!", "Error!", IDOK)
            .Flags(MB_OK | MB_ICONEXCLAMATION);
    }
};

TEST_F(IOMapDlg, OpeningShowsStoredAddressesAndRanges) {
    io.inputMapAddress = OCT2000;
    // The input block takes octal 24 words (20), the output block octal 30 (24), so V2000 runs to
    // 2023 and V2030 to 2057. Offset 25 in the output block then shows as V2055.
    io.outputMapAddress = 02030;
    auto dlg = Open();
    EXPECT_TRUE(dlg->InputEnableChecked());
    EXPECT_TRUE(dlg->OutputEnableChecked());
    EXPECT_TRUE(dlg->InputEditEnabled() && dlg->OutputEditEnabled() && dlg->EnableBoxesEnabled());
    EXPECT_EQ(dlg->InputAddressText(), "V2000");
    EXPECT_EQ(dlg->OutputAddressText(), "V2030");
    EXPECT_EQ(dlg->InputRangeText(), "V2000-2023");
    EXPECT_EQ(dlg->OutputRangeText(), "V2030-2057");
    EXPECT_EQ(dlg->CurrentTab(), CIOMapDlg::TAB_INPUT_FUNCTIONS);
    EXPECT_EQ(dlg->Column(2).inputLines.front(), "V2010-2011 = Current Count");
    EXPECT_EQ(dlg->Column(2).outputLines.front(), "V2055.0 = Enable Capture");
    EXPECT_TRUE(dlg->Column(2).inputEnabled && dlg->Column(2).outputEnabled);

    dlg->OnOK(); // no overlap: stored as they were
    EXPECT_EQ(dlg->EndResult(), IDOK);
    EXPECT_EQ(io.inputMapAddress, OCT2000);
    EXPECT_EQ(io.outputMapAddress, 02030);
}

TEST_F(IOMapDlg, UnmappedBlocksOpenClearAndDisabled) {
    auto dlg = Open();
    EXPECT_FALSE(dlg->InputEnableChecked() || dlg->OutputEnableChecked());
    EXPECT_TRUE(dlg->EnableBoxesEnabled());
    EXPECT_FALSE(dlg->InputEditEnabled() || dlg->OutputEditEnabled());
    EXPECT_EQ(dlg->InputAddressText(), "");
    EXPECT_EQ(dlg->InputRangeText(), "");
    EXPECT_EQ(dlg->OutputRangeText(), "");
    for (int i = 0; i < CIOMapDlg::COLUMN_COUNT; ++i)
        EXPECT_FALSE(dlg->Column(i).inputEnabled || dlg->Column(i).outputEnabled) << i;
    // Without an address the names count from n, the start of the block; with V2000 the same item
    // becomes V2010-2011.
    EXPECT_EQ(dlg->Column(2).inputLines.front(), "n+10-11 = Current Count");

    // Typing into a disabled edit does nothing; ticking the box enables it and asks for the focus.
    dlg->OnInputAddressChange("V2000");
    EXPECT_EQ(dlg->InputAddressText(), "");
    dlg->OnInputEnable(true);
    EXPECT_EQ(dlg->FocusRequest(), CIOMapDlg::FOCUS_INPUT_EDIT);
    EXPECT_TRUE(dlg->InputEditEnabled());
    EXPECT_EQ(dlg->InputRangeText(), ""); // ticked, still nothing typed
    dlg->OnInputAddressChange("V2000");
    EXPECT_EQ(dlg->InputRangeText(), "V2000-2023");
    EXPECT_TRUE(dlg->Column(2).inputEnabled);
    EXPECT_FALSE(dlg->Column(2).outputEnabled);
    EXPECT_EQ(dlg->Column(2).inputLines.front(), "V2010-2011 = Current Count");
    dlg->TakeFocus();
    dlg->OnOutputEnable(true);
    EXPECT_EQ(dlg->FocusRequest(), CIOMapDlg::FOCUS_OUTPUT_EDIT);

    // Clearing the box unsets the address though the text stays.
    dlg->OnInputEnable(false);
    EXPECT_EQ(dlg->InputAddressText(), "V2000");
    EXPECT_EQ(dlg->InputAddress(), MAP_ADDRESS_UNSET);
    EXPECT_EQ(dlg->InputRangeText(), "");
    EXPECT_FALSE(dlg->InputEditEnabled());
}

TEST_F(IOMapDlg, OverlappingRangesAreRefusedUntilMoved) {
    struct Case {
        const char *input, *output, *acceptedInput, *acceptedOutput;
    } cases[] = {
        {"V2024", "V2000", "V2030", "V2000"}, // the output range V2000-2027 contains V2024
        {"V2000", "V2023", "V2000", "V2024"},
        {"V2000", "v2000", "V2000", "V2030"},
    };
    // Each case is refused once and then corrected in the same dialog. In the first two the moved
    // block starts right behind the other: V2030 follows V2000-2027, and V2024 follows V2000-2023.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + c.output);
        // The round before stored its accepted addresses, which would otherwise show up in this
        // dialog.
        io.inputMapAddress = io.outputMapAddress = MAP_ADDRESS_UNSET;
        auto dlg = Open();
        dlg->OnInputEnable(true);
        dlg->OnInputAddressChange(c.input);
        dlg->OnOutputEnable(true);
        dlg->OnOutputAddressChange(c.output);
        ExpectOverlapMessage();
        dlg->OnOK();
        // A refused OK leaves the dialog open and stores neither address, so the entries can be
        // corrected.
        EXPECT_FALSE(dlg->HasEnded());
        EXPECT_EQ(io.inputMapAddress, MAP_ADDRESS_UNSET);
        EXPECT_EQ(io.outputMapAddress, MAP_ADDRESS_UNSET);

        dlg->OnInputAddressChange(c.acceptedInput);
        dlg->OnOutputAddressChange(c.acceptedOutput);
        dlg->OnOK();
        EXPECT_EQ(dlg->EndResult(), IDOK);
        EXPECT_EQ(io.inputMapAddress, ReadMapAddress(c.acceptedInput));
        EXPECT_EQ(io.outputMapAddress, ReadMapAddress(c.acceptedOutput));
        ui.Verify();
    }
}

TEST_F(IOMapDlg, TypedTextsThatAreNotOctalLeaveTheAddressUnset) {
    io.inputMapAddress = OCT2000;
    io.outputMapAddress = OCT3000;
    auto dlg = Open();
    // Leading blanks, a small v and a blank before the digits are accepted. 8 is no octal digit,
    // so V8 further down counts as no address at all.
    dlg->OnInputAddressChange("   v 1400");
    EXPECT_EQ(dlg->InputRangeText(), "V1400-1423");
    dlg->OnOutputAddressChange("V8");
    EXPECT_EQ(dlg->OutputRangeText(), "");
    EXPECT_FALSE(dlg->Column(2).outputEnabled);
    EXPECT_EQ(dlg->Column(2).outputLines.front(), "n+25.0 = Enable Capture");
    dlg->OnOK(); // an unset address never overlaps
    EXPECT_EQ(io.inputMapAddress, 01400);
    // The unset address replaces the stored one: a text that cannot be read unmaps the block on
    // OK.
    EXPECT_EQ(io.outputMapAddress, MAP_ADDRESS_UNSET);
}

TEST_F(IOMapDlg, CancelLeavesTheBlockUnchanged) {
    io.inputMapAddress = OCT2000;
    auto dlg = Open();
    dlg->OnInputAddressChange("V4000");
    dlg->OnOutputEnable(true);
    dlg->OnOutputAddressChange("V5000");
    dlg->OnCancel();
    EXPECT_EQ(dlg->EndResult(), IDCANCEL);
    EXPECT_EQ(io.inputMapAddress, OCT2000);
    EXPECT_EQ(io.outputMapAddress, MAP_ADDRESS_UNSET);
}

TEST_F(IOMapDlg, IoControllerBaseUsesFixedNamesAndOkClearsBothAddresses) {
    io.inputMapAddress = OCT2000;
    io.outputMapAddress = OCT3000;
    auto dlg = Open(1);
    EXPECT_TRUE(dlg->IsFixedForm());
    EXPECT_FALSE(dlg->InputEnableChecked() || dlg->OutputEnableChecked());
    EXPECT_FALSE(dlg->EnableBoxesEnabled() || dlg->InputEditEnabled() || dlg->OutputEditEnabled());
    EXPECT_EQ(dlg->InputAddressText(), "");
    EXPECT_EQ(dlg->InputRangeText(), "");
    EXPECT_EQ(
        dlg->Column(2).inputLines,
        (Lines{"dwX4 = Current Count", "dwX5 = Captured Value", "bX16 = Capture Complete", "bX17 = At Reset Value"}));
    EXPECT_EQ(dlg->Column(2).outputLines, (Lines{"bY16 = Enable Capture", "bY17 = Reset"}));
    // Fixed names need no address, so the column is enabled although both edits are empty.
    EXPECT_TRUE(dlg->Column(2).inputEnabled && dlg->Column(2).outputEnabled);

    dlg->OnInputEnable(true); // the boxes are disabled there
    EXPECT_FALSE(dlg->InputEnableChecked());
    dlg->OnOK();
    EXPECT_EQ(dlg->EndResult(), IDOK);
    EXPECT_EQ(io.inputMapAddress, MAP_ADDRESS_UNSET);
    EXPECT_EQ(io.outputMapAddress, MAP_ADDRESS_UNSET);
}

TEST_F(IOMapDlg, ColumnsOfBothTabs) {
    auto dlg = Open();
    EXPECT_EQ(dlg->Column(0).header, "");
    EXPECT_TRUE(dlg->Column(0).inputLines.empty() && dlg->Column(0).outputLines.empty());
    EXPECT_EQ(dlg->Column(2).header, "Ch2/Fn1 - Up Counter");
    EXPECT_EQ(dlg->Column(3).header, "");

    dlg->OnSelectTab(CIOMapDlg::TAB_OUTPUT_FUNCTIONS);
    EXPECT_EQ(dlg->CurrentTab(), CIOMapDlg::TAB_OUTPUT_FUNCTIONS);
    // An unassigned output has a header but no lines, while an empty column of the input tab has
    // neither.
    EXPECT_EQ(dlg->Column(0).header, "Output 0 - Unassigned");
    EXPECT_EQ(dlg->Column(1).header, "Output 1 - Pulse (Step)");
    EXPECT_EQ(dlg->Column(3).header, "Output 3 - Unassigned");
    EXPECT_TRUE(dlg->Column(0).inputLines.empty() && dlg->Column(0).outputLines.empty());
    EXPECT_EQ(dlg->Column(1).outputLines.front(), "n+13 = Command");
    EXPECT_EQ(dlg->Column(1).inputLines.front(), "n+22.8 = Output Enabled");

    // A change on this tab rebuilds this tab's columns.
    dlg->OnOutputEnable(true);
    dlg->OnOutputAddressChange("V3000");
    EXPECT_EQ(dlg->Column(1).outputLines.front(), "V3013 = Command");
    EXPECT_TRUE(dlg->Column(1).outputEnabled);
    dlg->OnSelectTab(7); // no such tab
    EXPECT_EQ(dlg->CurrentTab(), CIOMapDlg::TAB_OUTPUT_FUNCTIONS);
    dlg->OnSelectTab(CIOMapDlg::TAB_INPUT_FUNCTIONS);
    // The address typed on the output tab holds for this tab too: V3000 plus 25 is V3025.
    EXPECT_EQ(dlg->Column(2).outputLines.front(), "V3025.0 = Enable Capture");
}

TEST_F(IOMapDlg, ReportUsesTheAddressesAsEnteredNotYetStored) {
    auto dlg = Open();
    dlg->OnInputEnable(true);
    dlg->OnInputAddressChange("V2000");
    std::string shown;
    // Set before OnReport, which brings up the report; the callback then acts as the user and
    // copies the text out for the checks below.
    ui.ExpectModal<CMemoryMapReportDlg>([&](CMemoryMapReportDlg& report) {
        shown = report.Text();
        report.OnClose();
    });
    dlg->OnReport();
    // The expected text is built with the typed input address and no output address, while the
    // block itself has neither yet. One report thus holds both V names and n names.
    EXPECT_EQ(shown, BuildMemoryMapReport(io, CItemForm::Plc(OCT2000, MAP_ADDRESS_UNSET)));
    EXPECT_NE(shown.find("\tV2010-2011 = Current Count\r\n"), std::string::npos);
    EXPECT_NE(shown.find("\tn+25.1 = Reset\r\n"), std::string::npos);
    EXPECT_EQ(io.inputMapAddress, MAP_ADDRESS_UNSET);
    EXPECT_FALSE(dlg->HasEnded());
}

TEST_F(IOMapDlg, RunIOMapDlgTellsWhetherItEndedWithOk) {
    // The callback works the dialog that RunIOMapDlg opens by itself, so Open is not used here.
    ui.ExpectModal<CIOMapDlg>([](CIOMapDlg& d) {
        d.OnOutputEnable(true);
        d.OnOutputAddressChange("V3000");
        d.OnOK();
    });
    EXPECT_TRUE(RunIOMapDlg(ui, nullptr, io, 0));
    EXPECT_EQ(io.outputMapAddress, OCT3000);
    // The cancelled second run returns false and leaves the address stored by the first in place.
    ui.ExpectModal<CIOMapDlg>(IDCANCEL);
    EXPECT_FALSE(RunIOMapDlg(ui, nullptr, io, 0));
    EXPECT_EQ(io.outputMapAddress, OCT3000);
}

} // namespace
