// Fuzz target: the simulator's scenario files (JSON). ParseScenario must accept or refuse with a
// message naming the item, never crash or throw; a plant it accepts must build (every device with
// its modules, definitions and stored images).
#include <string>

#include "FuzzCheck.h"
#include "talvo/sim/Scenario.h"
#include "talvo/sim/ZeiDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    talvo::sim::SScenario scenario;
    std::string error;
    // Files named by a scenario are looked for in a folder that does not exist.
    if (!talvo::sim::ParseScenario(text, scenario, error, "/nonexistent-fuzz")) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    for (const auto& desc : scenario.devices) {
        talvo::sim::CZeiDevice device(desc, 0);
        (void)device.DeviceDefinition();
        (void)device.BaseDefinition(true);
        (void)device.BaseDefinition(false);
        device.Tick(1000000);
    }
    return 0;
}
