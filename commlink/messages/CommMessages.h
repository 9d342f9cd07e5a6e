#pragma once
// The messages exchanged with the comm server and their three payload blocks, field by field in
// wire order (docs/ipc-wire-format.md). Used by the comm-server link and by the simulated server.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ipc/IPCMessage.h"

// Message ids.
enum CommMessageId : uint16_t {
    COMM_MSG_SELECT_LINK = 1,     // semi: (owner window, 0) -> chosen link id, 0 = none
    COMM_MSG_EDIT_DIALOG = 2,     // semi: (parent window, link id)
    COMM_MSG_STATUS_DIALOG = 5,   // semi: (parent window, link id)
    COMM_MSG_NEXT_LINK = 10,      // sync: (previous link id, 0) -> next link id, 0 = no more
    COMM_MSG_LINK_NAME = 11,      // sync request: (link id, 0) -> string response
    COMM_MSG_ATTACH = 16,         // sync: (link id, 0)
    COMM_MSG_DETACH = 17,         // sync: (link id, 0)
    COMM_MSG_SERVER_NOTICE = 18,  // in: two u32, not acted on
    COMM_MSG_HELLO = 19,          // sync: (3, 0), once after connecting
    COMM_MSG_MEMORY_READ = 21,    // semi request: link id, list handle, flags, memory list -> 22
    COMM_MSG_MEMORY_DATA = 22,    // response: memory list with the data
    COMM_MSG_MEMORY_NOTICE = 26,  // in: u32, list handle, u16 notice type, memory list; not acted on
    COMM_MSG_PROPERTY = 28,       // sync: (link id, property number) -> value
    COMM_MSG_MODULE_REQUEST = 35, // semi request: link id, wait flag, request block -> 36
    COMM_MSG_MODULE_RESULT = 36,  // response: request block with result and data
    COMM_MSG_REGISTER = 37,       // sync request: link id, request handle, request block -> registration handle
    COMM_MSG_UNREGISTER = 38,     // sync: (link id, registration handle)
    COMM_MSG_PERIODIC_DATA = 39,  // in: request handle, u16 notice type, request block
};

inline constexpr uint32_t COMM_PROPERTY_FAMILY = 2;
inline constexpr uint32_t COMM_HELLO_PARAM = 3;

// Controller families (property 2).
inline constexpr uint32_t COMM_FAMILY_M5_A = 0x3000002;
inline constexpr uint32_t COMM_FAMILY_M5_B = 0x3001000;
inline constexpr uint32_t COMM_FAMILY_M7 = 0x3000100;
inline constexpr uint32_t COMM_FAMILY_N1M = 0x3000200;

// Payload kinds.
inline constexpr uint16_t COMM_PAYLOAD_MEMORY_LIST = 2;
inline constexpr uint16_t COMM_PAYLOAD_MEMORY_ITEM = 3;
inline constexpr uint16_t COMM_PAYLOAD_REQUEST = 5;

// Request kinds of a module request.
inline constexpr uint16_t COMM_REQ_READ = 789;
inline constexpr uint16_t COMM_REQ_WRITE = 790;

// Notice types of periodic data.
inline constexpr uint16_t COMM_NOTICE_NEW_DATA = 1;
inline constexpr uint16_t COMM_NOTICE_READ_FAILED = 2;

// Bounds checked before anything is stored.
inline constexpr size_t COMM_MAX_REQUEST_DATA = 255; // a request block's data (count is a u8)
inline constexpr size_t COMM_MAX_CHUNK = 64;         // bytes per module request
inline constexpr size_t COMM_MAX_ITEM_DATA = 1024;   // a memory item's data
inline constexpr size_t COMM_MAX_MEMORY_ITEMS = 16;  // items of one memory list

// One module shared-RAM request (payload kind 5).
class CRequestBlock : public IPCData {
public:
    CRequestBlock() : IPCData(COMM_PAYLOAD_REQUEST) {}
    uint16_t requestKind = COMM_REQ_READ;
    uint32_t address = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t reserved3 = 0xFFFF0000;
    uint8_t base = 0;
    uint8_t slot = 0;
    uint8_t count = 0;
    std::array<uint8_t, 7> reserved4{};
    uint8_t rateCode = 0;
    uint32_t resultCode = 0;
    // data length (u16) is data.size() on the wire; loading rejects more than COMM_MAX_REQUEST_DATA.
    std::vector<uint8_t> data;
    void Cerealize(CArkive& ar) override;
};

