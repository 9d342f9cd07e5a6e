#pragma once
// ConfigBlocks.h - what the simulated module takes from its stored configuration: a slot's
// scaling, an output's assignment and default command, preset table entries and the steps of a
// pulse output's move.
#include <cstdint>

namespace talvo::sim {

// The scaling of a function slot: the module hands D1 to the PLC in its output format.
struct SIoScaling {
    uint8_t type = 0; // 0 none, 1 position, 2 rate, 3 interval
    uint8_t format = 1;
    int32_t minRaw = 0, maxRaw = 10000;
    float minScaled = 0, maxScaled = 100;
    uint16_t calcIntervalMs = 100;
    float countsPerUnit = 1, scaleOffset = 0;
    uint8_t timeBase = 1; // 0 ms, 1 s, 2 min, 3 h
};

struct SIoOutput {
    uint8_t type = 0;
    uint8_t flags = 0; // bit 0: a default output command
    uint8_t command = 0;
    uint8_t param8 = 0;
    uint16_t param16 = 0;
    int32_t param32 = 0;
};

// One entry of an output preset table: at count `value` the output does `action` (0 set, 1 reset,
// 2 pulse on, 3 pulse off for pulseMs, 4 toggle, 5 reset the count).
struct SPresetEntry {
    int32_t value = 0;
    uint16_t pulseMs = 0;
    uint8_t action = 0;
};

// One step of a pulse output's move: `pulses` pulses at `freq` Hz, or (untilLimit 1 or 2) pulses
// at `freq` until the decelerate (1) or stop (2) limit input rises.
struct SPulseStep {
    uint16_t freq = 0;
    uint32_t pulses = 0;
    uint8_t untilLimit = 0;
};

} // namespace talvo::sim
