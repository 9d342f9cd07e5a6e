/*
 * Turns the comm server's messages into bytes and back with one field list per class: the
 * archive's direction decides whether a helper writes or reads, so the order of calls in a
 * Cerealize is the layout both ways. The base part goes first, then the class's own fields, then
 * nested blocks, which continue on the same archive. Received bytes enter through
 * UnpackCommMessage, which picks the class by id and has Unpack load it. A bad length or item
 * count fails the archive instead of being cut to fit.
 */
#include "messages/CommMessages.h"

namespace {

void U8(CArkive& ar, uint8_t& v) {
    if (ar.IsStoring())
        ar.WriteByte(v);
    else
        ar.ReadByte(v);
}
void U16(CArkive& ar, uint16_t& v) {
    if (ar.IsStoring())
        ar.WriteU16(v);
    else
        ar.ReadU16(v);
}
void U32(CArkive& ar, uint32_t& v) {
    if (ar.IsStoring())
        ar.WriteU32(v);
    else
        ar.ReadU32(v);
}
// No length goes on the wire, so N is part of the layout: changing an array's size in the header
// shifts every field after it.
template <size_t N>
void Fixed(CArkive& ar, std::array<uint8_t, N>& v) {
    if (ar.IsStoring())
        ar.WriteBytes(v.data(), N);
    else
        ar.ReadBytes(v.data(), N);
}
// A u16 length and that many bytes; loading refuses a length above `max` before it reads them.
void Sized(CArkive& ar, std::vector<uint8_t>& data, size_t max) {
    if (ar.IsStoring()) {
        // Storing cuts instead of failing, and writes the cut length so the reader stays in step:
        // 300 bytes in a request block go out as length 255 and the first 255 bytes.
        const size_t n = data.size() < max ? data.size() : max;
        ar.WriteU16(uint16_t(n));
        ar.WriteBytes(data.data(), n);
        return;
    }
    uint16_t n = 0;
    // Cleared first, so a load refused below leaves no bytes of an earlier use.
    data.clear();
    if (!ar.ReadU16(n)) return;
    // Both bounds are needed: length 200 passes the 255 limit of a request block, but with 50
    // bytes left it must still fail.
    if (n > max || n > ar.Remaining()) {
        ar.Fail();
        return;
    }
    data.resize(n);
    ar.ReadBytes(data.data(), n);
}

} // namespace

void CRequestBlock::Cerealize(CArkive& ar) {
    IPCData::Cerealize(ar);
    U16(ar, requestKind);
    U32(ar, address);
    U32(ar, reserved1);
    U32(ar, reserved2);
    U32(ar, reserved3);
    U8(ar, base);
    U8(ar, slot);
    // Independent of the data length written by Sized; a block with count 8 and 3 data bytes
    // loads, so its user has to compare them.
    U8(ar, count);
    Fixed(ar, reserved4);
    U8(ar, rateCode);
    U32(ar, resultCode);
    Sized(ar, data, COMM_MAX_REQUEST_DATA);
}

void CMemoryItem::Cerealize(CArkive& ar) {
    IPCData::Cerealize(ar);
    U16(ar, memoryKind);
    U32(ar, address);
    U16(ar, elementCount);
    U16(ar, reserved1);
    // The data sit mid-item, so the 13 bytes of fields after them have no fixed offset.
    Sized(ar, data, COMM_MAX_ITEM_DATA);
    U32(ar, reserved2);
    U16(ar, reserved3);
    U8(ar, reserved4);
    Fixed(ar, flagBits);
    U16(ar, reserved5);
}

