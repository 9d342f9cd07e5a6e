#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "IOMapTestSupport.h"
#include "iomap/IOMapDlg.h"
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

TEST_F(ReportDlg, ShownAndPrintedInTheFixedFaceUntilAFontIsChosen) {
    CMemoryMapReportDlg dlg(ui, "text\r\n");
    const CFontSpec fixed{REPORT_FIXED_FACE, 10, false, false};
    EXPECT_EQ(dlg.Font(), (CFontSpec{"Arial", 10, false, false}));
    EXPECT_EQ(dlg.View().shownFont, fixed);
    ui.ExpectPrintText("text\r\n").Font(fixed);
    EXPECT_TRUE(dlg.OnPrint());

    ui.ExpectChooseFont(std::nullopt).Font(fixed); // the chooser starts from what is shown
    dlg.OnFont();
    EXPECT_EQ(dlg.View().shownFont, fixed);
    const CFontSpec courier{"Courier", 12, true, false};
    ui.ExpectChooseFont(courier);
    dlg.OnFont();
    EXPECT_EQ(dlg.Font(), courier);
    EXPECT_EQ(dlg.View().shownFont, courier); // shown as chosen
    dlg.SetText("edited");
    ui.ExpectPrintText("edited\r\n", false).Font(courier);
    EXPECT_FALSE(dlg.OnPrint());

    dlg.OnClose();
    EXPECT_TRUE(dlg.HasEnded());
}

// The printed pages: the header on every page, tabs expanded as on screen, long lines continued,
// no page starting with a blank line, and a section's title kept with its first item lines.
TEST(PaginateReport, HeaderOnEveryPageAndTitlesKeptWithTheirFirstLines) {
    const CReportHeading heading{"Feeder", "Base 0 : Slot 1", "H2-ECOM100 127.0.0.2",
                                 "/home/engineer/projects/press-line/station-4/feeder.twb"};
    // Paper of 12 lines: 3 header lines, a blank line, 8 body lines.
    std::string text = "Ch1/Fn1 - Up Counter\r\n\r\n";
    for (int i = 0; i < 4; ++i) text += "\tV200" + std::to_string(i) + " = Item\r\n";
    text += "\r\n\r\nOutput 0 - Pulse (Step)\r\n\r\n\tV2010 = a\r\n\tV2011 = b\r\n\tV2012 = c\r\n\r\n\r\n";
    const std::vector<CPrintedPage> pages = PaginateReport(text, heading, "2027-01-05 01:30", 12, 60);
    ASSERT_EQ(pages.size(), 2u);
    const std::vector<std::string> first = {"Ch1/Fn1 - Up Counter",
                                            "",
                                            "    V2000 = Item",
                                            "    V2001 = Item",
                                            "    V2002 = Item",
                                            "    V2003 = Item",
                                            "",
                                            ""};
    EXPECT_EQ(pages[0].lines, first) << "the output's title and its first lines do not fit: next page";
    const std::vector<std::string> second = {
        "Output 0 - Pulse (Step)", "", "    V2010 = a", "    V2011 = b", "    V2012 = c", "", ""};
    EXPECT_EQ(pages[1].lines, second);
    for (size_t p = 0; p < pages.size(); ++p) {
        ASSERT_EQ(pages[p].header.size(), 3u);
        const std::string n = "Page " + std::to_string(p + 1) + " of 2";
        EXPECT_EQ(pages[p].header[0], "Memory Map Report: Feeder" + std::string(60 - 25 - n.size(), ' ') + n);
        EXPECT_EQ(pages[p].header[1], "Module: Base 0 : Slot 1     Controller: H2-ECOM100 127.0.0.2");
        for (const std::string& line : pages[p].header) EXPECT_LE(line.size(), 60u) << line;
    }
    EXPECT_EQ(pages[0].header[2].substr(0, 6), "File: ");
    EXPECT_NE(pages[0].header[2].find("feeder.twb"), std::string::npos) << "a long path keeps its file name";
    EXPECT_NE(pages[0].header[2].find("Printed: 2027-01-05 01:30"), std::string::npos);

    struct {
        const char* name;
        std::string text;
        int lines, columns;
        std::vector<std::vector<std::string>> bodies;
    } cases[] = {
        {"a line too long goes on at its indentation",
         "T\r\n\tabcdefghijklmnop\r\n",
         20,
         12,
         {{"T", "    abcdefgh", "    ijklmnop"}}},
        {"blank lines at a page's top are dropped", "a\r\nb\r\n\r\n\r\nc\r\n", 6, 40, {{"a", "b"}, {"c"}}},
        {"a section longer than a page starts where it is",
         "T\r\n\t1\r\n\t2\r\n\t3\r\nU\r\n\t1\r\n\t2\r\n\t3\r\n\t4\r\n",
         8,
         40,
         {{"T", "    1", "    2", "    3"}, {"U", "    1", "    2", "    3"}, {"    4"}}},
        {"no text: one page with its header", "", 60, 80, {{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CPrintedPage> got = PaginateReport(c.text, {}, "now", c.lines, c.columns);
        std::vector<std::vector<std::string>> bodies;
        for (const CPrintedPage& page : got) {
            bodies.push_back(page.lines);
            EXPECT_NE(page.header[0].find("Page "), std::string::npos);
            EXPECT_LE(int(page.header.size() + 1 + page.lines.size()), std::max(c.lines, 5));
        }
        EXPECT_EQ(bodies, c.bodies);
    }
}

// The I/O map hands the main window's heading to the report, with the configuration's name.
TEST_F(ReportDlg, TheIOMapPrintsTheHeadingOnEveryPage) {
    CIOConfigBlock io;
    io.name = "Feeder";
    io.SetFunction(0, MakeCounter(false));
    CIOMapDlg map(ui, io, 0, CReportHeading{"", "Base 0 : Slot 1", "PLC 127.0.0.2", "/x/feeder.twb"});
    ui.ExpectModal<CMemoryMapReportDlg>([](CMemoryMapReportDlg& report) {
        EXPECT_EQ(report.Heading(), (CReportHeading{"Feeder", "Base 0 : Slot 1", "PLC 127.0.0.2", "/x/feeder.twb"}));
        report.OnPrint();
        report.OnClose();
    });
    ui.ExpectPrintText(Contains("Current Count"));
    map.OnReport();
    ui.Verify();
    ASSERT_FALSE(ui.PrintedPages().empty());
    EXPECT_NE(ui.PrintedPages()[0].header[0].find("Feeder"), std::string::npos);
    EXPECT_NE(ui.PrintedPages()[0].header[1].find("Base 0 : Slot 1"), std::string::npos);
}

} // namespace
