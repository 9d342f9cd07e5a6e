// The exports of libUnTALVO.so. Nothing thrown inside crosses the C interface.
#include "UnTALVO.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "UninstallHook.h"
#include "platform/ConsoleUiHost.h"

namespace {

// The folder of this library, with its closing '/'.
std::string OwnFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&UninstInitialize), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

int32_t UninstInitialize(void) try {
    std::optional<CConsoleUiHost> console;
    IUiHost* ui = IUiHost::Current();
    if (ui == nullptr) ui = &console.emplace();
    return untalvo::RunUninstallHook(untalvo::ProcessCommandLine(), OwnFolder(), *ui);
} catch (...) {
    // The uninstaller is never told that the clean-up did not run.
    return 0;
}

int32_t UninstUnInitialize(void) { return 0; }
