// The exports of libInstTLV.so: the installer helpers over the prefix of WINEPREFIX, with the
// UI host of the calling thread (the console host when there is none). Nothing thrown inside
// crosses the C interface: a failure there ends the call with 0, as the helpers' failures do.
#include "InstTLV.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "InstallerFunctions.h"
#include "platform/ConsoleUiHost.h"

using namespace insttlv;

namespace {

const char* Text(const char* s) { return s != nullptr ? s : ""; }

template <class TFn>
int32_t WithUi(TFn fn) {
    std::optional<CConsoleUiHost> console;
    IUiHost* ui = IUiHost::Current();
    if (ui == nullptr) ui = &console.emplace();
    return fn(*ui);
}

} // namespace

int32_t FindOmbrix(char* out) try {
    if (out == nullptr) return 0;
    out[0] = '\0';
    std::optional<std::string> root = FindInstallationRoot(CWinePrefix::FromEnvironment());
    if (!root) return 0;
    const size_t n = std::min(root->size(), ROOT_BUFFER_SIZE - 1);
    std::memcpy(out, root->data(), n);
    out[n] = '\0';
    return 1;
} catch (...) {
    return 0;
}

int32_t CopyFileToAllInstalledOXPs(const char* sourceFolder, const char* fileName, const char* subFolder) try {
    return WithUi([&](IUiHost& ui) {
        return CopyFileToAllInstalled(CWinePrefix::FromEnvironment(), ui, Text(sourceFolder), Text(fileName),
                                      Text(subFolder));
    });
} catch (...) {
    return 0;
}

int32_t InstallBinFiles(const char* sourceFolder, const char* destinationRoot) try {
    return WithUi([&](IUiHost& ui) {
        return InstallFirmwareFile(CWinePrefix::FromEnvironment(), ui, Text(sourceFolder), Text(destinationRoot));
    });
} catch (...) {
    return 0;
}

int32_t CanRunTALVOWBforKCPLCs(const char* installationRoot) try {
    if (installationRoot == nullptr) return 0;
    return CommServerIsRecent(CWinePrefix::FromEnvironment(), installationRoot) ? 1 : 0;
} catch (...) {
    return 0;
}
