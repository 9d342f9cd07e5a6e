#pragma once
// A simulated plant of many controllers for the plant-wide operations (backup, verify, deploy) and
// their benchmark: `devices` ZEI devices with `modules` TALVO modules each in base 0, every module
// with a configuration of its own. Optional faults: one device that answers nothing (unreachable),
// one with a module in Run mode, one on a lossy line.
#include <array>
#include <cstdint>
#include <string>

#include "talvo/sim/Scenario.h"

namespace plant {

struct SPlantFaults {
    int unreachable = -1; // index of the device that answers nothing
    int runMode = -1;     // index of the device whose second module is in Run mode
    int lossy = -1;       // index of the device on a lossy line
    double loss = 0.05;   // its request loss (with duplicated replies)
};

inline std::array<uint8_t, 6> Mac(int device) { return {0x00, 0xE0, 0x62, 0x20, 0x00, uint8_t(0x10 + device)}; }
// The device's IP address before the simulator moves it to its subnet (127.0.0.N).
inline std::string Ip(int device) { return "127.0.0." + std::to_string(10 + device); }
// Module `m` of a device sits in base 0, slot m + 1.
inline int Slot(int module) { return module + 1; }

inline talvo::sim::SScenario Plant(int devices = 16, int modules = 3, const SPlantFaults& faults = {},
                                   uint32_t commandMs = 2) {
    talvo::sim::SScenario scenario;
    for (int d = 0; d < devices; ++d) {
        talvo::sim::SDeviceSpec device;
        device.ip = Ip(d);
        device.mac = Mac(d);
        device.platform = 2;
        device.nodeName = "Line " + std::to_string(d + 1);
        talvo::sim::SBaseSpec base;
        base.base = 0;
        for (int m = 0; m < modules; ++m) {
            talvo::sim::SModuleSpec module;
            module.slot = Slot(m);
            module.serialNumber = uint32_t(0x020000 + d * 16 + m);
            module.mode = d == faults.runMode && m == 1 ? talvo::sim::MODE_RUN : talvo::sim::MODE_PROGRAM;
            module.config.source = talvo::sim::SConfigSpec::Source::Described;
            module.config.name = "L" + std::to_string(d + 1) + "M" + std::to_string(m + 1);
            module.config.description = "module " + std::to_string(m + 1) + " of line " + std::to_string(d + 1);
            talvo::sim::SFunctionSpec up;
            up.slot = 0;
            up.type = 1;
            module.config.functions = {up};
            module.timing.commandMs = commandMs;
            base.modules.push_back(module);
        }
        device.bases.push_back(base);
        if (d == faults.unreachable) device.faults.lossRate = 1.0;
        if (d == faults.lossy) {
            device.faults.lossRate = faults.loss;
            device.faults.duplicateReplies = true;
        }
        scenario.devices.push_back(device);
    }
    return scenario;
}

} // namespace plant
