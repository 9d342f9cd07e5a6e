#include "links/ZeiTrace.h"

#include <cstdio>
#include <ctime>

#include "config/ByteIO.h"

namespace {

// Header fields of a ZEI frame (little-endian): magic at 0, sequence at 3, payload at 9; a request
// with the addressed-broadcast extension carries 0x15 and the node address before its payload.
constexpr size_t SEQUENCE_AT = 3;
constexpr size_t PAYLOAD_AT = 9;
constexpr uint8_t EXTENSION_MARK = 0x15;
constexpr size_t EXTENSION_NODE_AT = 10;
constexpr uint8_t DISCOVERY_MARK_0 = 0x55;
constexpr uint8_t DISCOVERY_MARK_1 = 0xAA;

std::string TimeText(uint64_t wallTimeUs) {
    const time_t seconds = time_t(wallTimeUs / 1000000u);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06uZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, unsigned(wallTimeUs % 1000000u));
    return text;
}

std::string FunctionText(int function) {
    char text[64];
    const char* name = ZeiFunctionName(function);
    if (*name)
        std::snprintf(text, sizeof text, "0x%02X %s", unsigned(function), name);
    else
        std::snprintf(text, sizeof text, "0x%02X", unsigned(function));
    return text;
}

} // namespace

const char* ZeiFunctionName(int function) {
    switch (function) {
    case 0x01: return "version info";
    case 0x02: return "support info";
    case 0x04: return "device definition";
    case 0x05: return "query devices";
    case 0x06: return "write IO";
    case 0x07: return "read IO";
    case 0x08: return "read base definition";
    case 0x09: return "query devices with data";
    case 0x0A: return "list setup data";
    case 0x0B: return "read setup data";
    case 0x0C: return "write setup data";
    case 0x0D: return "delete setup data";
    case 0x0E: return "ethernet statistics";
    case 0x0F: return "write base definition";
    case 0x14: return "pet";
    case 0x17: return "module status";
    case 0x18: return "init base definition";
    case 0x19: return "CCM";
    case 0x1A: return "KSEQ";
    case 0x23: return "serial pass-through";
    case 0x24: return "write memory";
    case 0x25: return "read memory";
    case 0x26: return "list memory";
    case 0x27: return "access memory";
    case 0x28: return "read shared RAM";
    case 0x29: return "write shared RAM";
    case 0x30: return "write IO without reading";
    case 0x34: return "run program";
    case 0x60: return "program space";
    case 0xF9: return "OS load";
    case 0xFA: return "reboot";
    default: return "";
    }
}

std::string ZeiTraceAddress(const ZEITraceFrame& frame) {
    const uint8_t* a = frame.address;
    const uint32_t n = frame.addressLength;
    if (a == nullptr || n == 0) return "another sender";
    char text[64];
    if (frame.transportKind == ZEI_TRANSPORT_SERIAL) {
        std::snprintf(text, sizeof text, "COM%u", unsigned(a[0]));
    } else if (frame.protocol == ZEI_PROTOCOL_UDP && n >= 8) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a[4], a[5], a[6], a[7], unsigned((a[2] << 8) | a[3]));
    } else if (frame.protocol == ZEI_PROTOCOL_IPX && n >= 14) {
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X:%04X", a[2], a[3], a[4], a[5], a[6],
                      a[7], a[8], a[9], a[10], a[11], unsigned((a[12] << 8) | a[13]));
    } else {
        return "an unknown address";
    }
    return text;
}

CZeiTrace::CZeiTrace(Sink sink) : sink_(std::move(sink)) {}

CZeiTrace::~CZeiTrace() { Uninstall(); }

void CZeiTrace::Install() { ZEISetTraceHandler(&CZeiTrace::OnFrame, this); }

void CZeiTrace::Uninstall() {
    ZEITraceHandler handler = nullptr;
    void* context = nullptr;
    if (ZEIGetTraceHandler(&handler, &context) == 0 && handler == &CZeiTrace::OnFrame && context == this)
        ZEISetTraceHandler(nullptr, nullptr);
}

void CZeiTrace::OnFrame(const ZEITraceFrame* frame, void* context) {
    auto* self = static_cast<CZeiTrace*>(context);
    if (frame == nullptr || self == nullptr || !self->sink_) return;
    self->sink_(self->Line(*frame));
}

std::string CZeiTrace::Line(const ZEITraceFrame& f) {
    const uint8_t* b = f.bytes;
    const size_t n = b != nullptr ? f.length : 0;
    const bool hasSequence = n >= SEQUENCE_AT + 2;
    const uint16_t sequence = hasSequence ? talvo::GetU16(b + SEQUENCE_AT) : 0;
    std::string line = "zei " + TimeText(f.wallTimeUs);
    line += f.direction == ZEI_TRACE_SENT ? " sent to " : " received from ";
    line += ZeiTraceAddress(f);
    line += ": ";
    if (f.direction == ZEI_TRACE_SENT) {
        line += f.function >= 0 ? "request " + FunctionText(f.function) : std::string("request without payload");
        if (n >= EXTENSION_NODE_AT + 6 && b[PAYLOAD_AT] == EXTENSION_MARK) {
            char node[40];
            const uint8_t* a = b + EXTENSION_NODE_AT;
            std::snprintf(node, sizeof node, " for %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
            line += node;
        }
        if (hasSequence) {
            pending_[next_] = CPending{sequence, f.function};
            next_ = (next_ + 1) % PENDING;
        }
    } else if (f.kind == ZEI_TRACE_SPOILED) {
        line += "spoiled frame (failed the frame or CRC check)";
    } else {
        if (f.kind == ZEI_TRACE_STRAY) line += "stray ";
        if (n >= PAYLOAD_AT + 2 && b[PAYLOAD_AT] == DISCOVERY_MARK_0 && b[PAYLOAD_AT + 1] == DISCOVERY_MARK_1) {
            line += "discovery reply";
        } else {
            int function = -1;
            for (const CPending& p : pending_)
                if (hasSequence && p.sequence == sequence && p.function >= 0) function = p.function;
            line += function >= 0 ? "reply to " + FunctionText(function) : std::string("reply");
        }
    }
    char text[48];
    if (hasSequence) {
        std::snprintf(text, sizeof text, ", sequence 0x%04X", unsigned(sequence));
        line += text;
    }
    std::snprintf(text, sizeof text, ", %zu bytes:", n);
    line += text;
    static const char HEX[] = "0123456789abcdef";
    line.reserve(line.size() + 3 * n + 1);
    for (size_t i = 0; i < n; ++i) {
        line += ' ';
        line += HEX[b[i] >> 4];
        line += HEX[b[i] & 15];
    }
    line += '\n';
    return line;
}
