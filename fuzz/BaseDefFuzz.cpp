// Fuzz target: a ZEI device's extended base definition, walked for the installed TALVO modules.
// The walk must stay inside the definition's bytes and inside the caller's address array.
#include <vector>

#include "FuzzCheck.h"
#include "links/BaseDefinition.h"
#include "links/DeviceTypeName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    static const int32_t platforms[] = {0, PLATFORM_M5, PLATFORM_M6, PLATFORM_M7, PLATFORM_N1M, 99};
    const int32_t platform = platforms[in.U8() % 6];
    const int capacity = in.U8() % 65; // the workbench passes its list size
    const uint8_t* def = nullptr;
    const size_t length = in.Take(in.Left(), &def);
    // Exactly sized copies, so any read or write past them is caught.
    std::vector<uint8_t> bytes(def, def + length);
    std::vector<uint16_t> addresses(static_cast<size_t>(capacity));
    const int n = ParseBaseDefinition(bytes.data(), bytes.size(), platform, addresses.data(), capacity);
    FUZZ_CHECK(n >= 0 && n <= capacity);
    // Each module entry takes at least three bytes of the definition.
    FUZZ_CHECK(size_t(n) * 3 <= length);
    return 0;
}
