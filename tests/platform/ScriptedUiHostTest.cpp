/*
 * Exercises the scripted UI host: expectations are queued, each host call is compared with the
 * next one, and the scripted answer comes back. One test walks through a complete script and then
 * reads the history. The others go off script on purpose while GoogleTest's failure reporting is
 * intercepted, so the failures become data to compare. Expectations left over and a wait cursor
 * not ended are reported when the host goes out of scope, which is why the failing bodies create
 * their host locally.
 */
#include "support/ScriptedUiHost.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Refuses OK while the name is empty and shows a message through the host, so running it can place
// a MessageBox call inside RunModal.
class CNameDlg : public IModalDialog {
public:
    explicit CNameDlg(IUiHost& ui) : ui_(ui) {}
    struct CView {};
    using ViewType = CView;
    const CView& View() const { return view_; }
    CView view_;
    void OnOK() override {
        if (name.empty()) {
            ui_.MessageBox(nullptr, "Enter a name", "Error!", MB_OK | MB_ICONEXCLAMATION);
            return; // stays open
        }
        EndDialog(IDOK);
    }
    std::string name;

private:
    // Held by reference, so the host has to outlive the dialog.
    IUiHost& ui_;
};

// Serves only as the type named in expectations; no object of it is created here.
class COtherDlg : public IModalDialog {
public:
    struct CView {};
    using ViewType = CView;
    const CView& View() const { return view_; }
    CView view_;
};

// Runs `body` and returns the messages of the GoogleTest failures it raised.
std::vector<std::string> CaptureFailures(const std::function<void()>& body) {
    testing::TestPartResultArray results;
    {
        // Intercepts for as long as it lives, and on this thread only. The inner block ends it
        // before the results are read, so later failures reach the real reporter again.
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // A host created in the body is also destroyed in it, so failures raised by its destructor
        // are collected too.
        body();
    }
    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i) messages.emplace_back(results.GetTestPartResult(i).message());
    return messages;
}

TEST(ScriptedUiHostTest, AnswersTheScriptInOrder) {
    CScriptedUiHost ui;
    ui.ExpectMessageBox("Write the configuration?", "Attention!", IDYES).Flags(MB_YESNO | MB_ICONQUESTION);
    // The function runs while RunModal is still active. Its first OnOK uses up the message box
    // expectation, which therefore has to be queued after the dialog and before the file dialogs.
    ui.ExpectModal<CNameDlg>([](CNameDlg& dlg) {
        dlg.OnOK(); // refused, with a message (scripted next)
        dlg.name = "pump 1";
        dlg.OnOK();
    });
    ui.ExpectMessageBox(Contains("name"), IDOK).Caption("Error!");
    ui.ExpectSaveFile("Save As", "/tmp/a.twb").DefaultName("cfg.twb").Extension("twb");
    // An answer of nullopt stands for a cancelled dialog.
    ui.ExpectOpenFile(AnyText(), std::nullopt);
    ui.ExpectRangePrompt(1, 4, std::pair{2, 3});
    ui.ExpectPrintText(Contains("V2000")).Font(CFontSpec{"Courier New", 9});
    ui.ExpectChooseFont(CFontSpec{"Mono", 12, true});
    ui.ExpectModal<CNameDlg>(IDCANCEL);

    EXPECT_EQ(ui.MessageBox(nullptr, "Write the configuration?", "Attention!", MB_YESNO | MB_ICONQUESTION), IDYES);
    CNameDlg dlg(ui);
    EXPECT_EQ(ui.RunModal(nullptr, dlg), IDOK);
    EXPECT_EQ(dlg.name, "pump 1");
    EXPECT_EQ(ui.SaveFile(nullptr, CFileRequest{"Save As", "", "/tmp", "cfg.twb", "twb"}), "/tmp/a.twb");
    EXPECT_EQ(ui.OpenFile(nullptr, CFileRequest{"Open", "", "", "", ""}), std::nullopt);
    EXPECT_EQ(ui.RangePrompt(nullptr, 1, 4), (std::pair{2, 3}));
    EXPECT_TRUE(ui.PrintText(nullptr, "V2000 inputs", CFontSpec{"Courier New", 9}));
    EXPECT_EQ(ui.ChooseFont(nullptr, CFontSpec{}), (CFontSpec{"Mono", 12, true}));
    // The same object is run a second time and ends with Cancel, although its name is still filled
    // from the first run.
    EXPECT_EQ(ui.RunModal(nullptr, dlg), IDCANCEL);
    {
        CWaitCursor wait(ui);
        EXPECT_EQ(ui.WaitCursorDepth(), 1);
    }
    // Still 1 after the guard has ended: this counts the wait cursors begun, whereas the depth
    // counts those open now.
    EXPECT_EQ(ui.WaitCursorCount(), 1);
    EXPECT_EQ(ui.PendingExpectations(), 0u);
    EXPECT_EQ(ui.PrintedTexts(), (std::vector<std::string>{"V2000 inputs"}));
    // Two message boxes, two dialog runs, two file dialogs, the range, the print and the font make
    // nine; the wait cursor adds no entry.
    ASSERT_EQ(ui.History().size(), 9u);
    // The flags are shown as one number: MB_YESNO is 0x4 and MB_ICONQUESTION is 0x20, together
    // 0x24.
    EXPECT_EQ(ui.History()[0], "MessageBox(\"Write the configuration?\", \"Attention!\", 0x24) -> Yes");
    // The dialog's own message box is listed after the dialog.
    EXPECT_EQ(ui.History()[1], "RunModal(\"CNameDlg\") -> OK");
    EXPECT_EQ(ui.History()[2], "MessageBox(\"Enter a name\", \"Error!\", 0x30) -> OK");
}

