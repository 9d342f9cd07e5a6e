#include "gui/ViewRegistry.h"

#include "gui/Views.h"
#include "gui/WorkbenchWindow.h"

CViewRegistry& DesktopViews() {
    static CViewRegistry registry = [] {
        CViewRegistry r;
        r.Register<CWorkbenchDlg, CWorkbenchWindow>();
        r.Register<CSelectEthernetDlg, CSelectEthernetView>();
        r.Register<CSelectSerialPortDlg, CSelectSerialPortView>();
        r.Register<COfflineSetupDlg, COfflineSetupView>();
        r.Register<CConfirmFirmwareUpdateDlg, CConfirmFirmwareUpdateView>();
        r.Register<CHardwareInfoDlg, CHardwareInfoView>();
        r.Register<CEditModuleInfoDlg, CEditModuleInfoView>();
        r.Register<CAboutDlg, CAboutView>();
        r.Register<CIOMapDlg, CIOMapView>();
        r.Register<CMemoryMapReportDlg, CMemoryMapReportView>();
        return r;
    }();
    return registry;
}
