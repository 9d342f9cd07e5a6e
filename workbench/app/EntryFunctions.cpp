#include "app/EntryFunctions.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/TraceFile.h"
#include "core/WorkbenchDlg.h"
#include "links/ZeiEthernetLink.h"
#include "links/ZeiSerialLink.h"
#include "platform/ConsoleUiHost.h"
#include "platform/DynamicLibrary.h"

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

    // The trace TALVO_TRACE asks for, unless the program runs its own; a file that cannot be
    // written is said on standard error and the workbench runs without it.
    CTraceFile trace;
    if (std::string error; !trace.StartFromEnvironment(error)) std::fprintf(stderr, "%s\n", error.c_str());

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

namespace {

// The library file the comm-server link lives in, beside libTalvoWB.so.
constexpr const char* OXPLINK_FILE = "libOXPLink.so";
using CreateOXPLinkFn = CModuleLink* (*)(uint32_t);

} // namespace

std::string OXPLinkPath() {
    // The workbench's private library folder: where libTalvoWB.so lies when a host loaded it; in a
    // program with the workbench built in (TALVOwbD), where its libtalvo_platform.so lies. Both are
    // found by the libraries' own paths, never by the program's.
    std::string own = ModulePathOf(reinterpret_cast<const void*>(&TalvoWBDlg_OXP));
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", ec);
    if (own.empty() || (!ec && std::filesystem::equivalent(own, program, ec)))
        own = ModulePathOf(reinterpret_cast<const void*>(&ModulePathOf));
    return (own.empty() ? std::string(".") : FolderOf(own)) + "/" + OXPLINK_FILE;
}

int TalvoWBDlg_OXP(HWND parent, unsigned long linkArgument, const char* folder, const char* fileName) {
    std::optional<CConsoleUiHost> consoleHost;
    IUiHost* ui = IUiHost::Current();
    if (ui == nullptr) ui = &consoleHost.emplace();
    std::optional<CEventLoop> ownLoop;
    CEventLoop* loop = CEventLoop::Current();
    if (loop == nullptr) loop = &ownLoop.emplace(SystemClock());
    // The link library finds this thread's loop and host through the scopes.
    CEventLoop::CScope loopScope(*loop);
    IUiHost::CScope uiScope(*ui);

    // Declared before the link so that it is destroyed after it: the link's destructor is code
    // inside this library.
    CDynamicLibrary library;
    if (!library.Open(OXPLinkPath())) {
        ui->MessageBox(nullptr, "Unable to load OXPLink.dll", "Error!", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    auto create = library.Function<CreateOXPLinkFn>("CreateOXPLink");
    if (create == nullptr) {
        ui->MessageBox(nullptr, "Unable to load dynalink CreateOXPLink", "Error!", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // The unique_ptr takes ownership of the raw pointer. A null result opens no window, and the
    // call still returns 0.
    std::unique_ptr<CModuleLink> link(create(static_cast<uint32_t>(linkArgument)));
    if (link) {
        CWorkbenchDlg dialog(link.get(), *ui, *loop, FolderOf(folder), fileName ? fileName : "");
        ui->RunModal(parent, dialog);
    }
    link.reset(); // destroyed inside the library that created it, before the library goes
    return 0;
}