// The number of failures has to match as well, so an additional failure in a body also breaks its
// case.
struct CFailureCase {
    const char* name;
    std::function<void()> body;
    std::vector<std::string> failures; // a substring of each failure, in order
};

TEST(ScriptedUiHostTest, FailsOnAnythingOffScript) {
    const CFailureCase cases[] = {
        {"call with nothing expected",
         [] {
             CScriptedUiHost ui;
             // The inner check pins the answer given to an unscripted call. If it did not hold,
             // its own failure would be intercepted too and the count would no longer fit.
             EXPECT_EQ(ui.MessageBox(nullptr, "Delete?", "Attention!", MB_OKCANCEL), IDCANCEL);
         },
         {"unexpected call MessageBox(\"Delete?\", \"Attention!\", 0x1); no further interaction was expected"}},
        {"other text",
         [] {
             CScriptedUiHost ui;
             ui.ExpectMessageBox("Comm Error", IDOK);
             // A mismatch does not use up the expectation. The call reports the wrong text, then
             // the destructor reports the expectation as not met, which makes two failures.
             EXPECT_EQ(ui.MessageBox(nullptr, "Comm Error 5", "", MB_YESNO), IDNO);
         },
         {"text should be \"Comm Error\"", "1 expected interaction(s) did not happen"}},
        {"other flags",
         [] {
             CScriptedUiHost ui;
             ui.ExpectMessageBox("x", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
             ui.MessageBox(nullptr, "x", "", MB_OK);
         },
         {"flags should be 0x30", "did not happen"}},
        {"other kind",
         [] {
             CScriptedUiHost ui;
             ui.ExpectOpenFile("Open", "/tmp/x");
             EXPECT_EQ(ui.SaveFile(nullptr, CFileRequest{"Open"}), std::nullopt);
         },
         {"unexpected call SaveFile(title \"Open\"", "OpenFile(title \"Open\""}},
        {"answer the box does not offer",
         [] {
             CScriptedUiHost ui;
             ui.ExpectMessageBox("Sure?", IDYES);
             // One failure only: the expectation counts as used even though its answer cannot be
             // given. An OK/Cancel box has no Yes, so Cancel comes back.
             EXPECT_EQ(ui.MessageBox(nullptr, "Sure?", "", MB_OKCANCEL), IDCANCEL);
         },
         {"the script answers Yes to MessageBox(\"Sure?\", \"\", 0x1), which the box does not offer"}},
        {"expectation left over",
         [] {
             CScriptedUiHost ui;
             ui.ExpectMessageBox("First", IDOK);
             ui.ExpectModal<COtherDlg>(IDOK);
             ui.MessageBox(nullptr, "First", "", MB_OK);
         },
         {"still expected:\n    RunModal(\"COtherDlg\") -> OK\n  interactions so far:\n    "
          "MessageBox(\"First\", \"\", 0x0) -> OK"}},
        {"dialog left open",
         [] {
             CScriptedUiHost ui;
             ui.ExpectModal<CNameDlg>(IDOK); // OK is refused without a name, and its message is unscripted
             CNameDlg dlg(ui);
             // The scripted OK goes through OnOK, which finds no name and calls MessageBox off
             // script: the first failure. The dialog is then still open, which is the second, and
             // RunModal returns Cancel.
             EXPECT_EQ(ui.RunModal(nullptr, dlg), IDCANCEL);
         },
         {"unexpected call MessageBox(\"Enter a name\"", "RunModal(\"CNameDlg\"): the dialog was still open"}},
        {"other dialog",
         [] {
             CScriptedUiHost ui;
             ui.ExpectModal<COtherDlg>(IDOK);
             CNameDlg dlg(ui);
             EXPECT_EQ(ui.RunModal(nullptr, dlg), IDCANCEL);
             // The host is destroyed right after this call, yet the leftover is expected once, so
             // Verify must not report it again at destruction.
             ui.Verify();
         },
         {"dialog should be \"COtherDlg\"", "did not happen"}},
        {"wait cursor not ended",
         [] {
             CScriptedUiHost ui;
             ui.BeginWaitCursor();
         },
         {"the wait cursor was begun 1 more time(s) than ended"}},
    };
    for (const CFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> got = CaptureFailures(c.body);
        // Fatal on purpose: the loop below indexes c.failures by the position in got, which is
        // valid only when both have the same size.
        ASSERT_EQ(got.size(), c.failures.size()) << (got.empty() ? "" : got.front());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i].find(c.failures[i]), std::string::npos) << got[i];
    }
}

TEST(ScriptedUiHostTest, OneUnexpectedCallIsOneNonfatalFailure) {
    // The macro demands exactly one failure and that it is nonfatal, so the code under test keeps
    // running after an unexpected call.
    EXPECT_NONFATAL_FAILURE(
        {
            CScriptedUiHost ui;
            ui.ChooseFont(nullptr, CFontSpec{});
        },
        "unexpected call ChooseFont");
}

} // namespace
