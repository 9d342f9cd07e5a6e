#pragma once
// A pulse profile (block type 3): the parameters of a positioning move and the entry table the
// module runs it from.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "config/ConfigBlock.h"

inline constexpr size_t PROFILE_NAME_MAX = 16;
inline constexpr int PROFILE_MAX_ENTRIES = 256;
inline constexpr size_t PROFILE_OFF_ENTRIES = 38;
inline constexpr size_t PROFILE_ENTRY_SIZE = 8;

enum ProfileType : uint8_t {
    PROFILE_TRAPEZOID = 0,
    PROFILE_SCURVE = 1,
    PROFILE_SYMMETRICAL_SCURVE = 2,
    PROFILE_DYNAMIC_POSITIONING = 3,
    PROFILE_TRAPEZOID_WITH_LIMITS = 4,
};

struct ProfileEntry {
    uint32_t count = 0;
    uint16_t freq = 0;
    uint16_t aux = 0;
    bool operator==(const ProfileEntry&) const = default;
};

// The figures the profile editor shows; times in seconds.
struct ProfileStats {
    double peakFreq = 0;
    double totalTime = 0;
    double accelTime = 0;
    double decelTime = 0;
    double constTime = 0;
    uint32_t accelPulses = 0;
    uint32_t decelPulses = 0;
};

class CPulseProfile : public CConfigBlock {
public:
    std::string name;
    std::array<ProfileEntry, PROFILE_MAX_ENTRIES> entries{};
    int32_t entryCount = 0;
    uint8_t profileType = PROFILE_TRAPEZOID;
    // Total pulses, or for dynamic positioning the bits of the acceleration rate (float, Hz/us).
    uint32_t pulsesOrRate = 10000;
    uint16_t startFreq = 40;
    uint16_t posFreq = 1000;
    uint16_t endFreq = 40;
    uint16_t accelTimeMs = 1000;
    uint16_t decelTimeMs = 1000;
    uint8_t minFreqChange = 30; // tenths of a percent
    uint8_t minEntryTimeMs = 10;
    uint16_t sFactor = 3;
    int32_t constEntryIndex = -1;

    CPulseProfile();

    void Reset();
    void CopyFrom(const CPulseProfile& other);

    bool Decode(std::span<const uint8_t> bytes) override;
    void Encode(std::span<uint8_t> bytes) const override;
    unsigned BlockCount() const override {
        return unsigned((8 * unsigned(std::clamp(entryCount, 0, PROFILE_MAX_ENTRIES)) + 37) / 64 + 1);
    }
    const char* Name() const override { return name.c_str(); }

    float AccelRate() const;          // pulsesOrRate read as a float
    void SetAccelRate(float hzPerUs); // stores the float's bits

    // Builds the entry table from the parameters: the new entry count (> 0), 0 for an unknown
    // profile type (nothing changes), or -1 when no table can be made.
    int Calculate();
    ProfileStats ComputeStats() const;

    // The float held in the last four bytes of a trapezoid's ramp entries.
    static float EntryRate(const ProfileEntry& entry);
    static void SetEntryRate(ProfileEntry& entry, float rate);
};
