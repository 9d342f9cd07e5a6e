#include "core/WorkbenchWindows.h"

#include "core/MonitorIODlg.h"
#include "editors/ConfigureIODlg.h"
#include "editors/MapOutputsPromptDlg.h"
#include "editors/PresetTableListDlg.h"
#include "editors/PulseProfileListDlg.h"
#include "iomap/IOMapDlg.h"
#include "links/OfflineLink.h"

CWorkbenchWindowFactory::~CWorkbenchWindowFactory() = default;

std::unique_ptr<IModalDialog> CWorkbenchWindowFactory::CreateConfigureIO(IUiHost& ui, CConfigStore& store) {
    return std::make_unique<CConfigureIODlg>(ui, store);
}

std::unique_ptr<IMapOutputsPrompt> CWorkbenchWindowFactory::CreateMapOutputsPrompt(IUiHost&) {
    return std::make_unique<CMapOutputsPromptDlg>();
}

std::unique_ptr<IModalDialog> CWorkbenchWindowFactory::CreateIOMap(IUiHost& ui, CIOConfigBlock& io,
                                                                   int32_t isIoController,
                                                                   const CReportHeading& heading) {
    return std::make_unique<CIOMapDlg>(ui, io, isIoController, heading);
}

// Returns the same interface as the pulse profile list, which lets RunStoreList take over and run
// either one.
std::unique_ptr<IStoreListDlg> CWorkbenchWindowFactory::CreatePresetTables(IUiHost& ui, CConfigStore& store) {
    return std::make_unique<CPresetTableListDlg>(ui, store, false);
}

std::unique_ptr<IStoreListDlg> CWorkbenchWindowFactory::CreatePulseProfiles(IUiHost& ui, CConfigStore& store) {
    return std::make_unique<CPulseProfileListDlg>(ui, store, false);
}

std::unique_ptr<IModalDialog> CWorkbenchWindowFactory::CreateMonitor(IUiHost& ui, CModuleLink& link,
                                                                     CIOConfigBlock* io) {
    // The signature carries no loop, so the current one is looked up at the time of the call.
    // Without one, the monitor gets a null loop and the system clock; the test keeps Clock() from
    // being called through null.
    CEventLoop* loop = CEventLoop::Current();
    return std::make_unique<CMonitorIODlg>(ui, link, io, loop, loop != nullptr ? loop->Clock() : SystemClock());
}

// The caller must keep the result alive as long as it uses the link; the main window holds it in
// ownedLink_.
std::unique_ptr<CModuleLink> CWorkbenchWindowFactory::CreateOfflineLink(IUiHost& ui) {
    return std::make_unique<COfflineLink>(ui);
}
