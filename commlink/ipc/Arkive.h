#pragma once
// The archive through which message fields are written and read: a storing or loading flag and the
// eight primitives (one byte, u16, u32 and a block of n bytes, each way). Integers travel
// little-endian; a block travels as its bytes only (its length is a field before it).
//
// Loading never reads past the end: a read that does not fit marks the archive failed, yields zero
// bytes and leaves the caller's storage zeroed; every later read fails too. Decoders check
// Failed() (and AtEnd() where the whole input must be used) before they trust anything.
#include <cstddef>
#include <cstdint>
#include <vector>

class CArkive {
public:
    // A storing archive that appends to `out`.
    explicit CArkive(std::vector<uint8_t>& out) : out_(&out) {}
    // A loading archive over `size` bytes at `data` (not copied; they must outlive the archive).
    CArkive(const uint8_t* data, size_t size) : in_(data), size_(size) {}

    bool IsStoring() const { return out_ != nullptr; }
    bool IsLoading() const { return out_ == nullptr; }

    void WriteByte(uint8_t value);
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);
    void WriteBytes(const uint8_t* data, size_t count);

    bool ReadByte(uint8_t& value);
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadBytes(uint8_t* data, size_t count);

    // Marks a loading archive failed (a decoder found a field out of its bounds).
    void Fail() { failed_ = true; }
    bool Failed() const { return failed_; }
    size_t Remaining() const { return failed_ ? 0 : size_ - pos_; }
    bool AtEnd() const { return !failed_ && pos_ == size_; }

private:
    bool Take(size_t count, const uint8_t*& at);

    std::vector<uint8_t>* out_ = nullptr;
    const uint8_t* in_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
};
