#pragma once
// What the fuzz targets share: an invariant check that stops the run with a message (a finding
// for libFuzzer, a failure for the corpus replay), and a reader over the fuzz input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

// Takes bytes from the front of the input; past the end it yields zeros.
class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() {
        uint16_t lo = U8();
        return uint16_t(lo | (U8() << 8));
    }
    uint32_t U32() {
        uint32_t lo = U16();
        return lo | (uint32_t(U16()) << 16);
    }
    size_t Left() const { return size_ - pos_; }
    const uint8_t* Rest() const { return data_ + pos_; }
    // Up to n bytes; the count actually taken is returned.
    size_t Take(size_t n, const uint8_t** out) {
        if (n > Left()) n = Left();
        *out = data_ + pos_;
        pos_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
