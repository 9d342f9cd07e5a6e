#pragma once
// The messages exchanged with a local server. Every message starts with its base part, a u16
// message id and u16 flag bits; the kinds below add their fields after it. A message is written
// with Pack (or Cerealize on a storing archive) and rebuilt from received bytes with Unpack, which
// accepts only bytes that hold exactly one message of this kind with this id.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc/Arkive.h"

// Flag bits of the base part.
inline constexpr uint16_t IPC_MSG_EXPECTS_RESPONSE = 0x0001; // a response message is attached
inline constexpr uint16_t IPC_MSG_IS_RESPONSE = 0x0002;      // this message answers a request

// The longest text a string response carries.
inline constexpr size_t IPC_MAX_STRING = 1024;

class IPCMessage {
public:
    explicit IPCMessage(uint16_t messageId = 0, uint16_t flagBits = 0) : id(messageId), flags(flagBits) {}
    virtual ~IPCMessage() = default;
    IPCMessage(const IPCMessage&) = default;
    IPCMessage& operator=(const IPCMessage&) = default;

    uint16_t id;
    uint16_t flags;

    // Writes or reads the base part and then the fields of the kind. Loading checks only the
    // archive; Unpack checks the id and that nothing is left over.
    virtual void Cerealize(CArkive& ar);
    // The response message that the server's answer fills, or null.
    virtual IPCMessage* GetResponse() { return nullptr; }

    std::vector<uint8_t> Pack();
    // Rebuilds this message from `bytes`; false (the message in an unspecified but valid state)
    // when they are cut short, too long, or carry another id.
    bool Unpack(const uint8_t* bytes, size_t length);

    // The id of a message's bytes (the first u16), or nothing when there are fewer than two.
    static bool PeekId(const uint8_t* bytes, size_t length, uint16_t& id);
};

// A message with two u32 parameters.
class IPCSimpleMessage : public IPCMessage {
public:
    explicit IPCSimpleMessage(uint16_t messageId = 0, uint32_t first = 0, uint32_t second = 0)
        : IPCMessage(messageId), param1(first), param2(second) {}
    uint32_t param1;
    uint32_t param2;
    void Cerealize(CArkive& ar) override;
};

// A simple message with a response message attached (owned by the request).
class IPCSimpleRequest : public IPCSimpleMessage {
public:
    IPCSimpleRequest(uint16_t messageId, uint32_t first, uint32_t second, std::unique_ptr<IPCMessage> response);
    IPCMessage* GetResponse() override { return response_.get(); }

private:
    std::unique_ptr<IPCMessage> response_;
};

// A response that carries one string (u16 length, then the characters; at most IPC_MAX_STRING).
class IPCGetStringResp : public IPCMessage {
public:
    explicit IPCGetStringResp(uint16_t messageId = 0) : IPCMessage(messageId, IPC_MSG_IS_RESPONSE) {}
    std::string text;
    void Cerealize(CArkive& ar) override;
};

// Base of a payload block: a u16 payload kind, then the block's fields. Loading a block whose
// kind differs from the expected one fails the archive.
class IPCData {
public:
    explicit IPCData(uint16_t payloadKind) : kind(payloadKind) {}
    virtual ~IPCData() = default;
    IPCData(const IPCData&) = default;
    IPCData& operator=(const IPCData&) = default;
    uint16_t kind;
    virtual void Cerealize(CArkive& ar);
};
