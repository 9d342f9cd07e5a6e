// Pulse profiles end to end in TALVOwbD on the demo plant, as a person does it: a profile added
// and given another type and parameters, copied, the first one deleted, the configuration written
// to the module and read back.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTabBar>

#include "GuiFixtures.h"
#include "GuiTestMain.h"
#include "config/ConfigStore.h"
#include "gui/Application.h"
#include "gui/QtUiHost.h"
#include "gui/ScriptSteps.h"
#include "gui/WorkbenchWindow.h"
#include "support/Fixtures.h"
#include "tables/PulseProfile.h"

namespace {

// Plays one scripted session in the desktop application and compares the profile bytes before
// writing with those after reading back. Steps are queued on a CUiScript while no window exists
// yet; they run inside RunDesktop, and the checks follow once it returns. The helpers look up the
// main window by title at the moment a step runs, so status text and store contents are current.
// The steps share the test's locals by reference, and those outlive the run. Between the two
// snapshots the configuration is cleared, so the second cannot be a leftover of the first.
CWorkbenchWindow* Main() {
    return qobject_cast<CWorkbenchWindow*>(CUiScript::ActiveWindowTitled(QStringLiteral("TALVO Workbench")));
}
// Gives an empty string when the main window is not found, so a wait on a status text just stays
// unmet instead of following a null pointer.
std::string Status() { return Main() != nullptr ? Main()->Workbench().View().configStatus.Text() : std::string(); }

// Every profile of the main window's store, as its block bytes.
std::vector<std::vector<uint8_t>> Profiles() {
    std::vector<std::vector<uint8_t>> out;
    CConfigStore& store = Main()->Workbench().Store();
    // Entry 0 is passed over, and objects of other kinds fail the cast, so the result holds pulse
    // profiles in store order.
    for (int i = 1; i < store.Count(); ++i)
        if (auto* p = dynamic_cast<CPulseProfile*>(store.At(i))) {
            // Encode writes into a buffer sized beforehand, in whole blocks; a profile of two
            // blocks gives 2 * CFG_BLOCK_SIZE bytes.
            std::vector<uint8_t> bytes(p->BlockCount() * CFG_BLOCK_SIZE);
            p->Encode(bytes);
            out.push_back(bytes);
        }
    return out;
}

void SelectFirst(CUiScript& s) {
    s.Then([&s] { s.Current()->findChild<QListWidget*>(QStringLiteral("pulseProfiles"))->setCurrentRow(0); });
}

TEST(ProfileDesktopTest, AProfileAddedChangedCopiedAndTheFirstDeletedReachesTheModule) {
    TestApp();
    using namespace ScriptSteps;
    CUiScript s;
    std::vector<std::vector<uint8_t>> written, readBack;
    size_t before = 0;
    s.WaitForWindow("Select Ethernet Device")
        .WaitUntil(
            [&s] { return s.Current()->findChild<QListWidget*>(QStringLiteral("ethernetDevices"))->count() > 0; },
            "devices")
        .Click("Select");
    s.WaitUntil([] { return Status() == "Same as Module"; }, "automatic read");
    s.Then([] {
         if (Main()->Workbench().View().modeLabel.Text() == "Run") Main()->ModeButton()->click();
     }).WaitUntil([] { return Main()->Workbench().View().modeLabel.Text() == "Program"; }, "Program mode");
    s.Then([&] { before = Profiles().size(); });

    s.Click("Pulse Profiles").WaitForWindow("Pulse Profile Tables");
    Press(s, "Add...");
    s.WaitForWindow("Edit Pulse Profile");
    Type(s, "Name", "Axis A");
    s.Then([&s] {
        for (QTabBar* t : s.Current()->findChildren<QTabBar*>())
            if (t->accessibleName() == "Profile type") t->setCurrentIndex(2); // S-Curve
    });
    Type(s, "Total Pulses", "5000");
    Type(s, "Positioning Freq", "2000");
    Type(s, "Accel Time", "500");
    Press(s, "OK");
    s.WaitForWindow("Pulse Profile Tables");
    // The copy of the new profile (the last line), then the first line deleted.
    s.Then([&s] {
        auto* list = s.Current()->findChild<QListWidget*>(QStringLiteral("pulseProfiles"));
        list->setCurrentRow(list->count() - 1);
    });
    Press(s, "Copy");
    SelectFirst(s);
    Press(s, "Delete...");
    s.WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, "question")
        .Then([] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QMetaObject::invokeMethod(
                box, [box] { box->button(QMessageBox::Ok)->click(); }, Qt::QueuedConnection);
        });
    s.WaitForWindow("Pulse Profile Tables");
    Press(s, "Exit");
    s.WaitUntil([] { return Status() == "**Changed**"; }, "changed");
    s.Then([&] { written = Profiles(); });
    s.Click("Write Module");
    s.WaitUntil([] { return Status() == "Same as Module"; }, "write");
    s.Click("Clear Config")
        .WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                   "clear question")
        .Then([] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::AcceptRole || box->buttonRole(b) == QMessageBox::YesRole) {
                    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
                    break;
                }
        });
    s.WaitUntil([] { return Profiles().empty(); }, "cleared");
    AnswerMessageBox(s.Click("Read Module"), QMessageBox::Ok, "discard question");
    s.WaitUntil([] { return Status() == "Same as Module"; }, "read back");
    s.Then([&] { readBack = Profiles(); });
    s.Click("Quit");

    CDesktopOptions options;
    options.demo = true;
    CTempDir dir;
    options.folder = dir.Path().string();
    const int rc = RunDesktop(options, [&](CQtUiHost&) { s.Start(); });
    EXPECT_EQ(s.Failure(), "");
    EXPECT_EQ(rc, DESKTOP_OK);
    ASSERT_EQ(written.size(), before + 1); // one added, one copied, one deleted
    EXPECT_EQ(readBack, written) << "the module holds the profiles as they were written";

    // The last two are the new profile and its copy (or only the copy when the new one was first).
    CPulseProfile last;
    ASSERT_TRUE(last.Decode(written.back()));
    EXPECT_EQ(last.name, "Axis A");
    EXPECT_EQ(last.profileType, PROFILE_SCURVE);
    EXPECT_EQ(last.pulsesOrRate, 5000u);
    EXPECT_EQ(last.posFreq, 2000);
    EXPECT_EQ(last.accelTimeMs, 500);
    uint32_t pulses = 0;
    for (int i = 0; i < last.entryCount; ++i) pulses += last.entries[size_t(i)].count;
    EXPECT_EQ(pulses, 5000u);
}

} // namespace
