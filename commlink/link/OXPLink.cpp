// libOXPLink.so: the comm-server link, created by CreateOXPLink on the calling thread's event loop
// and UI host (the workbench registers both before it calls). Without them the link keeps a loop
// and a console host of its own.
#include <memory>

#include "link/CommServerLink.h"
#include "platform/ConsoleUiHost.h"

namespace {

// A link that brings its own loop and UI host, for a caller that has none registered.
class CSelfHostedLink {
public:
    CEventLoop loop{SystemClock()};
    CConsoleUiHost ui;
};

class CStandaloneCommServerLink final : private CSelfHostedLink, public CCommServerLink {
public:
    explicit CStandaloneCommServerLink(uint32_t id) : CSelfHostedLink(), CCommServerLink(id, loop, ui) {}
};

} // namespace

CModuleLink* CreateOXPLink(uint32_t linkId) {
    CEventLoop* loop = CEventLoop::Current();
    IUiHost* ui = IUiHost::Current();
    if (loop != nullptr && ui != nullptr) return new CCommServerLink(linkId, *loop, *ui);
    return new CStandaloneCommServerLink(linkId);
}
