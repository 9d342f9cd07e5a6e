#include "platform/ConsoleUiHost.h"
#include "platform/UiHost.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(MessageBoxFlagsTest, ButtonsAndDefaultButton) {
    EXPECT_EQ(MessageBoxButtons(MB_OK | MB_ICONEXCLAMATION), (std::vector<int>{IDOK}));
    EXPECT_EQ(MessageBoxButtons(MB_YESNOCANCEL), (std::vector<int>{IDYES, IDNO, IDCANCEL}));
    // 0xE names no button set, and the result falls back to a single OK button.
    EXPECT_EQ(MessageBoxButtons(0xE), (std::vector<int>{IDOK}));
    EXPECT_EQ(MessageBoxDefaultButton(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxDefaultButton(MB_OKCANCEL | MB_DEFBUTTON3), IDOK); // beyond the buttons
    EXPECT_EQ(ButtonName(IDCANCEL), "Cancel");
    EXPECT_EQ(ButtonName(42), "#42");
}

TEST(FileFilterTest, SplitsPairsAndPatterns) {
    // Fields alternate between description and patterns, separated by bars, and a double bar ends
    // the list. Semicolons split one field further, so the Text entry yields two patterns.
    auto entries = ParseFileFilter("Workbench Files (*.twb)|*.twb|Text|*.txt;*.log|All Files (*.*)|*.*||");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].description, "Workbench Files (*.twb)");
    EXPECT_EQ(entries[1].patterns, (std::vector<std::string>{"*.txt", "*.log"}));
    EXPECT_EQ(entries[2].patterns, (std::vector<std::string>{"*.*"}));
    // Malformed: a trailing description without patterns, an empty string.
    EXPECT_EQ(ParseFileFilter("Only|*.a|Dangling").size(), 1u);
    EXPECT_TRUE(ParseFileFilter("").empty());
}

struct CPolicyCase {
    EConsoleAnswer policy;
    uint32_t flags;
    int answer;
};

TEST(ConsoleUiHostTest, PolicyAnswersEveryButtonSet) {
    // Where the preferred button is missing, the nearest one answers. Cancel becomes No in a
    // Yes/No box and OK in an OK box; No becomes Cancel or Abort; Yes becomes OK or Retry.
    const CPolicyCase cases[] = {
        {EConsoleAnswer::Cancel, MB_OK, IDOK},
        {EConsoleAnswer::Cancel, MB_YESNOCANCEL, IDCANCEL},
        {EConsoleAnswer::Cancel, MB_YESNO, IDNO},
        {EConsoleAnswer::No, MB_YESNOCANCEL, IDNO},
        {EConsoleAnswer::No, MB_OKCANCEL, IDCANCEL},
        {EConsoleAnswer::No, MB_ABORTRETRYIGNORE, IDABORT},
        {EConsoleAnswer::Yes, MB_YESNO, IDYES},
        {EConsoleAnswer::Yes, MB_OKCANCEL, IDOK},
        {EConsoleAnswer::Yes, MB_RETRYCANCEL, IDRETRY},
        {EConsoleAnswer::DefaultButton, MB_YESNO | MB_DEFBUTTON2, IDNO},
        {EConsoleAnswer::DefaultButton, MB_OKCANCEL, IDOK},
    };
    for (const CPolicyCase& c : cases) {
        // The host gets a pointer to this stream, so the stream is declared first and outlives it.
        std::ostringstream out;
        CConsoleUiOptions options;
        options.answer = c.policy;
        options.messages = &out;
        CConsoleUiHost host(options);
        EXPECT_EQ(host.MessageBox(nullptr, "Proceed?", "Attention!", c.flags), c.answer)
            << "policy " << static_cast<int>(c.policy) << " flags " << c.flags;
    }
}

