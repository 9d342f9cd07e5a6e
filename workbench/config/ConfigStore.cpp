#include "config/ConfigStore.h"

#include <algorithm>
#include <bitset>

#include "config/ByteIO.h"
#include "config/Crc16.h"
#include "config/IOConfigBlock.h"
#include "platform/Files.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"

std::unique_ptr<CConfigBlock> CreateBlock(uint8_t type) {
    switch (type) {
    case BLOCK_TYPE_IO_CONFIG: return std::make_unique<CIOConfigBlock>();
    case BLOCK_TYPE_PRESET_TABLE: return std::make_unique<CPresetTable>();
    case BLOCK_TYPE_PULSE_PROFILE: return std::make_unique<CPulseProfile>();
    default: return std::make_unique<CConfigBlock>();
    }
}

using namespace talvo;

CConfigStore::CConfigStore() { Reset(true); }

CConfigStore::~CConfigStore() = default;

void CConfigStore::Swap(CConfigStore& other) noexcept {
    blocks_.swap(other.blocks_);
    image_.swap(other.image_);
}

// Only the list is replaced; the image keeps its bytes until ClearImage or Encode.
void CConfigStore::Reset(bool addDefaultIO) {
    blocks_.clear();
    if (addDefaultIO) blocks_.push_back(std::make_unique<CIOConfigBlock>());
}

void CConfigStore::ClearImage() { image_.fill(0); }

CConfigBlock* CConfigStore::At(int position) const {
    if (position < 0 || position >= Count()) return nullptr;
    return blocks_[size_t(position)].get();
}

// The type byte is checked before the cast, so the result is null when the list is empty or starts
// with another kind of block.
CIOConfigBlock* CConfigStore::IOConfig() const {
    if (blocks_.empty() || blocks_[0]->type != BLOCK_TYPE_IO_CONFIG) return nullptr;
    return static_cast<CIOConfigBlock*>(blocks_[0].get());
}

void CConfigStore::Add(std::unique_ptr<CConfigBlock> block) {
    if (block) blocks_.push_back(std::move(block));
}

// The blocks behind the removed one move up, so positions taken earlier for At no longer match.
std::unique_ptr<CConfigBlock> CConfigStore::Remove(CConfigBlock* block) {
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const auto& b) { return b.get() == block; });
    if (it == blocks_.end()) return nullptr;
    std::unique_ptr<CConfigBlock> out = std::move(*it);
    blocks_.erase(it);
    return out;
}

unsigned CConfigStore::DataBlocks() const {
    unsigned sum = 0;
    for (const auto& b : blocks_) sum += b->BlockCount();
    return sum;
}

// The header grows with the directory: 14 entries need 8 + 56 = 64 bytes, one block, and a 15th
// makes it two.
uint16_t CConfigStore::TotalBlocks() const { return uint16_t(HeaderBlocks(unsigned(blocks_.size())) + DataBlocks()); }

// A temporary block supplies the size. The header is computed for one entry more, as that entry
// may itself cost a block. The strict comparison keeps the total at 255 or less: 1 + 253 + 1
// passes, 1 + 254 + 1 does not.
bool CConfigStore::CanAddBlock(uint8_t type) const {
    unsigned extra = CreateBlock(type)->BlockCount();
    return HeaderBlocks(unsigned(blocks_.size()) + 1) + DataBlocks() + extra < CFG_IMAGE_BLOCKS;
}

bool CConfigStore::IsIdFree(uint8_t id) const {
    return std::none_of(blocks_.begin(), blocks_.end(), [&](const auto& b) { return b->id == id; });
}

uint8_t CConfigStore::FindFreeId() const {
    // Id 0 is never offered. The counter is unsigned because a uint8_t would wrap from 255 to 0
    // and the loop would not end.
    for (unsigned id = 1; id <= 255; ++id)
        if (IsIdFree(uint8_t(id))) return uint8_t(id);
    return 255;
}

int CConfigStore::PresetTableCount() const {
    return int(std::count_if(blocks_.begin(), blocks_.end(),
                             [](const auto& b) { return b->type == BLOCK_TYPE_PRESET_TABLE; }));
}

int CConfigStore::PulseProfileCount() const {
    return int(std::count_if(blocks_.begin(), blocks_.end(),
                             [](const auto& b) { return b->type == BLOCK_TYPE_PULSE_PROFILE; }));
}

