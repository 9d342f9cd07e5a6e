// The exports of libUnTALVO.so. Nothing thrown inside crosses the C interface.
#include "UnTALVO.h"

#include <optional>
#include <string>

#include "UninstallHook.h"
#include "platform/ConsoleUiHost.h"
#include "platform/DynamicLibrary.h"

namespace {

// The folder of this library, with its closing '/'.
std::string OwnFolder() {
    const std::string path = ModulePathOf(reinterpret_cast<const void*>(&UninstInitialize));
    return path.empty() ? std::string() : FolderOf(path) + '/';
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
