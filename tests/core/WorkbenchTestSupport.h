#pragma once
// The fixture of the main window's tests: a manual clock, the event loop, the fake module and the
// scripted UI host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "FakeModule.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "core/WorkbenchDlg.h"
#include "support/ScriptedUiHost.h"

// The image a module holds for a default configuration with this name.
inline void StoreConfig(CFakeModuleLink& link, const std::string& name) {
    CConfigStore store;
    store.IOConfig()->name = name;
    store.ClearImage();
    store.Encode();
    std::memcpy(link.stored.data(), store.Image(), link.stored.size());
}

class WorkbenchFixture : public ::testing::Test {
protected:
    WorkbenchFixture() {
        WorkbenchProcessState() = {};
        StoreConfig(link, "Pump 1");
    }

    // Opens the main window and delivers its start message.
    CWorkbenchDlg& Open(std::string folder = "", std::string fileName = "") {
        dlg = std::make_unique<CWorkbenchDlg>(&link, ui, loop, std::move(folder), std::move(fileName));
        dlg->BeginModal();
        dlg->OnInitDialog();
        loop.PumpMessages();
        return *dlg;
    }
    // The main window opened anew on a module holding "Press 7", its copy changed to "Press 8":
    // a write sends a configuration different from the module's, a read brings back "Press 7".
    void OpenOnPress7ChangedToPress8() {
        link.moduleAddress = MODULE_ADDRESS_NONE;
        StoreConfig(link, "Press 7");
        Open();
        dlg->Store().IOConfig()->name = "Press 8";
    }
    const CWorkbenchView& View() const { return dlg->View(); }
    std::string Status() const { return View().configStatus.Text(); }

    CManualClock clock{100'000'000}; // 100 s, so the first click on Total Blocks is not a quick one
    CEventLoop loop{clock};
    CScriptedUiHost ui;
    CFakeModuleLink link{loop};
    std::unique_ptr<CWorkbenchDlg> dlg;
};