void CConfigStore::Encode() {
    image_.fill(0);
    const unsigned n = unsigned(blocks_.size());
    image_[0] = CFG_MARKER_1;
    image_[1] = CFG_MARKER_2;
    image_[2] = CFG_FORMAT_VERSION;
    image_[3] = uint8_t(n);
    PutU16(&image_[4], TotalBlocks());

    // Blocks beyond the image are not written: the operations that add blocks keep the total
    // at 255, so this only guards against a store built by hand past that limit.
    unsigned b = HeaderBlocks(n);
    const unsigned first = b;
    for (unsigned i = 0; i < n && CFG_HEADER_FIXED + CFG_DIR_ENTRY_SIZE * (i + 1) <= CFG_IMAGE_SIZE; ++i) {
        const CConfigBlock& block = *blocks_[i];
        const unsigned count = block.BlockCount();
        uint8_t* entry = &image_[CFG_HEADER_FIXED + CFG_DIR_ENTRY_SIZE * i];
        entry[0] = block.id;
        entry[1] = block.type;
        entry[2] = uint8_t(b);
        entry[3] = uint8_t(count);
        if (b + count > CFG_IMAGE_BLOCKS) break;
        block.Encode(std::span<uint8_t>(&image_[b * CFG_BLOCK_SIZE], count * CFG_BLOCK_SIZE));
        b += count;
    }
    // The sum covers the data blocks only, not the header or directory, and wraps at 16 bits.
    // Decode has to add up the same bytes.
    uint16_t sum = 0;
    for (size_t i = first * CFG_BLOCK_SIZE; i < std::min<size_t>(b, CFG_IMAGE_BLOCKS) * CFG_BLOCK_SIZE; ++i)
        sum = uint16_t(sum + image_[i]);
    PutU16(&image_[6], sum);
}

int CConfigStore::CheckHeader(uint16_t* totalBlocks, uint8_t* entryCount) const {
    if (image_[0] != CFG_MARKER_1 || image_[1] != CFG_MARKER_2) return DECODE_BAD_MARKER;
    if (image_[2] != CFG_FORMAT_VERSION) return DECODE_UNSUPPORTED;
    if (totalBlocks) *totalBlocks = GetU16(&image_[4]);
    if (entryCount) *entryCount = image_[3];
    return DECODE_OK;
}

// The list is emptied first, so any result other than DECODE_OK leaves the store without blocks,
// even its IO configuration.
int CConfigStore::Decode() {
    blocks_.clear();
    int rc = CheckHeader(nullptr, nullptr);
    if (rc != DECODE_OK) return rc;

    const unsigned n = image_[3];
    const unsigned header = HeaderBlocks(n);
    // Every entry's data must lie inside the image, after the header, and apart from the others.
    std::bitset<CFG_IMAGE_BLOCKS> used;
    uint16_t sum = 0;
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* entry = &image_[CFG_HEADER_FIXED + CFG_DIR_ENTRY_SIZE * i];
        const unsigned firstBlock = entry[2], count = entry[3];
        // Both limits count in blocks: an entry starting at 255 with a count of 2 would end at 257
        // and is refused.
        if (firstBlock < header || firstBlock + count > CFG_IMAGE_BLOCKS) return DECODE_CORRUPTED;
        for (unsigned k = firstBlock; k < firstBlock + count; ++k) {
            if (used[k]) return DECODE_CORRUPTED;
            used[k] = true;
        }
        // Entries may stand in any order, since addition gives the same sum. Blocks that no entry
        // claims are not counted.
        for (size_t j = firstBlock * CFG_BLOCK_SIZE; j < (firstBlock + count) * CFG_BLOCK_SIZE; ++j)
            sum = uint16_t(sum + image_[j]);
    }
    if (sum != GetU16(&image_[6])) return DECODE_CORRUPTED;

    // The model relies on one IO configuration at the front and unique ids.
    std::bitset<256> ids;
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* entry = &image_[CFG_HEADER_FIXED + CFG_DIR_ENTRY_SIZE * i];
        // The first entry must be the IO configuration and no later one may be. A directory with
        // no entries passes and gives an empty list.
        if ((entry[1] == BLOCK_TYPE_IO_CONFIG) != (i == 0) || ids[entry[0]]) return DECODE_CORRUPTED;
        ids[entry[0]] = true;
    }

    for (unsigned i = 0; i < n; ++i) {
        const uint8_t* entry = &image_[CFG_HEADER_FIXED + CFG_DIR_ENTRY_SIZE * i];
        std::unique_ptr<CConfigBlock> block = CreateBlock(entry[1]);
        block->id = entry[0];
        // The first block is a byte, at most 255, so this address lies inside the image even for
        // an entry with a count of 0.
        std::span<const uint8_t> data(&image_[entry[2] * CFG_BLOCK_SIZE], entry[3] * CFG_BLOCK_SIZE);
        if (!block->Decode(data)) {
            blocks_.clear();
            return DECODE_CORRUPTED;
        }
        blocks_.push_back(std::move(block));
    }
    // A block of unknown type that claims no data still takes one block when written back; a
    // configuration that could no longer be encoded into the image is not accepted.
    if (TotalBlocks() > CFG_IMAGE_BLOCKS) {
        blocks_.clear();
        return DECODE_CORRUPTED;
    }
    return DECODE_OK;
}

// The CRC also takes in the header and the unused tail. Encode zeroes the image first, so
// leftovers of an earlier configuration cannot alter it.
uint16_t CConfigStore::EncodeAndFingerprint() {
    Encode();
    return Crc16Xmodem(image_.data(), image_.size());
}

// The fingerprint is returned even when the write fails, so only writeError tells whether the file
// was replaced.
uint16_t CConfigStore::EncodeAndFingerprint(const std::string& path, int* writeError) {
    uint16_t crc = EncodeAndFingerprint();
    int err = WriteFileAtomic(path, image_.data(), image_.size());
    if (writeError) *writeError = err;
    return crc;
}
