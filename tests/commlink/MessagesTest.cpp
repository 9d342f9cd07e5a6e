// The comm server's messages and payload blocks, field by field, and the bounds every decoder
// checks before it stores anything.
#include <gtest/gtest.h>

#include <functional>

#include "messages/CommMessages.h"

namespace {

// Low byte first, the way the messages carry their numbers: 790 is 0x0316 and becomes 0x16, 0x03.
std::vector<uint8_t> U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The expected bytes are put together by hand and not through the decoder, so a field that moved
// in both directions at once would still be noticed. They make 52 bytes: 12 for the message part
// and 40 for the block. Count and data length are separate fields that both happen to be 3 here.
TEST(CommMessages, AThreeByteWriteGoesOutFieldByField) {
    CModuleRequestMsg m;
    m.linkId = 7;
    m.waitFlag = 1;
    m.block.requestKind = COMM_REQ_WRITE;
    m.block.address = 0x12;
    m.block.base = 1;
    m.block.slot = 4;
    m.block.count = 3;
    m.block.data = {0xA1, 0xB2, 0xC3};
    const std::vector<uint8_t> expected = Cat({
        U16(35),
        U16(IPC_MSG_EXPECTS_RESPONSE),
        U32(7),
        U32(1), // base part, link id, wait flag
        U16(5),
        U16(790),
        U32(0x12),
        U32(0),
        U32(0),
        U32(0xFFFF0000), // block kind, request kind, address, reserved
        {1, 4, 3},
        {0, 0, 0, 0, 0, 0, 0},
        {0}, // base, slot, count, 7 reserved, rate code
        U32(0),
        U16(3),
        {0xA1, 0xB2, 0xC3}, // result code, data length, data
    });
    EXPECT_EQ(m.Pack(), expected);
}

TEST(CommMessages, TheMemoryListCarriesItsItemsInOrder) {
    CMemoryReadMsg m;
    m.linkId = 2;
    m.listHandle = 9;
    CMemoryItem item;
    item.address = 270;
    item.elementCount = 44;
    // Three data bytes beside an element count of 44: packing does not reconcile the two. The 44
    // goes out as set, while the length in front of the data comes from the vector.
    item.data.assign(3, 0xEE);
    m.list.items.push_back(item);
    const std::vector<uint8_t> expected = Cat({
        U16(21),
        U16(IPC_MSG_EXPECTS_RESPONSE),
        U32(2),
        U32(9),
        U32(1),
        U16(2),
        U32(0),
        U32(0),
        U16(0),
        U32(0xFFFFFFFF),
        U32(0),
        U32(0),
        {0},
        U32(1),
        U16(3),
        U16(21),
        U32(270),
        U16(44),
        U16(0),
        U16(3),
        {0xEE, 0xEE, 0xEE},
        U32(0),
        U16(0),
        {1},
        {0, 0, 0, 0},
        U16(0),
    });
    EXPECT_EQ(m.Pack(), expected);
}

// Each message is packed, unpacked through UnpackCommMessage and packed again. Equal bytes stand
// for equal contents, so no field needs a comparison of its own.
TEST(CommMessages, EveryKindSurvivesItsWayBack) {
    std::vector<std::unique_ptr<IPCMessage>> all;
    all.push_back(std::make_unique<IPCSimpleMessage>(COMM_MSG_PROPERTY, 3, 2));
    auto read = std::make_unique<CMemoryReadMsg>();
    // An empty item stands before one with three bytes, so the second is found only if the length
    // of the first was followed.
    read->list.items.resize(2);
    read->list.items[1].data = {1, 2, 3};
    all.push_back(std::move(read));
    auto request = std::make_unique<CModuleRequestMsg>();
    request->block.count = 2;
    request->block.data = {9, 8};
    all.push_back(std::move(request));
    auto reg = std::make_unique<CRegisterMsg>();
    reg->requestHandle = 77;
    reg->block.rateCode = 5;
    all.push_back(std::move(reg));
    auto periodic = std::make_unique<CPeriodicDataMsg>();
    periodic->requestHandle = 77;
    periodic->noticeType = 2;
    all.push_back(std::move(periodic));
    all.push_back(std::make_unique<CMemoryNoticeMsg>());
    all.push_back(std::make_unique<CModuleResultMsg>());
    all.push_back(std::make_unique<CMemoryDataMsg>());
    for (auto& m : all) {
        const std::vector<uint8_t> bytes = m->Pack();
        std::unique_ptr<IPCMessage> back = UnpackCommMessage(bytes.data(), bytes.size());
        ASSERT_NE(back, nullptr) << "message " << m->id;
        EXPECT_EQ(back->id, m->id);
        EXPECT_EQ(back->Pack(), bytes) << "message " << m->id;
        // Cut short by one byte, or with one byte too many, it is not a message.
        EXPECT_EQ(UnpackCommMessage(bytes.data(), bytes.size() - 1), nullptr) << "message " << m->id;
        std::vector<uint8_t> longer = bytes;
        longer.push_back(0);
        EXPECT_EQ(UnpackCommMessage(longer.data(), longer.size()), nullptr) << "message " << m->id;
    }
    // Id 99 in a complete four-byte base, so the refusal comes from the id and not from missing
    // bytes.
    const uint8_t unknown[] = {99, 0, 0, 0};
    EXPECT_EQ(UnpackCommMessage(unknown, sizeof unknown), nullptr);
}

// Bytes announcing more than a decoder takes are refused before anything is read or allocated.
TEST(CommMessages, LengthsAndCountsAreBoundedBeforeUse) {
    CRequestBlock block;
    block.data.assign(10, 1);
    std::vector<uint8_t> bytes;
    {
        // An archive made on a vector writes, one made on a pointer and a size reads; the same
        // Cerealize serves both directions.
        CArkive ar(bytes);
        block.Cerealize(ar);
    }
    // The data comes last, with its two-byte length right before it: 47 - 10 - 2 = 35.
    const size_t lengthAt = bytes.size() - 10 - 2;
    struct Case {
        const char* what;
        const std::vector<uint8_t>* source;
        std::function<void(std::vector<uint8_t>&)> change;
        std::function<bool(const std::vector<uint8_t>&)> decodes;
    };
    // Success means that the archive stands at its end after reading, so a refused length must
    // leave it in another state.
    auto decodesBlock = [](const std::vector<uint8_t>& b) {
        CRequestBlock r;
        CArkive ar(b.data(), b.size());
        r.Cerealize(ar);
        return ar.AtEnd();
    };
    auto decodesList = [](const std::vector<uint8_t>& b) {
        CMemoryList l;
        CArkive ar(b.data(), b.size());
        l.Cerealize(ar);
        return ar.AtEnd();
    };
    std::vector<uint8_t> list;
    {
        CMemoryList l;
        l.items.resize(1);
        CArkive ar(list);
        l.Cerealize(ar);
    }
    // The widths of the fields before the item count put it at byte 25; the item's data length
    // follows 16 bytes later, at 41.
    const size_t itemCountAt = 2 + 4 + 4 + 2 + 4 + 4 + 4 + 1;
    const size_t itemDataLengthAt = itemCountAt + 4 + 2 + 2 + 4 + 2 + 2;
    // The changes edit little-endian fields in place: 0, 1 makes 256; 11 is one more than the 10
    // bytes present; 0xFF in the top byte of a count of 1 makes 4278190081; 0x01, 0x04 makes 1025.
    const std::vector<Case> cases = {
        {"request data length 256", &bytes,
         [&](auto& b) {
             b[lengthAt] = 0;
             b[lengthAt + 1] = 1;
         },
         decodesBlock},
        {"request data length past the end", &bytes, [&](auto& b) { b[lengthAt] = 11; }, decodesBlock},
        {"another payload kind", &bytes, [](auto& b) { b[0] = 3; }, decodesBlock},
        {"17 memory items", &list, [&](auto& b) { b[itemCountAt] = 17; }, decodesList},
        {"4 billion memory items", &list, [&](auto& b) { b[itemCountAt + 3] = 0xFF; }, decodesList},
        {"item data 1025 bytes", &list,
         [&](auto& b) {
             b[itemDataLengthAt] = 0x01;
             b[itemDataLengthAt + 1] = 0x04;
         },
         decodesList},
    };
    // Unchanged, both sources decode, so a refusal below comes from the changed bytes.
    ASSERT_TRUE(decodesBlock(bytes));
    ASSERT_TRUE(decodesList(list));
    for (const Case& c : cases) {
        std::vector<uint8_t> b = *c.source;
        c.change(b);
        EXPECT_FALSE(c.decodes(b)) << c.what;
    }

    // Exactly IPC_MAX_STRING characters are accepted. The length stands in bytes 4 and 5, after
    // the base. It is raised by one and a character is appended, so the length still agrees with
    // the bytes present and the limit is what refuses it.
    IPCGetStringResp text(11);
    text.text.assign(IPC_MAX_STRING, 'x');
    std::vector<uint8_t> s = text.Pack();
    EXPECT_TRUE(text.Unpack(s.data(), s.size()));
    s[4] = uint8_t(IPC_MAX_STRING + 1);
    s[5] = uint8_t((IPC_MAX_STRING + 1) >> 8);
    s.push_back('x');
    EXPECT_FALSE(text.Unpack(s.data(), s.size())) << "a string above the limit";
}

} // namespace
