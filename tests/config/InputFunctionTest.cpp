/*
 * Checks that input functions convert between editable fields and fixed-size byte records, and
 * that a whole configuration built from them does too. Small helpers turn a function into its
 * record or its description, and a short byte list into a full record. Single records are compared
 * in both directions: out through Encode, and back in through CreateInputFunction, which picks the
 * class from byte 0. Further tests cover texts, accepted scalings and copying. The last ones push
 * functions through CIOConfigBlock and CConfigStore, where Encode has to fill the image before
 * Decode reads it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"

using namespace talvo;

namespace {

using Record = std::array<uint8_t, INPUT_FUNCTION_RECORD_SIZE>;

// Expected records come zero-padded from Bytes, so a byte that Encode skips stays 0xAA and fails
// the comparison.
Record Encoded(const CInputFunction& f) {
    Record r;
    r.fill(0xAA); // Encode must write every byte
    f.Encode(r.data());
    return r;
}

// r{} zeroes the record, so a test lists only the leading bytes and the rest count as 0. The list
// must not be longer than INPUT_FUNCTION_RECORD_SIZE, because std::copy does no bounds check.
Record Bytes(std::initializer_list<uint8_t> head) {
    Record r{};
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

// The string starts non-empty so that a Description which appended to it, or left it alone, would
// show in the result.
std::string Desc(const CInputFunction& f) {
    std::string s = "stale";
    f.Description(s);
    return s;
}

} // namespace

TEST(InputFunction, RecordsOfTheKnownExamples) {
    CCounter up;

    // These settings trace to 0x0816: countEdges 1 sets bit 4, reset sets bit 1, inhibit sets bit
    // 2, and reset mode 2 goes into bits 10 and 11 as 0x0800. Counting down leaves bit 0 clear and
    // inhibit level 1 leaves bit 12 clear. The reset value 1000 is 0x3E8, stored from byte 4 with
    // the low byte first.
    CCounter down;
    down.countDown = 1;
    down.countEdges = 1;
    down.resetInput = 3;
    down.resetMode = 2;
    down.inhibitInput = 4;
    down.inhibitLevel = 1;
    down.resetValue = 1000;

    CQuadCounter quad;
    quad.countEdges = 2;
    quad.captureInput = 4;

    CPulseCatch pulse;

    // The low two bits hold 3 - timingEdges and bit 2 holds freeRun, so 2 and 1 give 1 + 4 = 0x05.
    CDualEdgeTimer dual;
    dual.timingEdges = 2;
    dual.freeRun = 1;

    // 3 - 7 would be negative. A value outside the range is written as 0, the same bits as
    // timingEdges 3.
    CEdgeTimer edgeBadCode;
    edgeBadCode.timingEdges = 7;

    struct Case {
        const char* name;
        // A reference keeps the dynamic type, so Encode runs for the derived class. The functions
        // declared above have to outlive the table.
        const CInputFunction& f;
        Record expected;
    } cases[] = {
        {"fresh up counter", up, Bytes({1, 0, 0x01, 0x00})},
        {"down counter 0x0816", down, Bytes({1, 0, 0x16, 0x08, 0xE8, 0x03, 0, 0})},
        // bits 3, 4, 5, 6, 13
        {"quad 4X capture rising", quad, Bytes({2, 0, 0x78, 0x20})},
        {"pulse catch high", pulse, Bytes({3, 0, 1, 0, 0x19, 0, 0, 0, 0x19, 0, 0, 0})},
        {"dual falling->rising free", dual, Bytes({5, 0, 0x05, 0})},
        {"edge code out of range", edgeBadCode, Bytes({4, 0, 0x00, 0})},
    };
    for (const auto& c : cases) EXPECT_EQ(Encoded(c.f), c.expected) << c.name;
}

// In the mode word bit 0 means up (left clear by a quad counter), bit 1 reset, bit 2 inhibit, bit
// 3 quad, bits 4 and 5 edges, bit 6 capture. Bits 10 and 11 carry the reset mode, bit 12 an
// inhibit level of 0 and bit 13 a capture edge of 0, and these are written only when their option
// is on. For example, 0x0C03 is reset mode 3 (0x0C00) plus reset (0x02) plus up (0x01).
TEST(InputFunction, CounterModeWordEncodesEveryOption) {
    struct Case {
        bool quad;
        int edges;
        int reset, resetMode, inhibit, inhibitLevel, capture, captureEdge;
        uint16_t word;
    } cases[] = {
        {false, 0, 0, 3, 0, 1, 0, 1, 0x0001}, // options off leave bits 10..13 clear
        {false, 2, 0, 0, 0, 0, 0, 0, 0x0021}, // both edges
        {false, 5, 0, 0, 0, 0, 0, 0, 0x0021}, // any other non-zero edge value: both
        {false, 0, 1, 3, 0, 0, 0, 0, 0x0C03}, // reset on low level
        {false, 0, 0, 0, 1, 0, 0, 0, 0x1005}, // inhibit high
        {false, 0, 0, 0, 0, 0, 1, 1, 0x0041}, // capture falling
        {true, 0, 0, 0, 0, 0, 0, 0, 0x0018},  // quad 1X
        {true, 1, 0, 0, 0, 0, 0, 0, 0x0028},  // quad 2X
        {true, 9, 1, 1, 0, 0, 0, 0, 0x043A},  // quad other -> 4X, reset falling edge
    };
    for (const auto& c : cases) {
        std::unique_ptr<CCounter> f = c.quad ? std::make_unique<CQuadCounter>() : std::make_unique<CCounter>();
        f->countEdges = c.edges;
        f->resetInput = c.reset;
        f->resetMode = c.resetMode;
        f->inhibitInput = c.inhibit;
        f->inhibitLevel = c.inhibitLevel;
        f->captureInput = c.capture;
        f->captureEdge = c.captureEdge;
        // The word sits in bytes 2 and 3, low byte first, behind the type byte and a zero byte.
        EXPECT_EQ(GetU16(Encoded(*f).data() + 2), c.word) << std::hex << c.word;
    }
}

TEST(InputFunction, DecodingReadsBothEdgesOfEveryField) {
    // counter: bits 4 and 5 both set -> both edges; bit 0 clear -> down
    auto f = CreateInputFunction(Bytes({1, 0, 0x30, 0x00}).data());
    auto* c = dynamic_cast<CCounter*>(f.get());
    ASSERT_NE(c, nullptr);
    // Encode writes both edges as bit 5 alone, but 0x30 with both bits set reads the same.
    // Encoding this counter again would therefore give 0x20, not 0x30.
    EXPECT_EQ(c->countEdges, 2);
    EXPECT_EQ(c->countDown, 1);
    EXPECT_EQ(c->resetInput, 0);

    // every option on, with the "other" levels: reset low (3), inhibit low, capture falling
    f = CreateInputFunction(Bytes({1, 0, 0x57, 0x0C, 0x18, 0xFC, 0xFF, 0xFF}).data());
    c = dynamic_cast<CCounter*>(f.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->countDown, 0);
    EXPECT_EQ(c->countEdges, 1);
    // A record keeps only whether an input is used, not its number: a reset input of 3 is written
    // as bit 1 and comes back as 1.
    EXPECT_EQ(c->resetInput, 1);
    EXPECT_EQ(c->resetMode, 3);
    EXPECT_EQ(c->inhibitInput, 1);
    EXPECT_EQ(c->inhibitLevel, 1);
    EXPECT_EQ(c->captureInput, 1);
    EXPECT_EQ(c->captureEdge, 1);
    // Bytes 18 FC FF FF, low byte first, are 0xFFFFFC18, the two's complement form of -1000.
    EXPECT_EQ(c->resetValue, -1000);
    EXPECT_EQ(Desc(*c), "Up Counter w/Reset and Capture");

    // quad edges: 0x10 1X, 0x20 2X, anything else 4X; bit 0 ignored
    const std::pair<uint8_t, int> quadEdges[] = {{0x18, 0}, {0x29, 1}, {0x38, 2}, {0x08, 2}};
    // 0x29 is the quad bit 0x08 with bit 5 and a stray bit 0, so it reads as 2X. 0x08 has neither
    // edge bit and falls to 4X, as does 0x38 with both.
    for (auto [lo, edges] : quadEdges) {
        f = CreateInputFunction(Bytes({2, 0, lo, 0x20 /* capture rising, but bit 6 clear */}).data());
        auto* q = dynamic_cast<CQuadCounter*>(f.get());
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->countEdges, edges) << int(lo);
        EXPECT_EQ(q->isQuad, 1);
        EXPECT_EQ(q->countDown, 0);
        EXPECT_EQ(q->captureInput, 0);
        EXPECT_EQ(q->captureEdge, 0); // bit 13 alone means nothing
    }

    // Bit 0 of byte 2 alone decides the polarity: 0xFE has it clear and gives 1 whatever the other
    // bits say. The two widths start at bytes 4 and 8.
    f = CreateInputFunction(Bytes({3, 0, 0xFE, 0, 1, 0, 0, 0, 2, 0, 0, 0}).data());
    auto* p = dynamic_cast<CPulseCatch*>(f.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->polarity, 1);
    EXPECT_EQ(p->minWidthUs, 1);
    EXPECT_EQ(p->outWidthMs, 2);

    for (int code = 0; code < 8; ++code) {
        f = CreateInputFunction(Bytes({4, 0, uint8_t(code)}).data());
        auto* e = dynamic_cast<CEdgeTimer*>(f.get());
        ASSERT_NE(e, nullptr);
        // Code 6 is binary 110: the low bits are 2, so timingEdges is 3 - 2 = 1, and bit 2 makes
        // freeRun 1.
        EXPECT_EQ(e->timingEdges, 3 - (code & 3));
        EXPECT_EQ(e->freeRun, (code >> 2) & 1);
        EXPECT_EQ(Encoded(*e)[2], code); // and back
    }
    f = CreateInputFunction(Bytes({5, 0, 0x05}).data());
    ASSERT_NE(dynamic_cast<CDualEdgeTimer*>(f.get()), nullptr);
    EXPECT_EQ(static_cast<CEdgeTimer&>(*f).isDual, 1);

    // Types 1 to 5 exist. 0 and 6 lie just outside, and 0x81 would pass for a counter if its top
    // bit were dropped, so the whole byte has to count.
    for (uint8_t bad : {0, 6, 0x81, 0xFF})
        EXPECT_EQ(CreateInputFunction(Bytes({bad, 1, 2, 3}).data()), nullptr) << int(bad);
    EXPECT_EQ(CreateInputFunction(nullptr), nullptr);
}

