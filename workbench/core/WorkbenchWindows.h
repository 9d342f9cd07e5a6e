#pragma once
// The windows the main window opens. The main window creates each child window's logic through
// its window factory and runs it through the UI host; the host finds the view by the logic's
// class. The composition root (the entry functions, a program, a test) gives the main window its
// factory; the base class creates the windows the workbench has so far and nothing for the others
// (their buttons then do nothing).
#include <cstdint>
#include <memory>

#include "editors/ChildWindows.h"
#include "iomap/MemoryMapReport.h"
#include "platform/UiHost.h"

class CConfigStore;
class CIOConfigBlock;
class CModuleLink;

class CWorkbenchWindowFactory {
public:
    virtual ~CWorkbenchWindowFactory();

    // Configure IO on the store; ends with IDOK when the configuration was taken.
    virtual std::unique_ptr<IModalDialog> CreateConfigureIO(IUiHost& ui, CConfigStore& store);
    virtual std::unique_ptr<IMapOutputsPrompt> CreateMapOutputsPrompt(IUiHost& ui);
    // The I/O map on the IO configuration (CIOMapDlg); ends with IDOK when the addresses were taken.
    // `heading` names the module, controller and file on the printed report's pages.
    virtual std::unique_ptr<IModalDialog> CreateIOMap(IUiHost& ui, CIOConfigBlock& io, int32_t isIoController,
                                                      const CReportHeading& heading);
    // The preset table and pulse profile lists in editing mode.
    virtual std::unique_ptr<IStoreListDlg> CreatePresetTables(IUiHost& ui, CConfigStore& store);
    virtual std::unique_ptr<IStoreListDlg> CreatePulseProfiles(IUiHost& ui, CConfigStore& store);
    // Monitor I/O with the link and the IO configuration (null when the store has none).
    virtual std::unique_ptr<IModalDialog> CreateMonitor(IUiHost& ui, CModuleLink& link, CIOConfigBlock* io);
    // The offline link that replaces a cancelled first device selection (COfflineLink).
    virtual std::unique_ptr<CModuleLink> CreateOfflineLink(IUiHost& ui);
};
