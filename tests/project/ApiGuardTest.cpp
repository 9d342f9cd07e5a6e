// The C entry points of the libraries let nothing thrown inside escape: the call fails with the
// library's error code instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "app/EntryFunctions.h"
#include "core/WorkbenchDlg.h"
#include "platform/EventLoop.h"
#include "support/Fixtures.h"
#include "support/ScriptedUiHost.h"
#include "zei.h"

// Allocations fail while `g_failAllocations` is set (the process's operator new, exported so that
// the shared libraries use it too).
namespace {
bool g_failAllocations = false;
} // namespace

__attribute__((visibility("default"))) void* operator new(std::size_t size) {
    if (g_failAllocations) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((visibility("default"))) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((visibility("default"))) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(ApiGuard, EntryFunctionsReturnFailedWhenTheHostThrows) {
    using Entry = int (*)(HWND, unsigned long, const char*, const char*);
    const struct {
        const char* name;
        Entry entry;
    } entries[] = {{"TalvoWBDlg_ZEI", TalvoWBDlg_ZEI}, {"TalvoWBDlg_ZEI_S", TalvoWBDlg_ZEI_S}};
    CLoopbackBroadcast broadcast;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        CEventLoop loop{SystemClock()};
        CEventLoop::CScope loopScope{loop};
        CScriptedUiHost ui;
        IUiHost::CScope uiScope{ui};
        ui.ExpectModal<CWorkbenchDlg>([](CWorkbenchDlg&) { throw std::runtime_error("the host failed"); });
        EXPECT_EQ(e.entry(nullptr, 0, "/tmp/", "plant"), TALVOWB_FAILED);
    }
}

TEST(ApiGuard, ZeiCallsFailWithInternalWhenMemoryRunsOut) {
    ASSERT_EQ(ZEIOpen(ZEI_API_VERSION), 0);
    ZEITransportRec transport{};
    transport.kind = ZEI_TRANSPORT_SERIAL;
    ASSERT_EQ(ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr), 0);
    ZEIDeviceRec device{};
    g_failAllocations = true; // the device's transport handle cannot be kept
    const int32_t result = ZEIOpenDevice(&transport, &device, ZEI_API_VERSION, 100, 2, 0);
    g_failAllocations = false;
    EXPECT_EQ(result, ZEI_ERR_INTERNAL);
    ZEICloseTransport(&transport);
    ZEIClose();
}

} // namespace
