/*
 * Calls the library's entry functions as a host program would, with the whole chain of dialogs
 * scripted beforehand. The fixture puts its own event loop, broadcast and UI host in place, and
 * the main window's handler pumps the loop to let the start-up dialogs run. The last test loads
 * the built library and looks up its symbols.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "app/EntryFunctions.h"
#include "core/WorkbenchDlg.h"
#include "links/OfflineSetupDlg.h"
#include "links/SelectEthernetDlg.h"
#include "links/SelectSerialPortDlg.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"

namespace {

class Entry : public ::testing::Test {
protected:
    // This state belongs to the process and would carry over from one test to the next.
    Entry() { WorkbenchProcessState() = {}; }
    CLoopbackBroadcast broadcast;
    CEventLoop loop{SystemClock()};
    // Declared after the loop it refers to, so it is destroyed first.
    CEventLoop::CScope loopScope{loop};
    CScriptedUiHost ui;
    IUiHost::CScope uiScope{ui};
};

TEST_F(Entry, CancellingBothSelectionsClosesTheWindowAtOnce) {
    bool closed = false;
    ui.ExpectModal<CWorkbenchDlg>([&](CWorkbenchDlg& d) {
        // Start-up work waits in the loop. Pumping it opens the two selection dialogs, which are
        // therefore scripted after the main window.
        loop.PumpMessages();
        closed = d.HasEnded() && d.EndResult() == 0;
    });
    ui.ExpectModal<CSelectEthernetDlg>(IDCANCEL);
    ui.ExpectModal<COfflineSetupDlg>(IDCANCEL);
    EXPECT_EQ(TalvoWBDlg_ZEI(nullptr, 0, "/tmp/project.ox", "plant.cfg"), 0);
    EXPECT_TRUE(closed);
}

TEST_F(Entry, OfflineConfigurationIsEditedAndSavedWithTheHostsNames) {
    CTempDir dir;
    // The save dialog is expected to start in this file's folder, with "plant.cfg" turned into
    // "plant.twb".
    const std::string folderArgument = dir.File("project.ox").string();
    ui.ExpectModal<CWorkbenchDlg>([&](CWorkbenchDlg& w) {
        loop.PumpMessages();
        ASSERT_FALSE(w.HasEnded());
        EXPECT_TRUE(w.OwnsLink());
        const CWorkbenchView& v = w.View();
        ASSERT_EQ(v.modules.size(), 1u);
        EXPECT_EQ(v.modules[0].text, "** Offline **");
        EXPECT_EQ(v.modeLabel.Text(), "** Offline **");
        EXPECT_EQ(v.commStatus.Text(), "** Offline **");
        EXPECT_EQ(v.addressLabel, "Address");
        EXPECT_EQ(v.addressText, "** Offline **");
        EXPECT_FALSE(v.typeText.empty());
        EXPECT_TRUE(v.enabled[BTN_CONFIG_IO]);
        EXPECT_FALSE(v.enabled[BTN_READ_MODULE]);
        EXPECT_EQ(v.configStatus.Text(), "");
        w.OnWriteFile();
        w.OnOK();
    });
    ui.ExpectModal<CSelectSerialPortDlg>(IDCANCEL);
    ui.ExpectModal<COfflineSetupDlg>(IDOK);
    ui.ExpectSaveFile("Save As", dir.File("plant.twb").string())
        .DefaultFolder(dir.Path().string() + "/")
        .DefaultName("plant.twb");
    EXPECT_EQ(TalvoWBDlg_ZEI_S(nullptr, 0, folderArgument.c_str(), "plant.cfg"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.File("plant.twb")));
}

TEST_F(Entry, TheLibraryExportsOnlyTheEntryFunctions) {
    void* lib = dlopen(TALVOWB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, "TalvoWBDlg_ZEI"), nullptr);
    EXPECT_NE(dlsym(lib, "TalvoWBDlg_ZEI_S"), nullptr);
    // The mangled name of CWorkbenchDlg::ReadModuleConfig(), standing for the internals that must
    // stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN13CWorkbenchDlg16ReadModuleConfigEv"), nullptr);
    dlclose(lib);
}

} // namespace
