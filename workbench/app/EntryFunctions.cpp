#include "app/EntryFunctions.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "core/WorkbenchDlg.h"
#include "links/ZeiEthernetLink.h"
#include "links/ZeiSerialLink.h"
#include "platform/ConsoleUiHost.h"

namespace {

// The directory part of a path, with its trailing '/'; empty for a bare name.
std::string FolderOf(const char* path) {
    if (path == nullptr) return {};
    std::string p = path;
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

template <class TLink>
int RunWorkbench(HWND parent, unsigned long linkArgument, const char* folder, const char* fileName) {
    std::optional<CConsoleUiHost> consoleHost;
    IUiHost* ui = IUiHost::Current();
    if (ui == nullptr) ui = &consoleHost.emplace();
    std::optional<CEventLoop> ownLoop;
    CEventLoop* loop = CEventLoop::Current();
    if (loop == nullptr) loop = &ownLoop.emplace(SystemClock());

    auto* hostDevice = reinterpret_cast<ZEIDeviceRec*>(static_cast<uintptr_t>(linkArgument));
    std::unique_ptr<CModuleLink> link = std::make_unique<TLink>(*loop, *ui, hostDevice);
    {
        // The windows the main window opens: the workbench's own.
        CWorkbenchDlg dialog(link.get(), *ui, *loop, FolderOf(folder), fileName ? fileName : "",
                             std::make_unique<CWorkbenchWindowFactory>());
        ui->RunModal(parent, dialog);
    }
    link.reset(); // through the virtual destructor, inside the library that created it
    return 0;
}

} // namespace

int TalvoWBDlg_ZEI(HWND parent, unsigned long linkArgument, const char* folder, const char* fileName) try {
    return RunWorkbench<CZeiEthernetLink>(parent, linkArgument, folder, fileName);
} catch (...) {
    return TALVOWB_FAILED;
}

int TalvoWBDlg_ZEI_S(HWND parent, unsigned long linkArgument, const char* folder, const char* fileName) try {
    return RunWorkbench<CZeiSerialLink>(parent, linkArgument, folder, fileName);
} catch (...) {
    return TALVOWB_FAILED;
}
