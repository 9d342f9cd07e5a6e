#pragma once
// Base of every block of a module configuration: the IO configuration, preset tables and pulse
// profiles. A block occupies BlockCount() consecutive 64-byte blocks of the configuration image.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

inline constexpr size_t CFG_BLOCK_SIZE = 64;
inline constexpr size_t CFG_IMAGE_BLOCKS = 256;
inline constexpr size_t CFG_IMAGE_SIZE = CFG_BLOCK_SIZE * CFG_IMAGE_BLOCKS; // 16384

enum BlockType : uint8_t {
    BLOCK_TYPE_OTHER = 0,
    BLOCK_TYPE_IO_CONFIG = 1,
    BLOCK_TYPE_PRESET_TABLE = 2,
    BLOCK_TYPE_PULSE_PROFILE = 3,
};

class CConfigBlock {
public:
    uint8_t id = 0;
    uint8_t type = BLOCK_TYPE_OTHER;

    CConfigBlock() = default;
    CConfigBlock(const CConfigBlock&) = delete;
    CConfigBlock& operator=(const CConfigBlock&) = delete;
    virtual ~CConfigBlock() = default;

    // Fills the object from its bytes: the blocks its directory entry gives it. Returns false when
    // the bytes cannot hold what they announce (the image is then treated as corrupted).
    virtual bool Decode(std::span<const uint8_t> bytes);
    // Writes the object over BlockCount() * 64 bytes; `bytes` holds at least that many.
    virtual void Encode(std::span<uint8_t> bytes) const;
    virtual unsigned BlockCount() const { return 1; }
    // The block's name for lists; null when it has none.
    virtual const char* Name() const { return nullptr; }
};
