/*
 * Converts a pulse profile between its fields and the little-endian byte layout of its
 * configuration blocks, and copies or clears it in memory. Decoding and copying both start from
 * Reset, so no old entry survives behind a shorter table. The index of the constant entry is not
 * part of the bytes: it is -1 after a decode, while a copy carries it over.
 */
#include "tables/PulseProfile.h"

#include <algorithm>

#include "config/ByteIO.h"

using namespace talvo;

CPulseProfile::CPulseProfile() {
    type = BLOCK_TYPE_PULSE_PROFILE;
    Reset();
}

// Clears only the entry table; the name and the move parameters keep their values.
void CPulseProfile::Reset() {
    entries.fill(ProfileEntry{});
    entryCount = 0;
    constEntryIndex = -1;
}

void CPulseProfile::CopyFrom(const CPulseProfile& other) {
    // Without this test a self-copy would wipe its own entries in Reset before reading them.
    if (&other == this) return;
    Reset();
    id = other.id;
    type = other.type;
    name = other.name;
    entries = other.entries;
    entryCount = other.entryCount;
    profileType = other.profileType;
    pulsesOrRate = other.pulsesOrRate;
    startFreq = other.startFreq;
    posFreq = other.posFreq;
    endFreq = other.endFreq;
    accelTimeMs = other.accelTimeMs;
    decelTimeMs = other.decelTimeMs;
    minFreqChange = other.minFreqChange;
    minEntryTimeMs = other.minEntryTimeMs;
    sFactor = other.sFactor;
    constEntryIndex = other.constEntryIndex;
}

float CPulseProfile::AccelRate() const { return BitsToFloat(pulsesOrRate); }
void CPulseProfile::SetAccelRate(float hzPerUs) { pulsesOrRate = FloatBits(hzPerUs); }

// The float's four bytes stand where freq and aux are, in little-endian order.
float CPulseProfile::EntryRate(const ProfileEntry& entry) {
    return BitsToFloat(uint32_t(entry.freq) | (uint32_t(entry.aux) << 16));
}
// Overwrites both freq and aux: a rate of 1.0 has the bits 0x3F800000, so freq becomes 0 and aux
// 0x3F80.
void CPulseProfile::SetEntryRate(ProfileEntry& entry, float rate) {
    uint32_t bits = FloatBits(rate);
    entry.freq = uint16_t(bits);
    entry.aux = uint16_t(bits >> 16);
}

bool CPulseProfile::Decode(std::span<const uint8_t> bytes) {
    // Runs before the checks, so rejected bytes still leave the table empty, with the name and
    // parameters unchanged.
    Reset();
    if (bytes.size() < PROFILE_OFF_ENTRIES) return false;
    const uint8_t* p = bytes.data();
    const size_t n = GetU16(p + 16);
    // A count past the 256-entry table or past the profile's own blocks is not a profile.
    if (n > size_t(PROFILE_MAX_ENTRIES) || PROFILE_OFF_ENTRIES + n * PROFILE_ENTRY_SIZE > bytes.size()) return false;
    name = GetText(p, PROFILE_NAME_MAX);
    profileType = p[18];
    pulsesOrRate = GetU32(p + 20);
    startFreq = GetU16(p + 24);
    posFreq = GetU16(p + 26);
    endFreq = GetU16(p + 28);
    accelTimeMs = GetU16(p + 30);
    decelTimeMs = GetU16(p + 32);
    minFreqChange = p[34];
    minEntryTimeMs = p[35];
    sFactor = GetU16(p + 36);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = p + PROFILE_OFF_ENTRIES + i * PROFILE_ENTRY_SIZE;
        entries[i] = ProfileEntry{GetU32(e), GetU16(e + 4), GetU16(e + 6)};
    }
    entryCount = int32_t(n);
    return true;
}

void CPulseProfile::Encode(std::span<uint8_t> bytes) const {
    // Three entries give (24 + 37) / 64 + 1 = 1 block, four give 2. A shorter buffer is left
    // untouched, and the caller gets no sign of it.
    const size_t size = BlockCount() * CFG_BLOCK_SIZE;
    if (bytes.size() < size) return;
    uint8_t* p = bytes.data();
    // Zeroes the bytes no field covers, such as byte 19 and the tail after the last entry.
    std::fill_n(p, size, uint8_t(0));
    const int n = std::clamp(entryCount, 0, PROFILE_MAX_ENTRIES);
    PutText(p, PROFILE_NAME_MAX, name);
    PutU16(p + 16, uint16_t(n));
    p[18] = profileType;
    PutU32(p + 20, pulsesOrRate);
    PutU16(p + 24, startFreq);
    PutU16(p + 26, posFreq);
    PutU16(p + 28, endFreq);
    PutU16(p + 30, accelTimeMs);
    PutU16(p + 32, decelTimeMs);
    p[34] = minFreqChange;
    p[35] = minEntryTimeMs;
    PutU16(p + 36, sFactor);
    for (int i = 0; i < n; ++i) {
        uint8_t* e = p + PROFILE_OFF_ENTRIES + size_t(i) * PROFILE_ENTRY_SIZE;
        PutU32(e, entries[size_t(i)].count);
        PutU16(e + 4, entries[size_t(i)].freq);
        PutU16(e + 6, entries[size_t(i)].aux);
    }
}
