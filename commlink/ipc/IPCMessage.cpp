/*
 * Turns messages into bytes and back with one Cerealize per kind, which writes or reads the same
 * fields in the same order depending on the archive's direction. The message kinds run the base
 * part first, so id and flags lead the bytes; Pack and Unpack reach the right kind through the
 * virtual call.
 */
#include "ipc/IPCMessage.h"

void IPCMessage::Cerealize(CArkive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU16(id);
        ar.WriteU16(flags);
    } else {
        ar.ReadU16(id);
        ar.ReadU16(flags);
    }
}

std::vector<uint8_t> IPCMessage::Pack() {
    std::vector<uint8_t> out;
    CArkive ar(out);
    Cerealize(ar);
    return out;
}

bool IPCMessage::Unpack(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr && length > 0) return false;
    // Loading overwrites id with the received one, so the expected value is saved first.
    const uint16_t expected = id;
    CArkive ar(bytes, length);
    Cerealize(ar);
    return ar.AtEnd() && id == expected;
}

bool IPCMessage::PeekId(const uint8_t* bytes, size_t length, uint16_t& id) {
    if (bytes == nullptr || length < 2) return false;
    id = uint16_t(bytes[0] | (bytes[1] << 8));
    return true;
}

void IPCSimpleMessage::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    if (ar.IsStoring()) {
        ar.WriteU32(param1);
        ar.WriteU32(param2);
    } else {
        ar.ReadU32(param1);
        ar.ReadU32(param2);
    }
}

IPCSimpleRequest::IPCSimpleRequest(uint16_t messageId, uint32_t first, uint32_t second,
                                   std::unique_ptr<IPCMessage> response)
    : IPCSimpleMessage(messageId, first, second), response_(std::move(response)) {
    if (response_) flags |= IPC_MSG_EXPECTS_RESPONSE;
}

void IPCGetStringResp::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    if (ar.IsStoring()) {
        // Longer text is cut, not refused: 1500 characters go out as length 1024 and the first
        // 1024 bytes.
        const size_t n = text.size() < IPC_MAX_STRING ? text.size() : IPC_MAX_STRING;
        ar.WriteU16(uint16_t(n));
        ar.WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), n);
        return;
    }
    uint16_t n = 0;
    text.clear();
    if (!ar.ReadU16(n)) return;
    // Checked before the resize, so a length beyond the remaining bytes leaves text empty and
    // fails the archive.
    if (n > IPC_MAX_STRING || n > ar.Remaining()) {
        ar.Fail();
        return;
    }
    text.resize(n);
    ar.ReadBytes(reinterpret_cast<uint8_t*>(text.data()), n);
}

void IPCData::Cerealize(CArkive& ar) {
    if (ar.IsStoring()) {
        ar.WriteU16(kind);
        return;
    }
    const uint16_t expected = kind;
    ar.ReadU16(kind);
    if (kind != expected) ar.Fail();
}
