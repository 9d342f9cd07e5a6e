#include "core/WorkbenchWindows.h"

#include "iomap/IOMapDlg.h"
#include "links/OfflineLink.h"

IMapOutputsPrompt::~IMapOutputsPrompt() = default;
IStoreListDlg::~IStoreListDlg() = default;
CWorkbenchWindowFactory::~CWorkbenchWindowFactory() = default;

std::unique_ptr<IModalDialog> CWorkbenchWindowFactory::CreateConfigureIO(IUiHost&, CConfigStore&) { return nullptr; }

std::unique_ptr<IMapOutputsPrompt> CWorkbenchWindowFactory::CreateMapOutputsPrompt(IUiHost&) { return nullptr; }

std::unique_ptr<IModalDialog> CWorkbenchWindowFactory::CreateIOMap(IUiHost& ui, CIOConfigBlock& io,
                                                                   int32_t isIoController) {
    return std::make_unique<CIOMapDlg>(ui, io, isIoController);
}

std::unique_ptr<IStoreListDlg> CWorkbenchWindowFactory::CreatePresetTables(IUiHost&, CConfigStore&) { return nullptr; }

std::unique_ptr<IStoreListDlg> CWorkbenchWindowFactory::CreatePulseProfiles(IUiHost&, CConfigStore&) { return nullptr; }

std::unique_ptr<IModalDialog> CWorkbenchWindowFactory::CreateMonitor(IUiHost&, CModuleLink&, CIOConfigBlock*) {
    return nullptr;
}

std::unique_ptr<CModuleLink> CWorkbenchWindowFactory::CreateOfflineLink(IUiHost& ui) {
    return std::make_unique<COfflineLink>(ui);
}
