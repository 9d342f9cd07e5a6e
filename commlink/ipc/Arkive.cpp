#include "ipc/Arkive.h"

#include <cstring>

void CArkive::WriteByte(uint8_t value) {
    if (out_) out_->push_back(value);
}

void CArkive::WriteU16(uint16_t value) {
    WriteByte(uint8_t(value));
    WriteByte(uint8_t(value >> 8));
}

void CArkive::WriteU32(uint32_t value) {
    WriteU16(uint16_t(value));
    WriteU16(uint16_t(value >> 16));
}

void CArkive::WriteBytes(const uint8_t* data, size_t count) {
    if (out_ && count > 0) out_->insert(out_->end(), data, data + count);
}

bool CArkive::Take(size_t count, const uint8_t*& at) {
    if (out_ != nullptr || failed_ || count > size_ - pos_) {
        failed_ = true;
        return false;
    }
    at = in_ + pos_;
    pos_ += count;
    return true;
}

bool CArkive::ReadByte(uint8_t& value) {
    const uint8_t* p = nullptr;
    value = 0;
    if (!Take(1, p)) return false;
    value = p[0];
    return true;
}

bool CArkive::ReadU16(uint16_t& value) {
    const uint8_t* p = nullptr;
    value = 0;
    if (!Take(2, p)) return false;
    value = uint16_t(p[0] | (p[1] << 8));
    return true;
}

bool CArkive::ReadU32(uint32_t& value) {
    const uint8_t* p = nullptr;
    value = 0;
    if (!Take(4, p)) return false;
    value = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return true;
}

bool CArkive::ReadBytes(uint8_t* data, size_t count) {
    const uint8_t* p = nullptr;
    if (!Take(count, p)) {
        if (data && count > 0) std::memset(data, 0, count);
        return false;
    }
    if (count > 0) std::memcpy(data, p, count);
    return true;
}