void CMemoryList::Cerealize(CArkive& ar) {
    IPCData::Cerealize(ar);
    U32(ar, reserved1);
    U32(ar, reserved2);
    U16(ar, reserved3);
    U32(ar, reserved4);
    U32(ar, reserved5);
    U32(ar, reserved6);
    U8(ar, flags);
    if (ar.IsStoring()) {
        const size_t n = items.size() < COMM_MAX_MEMORY_ITEMS ? items.size() : COMM_MAX_MEMORY_ITEMS;
        ar.WriteU32(uint32_t(n));
        for (size_t i = 0; i < n; ++i) items[i].Cerealize(ar);
        return;
    }
    uint32_t n = 0;
    items.clear();
    if (!ar.ReadU32(n)) return;
    // Checked before the resize, since a u32 from the wire could otherwise demand billions of
    // items.
    if (n > COMM_MAX_MEMORY_ITEMS) {
        ar.Fail();
        return;
    }
    items.resize(n);
    for (CMemoryItem& item : items) {
        item.Cerealize(ar);
        // The list keeps its full size here, with the items not reached at their defaults, so the
        // archive's state must be checked before the items are used.
        if (ar.Failed()) return;
    }
}

void CMemoryDataMsg::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    list.Cerealize(ar);
}

CMemoryReadMsg::CMemoryReadMsg() : IPCMessage(COMM_MSG_MEMORY_READ, IPC_MSG_EXPECTS_RESPONSE) {}

void CMemoryReadMsg::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    U32(ar, linkId);
    U32(ar, listHandle);
    U32(ar, flags);
    list.Cerealize(ar);
}

void CModuleResultMsg::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    block.Cerealize(ar);
}

CModuleRequestMsg::CModuleRequestMsg() : IPCMessage(COMM_MSG_MODULE_REQUEST, IPC_MSG_EXPECTS_RESPONSE) {}

void CModuleRequestMsg::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    U32(ar, linkId);
    U32(ar, waitFlag);
    block.Cerealize(ar);
}

void CRegisterMsg::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    U32(ar, linkId);
    U32(ar, requestHandle);
    block.Cerealize(ar);
}

void CPeriodicDataMsg::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    U32(ar, requestHandle);
    U16(ar, noticeType);
    block.Cerealize(ar);
}

void CMemoryNoticeMsg::Cerealize(CArkive& ar) {
    IPCMessage::Cerealize(ar);
    U32(ar, value);
    U32(ar, listHandle);
    U16(ar, noticeType);
    list.Cerealize(ar);
}

std::unique_ptr<IPCMessage> UnpackCommMessage(const uint8_t* bytes, size_t length) {
    uint16_t id = 0;
    if (!IPCMessage::PeekId(bytes, length, id)) return nullptr;
    std::unique_ptr<IPCMessage> m;
    switch (id) {
    case COMM_MSG_SELECT_LINK:
    case COMM_MSG_EDIT_DIALOG:
    case COMM_MSG_STATUS_DIALOG:
    case COMM_MSG_NEXT_LINK:
    // Only the request form is handled; the string answer under this id is decoded by
    // IPCGetStringResp.
    case COMM_MSG_LINK_NAME:
    case COMM_MSG_ATTACH:
    case COMM_MSG_DETACH:
    case COMM_MSG_SERVER_NOTICE:
    case COMM_MSG_HELLO:
    case COMM_MSG_PROPERTY:
    case COMM_MSG_UNREGISTER: m = std::make_unique<IPCSimpleMessage>(id); break;
    case COMM_MSG_MEMORY_READ: m = std::make_unique<CMemoryReadMsg>(); break;
    case COMM_MSG_MEMORY_DATA: m = std::make_unique<CMemoryDataMsg>(); break;
    case COMM_MSG_MEMORY_NOTICE: m = std::make_unique<CMemoryNoticeMsg>(); break;
    case COMM_MSG_MODULE_REQUEST: m = std::make_unique<CModuleRequestMsg>(); break;
    case COMM_MSG_MODULE_RESULT: m = std::make_unique<CModuleResultMsg>(); break;
    case COMM_MSG_REGISTER: m = std::make_unique<CRegisterMsg>(); break;
    case COMM_MSG_PERIODIC_DATA: m = std::make_unique<CPeriodicDataMsg>(); break;
    default: return nullptr;
    }
    // A partly loaded message is freed here and does not reach the caller.
    if (!m->Unpack(bytes, length)) return nullptr;
    return m;
}