TEST(InputFunction, NamesDescriptionsAndTheScalingsTheyAccept) {
    auto counter = [](int down, int reset, int inhibit, int capture) {
        auto c = std::make_unique<CCounter>();
        c->countDown = down;
        c->resetInput = reset;
        c->inhibitInput = inhibit;
        c->captureInput = capture;
        return c;
    };
    struct Case {
        std::unique_ptr<CInputFunction> f;
        const char* shortName;
        const char* description;
    };
    // Reset comes first in the suffix. Capture and inhibit share the place after it, and capture
    // wins: with both on, inhibit is not mentioned.
    std::vector<Case> cases;
    cases.push_back({counter(0, 0, 0, 0), "Up Counter", "Up Counter"});
    cases.push_back({counter(1, 3, 4, 4), "Down Counter", "Down Counter w/Reset and Capture"});
    cases.push_back({counter(0, 1, 1, 0), "Up Counter", "Up Counter w/Reset and Inhibit"});
    cases.push_back({counter(0, 1, 0, 0), "Up Counter", "Up Counter w/Reset"});
    cases.push_back({counter(0, 0, 1, 1), "Up Counter", "Up Counter w/Capture"});
    cases.push_back({counter(0, 0, 1, 0), "Up Counter", "Up Counter w/Inhibit"});
    auto quad = std::make_unique<CQuadCounter>();
    quad->countDown = 1; // a quad counter is never named by direction
    quad->resetInput = 3;
    cases.push_back({std::move(quad), "Quad Counter", "Quad Counter w/Reset"});
    cases.push_back({std::make_unique<CPulseCatch>(), "Pulse Catch", "Pulse Catch"});
    cases.push_back({std::make_unique<CEdgeTimer>(), "Edge Timer", "Edge Timer"});
    cases.push_back({std::make_unique<CDualEdgeTimer>(), "Dual Edge Timer", "Dual Edge Timer"});
    for (const auto& c : cases) {
        std::string s = "stale";
        c.f->ShortName(s);
        EXPECT_EQ(s, c.shortName);
        EXPECT_EQ(Desc(*c.f), c.description);
    }

    CPositionScaling position;
    CRateScaling rate;
    CIntervalScaling interval;
    // The order of this array fixes the order of the three flags in accepts: position, rate,
    // interval.
    const CScaling* scalings[] = {&position, &rate, &interval};
    const std::pair<int32_t, std::array<bool, 3>> accepts[] = {
        {IFT_COUNTER, {true, true, false}},          {IFT_QUAD_COUNTER, {true, true, false}},
        {IFT_PULSE_CATCH, {false, false, false}},    {IFT_EDGE_TIMER, {false, false, true}},
        {IFT_DUAL_EDGE_TIMER, {false, false, true}},
    };
    for (const auto& [type, expect] : accepts) {
        auto f = CreateFreshInputFunction(type);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->type, type);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(f->AcceptsScaling(*scalings[i]), expect[size_t(i)]) << type << "/" << i;
    }
}

