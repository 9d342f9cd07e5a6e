// Packet codec: CRC, scrambler, header building and the receive-side frame check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZeiPacket.h"
#include "zei.h"

using namespace zei;

// Pins down the packet format byte by byte, without any transport. A packet has a 9-byte header
// (three magic bytes, sequence at 3, CRC at 5, length at 7) followed by the bytes that the length
// field counts. The tests go from the checksum to the scrambler, then to finished requests that
// are parsed back, and last to the check applied to received frames. Expected values are literals
// where possible, so a matching error in builder and parser would still show.
TEST(ZeiCrc16, KnownValues) {
    struct {
        std::string text;
        // 0x31C3 for "123456789" is the usual check value of CRC-16/XMODEM, so a change of
        // polynomial, start value or bit order shows up here.
        uint16_t crc;
    } cases[] = {{"123456789", 0x31C3}, {"abc", 0x9DD6}, {"", 0x0000}, {"A", 0x58E5}};
    for (const auto& c : cases)
        EXPECT_EQ(ZEICrc16(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.crc) << c.text;
}

TEST(ZeiScramble, RoundTripsAndLeavesMagicAndSequence) {
    uint8_t pkt[40];
    for (size_t i = 0; i < sizeof pkt; ++i) pkt[i] = static_cast<uint8_t>(i * 7);
    ZeiFinishRequest(pkt, sizeof pkt, 0, nullptr);
    // The sequence can be set after the CRC is in place, because the CRC covers only the bytes
    // from offset 9 on.
    ZeiSetSequence(pkt, 0x1234);
    uint8_t orig[40];
    std::memcpy(orig, pkt, sizeof pkt);
    char key[ZEI_SCRAMBLE_KEY_SIZE] = "k3y";
    ASSERT_TRUE(ZEIScramble(pkt, sizeof pkt, key, sizeof key));
    EXPECT_EQ(0, std::memcmp(pkt, orig, 5));
    // Scrambling starts at offset 5, so the CRC and length fields are hidden along with the
    // payload: 35 of the 40 bytes.
    EXPECT_NE(0, std::memcmp(pkt + 5, orig + 5, sizeof pkt - 5));
    // First scrambled byte: (orig ^ key[0]) + chain start.
    EXPECT_EQ(pkt[5], static_cast<uint8_t>((orig[5] ^ 'k') + ZEI_SCRAMBLE_CHAIN_START));
    ASSERT_TRUE(ZEIUnscramble(pkt, sizeof pkt, key, sizeof key));
    EXPECT_EQ(0, std::memcmp(pkt, orig, sizeof pkt));
    // A key without terminator is bounded by its field; an empty key scrambles nothing.
    char full[ZEI_SCRAMBLE_KEY_SIZE];
    std::memset(full, 'x', sizeof full);
    EXPECT_TRUE(ZEIScramble(pkt, sizeof pkt, full, sizeof full));
    char empty[ZEI_SCRAMBLE_KEY_SIZE] = {};
    // The packet was just scrambled with the full-length key, so a new snapshot is needed before
    // checking that the next call changes nothing.
    std::memcpy(orig, pkt, sizeof pkt);
    EXPECT_FALSE(ZEIScramble(pkt, sizeof pkt, empty, sizeof empty));
    EXPECT_EQ(0, std::memcmp(pkt, orig, sizeof pkt));
}

TEST(ZeiFinishRequest, PlainAndExtendedHeaders) {
    // 17 bytes are 9 of header, 7 of extension (one byte and the 6-byte node) and 1 of payload.
    // The length field counts the extension too, giving 8, while the parsed view leaves it out and
    // reports 1.
    uint8_t pkt[17] = {};
    pkt[16] = 0x05;
    const uint8_t node[6] = {1, 2, 3, 4, 5, 6};
    ZeiFinishRequest(pkt, sizeof pkt, 'P', node);
    EXPECT_EQ(pkt[0], 'M');
    EXPECT_EQ(pkt[1], 'A');
    EXPECT_EQ(pkt[2], 'P');
    EXPECT_EQ(ZeiGetU16(pkt + ZEI_OFS_LENGTH), 8);
    EXPECT_EQ(pkt[9], 0x15);
    EXPECT_EQ(0, std::memcmp(pkt + 10, node, 6));
    EXPECT_EQ(ZeiGetU16(pkt + ZEI_OFS_CRC), ZEICrc16(pkt + 9, 8));
    ZeiRequestView v;
    ASSERT_TRUE(ZeiParseRequest(pkt, sizeof pkt, v));
    EXPECT_TRUE(v.magicOk && v.crcOk && v.lengthOk && v.extension);
    ASSERT_EQ(v.payloadLength, 1u);
    EXPECT_EQ(v.payload[0], 0x05);

    uint8_t plain[10] = {};
    plain[9] = 0x01;
    ZeiFinishRequest(plain, sizeof plain, 0, nullptr);
    // With a type of 0 the third magic byte is 'A', and the payload follows the header directly.
    EXPECT_EQ(plain[2], 'A');
    ASSERT_TRUE(ZeiParseRequest(plain, sizeof plain, v));
    EXPECT_FALSE(v.extension);
    EXPECT_EQ(v.payloadLength, 1u);
}

TEST(ZeiCheckFrame, AcceptsAndRejects) {
    uint8_t buf[64];
    const uint8_t payload[] = {0, 0, 1, 2, 3};
    // 9 header bytes and 5 payload bytes make the 14 expected below.
    size_t n = ZeiBuildReply(buf, sizeof buf, 7, payload, sizeof payload);
    ASSERT_EQ(n, 14u);
    size_t len = 0;
    EXPECT_TRUE(ZeiCheckFrame(buf, n, &len));
    EXPECT_EQ(len, 14u);
    // Trailing bytes beyond the length field are not part of the packet.
    EXPECT_TRUE(ZeiCheckFrame(buf, n + 3, &len));
    EXPECT_EQ(len, 14u);
    EXPECT_FALSE(ZeiCheckFrame(buf, 8, &len));     // shorter than a header
    EXPECT_FALSE(ZeiCheckFrame(buf, n - 1, &len)); // length field announces more
    buf[12] ^= 1;
    EXPECT_FALSE(ZeiCheckFrame(buf, n, &len)); // CRC mismatch
    // The payload byte flipped above is still wrong, so acceptance here shows that a zero CRC
    // field skips the comparison.
    ZeiPutU16(buf + ZEI_OFS_CRC, 0);
    EXPECT_TRUE(ZeiCheckFrame(buf, n, &len));                          // CRC 0 = none carried
    EXPECT_EQ(ZeiBuildReply(buf, 10, 1, payload, sizeof payload), 0u); // does not fit
}
