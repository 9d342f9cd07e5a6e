/*
 * Holds an ordered list of presets and converts it to and from the block image. The table owns its
 * entries through unique_ptr, so reordering moves the pointers while the entries stay at their
 * addresses. Decode and Encode must agree on one layout: name, 16-bit entry count, then fixed-size
 * records from PRESET_OFF_ENTRIES.
 */
#include "tables/PresetTable.h"

#include <algorithm>

#include "config/ByteIO.h"

using namespace talvo;

int CPresetTable::Append(std::unique_ptr<PresetEntry> entry) {
    entries.push_back(std::move(entry));
    return int(entries.size()) - 1;
}

int CPresetTable::AddEntry(uint8_t function, uint16_t pulseTimeMs, int32_t value) {
    auto e = std::make_unique<PresetEntry>();
    e->function = function;
    e->pulseTimeMs = pulseTimeMs;
    e->value = value;
    return Append(std::move(e));
}

// Matches by address, not by content, so duplicates of the entry stay. A match is destroyed, which
// leaves the caller's pointer dangling; an unknown pointer changes nothing.
void CPresetTable::RemoveEntry(const PresetEntry* entry) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.get() == entry; });
    if (it != entries.end()) entries.erase(it);
}

void CPresetTable::MoveUp(int index) {
    if (index >= 1 && index < int(entries.size())) std::swap(entries[size_t(index)], entries[size_t(index) - 1]);
}

void CPresetTable::MoveDown(int index) {
    if (index >= 0 && index + 1 < int(entries.size())) std::swap(entries[size_t(index)], entries[size_t(index) + 1]);
}

void CPresetTable::Sort(bool descending) {
    // Each entry goes before the first placed entry that must follow it, so equal values keep
    // their relative order in both directions.
    std::vector<std::unique_ptr<PresetEntry>> sorted;
    sorted.reserve(entries.size());
    for (auto& e : entries) {
        // Values 5a, 3, 5b ascending: 3 goes before 5a, 5b finds nothing greater and is appended,
        // giving 3, 5a, 5b. Descending gives 5a, 5b, 3.
        auto pos = std::find_if(sorted.begin(), sorted.end(), [&](const auto& placed) {
            return descending ? placed->value < e->value : placed->value > e->value;
        });
        sorted.insert(pos, std::move(e));
    }
    entries = std::move(sorted);
}

void CPresetTable::CopyFrom(const CPresetTable& other) {
    // Without this check, Clear would empty the source before it is copied.
    if (&other == this) return;
    Clear();
    name = other.name;
    id = other.id;
    type = other.type;
    for (const auto& e : other.entries) entries.push_back(std::make_unique<PresetEntry>(*e));
}

bool CPresetTable::Decode(std::span<const uint8_t> bytes) {
    Clear();
    if (bytes.size() < PRESET_OFF_ENTRIES) return false;
    const uint8_t* p = bytes.data();
    name = GetText(p, PRESET_NAME_MAX);
    const size_t n = GetU16(p + PRESET_OFF_COUNT);
    if (PRESET_OFF_ENTRIES + n * PRESET_ENTRY_SIZE > bytes.size()) {
        name.clear();
        return false; // the entry count runs past the table's blocks
    }
    for (size_t i = 0; i < n; ++i) {
        // Record layout: value in bytes 0 to 3, pulse time in 4 and 5, function in 6. Byte 7 is
        // not read, and Encode leaves it zero.
        const uint8_t* e = p + PRESET_OFF_ENTRIES + i * PRESET_ENTRY_SIZE;
        AddEntry(e[6], GetU16(e + 4), GetI32(e));
    }
    return true;
}

void CPresetTable::Encode(std::span<uint8_t> bytes) const {
    const size_t size = BlockCount() * CFG_BLOCK_SIZE;
    // A span too small for the whole table is left unwritten. Five entries end at byte 58 and take
    // one block; six end at 66 and take two.
    if (bytes.size() < size) return;
    uint8_t* p = bytes.data();
    std::fill_n(p, size, uint8_t(0));
    PutText(p, PRESET_NAME_MAX, name);
    PutU16(p + PRESET_OFF_COUNT, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = p + PRESET_OFF_ENTRIES + i * PRESET_ENTRY_SIZE;
        PutI32(e, entries[i]->value);
        PutU16(e + 4, entries[i]->pulseTimeMs);
        e[6] = entries[i]->function;
    }
}
