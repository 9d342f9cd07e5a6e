// PlantGenerator.h - scenarios of many controllers, made rather than written: `controllers` M5
// base controllers "Line 1" .. "Line N", each with `modules` TALVO modules in base 0 (slots 1..),
// in Program mode, every module with a configuration of its own ("L1M1" ..).
//
// Controller i (0-based) is at 127.1.(i / 250).(1 + i % 250) with the MAC 00:E0:62:30:HH:LL of
// i + 1, so a plant of 1,000 controllers spans 127.1.0.1 .. 127.1.3.250.
#ifndef TALVO_SIM_PLANT_GENERATOR_H
#define TALVO_SIM_PLANT_GENERATOR_H

#include <string>

namespace talvo::sim {

// Limits of a generated plant.
constexpr int PLANT_MAX_CONTROLLERS = 4096;
constexpr int PLANT_MAX_MODULES = 15; // slots 1..15 of base 0

// The scenario as JSON text (the form of a scenario file); "" when a count is out of range.
std::string PlantScenarioJson(int controllers, int modules = 3);

} // namespace talvo::sim

#endif