TEST(ConsoleUiHostTest, MessagesGoToTheStreamAndPresetAnswersComeFirst) {
    std::ostringstream out;
    CConsoleUiOptions options;
    options.messages = &out;
    options.defaultCaption = "TALVOWB";
    // Each box takes one preset, whether it fits or not: Yes answers the first, Retry is spent on
    // the second, and the third finds none left.
    options.presetAnswers = {IDYES, IDRETRY};
    CConsoleUiHost host(options);
    EXPECT_EQ(host.MessageBox(nullptr, "Write to module?", "Attention!", MB_YESNO), IDYES);
    // Retry is not a button of a Yes/No box: reported, and the policy (Cancel, else No) answers.
    EXPECT_EQ(host.MessageBox(nullptr, "Again?", "", MB_YESNO), IDNO);
    EXPECT_EQ(host.MessageBox(nullptr, "Done", "", MB_OK), IDOK);
    // An empty caption is replaced by the default one, and a box with only OK prints no answer
    // line.
    EXPECT_EQ(out.str(),
              "Attention!: Write to module?\n  -> Yes\n"
              "TALVOWB: Again?\n  (preset answer Retry is not offered here)\n  -> No\n"
              "TALVOWB: Done\n");
}

// Names from outside reach messages: their control characters are shown, never acted on by the
// terminal; line breaks and tabs stay.
TEST(ConsoleUiHostTest, ControlCharactersAreShownEscaped) {
    std::ostringstream out;
    CConsoleUiOptions options;
    options.messages = &out;
    CConsoleUiHost host(options);
    host.MessageBox(nullptr, "TO:  C:\\\x1b]0;owned\x07\\OMBRIX\r\n\tdone\x7f", "Setup\x1b[2J", MB_OK);
    EXPECT_EQ(out.str(), "Setup\\x1B[2J: TO:  C:\\\\x1B]0;owned\\x07\\OMBRIX\\x0D\n\tdone\\x7F\n");
}

TEST(ConsoleUiHostTest, FileDialogsRangeFontAndPrint) {
    std::ostringstream out, printer;
    CConsoleUiOptions options;
    options.messages = &out;
    options.printer = &printer;
    options.openPaths = {"in.twb"};
    options.savePaths = {"/tmp/out", "/tmp/report.txt", "/tmp/dir.v2/name"};
    options.range = std::pair{3, 9};
    CConsoleUiHost host(options);

    CFileRequest request{"Save Configuration", "Workbench Files (*.twb)|*.twb||", "/tmp", "cfg.twb", "twb"};
    EXPECT_EQ(host.OpenFile(nullptr, request), "in.twb");
    // The only open path was used by the call before, so this request counts as cancelled.
    EXPECT_EQ(host.OpenFile(nullptr, request), std::nullopt);
    EXPECT_EQ(host.SaveFile(nullptr, request), "/tmp/out.twb");
    // An extension already present is kept, even though it differs from the requested twb.
    EXPECT_EQ(host.SaveFile(nullptr, request), "/tmp/report.txt");
    // The dot in dir.v2 belongs to the folder. The file name itself has no extension, so twb is
    // added.
    EXPECT_EQ(host.SaveFile(nullptr, request), "/tmp/dir.v2/name.twb");
    EXPECT_EQ(host.SaveFile(nullptr, request), std::nullopt);

    // 3 to 9 lies within 1 to 10; in the next call the start 3 is below the minimum of 5.
    EXPECT_EQ(host.RangePrompt(nullptr, 1, 10), (std::pair{3, 9}));
    EXPECT_EQ(host.RangePrompt(nullptr, 5, 10), std::nullopt); // preset outside the allowed range
    EXPECT_EQ(host.ChooseFont(nullptr, CFontSpec{"Courier", 10}), std::nullopt);

    EXPECT_TRUE(host.PrintText(nullptr, "line 1\nline 2", CFontSpec{}));
    EXPECT_EQ(printer.str(), "line 1\nline 2\n");
    {
        CWaitCursor wait(host);
        EXPECT_EQ(host.WaitCursorDepth(), 1);
    }
    EXPECT_EQ(host.WaitCursorDepth(), 0);
}

// Counts its initialisations and can end itself during the first step, which lets the tests see
// what RunModal does before any handler runs.
class CNameDlg : public IModalDialog {
public:
    struct CView {};
    using ViewType = CView;
    const CView& View() const { return view_; }
    CView view_;
    void OnInitDialog() override {
        ++inits;
        if (closeAtInit) EndDialog(IDOK);
    }
    void OnOK() override {
        if (!name.empty()) // validation: stays open without a name
            EndDialog(IDOK);
    }
    std::string name;
    int inits = 0;
    bool closeAtInit = false;
};

