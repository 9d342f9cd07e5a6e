#pragma once
// The file version of a Windows program or library: the fixed file info of its version resource
// (the most- and least-significant 32-bit words). Every read is checked against the file's size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace insttlv {

struct CFileVersion {
    uint32_t ms = 0;
    uint32_t ls = 0;
    bool operator==(const CFileVersion&) const = default;
};

// Bytes of a file, read at an offset.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Fills `out` with `length` bytes at `offset`; false when they are not all inside the file.
    virtual bool Read(uint64_t offset, void* out, size_t length) const = 0;
};

class CMemoryBytes final : public IByteSource {
public:
    CMemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* out, size_t length) const override;

private:
    const uint8_t* data_;
    size_t size_;
};

// The version of a PE file (32- or 64-bit); nothing when it is no PE file or has no version resource.
std::optional<CFileVersion> ReadPeVersion(const IByteSource& file);
// The same for the regular file at a Linux path.
std::optional<CFileVersion> ReadFileVersion(const std::string& path);

// Where the version lives: the resource type and the size of the fixed file info.
constexpr uint32_t PE_RT_VERSION = 16;
constexpr uint32_t PE_FIXED_INFO_SIGNATURE = 0xFEEF04BD;

} // namespace insttlv