// One item of PLC memory (payload kind 3).
class CMemoryItem : public IPCData {
public:
    CMemoryItem() : IPCData(COMM_PAYLOAD_MEMORY_ITEM) {}
    uint16_t memoryKind = 21;
    uint32_t address = 0;
    uint16_t elementCount = 0;
    uint16_t reserved1 = 0;
    std::vector<uint8_t> data; // data length (u16) on the wire; at most COMM_MAX_ITEM_DATA
    uint32_t reserved2 = 0;
    uint16_t reserved3 = 0;
    uint8_t reserved4 = 1;
    std::array<uint8_t, 4> flagBits{};
    uint16_t reserved5 = 0;
    void Cerealize(CArkive& ar) override;
};

// A list of memory items (payload kind 2).
class CMemoryList : public IPCData {
public:
    CMemoryList() : IPCData(COMM_PAYLOAD_MEMORY_LIST) {}
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint16_t reserved3 = 0;
    uint32_t reserved4 = 0xFFFFFFFF;
    uint32_t reserved5 = 0;
    uint32_t reserved6 = 0;
    uint8_t flags = 0;
    std::vector<CMemoryItem> items; // item count (u32) on the wire; at most COMM_MAX_MEMORY_ITEMS
    void Cerealize(CArkive& ar) override;
};

// 22: the memory list with its data.
class CMemoryDataMsg : public IPCMessage {
public:
    CMemoryDataMsg() : IPCMessage(COMM_MSG_MEMORY_DATA, IPC_MSG_IS_RESPONSE) {}
    CMemoryList list;
    void Cerealize(CArkive& ar) override;
};

// 21: read PLC memory.
class CMemoryReadMsg : public IPCMessage {
public:
    CMemoryReadMsg();
    uint32_t linkId = 0;
    uint32_t listHandle = 0;
    uint32_t flags = 1;
    CMemoryList list;
    void Cerealize(CArkive& ar) override;
    IPCMessage* GetResponse() override { return &response; }
    CMemoryDataMsg response;
};

// 36: a module request with its result and data.
class CModuleResultMsg : public IPCMessage {
public:
    CModuleResultMsg() : IPCMessage(COMM_MSG_MODULE_RESULT, IPC_MSG_IS_RESPONSE) {}
    CRequestBlock block;
    void Cerealize(CArkive& ar) override;
};

// 35: one module shared-RAM read or write.
class CModuleRequestMsg : public IPCMessage {
public:
    CModuleRequestMsg();
    uint32_t linkId = 0;
    uint32_t waitFlag = 0;
    CRequestBlock block;
    void Cerealize(CArkive& ar) override;
    IPCMessage* GetResponse() override { return &response; }
    CModuleResultMsg response;
};

// 37: register a periodic read. The reply value is the registration handle, 0 = refused.
class CRegisterMsg : public IPCMessage {
public:
    CRegisterMsg() : IPCMessage(COMM_MSG_REGISTER) {}
    uint32_t linkId = 0;
    uint32_t requestHandle = 0;
    CRequestBlock block;
    void Cerealize(CArkive& ar) override;
};

// 39: periodic data of a registered read.
class CPeriodicDataMsg : public IPCMessage {
public:
    CPeriodicDataMsg() : IPCMessage(COMM_MSG_PERIODIC_DATA) {}
    uint32_t requestHandle = 0;
    uint16_t noticeType = 0;
    CRequestBlock block;
    void Cerealize(CArkive& ar) override;
};

// 26: a notice about a memory list (not acted on by the link).
class CMemoryNoticeMsg : public IPCMessage {
public:
    CMemoryNoticeMsg() : IPCMessage(COMM_MSG_MEMORY_NOTICE) {}
    uint32_t value = 0;
    uint32_t listHandle = 0;
    uint16_t noticeType = 0;
    CMemoryList list;
    void Cerealize(CArkive& ar) override;
};

// Any message of this protocol from its bytes, chosen by its id; null for an unknown id or bytes
// that do not hold exactly one such message. Simple messages come back as IPCSimpleMessage.
std::unique_ptr<IPCMessage> UnpackCommMessage(const uint8_t* bytes, size_t length);
