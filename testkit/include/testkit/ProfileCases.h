#pragma once
// The pulse profiles the benchmarks time: each type's defaults and the slowest cases found within
// the editor's ranges (frequencies 20..25000 Hz, times 10..30000 ms). `graphed` marks those the
// profile editor's graph benchmark draws as well.
#include <cstdint>

#include "tables/PulseProfile.h"

struct CProfileCase {
    const char* name;
    uint8_t type;
    uint32_t pulses;
    uint16_t start, pos, end, accelMs, decelMs;
    uint8_t minFreqChange = 30, minEntryTimeMs = 10;
    bool graphed = false;
};

inline const CProfileCase PROFILE_CASES[] = {
    {"Trapezoid/defaults", PROFILE_TRAPEZOID, 10000, 40, 1000, 40, 1000, 1000, 30, 10, true},
    {"Trapezoid/search_P100", PROFILE_TRAPEZOID, 100, 40, 1000, 40, 1000, 1000},
    // 45 positioning frequencies tried on 30 s ramps up to 25 kHz; about 15000 steps drawn.
    {"Trapezoid/longest_search", PROFILE_TRAPEZOID, 723994, 1061, 25000, 145, 30000, 30000, 30, 10, true},
    {"TrapezoidWithLimits/defaults", PROFILE_TRAPEZOID_WITH_LIMITS, 10000, 40, 1000, 40, 1000, 1000},
    {"TrapezoidWithLimits/30s_25kHz", PROFILE_TRAPEZOID_WITH_LIMITS, 10000, 20, 25000, 20, 30000, 30000, 30, 10, true},
    {"SCurve/defaults", PROFILE_SCURVE, 10000, 40, 1000, 40, 1000, 1000},
    {"SCurve/shrink_P500", PROFILE_SCURVE, 500, 40, 1000, 40, 1000, 1000},
    {"SCurve/255_entries", PROFILE_SCURVE, 4000000000u, 20, 25000, 20, 30000, 30000, 10, 1, true},
    {"SCurve/255_entries_6_passes", PROFILE_SCURVE, 467085, 2089, 25000, 4968, 30000, 30000, 10, 1, true},
    {"SymmetricalSCurve/defaults", PROFILE_SYMMETRICAL_SCURVE, 10000, 40, 1000, 40, 1000, 1000},
    {"SymmetricalSCurve/256_entries", PROFILE_SYMMETRICAL_SCURVE, 4000000000u, 20, 25000, 20, 30000, 30000, 10, 1},
    {"SymmetricalSCurve/256_entries_9_passes", PROFILE_SYMMETRICAL_SCURVE, 261095, 912, 25000, 277, 30000, 30000, 10,
     16, true},
    {"DynamicPositioning/defaults", PROFILE_DYNAMIC_POSITIONING, 0, 40, 1000, 40, 1000, 1000},
};

inline void SetUpProfile(CPulseProfile& p, const CProfileCase& c) {
    p.profileType = c.type;
    p.pulsesOrRate = c.pulses;
    if (c.type == PROFILE_DYNAMIC_POSITIONING) p.SetAccelRate(0.001f);
    p.startFreq = c.start;
    p.posFreq = c.pos;
    p.endFreq = c.end;
    p.accelTimeMs = c.accelMs;
    p.decelTimeMs = c.decelMs;
    p.minFreqChange = c.minFreqChange;
    p.minEntryTimeMs = c.minEntryTimeMs;
}
