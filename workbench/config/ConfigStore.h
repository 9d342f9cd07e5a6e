#pragma once
// The configuration store: the ordered list of configuration blocks and, beside it, the
// 16384-byte configuration image exchanged with the module and stored in configuration files.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigBlock.h"

class CIOConfigBlock;

// A fresh block of the given type byte: 1 IO configuration, 2 preset table, 3 pulse profile;
// any other value gives a plain block (id 0, type 0). The store creates the blocks it decodes.
std::unique_ptr<CConfigBlock> CreateBlock(uint8_t type);

// Results of CConfigStore::Decode and CheckHeader.
enum DecodeResult : int {
    DECODE_OK = 0,
    DECODE_BAD_MARKER = 1,
    DECODE_CORRUPTED = 2,   // checksum wrong, or a directory that does not fit the image
    DECODE_UNSUPPORTED = 3, // format version not 1
};

inline constexpr uint8_t CFG_MARKER_1 = 0x54; // 'T'
inline constexpr uint8_t CFG_MARKER_2 = 0x56; // 'V'
inline constexpr uint8_t CFG_FORMAT_VERSION = 1;
inline constexpr size_t CFG_HEADER_FIXED = 8;   // marker, version, n, total, checksum
inline constexpr size_t CFG_DIR_ENTRY_SIZE = 4; // id, type, first block, block count
inline constexpr unsigned CFG_MAX_BLOCKS_IN_USE = 255;

// Blocks taken by the image header for n directory entries.
constexpr unsigned HeaderBlocks(unsigned n) { return (4 * n + 5) / 64 + 1; }

class CConfigStore {
public:
    CConfigStore();
    ~CConfigStore();
    CConfigStore(const CConfigStore&) = delete;
    CConfigStore& operator=(const CConfigStore&) = delete;

    void Reset(bool addDefaultIO);
    void ClearImage();
    // Exchanges blocks and image with `other` (a configuration read aside takes the place of this one).
    void Swap(CConfigStore& other) noexcept;
    uint8_t* Image() { return image_.data(); }
    const uint8_t* Image() const { return image_.data(); }

    void Encode();
    int Decode();
    int CheckHeader(uint16_t* totalBlocks, uint8_t* entryCount) const;

    uint16_t TotalBlocks() const;
    bool CanAddBlock(uint8_t type) const;
    uint8_t FindFreeId() const;
    bool IsIdFree(uint8_t id) const;
    int PresetTableCount() const;
    int PulseProfileCount() const;

    void Add(std::unique_ptr<CConfigBlock> block);
    // Unlinks the block and hands ownership back; null when the pointer is not in the list.
    std::unique_ptr<CConfigBlock> Remove(CConfigBlock* block);
    int Count() const { return int(blocks_.size()); }
    CConfigBlock* At(int position) const;
    CIOConfigBlock* IOConfig() const;

    // Encode, then the CRC-16/XMODEM of the whole image.
    uint16_t EncodeAndFingerprint();
    // The same, and the image written to `path` (replacing it only once fully written).
    // `writeError` receives 0 or the errno of the failed write.
    uint16_t EncodeAndFingerprint(const std::string& path, int* writeError);

private:
    unsigned DataBlocks() const;

    std::vector<std::unique_ptr<CConfigBlock>> blocks_;
    std::array<uint8_t, CFG_IMAGE_SIZE> image_{};
};
