#pragma once
// An output preset table (block type 2): count values at which the module acts on an output.
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigBlock.h"

inline constexpr size_t PRESET_NAME_MAX = 16;
inline constexpr int PRESET_EDITOR_MAX_ENTRIES = 128;
inline constexpr size_t PRESET_OFF_COUNT = 16;
inline constexpr size_t PRESET_OFF_ENTRIES = 18;
inline constexpr size_t PRESET_ENTRY_SIZE = 8;

enum PresetFunction : uint8_t {
    PRESET_SET = 0,
    PRESET_RESET = 1,
    PRESET_PULSE_ON = 2,
    PRESET_PULSE_OFF = 3,
    PRESET_TOGGLE = 4,
    PRESET_RESET_COUNT = 5,
};

struct PresetEntry {
    int32_t value = 0;        // raw count at which the action happens
    uint16_t pulseTimeMs = 0; // for the pulse functions
    uint8_t function = PRESET_SET;
};

class CPresetTable : public CConfigBlock {
public:
    std::string name;
    std::vector<std::unique_ptr<PresetEntry>> entries;

    CPresetTable() { type = BLOCK_TYPE_PRESET_TABLE; }

    void Clear() { entries.clear(); }
    int Append(std::unique_ptr<PresetEntry> entry);
    int AddEntry(uint8_t function, uint16_t pulseTimeMs, int32_t value);
    void RemoveEntry(const PresetEntry* entry);
    void MoveUp(int index);
    void MoveDown(int index);
    // Stable: equal values keep their order in both directions.
    void Sort(bool descending);
    void CopyFrom(const CPresetTable& other);

    bool Decode(std::span<const uint8_t> bytes) override;
    void Encode(std::span<uint8_t> bytes) const override;
    unsigned BlockCount() const override { return unsigned((entries.size() * 8 + 17) / 64 + 1); }
    const char* Name() const override { return name.c_str(); }
};