TEST(InputFunction, CopiesKeepOptionsAndOutputFlagsButNeverTheClass) {
    CQuadCounter quad;
    quad.outputFlags = 0x5;
    quad.countEdges = 1;
    quad.resetInput = 3;
    quad.resetMode = 2;
    quad.resetValue = 77;
    auto copy = quad.Clone();
    ASSERT_NE(dynamic_cast<CQuadCounter*>(copy.get()), nullptr);
    EXPECT_EQ(copy->outputFlags, 0x5);
    EXPECT_EQ(Encoded(*copy), Encoded(quad));

    CCounter counter;
    EXPECT_FALSE(counter.CopyFrom(quad)); // different classes: nothing copied
    EXPECT_EQ(counter.resetValue, 0);
    EXPECT_EQ(counter.isQuad, 0);

    CDualEdgeTimer dual;
    dual.timingEdges = 3;
    dual.outputFlags = 0x8;
    CEdgeTimer edge;
    // CDualEdgeTimer is itself a CEdgeTimer, so a plain dynamic_cast would let this copy through.
    // CopyFrom wants the same class on both sides.
    EXPECT_FALSE(edge.CopyFrom(dual));
    auto dualCopy = dual.Clone();
    EXPECT_EQ(dualCopy->type, IFT_DUAL_EDGE_TIMER);
    EXPECT_EQ(dualCopy->outputFlags, 0x8);
    EXPECT_EQ(Encoded(*dualCopy), Encoded(dual));

    CPulseCatch a, b;
    a.polarity = 1;
    a.minWidthUs = 3;
    a.outWidthMs = 4;
    a.outputFlags = 2;
    EXPECT_TRUE(b.CopyFrom(a));
    EXPECT_EQ(Encoded(b), Encoded(a));
    EXPECT_EQ(b.outputFlags, 2);
}

