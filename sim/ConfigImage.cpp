// ConfigImage.cpp - stored configuration images of simulated modules.
#include "ConfigImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZeiPacket.h"

namespace talvo::sim {

namespace {

constexpr uint8_t MARKER_0 = 0x54; // 'T'
constexpr uint8_t MARKER_1 = 0x56; // 'V'
constexpr uint8_t FORMAT_VERSION = 1;
constexpr uint8_t BLOCK_TYPE_IO = 1;
constexpr size_t IO_BLOCKS = 6;
constexpr size_t IO_NAME = 0, IO_NAME_MAX = 16;
constexpr size_t IO_DESC = 17, IO_DESC_MAX = 96;
constexpr size_t IO_OUTPUT_MAP = 114, IO_INPUT_MAP = 118;
constexpr size_t IO_FUNCTION = 122, IO_SLOT_STRIDE = 40, IO_SCALING = 16;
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

float F32(const uint8_t* p) {
    const uint32_t bits = zei::ZeiGetU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A 24-byte scaling record; type 0 (or an unknown type) is no scaling.
SIoScaling ReadScaling(const uint8_t* r) {
    SIoScaling sc;
    sc.type = r[0] <= 3 ? r[0] : 0;
    sc.format = r[1];
    switch (sc.type) {
    case 1:
        sc.minRaw = static_cast<int32_t>(zei::ZeiGetU32(r + 6));
        sc.maxRaw = static_cast<int32_t>(zei::ZeiGetU32(r + 10));
        sc.minScaled = F32(r + 14);
        sc.maxScaled = F32(r + 18);
        break;
    case 2:
        sc.calcIntervalMs = zei::ZeiGetU16(r + 6);
        sc.countsPerUnit = F32(r + 10);
        sc.scaleOffset = F32(r + 14);
        sc.timeBase = r[18];
        break;
    case 3:
        sc.countsPerUnit = F32(r + 6);
        sc.scaleOffset = F32(r + 10);
        sc.timeBase = r[14];
        break;
    default: break;
    }
    return sc;
}

// The data of directory entry (type, id): its first byte and length; false when the image has none
// or the entry leaves the image.
bool FindBlock(const CConfigImageBytes& image, uint8_t type, uint8_t id, size_t& at, size_t& length) {
    if (image[0] != MARKER_0 || image[1] != MARKER_1 || image[2] != FORMAT_VERSION) return false;
    const size_t n = image[3];
    for (size_t i = 0; i < n; ++i) {
        const size_t e = 8 + 4 * i;
        if (image[e] != id || image[e + 1] != type) continue;
        const size_t first = image[e + 2], count = image[e + 3];
        if (count == 0 || first + count > CONFIG_IMAGE_SIZE / CONFIG_BLOCK_SIZE) return false;
        at = first * CONFIG_BLOCK_SIZE;
        length = count * CONFIG_BLOCK_SIZE;
        return true;
    }
    return false;
}

int32_t Round32(double x) {
    const double r = std::trunc(x + 0.5);
    if (!(r > -2147483648.0)) return INT32_MIN;
    if (!(r < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(r);
}

uint32_t ToBcd(int32_t n) {
    if (n > 99999999) return 0x99999999u;
    if (n < 0) return 0;
    uint32_t bcd = 0;
    for (int shift = 0; n > 0; shift += 4, n /= 10) bcd |= uint32_t(n % 10) << shift;
    return bcd;
}

constexpr size_t MAX_STEPS = 1000000; // more steps than any profile block can mean

// Steps of a linear ramp from `base` at `rate` Hz/us, `count` of them (a trapezoid's stored ramp).
bool RampSteps(uint32_t base, float rate, uint32_t count, std::vector<SPulseStep>& steps) {
    if (count > MAX_STEPS) return false;
    uint32_t elapsed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t f = int64_t(base) + int64_t(std::trunc(double(elapsed) * double(rate)));
        const uint16_t freq = static_cast<uint16_t>(f);
        if (freq == 0) return false;
        const uint32_t n = StepPulses(freq);
        elapsed += n * StepPeriodUs(freq);
        steps.push_back({freq, n});
    }
    return true;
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

SIoConfig ReadIoConfig(const CConfigImageBytes& image) {
    SIoConfig cfg;
    if (image[0] != MARKER_0 || image[1] != MARKER_1 || image[2] != FORMAT_VERSION) return cfg;
    const size_t n = image[3];
    for (size_t i = 0; i < n; ++i) {
        const size_t e = 8 + 4 * i;
        if (e + 4 > CONFIG_BLOCK_SIZE * 4) break; // the directory never leaves the header blocks
        if (image[e + 1] != BLOCK_TYPE_IO) continue;
        const size_t first = image[e + 2];
        if (image[e + 3] < IO_BLOCKS || first + IO_BLOCKS > CONFIG_IMAGE_SIZE / CONFIG_BLOCK_SIZE) return cfg;
        const uint8_t* io = &image[first * CONFIG_BLOCK_SIZE];
        for (size_t s = 0; s < 4; ++s) {
            const uint8_t* r = io + IO_FUNCTION + IO_SLOT_STRIDE * s;
            SIoFunction& f = cfg.functions[s];
            f.type = r[0] <= 5 ? r[0] : 0;
            f.mode = zei::ZeiGetU16(r + 2);
            f.resetValue = static_cast<int32_t>(zei::ZeiGetU32(r + 4));
            f.byte2 = r[2];
            f.outWidthMs = f.type == 3 ? static_cast<int32_t>(zei::ZeiGetU32(r + 8)) : 25;
            f.scaling = ReadScaling(r + IO_SCALING);
        }
        for (size_t o = 0; o < 4; ++o) {
            const uint8_t* r = io + IO_OUTPUTS + IO_OUTPUT_STRIDE * o;
            SIoOutput& out = cfg.outputs[o];
            out.type = r[0];
            out.flags = r[1];
            out.command = r[2];
            out.param8 = r[3];
            out.param16 = zei::ZeiGetU16(r + 4);
            out.param32 = static_cast<int32_t>(zei::ZeiGetU32(r + 6));
        }
        cfg.valid = true;
        return cfg;
    }
    return cfg;
}

uint32_t StepPeriodUs(uint32_t freq) { return freq == 0 ? 0 : (2000000u / freq) / 2; }

uint32_t StepPulses(uint32_t freq) {
    const uint32_t period = StepPeriodUs(freq);
    return period == 0 ? 1 : std::max<uint32_t>(1, 4000u / period);
}

double ScaledValue(const SIoScaling& sc, uint32_t bits) {
    static const double DIVISOR[] = {1, 1, 10, 100, 1, 10, 100};
    if (sc.format == 0) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    if (sc.format > 6) return 0;
    if (sc.format <= 3) return double(static_cast<int32_t>(bits)) / DIVISOR[sc.format];
    double n = 0;
    for (int shift = 28; shift >= 0; shift -= 4) n = n * 10 + double((bits >> shift) & 0xF);
    return n / DIVISOR[sc.format];
}

double PositionScaled(const SIoScaling& sc, int64_t raw) {
    const double span = double(sc.maxRaw) - double(sc.minRaw);
    if (span == 0) return sc.minScaled;
    return double(sc.minScaled) + double(raw - sc.minRaw) / span * (double(sc.maxScaled) - double(sc.minScaled));
}

uint32_t ScaledOutput(const SIoScaling& sc, double v) {
    switch (sc.format) {
    case 0: {
        const float f = static_cast<float>(v);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    case 1: return static_cast<uint32_t>(Round32(v));
    case 2: return static_cast<uint32_t>(Round32(v * 10));
    case 3: return static_cast<uint32_t>(Round32(v * 100));
    case 4: return ToBcd(Round32(v));
    case 5: return ToBcd(Round32(v * 10));
    case 6: return ToBcd(Round32(v * 100));
    default: return 0;
    }
}

bool ReadPresetTable(const CConfigImageBytes& image, uint8_t id, std::vector<SPresetEntry>& entries) {
    size_t at = 0, length = 0;
    if (!FindBlock(image, 2, id, at, length)) return false;
    const uint8_t* b = &image[at];
    const size_t n = std::min<size_t>(zei::ZeiGetU16(b + 16), (length - 18) / 8);
    entries.clear();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = b + 18 + 8 * i;
        entries.push_back({static_cast<int32_t>(zei::ZeiGetU32(e)), zei::ZeiGetU16(e + 4), e[6]});
    }
    return true;
}

ProfileRead ReadProfileSteps(const CConfigImageBytes& image, uint8_t id, uint32_t position,
                             std::vector<SPulseStep>& steps) {
    size_t at = 0, length = 0;
    if (!FindBlock(image, 3, id, at, length)) return ProfileRead::Missing;
    const uint8_t* b = &image[at];
    const size_t n = std::min<size_t>({zei::ZeiGetU16(b + 16), 256, (length - 38) / 8});
    const uint8_t type = b[18];
    auto entry = [&](size_t i) { return b + 38 + 8 * i; };
    steps.clear();
    switch (type) {
    case 0:   // trapezoid: acceleration steps, the constant run, deceleration steps
    case 4: { // with limits: the runs at the positioning and end frequency last until a limit input
        if (n < 3) return ProfileRead::Unsupported;
        const uint16_t start = zei::ZeiGetU16(entry(1) + 6), pos = zei::ZeiGetU16(entry(1) + 4);
        const uint32_t constant = zei::ZeiGetU32(entry(1)); // with limits: the end frequency
        if (pos == 0 || (type == 4 && (constant == 0 || constant > 0xFFFF))) return ProfileRead::Unsupported;
        if (!RampSteps(start, F32(entry(0) + 4), zei::ZeiGetU32(entry(0)), steps)) return ProfileRead::Unsupported;
        if (type == 4)
            steps.push_back({pos, 0, 1});
        else if (constant > 0)
            steps.push_back({pos, constant});
        if (!RampSteps(pos, F32(entry(2) + 4), zei::ZeiGetU32(entry(2)), steps)) return ProfileRead::Unsupported;
        if (type == 4) steps.push_back({static_cast<uint16_t>(constant), 0, 2});
        return ProfileRead::Ok;
    }
    case 1:   // S-curve: every entry as it stands
    case 2: { // symmetrical S-curve: the entries, then the acceleration mirrored
        for (size_t i = 0; i < n; ++i)
            if (zei::ZeiGetU16(entry(i) + 4) > 0)
                steps.push_back({zei::ZeiGetU16(entry(i) + 4), zei::ZeiGetU32(entry(i))});
        if (type == 2)
            for (size_t i = n >= 2 ? n - 1 : 0; i-- > 0;)
                if (zei::ZeiGetU16(entry(i) + 4) > 0)
                    steps.push_back({zei::ZeiGetU16(entry(i) + 4), zei::ZeiGetU32(entry(i))});
        return ProfileRead::Ok;
    }
    case 3: { // dynamic positioning: ramp from the minimum towards the maximum and back, `position` pulses
        if (n < 1) return ProfileRead::Unsupported;
        const float rate = F32(entry(0));
        const uint16_t lo = zei::ZeiGetU16(entry(0) + 4), hi = zei::ZeiGetU16(entry(0) + 6);
        if (lo == 0 || hi < lo || !(rate > 0)) return ProfileRead::Unsupported;
        std::vector<SPulseStep> ramp;
        uint64_t half = 0;
        uint32_t elapsed = 0;
        for (;;) {
            const int64_t f = int64_t(lo) + int64_t(std::trunc(double(elapsed) * double(rate)));
            if (f >= hi || ramp.size() >= MAX_STEPS) break;
            const uint32_t p = StepPulses(uint32_t(f));
            if (2 * (half + p) > position) break;
            ramp.push_back({uint16_t(f), p});
            half += p;
            elapsed += p * StepPeriodUs(uint32_t(f));
        }
        const uint16_t top = ramp.empty() ? lo
                                          : static_cast<uint16_t>(std::min<int64_t>(
                                                hi, int64_t(lo) + int64_t(std::trunc(double(elapsed) * double(rate)))));
        steps = ramp;
        if (position > 2 * half) steps.push_back({top, static_cast<uint32_t>(position - 2 * half)});
        steps.insert(steps.end(), ramp.rbegin(), ramp.rend());
        return ProfileRead::Ok;
    }
    default: return ProfileRead::Unsupported; // an unknown type
    }
}

} // namespace talvo::sim
