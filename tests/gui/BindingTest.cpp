// The one binding of edit fields and check buttons: the logic hears every change of a value,
// however it was made (keys, a paste, assistive technology, a script), and never the view's own
// writes; and the windows reach their logic through it (a monitor control bit toggled by assistive
// technology reaches the module's output block, a profile field set by it reaches the editor).
#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "FakeModule.h"
#include "GuiFixtures.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "gui/MonitorViews.h"
#include "gui/ProfileViews.h"
#include "gui/Widgets.h"

namespace {

// What assistive technology does through the accessibility bus: "SetTextContents" replaces the
// whole text, "Toggle" and "Press" are the button's actions.
void AccessibleSetText(QWidget* w, const QString& text) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->editableTextInterface(), nullptr);
    a->editableTextInterface()->replaceText(0, a->textInterface()->characterCount(), text);
}

void AccessibleAction(QWidget* w, const QString& action) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    ASSERT_TRUE(a->actionInterface()->actionNames().contains(action))
        << a->actionInterface()->actionNames().join(',').toStdString();
    a->actionInterface()->doAction(action);
}

TEST(Binding, AnEditFieldIsHeardHoweverItsTextChangesAndNeverForTheViewsOwnWrites) {
    TestApp();
    struct SCase {
        const char* way;
        std::function<void(QLineEdit*)> change;
    };
    const SCase cases[] = {
        {"keys", [](QLineEdit* e) { QTest::keyClicks(e, "12.5"); }},
        {"paste",
         [](QLineEdit* e) {
             QApplication::clipboard()->setText(QStringLiteral("12.5"));
             e->paste();
         }},
        {"assistive technology", [](QLineEdit* e) { AccessibleSetText(e, QStringLiteral("12.5")); }},
        {"script", [](QLineEdit* e) { e->setText(QStringLiteral("12.5")); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.way);
        QLineEdit edit;
        std::vector<std::string> heard;
        BindText(&edit, [&](const std::string& t) { heard.push_back(t); });
        SetText(&edit, "7"); // the view shows the logic's value
        EXPECT_TRUE(heard.empty());
        edit.clear();
        heard.clear();
        c.change(&edit);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), "12.5");
        heard.clear();
        SetText(&edit, "3");
        EXPECT_EQ(edit.text(), QStringLiteral("3"));
        EXPECT_TRUE(heard.empty());
    }

    QPlainTextEdit text;
    std::vector<std::string> heard;
    BindText(&text, [&](const std::string& t) { heard.push_back(t); });
    SetText(&text, "line 1\r\nline 2");
    EXPECT_TRUE(heard.empty());
    AccessibleSetText(&text, QStringLiteral("a\nb"));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "a\nb");
}