// A configuration with every kind of function, scaling and output survives the image.
TEST(InputFunction, FullIoConfigurationSurvivesTheImageByteForByte) {
    CConfigStore store;
    CIOConfigBlock* io = store.IOConfig();
    io->name = "Press 4";
    // The leading zero makes these octal literals: 01000 is 512 and 02000 is 1024.
    io->outputMapAddress = 01000;
    io->inputMapAddress = 02000;

    auto quad = std::make_unique<CQuadCounter>();
    quad->countEdges = 2;
    quad->resetInput = 3;
    quad->resetMode = 1;
    quad->captureInput = 4;
    quad->captureEdge = 1;
    quad->resetValue = -42;
    // Ownership is handed over with std::move, so the fields have to be set before this call.
    io->SetFunction(0, std::move(quad));
    auto pos = std::make_unique<CPositionScaling>();
    pos->SetUnits("mm");
    pos->format = FORMAT_FLOAT;
    pos->minRaw = -5;
    pos->maxRaw = 12345;
    pos->minScaled = -1.5f;
    pos->maxScaled = 250.25f;
    io->SetScaling(0, std::move(pos));

    auto pulse = std::make_unique<CPulseCatch>();
    pulse->polarity = 1;
    pulse->minWidthUs = 100;
    pulse->outWidthMs = 7;
    io->SetFunction(1, std::move(pulse));

    auto counter = std::make_unique<CCounter>();
    counter->countDown = 1;
    counter->countEdges = 2;
    counter->inhibitInput = 4;
    io->SetFunction(2, std::move(counter));
    auto rate = std::make_unique<CRateScaling>();
    rate->SetUnits("gpm");
    rate->format = FORMAT_BCD_X10;
    rate->calcIntervalMs = 250;
    rate->countsPerUnit = 2.5f;
    rate->scaleOffset = -1.0f;
    rate->timeBase = TIMEBASE_MINUTES;
    rate->smoothing = 3;
    io->SetScaling(2, std::move(rate));

    auto dual = std::make_unique<CDualEdgeTimer>();
    dual->timingEdges = 1;
    dual->freeRun = 1;
    io->SetFunction(3, std::move(dual));
    auto interval = std::make_unique<CIntervalScaling>();
    interval->SetUnits("rpm!"); // four characters, no terminator in the record
    interval->format = FORMAT_INTEGER_X100;
    interval->countsPerUnit = 60.0f;
    interval->scaleOffset = 0.5f;
    interval->timeBase = TIMEBASE_HOURS;
    interval->smoothing = 9;
    io->SetScaling(3, std::move(interval));

    // The fields are type, flags, command, param8, param16 and param32, in that order.
    io->outputs[0] = {OUT_STEP, 0x50, 0, 0, 0, 0};
    io->outputs[1] = {OUT_DIRECTION, 0, 0, 0, 0, 0};
    io->outputs[2] = {OUT_DISCRETE_CH2_FN1, 0x01, 0x81, 0, 55, int32_t(0x1234)};
    io->outputs[3] = {OUT_DISCRETE_CH1_FN1, 0x01, 18, 2, 50, -1000};

    store.Encode();
    // The first image is copied out so that the second Encode cannot change it. A field that
    // Decode loses or misreads then shows up as a differing byte, without listing the fields one
    // by one.
    std::vector<uint8_t> first(store.Image(), store.Image() + CFG_IMAGE_SIZE);
    ASSERT_EQ(store.Decode(), DECODE_OK);
    store.Encode();
    EXPECT_EQ(std::memcmp(first.data(), store.Image(), CFG_IMAGE_SIZE), 0);

    // Fetched again after Decode, so the checks do not rely on the earlier pointer still being the
    // current block.
    const CIOConfigBlock* back = store.IOConfig();
    ASSERT_NE(back, nullptr);
    for (int s = 0; s < 4; ++s) {
        ASSERT_NE(back->Function(s), nullptr) << s;
        // Slot 1 holds the pulse catch, which accepts no scaling and was given none. The loop
        // looks at slot 0 in its place, and the null is checked separately below.
        ASSERT_NE(back->Scaling(s == 1 ? 0 : s), nullptr) << s;
    }
    EXPECT_EQ(back->Scaling(1), nullptr);
    EXPECT_EQ(back->Scaling(3)->Units(), "rpm!");
    EXPECT_EQ(back->Scaling(3)->DescribeScaling(), "Interval scaled to 'rpm!'");
    std::string d;
    back->Function(0)->Description(d);
    EXPECT_EQ(d, "Quad Counter w/Reset and Capture");

    // a deep copy encodes to the same bytes
    CIOConfigBlock copy;
    copy.CopyFrom(*back);
    // Both buffers start zeroed, so a byte that neither Encode writes compares equal.
    std::vector<uint8_t> a(IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE), b(a.size());
    back->Encode(a);
    copy.Encode(b);
    EXPECT_EQ(a, b);
}

TEST(InputFunction, OutOfRangeTypeBytesGiveEmptySlotsAndNoScaling) {
    CIOConfigBlock io;
    std::vector<uint8_t> bytes(IO_CONFIG_BLOCKS * CFG_BLOCK_SIZE, 0);
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        uint8_t* rec = bytes.data() + IO_OFF_SLOTS + size_t(s) * IO_SLOT_STRIDE;
        // The rest of the slot is filled with non-zero bytes, so an empty result must come from
        // the type bytes and not from a blank record.
        std::memset(rec, 0x5A, IO_SLOT_STRIDE);
        rec[0] = uint8_t(6 + s);                               // no such function
        // The scaling record follows the function record within the slot. Slots 0 to 3 get
        // function types 6 to 9 and scaling types 4, 64, 124 and 184.
        rec[INPUT_FUNCTION_RECORD_SIZE] = uint8_t(4 + s * 60); // no such scaling
    }
    // Unknown types do not make Decode fail; it returns true and leaves those slots empty.
    ASSERT_TRUE(io.Decode(bytes));
    for (int s = 0; s < IO_SLOT_COUNT; ++s) {
        EXPECT_EQ(io.Function(s), nullptr);
        EXPECT_EQ(io.Scaling(s), nullptr);
    }
}
