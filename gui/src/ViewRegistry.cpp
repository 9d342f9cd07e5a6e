#include "gui/ViewRegistry.h"

#include "gui/CompareFileWindow.h"
#include "gui/ConfigureIOViews.h"
#include "gui/MonitorViews.h"
#include "gui/ProfileViews.h"
#include "gui/Views.h"
#include "gui/WorkbenchWindow.h"

namespace {
template <class TLogic, class TWindow>
void AddDialog(CDesktopViews& r) {
    r.dialogs.Add<TLogic>([](TLogic& logic, CQtUiHost& host, QWidget* parent) -> CDialogView* {
        return new TWindow(logic, host, parent);
    });
}
} // namespace

CDesktopViews& DesktopViews() {
    static CDesktopViews registry = [] {
        CDesktopViews r;
        AddDialog<CWorkbenchDlg, CWorkbenchWindow>(r);
        AddDialog<CSelectEthernetDlg, CSelectEthernetWindow>(r);
        AddDialog<CSelectSerialPortDlg, CSelectSerialPortWindow>(r);
        AddDialog<COfflineSetupDlg, COfflineSetupWindow>(r);
        AddDialog<CConfirmFirmwareUpdateDlg, CConfirmFirmwareUpdateWindow>(r);
        AddDialog<CHardwareInfoDlg, CHardwareInfoWindow>(r);
        AddDialog<CEditModuleInfoDlg, CEditModuleInfoWindow>(r);
        AddDialog<CAboutDlg, CAboutWindow>(r);
        AddDialog<CCompareFileDlg, CCompareFileWindow>(r);
        AddDialog<CIOMapDlg, CIOMapWindow>(r);
        AddDialog<CMemoryMapReportDlg, CMemoryMapReportWindow>(r);
        AddConfigureIOViews(r);
        AddProfileViews(r);
        AddDialog<CMonitorIODlg, CMonitorIOWindow>(r);
        r.modeless.Add<CFirmwareStatusDlg>([](CFirmwareStatusDlg& logic, CQtUiHost&, QWidget* parent) -> QWidget* {
            return new CFirmwareStatusWindow(logic, parent);
        });
        return r;
    }();
    return registry;
}
