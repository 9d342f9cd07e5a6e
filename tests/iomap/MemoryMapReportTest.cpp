/*
 * Checks the report text built from an IO configuration and the dialog that shows, edits, saves
 * and prints it. BuildMemoryMapReport returns one string with CRLF line ends, which is handed to
 * CMemoryMapReportDlg; from then on the dialog's own text is what gets saved or printed. Dialog
 * tests script the expected host calls on the UI object before triggering them, and saved files go
 * into a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IOMapTestSupport.h"
#include "iomap/MemoryMapReport.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"

namespace {

// A section is a title, a blank line, the tabbed input items, a blank line, the tabbed output
// items and two closing blank lines. Empty slots and unassigned outputs add nothing, not even a
// title.
TEST(BuildMemoryMapReport, OnlyACounterOnCh1Fn1GivesOneSection) {
    CIOConfigBlock io;
    io.SetFunction(0, MakeCounter(false));
    EXPECT_EQ(BuildMemoryMapReport(io, CItemForm::Plc(OCT2000, OCT3000)),
              "Ch1/Fn1 - Up Counter\r\n\r\n"
              "\tV2000-2001 = Current Count\r\n"
              "\tV2020.1 = At Reset Value\r\n"
              "\r\n"
              "\tV3024.1 = Reset\r\n"
              "\r\n\r\n");
}

// Slot 3 is filled before slot 0 to show that sections follow slot order, not the order of the
// calls; outputs come after the functions. Output 0 is the direction half of a pulse pair: it
// keeps its title although both of its item lists are empty.
TEST(BuildMemoryMapReport, UnmappedSectionsInOrderAndOutputsWithoutItems) {
    CIOConfigBlock io;
    io.SetFunction(3, std::make_unique<CPulseCatch>());
    io.SetFunction(0, MakeCounter(false, true));
    io.outputs[0].type = OUT_DIRECTION;
    io.outputs[2].type = OUT_DISCRETE_CH1_FN1;
    EXPECT_EQ(BuildMemoryMapReport(io, CItemForm::Plc(MAP_ADDRESS_UNSET, MAP_ADDRESS_UNSET)),
              "Ch1/Fn1 - Quad Counter\r\n\r\n"
              "\tn+0-1 = Current Count\r\n"
              "\tn+20.1 = At Reset Value\r\n"
              "\r\n"
              "\tn+24.1 = Reset\r\n"
              "\r\n\r\n"
              "Ch2/Fn2 - Pulse Catch\r\n\r\n"
              "\tn+21.8 = Output Pulse\r\n"
              "\tn+21.9 = Captured Start\r\n"
              "\r\n"
              "\tn+25.8 = Enable Capture\r\n"
              "\r\n\r\n"
              "Output 0 - Pulse (Direction)\r\n\r\n"
              "\r\n"
              "\r\n\r\n"
              "Output 2 - Discrete on Ch1/Fn1\r\n\r\n"
              "\tn+23.0 = Output Enabled\r\n"
              "\tn+23.4 = Table Complete\r\n"
              "\tn+23.6 = Cmd Error\r\n"
              "\tn+23.7 = Cmd Complete\r\n"
              "\r\n"
              "\tn+16 = Command Code\r\n"
              "\tn+17 = Parameter 1\r\n"
              "\tn+20 = Parameter 2\r\n"
              "\tn+4-5 = Parameter 3\r\n"
              "\tn+27.0 = Enable Output\r\n"
              "\tn+27.7 = Process Cmd\r\n"
              "\r\n\r\n");
    EXPECT_EQ(BuildMemoryMapReport(CIOConfigBlock(), CItemForm::Fixed()), "");
}

class ReportDlg : public ::testing::Test {
protected:
    // The dialogs are locals of the test bodies, so they are destroyed before this host and the
    // folder. GoogleTest builds a new fixture for each test, so no scripted call or file carries
    // over.
    CScriptedUiHost ui;
    CTempDir dir;
};

TEST_F(ReportDlg, SaveWritesExactlyTheShownTextIncludingEdits) {
    CIOConfigBlock io;
    io.SetFunction(0, MakeCounter(false));
    CMemoryMapReportDlg dlg(ui, BuildMemoryMapReport(io, CItemForm::Fixed()));
    // The appended text has a tab and no line end, so a save that tidied up either would fail the
    // byte comparison.
    const std::string edited = dlg.Text() + "My note\tend";
    dlg.SetText(edited);
    const auto path = dir.File("IOMap.txt");
    ui.ExpectSaveFile("Save As", path.string())
        .DefaultName("IOMap.txt")
        .Extension("txt")
        .Filter("Text Files (*.txt)|*.txt|All Files (*.*)|*.*||")
        .AskBeforeOverwrite(true);
    EXPECT_TRUE(dlg.OnSave());
    EXPECT_EQ(ReadFileBytes(path), edited);
    EXPECT_EQ(std::filesystem::file_size(path), edited.size()); // no terminator

    // Saving again truncates the longer earlier file.
    dlg.SetText("x\r\n");
    ui.ExpectSaveFile("Save As", path.string());
    EXPECT_TRUE(dlg.OnSave());
    EXPECT_EQ(ReadFileBytes(path), "x\r\n");
}

TEST_F(ReportDlg, FailedSaveIsReportedAndLeavesNothingBehind) {
    CMemoryMapReportDlg dlg(ui, "report\r\n");
    // The target is a folder: the rename fails after the bytes went to the temporary file.
    const auto target = dir.File("taken");
    std::filesystem::create_directory(target);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before OnSave runs.
    std::ofstream(target / "keep.txt") << "old";
    ui.ExpectSaveFile("Save As", target.string());
    ui.ExpectMessageBox(Contains("Error writing report to file!"), "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(dlg.OnSave());
    EXPECT_EQ(ReadFileBytes(target / "keep.txt"), "old");
    // The iterator doesn't descend into folders, so keep.txt isn't counted. The count is needed as
    // well as the name check, because an empty folder would pass the loop; one entry means that
    // the temporary file is gone too.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "taken");
    }
    EXPECT_EQ(entries, 1);

    ui.ExpectSaveFile("Save As", std::nullopt); // cancelled: nothing written, nothing said
    // Cancelling returns false just as a failed write does, but without a message box.
    EXPECT_FALSE(dlg.OnSave());
}

TEST_F(ReportDlg, PrintUsesTheChosenFont) {
    CMemoryMapReportDlg dlg(ui, "text\r\n");
    EXPECT_EQ(dlg.Font(), (CFontSpec{"Arial", 10, false, false}));
    ui.ExpectPrintText("text\r\n").Font(CFontSpec{"Arial", 10, false, false});
    EXPECT_TRUE(dlg.OnPrint());

    // An empty result means the font dialog was cancelled, and the current font must survive that.
    ui.ExpectChooseFont(std::nullopt);
    dlg.OnFont();
    EXPECT_EQ(dlg.Font().face, "Arial");
    const CFontSpec courier{"Courier", 12, true, false};
    ui.ExpectChooseFont(courier);
    dlg.OnFont();
    EXPECT_EQ(dlg.Font(), courier);
    dlg.SetText("edited");
    // Printing uses the text and font current at the time of the call. The second argument makes
    // the scripted print fail, and OnPrint passes that on as false.
    ui.ExpectPrintText("edited", false).Font(courier);
    EXPECT_FALSE(dlg.OnPrint());

    dlg.OnClose();
    EXPECT_TRUE(dlg.HasEnded());
}

} // namespace
