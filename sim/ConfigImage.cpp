// ConfigImage.cpp - stored configuration images of simulated modules.
#include "ConfigImage.h"

#include <algorithm>
#include <cstring>

#include "ZeiPacket.h"

namespace talvo::sim {

namespace {

constexpr uint8_t MARKER_0 = 0x54; // 'T'
constexpr uint8_t MARKER_1 = 0x56; // 'V'
constexpr uint8_t FORMAT_VERSION = 1;
constexpr uint8_t BLOCK_TYPE_IO = 1;
constexpr size_t IO_BLOCKS = 6;
// Offsets count from the start of the IO data. Byte 16 after the name and byte 113 after the
// description are not written and stay zero, so texts of full length still end in a zero byte.
// Four slots of 40 bytes from 122 end at 282, where the outputs begin.
constexpr size_t IO_NAME = 0, IO_NAME_MAX = 16;
constexpr size_t IO_DESC = 17, IO_DESC_MAX = 96;
constexpr size_t IO_OUTPUT_MAP = 114, IO_INPUT_MAP = 118;
constexpr size_t IO_FUNCTION = 122, IO_SLOT_STRIDE = 40;
constexpr size_t IO_OUTPUTS = 282, IO_OUTPUT_STRIDE = 10;

// Fills the first 16 bytes of a slot. What follows the type byte depends on the type, and a type
// outside 1 to 5 leaves the rest zero.
void EncodeFunction(const SFunctionSpec& f, uint8_t* r) {
    std::memset(r, 0, 16);
    r[0] = f.type;
    switch (f.type) {
    case 1:
    case 2: {
        uint16_t w = 0;
        if (f.type == 1) {
            if (!f.countDown) w |= 0x0001;
            // The edge code differs between the two counter types. An up counter on both edges
            // gives 0x0001 | 0x20 = 0x21; a quadrature counter with countEdges 2 gives 0x0008 |
            // 0x30 = 0x38.
            w |= f.countEdges == 1 ? 0x10 : f.countEdges == 2 ? 0x20 : 0;
        } else {
            w |= 0x0008;
            w |= f.countEdges == 0 ? 0x10 : f.countEdges == 1 ? 0x20 : 0x30;
        }
        // The mode is stored only when reset is on: mode 2 gives 0x0002 | 0x0800 = 0x0802. Inhibit
        // and capture likewise add their level or edge bit only when enabled.
        if (f.reset) w |= 0x0002 | static_cast<uint16_t>((f.resetMode & 3) << 10);
        if (f.inhibit) w |= 0x0004 | (f.inhibitLevel == 0 ? 0x1000 : 0);
        if (f.capture) w |= 0x0040 | (f.captureEdge == 0 ? 0x2000 : 0);
        zei::ZeiPutU16(r + 2, w);
        zei::ZeiPutU32(r + 4, static_cast<uint32_t>(f.resetValue));
        break;
    }
    case 3:
        r[2] = f.highPulses ? 1 : 0;
        zei::ZeiPutU32(r + 4, static_cast<uint32_t>(f.minWidthUs));
        zei::ZeiPutU32(r + 8, static_cast<uint32_t>(f.outWidthMs));
        break;
    case 4:
    case 5: {
        const int edges = f.timingEdges >= 0 && f.timingEdges <= 3 ? f.timingEdges : 0;
        // The edge code is stored inverted: timingEdges 0 becomes 3, and 7 with free run.
        r[2] = static_cast<uint8_t>((3 - edges) | (f.freeRun ? 4 : 0));
        break;
    }
    default: break;
    }
}

void PutText(uint8_t* field, size_t max, const std::string& text) {
    const size_t n = std::min(max, text.size());
    std::memcpy(field, text.data(), n);
}

} // namespace

// An Empty source returns all zeros before the faults are looked at, so a fault changes nothing
// there.
CConfigImageBytes BuildConfigImage(const SConfigSpec& desc, SModuleFaults::Image fault) {
    CConfigImageBytes img{};
    if (desc.source == SConfigSpec::Source::Empty) return img;
    if (desc.source == SConfigSpec::Source::File) {
        // A short file image is padded with zeros and a long one is cut.
        std::copy_n(desc.image.begin(), std::min(desc.image.size(), img.size()), img.begin());
    } else {
        // One directory entry (the IO configuration): header in block 0, data in blocks 1..6.
        img[0] = MARKER_0;
        img[1] = MARKER_1;
        img[2] = FORMAT_VERSION;
        img[3] = 1;
        zei::ZeiPutU16(&img[4], static_cast<uint16_t>(1 + IO_BLOCKS));
        img[8] = 0;
        img[9] = BLOCK_TYPE_IO;
        img[10] = 1;
        img[11] = IO_BLOCKS;
        uint8_t* io = &img[CONFIG_BLOCK_SIZE];
        PutText(io + IO_NAME, IO_NAME_MAX, desc.name);
        PutText(io + IO_DESC, IO_DESC_MAX, desc.description);
        zei::ZeiPutU32(io + IO_OUTPUT_MAP, 0xFFFFFFFF);
        zei::ZeiPutU32(io + IO_INPUT_MAP, 0xFFFFFFFF);
        // EncodeFunction clears its record first, so of two functions for one slot the later one
        // wins.
        for (const auto& f : desc.functions)
            if (f.slot >= 0 && f.slot < 4) EncodeFunction(f, io + IO_FUNCTION + IO_SLOT_STRIDE * f.slot);
        for (const auto& o : desc.outputs) {
            if (o.output < 0 || o.output > 3) continue;
            uint8_t* r = io + IO_OUTPUTS + IO_OUTPUT_STRIDE * o.output;
            r[0] = o.type;
            r[1] = o.flags;
            r[2] = o.command;
            r[3] = o.param8;
            zei::ZeiPutU16(r + 4, o.param16);
            zei::ZeiPutU32(r + 6, static_cast<uint32_t>(o.param32));
        }
        // The sum wraps at 16 bits and covers bytes 64 to 447. It is stored in the header, outside
        // that range, so storing it does not change it. All IO data must be written before this
        // point.
        uint16_t sum = 0;
        for (size_t i = CONFIG_BLOCK_SIZE; i < CONFIG_BLOCK_SIZE * (1 + IO_BLOCKS); ++i)
            sum = static_cast<uint16_t>(sum + img[i]);
        zei::ZeiPutU16(&img[6], sum);
    }
    if (fault == SModuleFaults::Image::UnsupportedVersion) img[2] = FORMAT_VERSION + 1;
    // XOR with a nonzero mask always changes the stored sum, for example 0x1234 to 0x486E.
    if (fault == SModuleFaults::Image::BadChecksum)
        zei::ZeiPutU16(&img[6], static_cast<uint16_t>(zei::ZeiGetU16(&img[6]) ^ 0x5A5A));
    return img;
}

// Uses the first IO entry of the directory. The markers and the version decide whether the image
// is read; the checksum is not compared, so an image with the BadChecksum fault still yields its
// configuration.
SIoConfig ReadIoConfig(const CConfigImageBytes& image) {
    SIoConfig cfg;
    if (image[0] != MARKER_0 || image[1] != MARKER_1 || image[2] != FORMAT_VERSION) return cfg;
    const size_t n = image[3];
    for (size_t i = 0; i < n; ++i) {
        const size_t e = 8 + 4 * i;
        // At most 62 entries fit: entry 61 starts at byte 252 and ends at 256.
        if (e + 4 > CONFIG_BLOCK_SIZE * 4) break; // the directory never leaves the header blocks
        if (image[e + 1] != BLOCK_TYPE_IO) continue;
        const size_t first = image[e + 2];
        // The start block can be 250 at most, which keeps the reads below inside the image.
        if (image[e + 3] < IO_BLOCKS || first + IO_BLOCKS > CONFIG_IMAGE_SIZE / CONFIG_BLOCK_SIZE) return cfg;
        const uint8_t* io = &image[first * CONFIG_BLOCK_SIZE];
        for (size_t s = 0; s < 4; ++s) {
            const uint8_t* r = io + IO_FUNCTION + IO_SLOT_STRIDE * s;
            SIoFunction& f = cfg.functions[s];
            f.type = r[0] <= 5 ? r[0] : 0;
            // mode and byte2 share a byte of the record. Both are read for every slot, and the
            // type tells which one applies.
            f.mode = zei::ZeiGetU16(r + 2);
            f.resetValue = static_cast<int32_t>(zei::ZeiGetU32(r + 4));
            f.byte2 = r[2];
            f.outWidthMs = f.type == 3 ? static_cast<int32_t>(zei::ZeiGetU32(r + 8)) : 25;
        }
        for (size_t o = 0; o < 4; ++o) {
            const uint8_t* r = io + IO_OUTPUTS + IO_OUTPUT_STRIDE * o;
            cfg.outputs[o].type = r[0];
            cfg.outputs[o].param32 = static_cast<int32_t>(zei::ZeiGetU32(r + 6));
        }
        cfg.valid = true;
        return cfg;
    }
    return cfg;
}

} // namespace talvo::sim