TEST(ConsoleUiHostTest, RunModalUsesTheDialogsHandlerOrCancels) {
    std::ostringstream out;
    CConsoleUiOptions options;
    options.messages = &out;
    CConsoleUiHost host(options);
    CNameDlg dlg;
    EXPECT_EQ(host.RunModal(nullptr, dlg), IDCANCEL);
    EXPECT_EQ(out.str(), "CNameDlg: not available on the command line, cancelled\n");

    host.SetModalHandler<CNameDlg>([](CNameDlg& d) {
        d.OnOK(); // refused: no name yet
        d.name = "x";
        d.OnOK();
    });
    EXPECT_EQ(host.RunModal(nullptr, dlg), IDOK);
    // The cancelled run counts too: OnInitDialog is called even when no handler is registered for
    // the class.
    EXPECT_EQ(dlg.inits, 2);

    dlg.closeAtInit = true;
    // Takes the place of the earlier handler and exists only to fail when called. A dialog that
    // ends in OnInitDialog keeps that result, here OK.
    host.SetModalHandler<CNameDlg>([](CNameDlg&) { ADD_FAILURE() << "must not run after init ended it"; });
    EXPECT_EQ(host.RunModal(nullptr, dlg), IDOK);
}

// A window class derived from a registered one is a class of its own: the registry finds views by
// the exact class, so a derived window never gets the view of its base by accident.
class CBigNameDlg final : public CNameDlg {};

class CProgressWindow final : public IModelessWindow {
public:
    struct CView {
        int pos = 0;
    };
    using ViewType = CView;
    const CView& View() const { return view_; }
    void Step() {
        // Changed before the notification, so a listener that reads View() in its callback sees
        // the new position.
        ++view_.pos;
        NotifyViewChanged();
    }

private:
    CView view_;
};

TEST(ViewRegistryTest, FindsTheEntryOfTheExactClass) {
    CViewRegistry<std::string, int> views;
    // The entry is a function that gets the concrete window type plus the int from the registry's
    // signature, and returns the registry's string type.
    views.Add<CNameDlg>([](CNameDlg& d, int n) { return d.name + std::to_string(n); });
    CNameDlg name;
    name.name = "pump ";
    CBigNameDlg big;
    ASSERT_NE(views.Find(name), nullptr);
    // Find gives a pointer to the stored function, which is why it is checked for null before it
    // is dereferenced and called.
    EXPECT_EQ((*views.Find(name))(name, 2), "pump 2");
    // A CBigNameDlg would convert to CNameDlg, but the lookup does not follow base classes.
    EXPECT_EQ(views.Find(big), nullptr);
    EXPECT_TRUE(views.Has<CNameDlg>());
    EXPECT_FALSE(views.Has<CBigNameDlg>());
    // The bare class name is expected, without the unnamed namespace around it.
    EXPECT_EQ(WindowClassName(big), "CBigNameDlg");
}

TEST(ConsoleUiHostTest, ModelessWindowsGetTheirHandlerUntilClosed) {
    CConsoleUiHost host;
    std::vector<int> shown;
    // The handler does no drawing itself; it hooks onViewChanged, and each later Step then records
    // the position. The captured references stay valid because shown and window both outlive the
    // guard.
    host.SetModelessHandler<CProgressWindow>(
        [&](CProgressWindow& w) { w.onViewChanged = [&] { shown.push_back(w.View().pos); }; });
    CProgressWindow window;
    {
        CModelessWindow on(host, nullptr, window);
        window.Step();
        window.Step();
    }
    window.Step(); // closed: nothing is shown any more
    // The third step still moves the position to 3, but the hook is no longer in effect after the
    // guard has ended.
    EXPECT_EQ(shown, (std::vector<int>{1, 2}));
}

TEST(UiHostScopeTest, CurrentHostNests) {
    CConsoleUiHost outer, inner;
    // Relies on no earlier test in the same process having left a scope open.
    EXPECT_EQ(IUiHost::Current(), nullptr);
    IUiHost::CScope a(outer);
    {
        IUiHost::CScope b(inner);
        EXPECT_EQ(IUiHost::Current(), &inner);
    }
    // Ending the inner scope brings back the host that was current before it, rather than clearing
    // the current host.
    EXPECT_EQ(IUiHost::Current(), &outer);
}

} // namespace