TEST(Binding, ACheckButtonIsHeardHoweverItFlipsAndARadioOnlyWhenChosen) {
    TestApp();
    struct SCase {
        const char* way;
        bool pushButton;
        std::function<void(QAbstractButton*)> flip;
    };
    const SCase cases[] = {
        {"mouse", false, [](QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
        {"space key", false, [](QAbstractButton* b) { QTest::keyClick(b, Qt::Key_Space); }},
        {"assistive technology Toggle", false,
         [](QAbstractButton* b) { AccessibleAction(b, QAccessibleActionInterface::toggleAction()); }},
        {"assistive technology Toggle on a push-like button", true,
         [](QAbstractButton* b) { AccessibleAction(b, QAccessibleActionInterface::toggleAction()); }},
        {"script", true, [](QAbstractButton* b) { b->setChecked(!b->isChecked()); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.way);
        QWidget window;
        QAbstractButton* b = nullptr;
        if (c.pushButton) {
            auto* push = new QPushButton(QStringLiteral("Control Bit 1"), &window);
            push->setCheckable(true);
            b = push;
        } else {
            b = new QCheckBox(QStringLiteral("Enable"), &window);
        }
        window.show();
        std::vector<bool> heard;
        BindCheck(b, [&](bool on) { heard.push_back(on); });
        SetChecked(b, true);
        EXPECT_TRUE(b->isChecked());
        EXPECT_TRUE(heard.empty());
        c.flip(b);
        EXPECT_EQ(heard, std::vector<bool>{false});
        c.flip(b);
        EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    }

    QWidget window;
    auto* first = new QRadioButton(QStringLiteral("First"), &window);
    auto* second = new QRadioButton(QStringLiteral("Second"), &window);
    window.show();
    std::vector<int> chosen;
    BindChoice(first, [&] { chosen.push_back(0); });
    BindChoice(second, [&] { chosen.push_back(1); });
    SetChecked(first, true);
    EXPECT_TRUE(chosen.empty());
    AccessibleAction(second, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(chosen, std::vector<int>{1}); // not the one it left
    second->setChecked(false);
    first->setChecked(true);
    EXPECT_EQ(chosen, (std::vector<int>{1, 0}));
}

// A monitor control bit and an output control toggled by assistive technology, and a parameter it
// set, reach the output block the link writes to the module.
TEST(Binding, AssistiveTechnologyDrivesTheMonitorsControls) {
    TestApp();
    CManualClock clock{1'000'000};
    CEventLoop loop{clock};
    CQtUiHost host(loop);
    CFakeModuleLink link{loop};
    CIOConfigBlock io;
    auto counter = std::make_unique<CCounter>();
    counter->resetInput = 3;
    io.SetFunction(0, std::move(counter));
    io.outputs[0].type = OUT_STEP;
    CMonitorIODlg dlg(host, link, &io, &loop, clock);
    dlg.BeginModal();
    dlg.OnInitDialog();
    CMonitorIOWindow view(dlg, host, nullptr);
    dlg.onViewChanged = [&] { view.Refresh(); };
    view.Refresh();

    auto* reset = view.findChild<QPushButton*>(QStringLiteral("ch1Fn1ControlBit2"));
    ASSERT_NE(reset, nullptr);
    AccessibleAction(reset, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(link.outputMirror[40], 0x02);
    EXPECT_TRUE(reset->isChecked());
    AccessibleAction(reset, QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(link.outputMirror[40], 0x00);

    // Goto Position stores Parameter 3 as set through the accessibility interface.
    auto* command = view.findChild<QComboBox*>(QStringLiteral("output0Command"));
    ASSERT_NE(command, nullptr);
    const int run = command->findText(QStringLiteral("0x22 - Run to Position Mode"));
    command->setCurrentIndex(run);
    Q_EMIT command->activated(run);
    auto* p3 = view.findChild<QLineEdit*>(QStringLiteral("output0Parameter3"));
    ASSERT_NE(p3, nullptr);
    AccessibleSetText(p3, QStringLiteral("1234"));
    AccessibleAction(view.findChild<QPushButton*>(QStringLiteral("output0GotoPosition")),
                     QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(link.outputMirror[0], 0xD2); // 1234 = 0x04D2
    EXPECT_EQ(link.outputMirror[1], 0x04);
    EXPECT_EQ(link.outputMirror[44] & 0x02, 0x02);

    // A command chosen through the accessibility interface (its selection: the current index).
    auto* command1 = view.findChild<QComboBox*>(QStringLiteral("output0Command"));
    const int load = command1->findText(QStringLiteral("0x10 - Load Table"));
    command1->setCurrentIndex(load);
    EXPECT_EQ(link.outputMirror[16], 0x10) << "the command word is written at once";
    // The trend's window likewise.
    auto* window = view.findChild<QComboBox*>(QStringLiteral("timeWindow"));
    ASSERT_NE(window, nullptr);
    window->setCurrentIndex(3);
    EXPECT_EQ(dlg.Trend().WindowMs(), 120000.0);

    // The trend's series box.
    auto* series = view.findChild<QCheckBox*>(QStringLiteral("trendCh1Fn1"));
    ASSERT_NE(series, nullptr);
    AccessibleAction(series, QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(dlg.Trend().View().shown[0]);
    dlg.onViewChanged = nullptr;
}

// A profile field set by assistive technology is what Calculate and OK take.
TEST_F(CViewFixture, AssistiveTechnologySetsAProfileField) {
    CPulseProfile profile;
    profile.id = 3;
    profile.name = "Axis";
    profile.pulsesOrRate = 1500;
    ASSERT_EQ(profile.Calculate(), 3);
    CEditPulseProfileDlg dialog(host, profile);
    const int rc = Run(dialog, [&](QWidget* w) {
        auto* pulses = w->findChild<QLineEdit*>(QStringLiteral("totalPulses"));
        ASSERT_NE(pulses, nullptr);
        AccessibleSetText(pulses, QStringLiteral("2400"));
        EXPECT_EQ(dialog.View().fields[FIELD_TOTAL_PULSES], "2400");
        CUiScript::FindButton(w, QStringLiteral("Calculate Profile"))->click();
        EXPECT_EQ(pulses->text(), QStringLiteral("2400"));
        CUiScript::FindButton(w, QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(rc, IDOK);
    EXPECT_EQ(profile.pulsesOrRate, 2400u);
}

} // namespace
