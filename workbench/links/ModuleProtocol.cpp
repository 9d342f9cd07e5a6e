#include "links/ModuleProtocol.h"

#include <cstdio>

std::string FormatVersion(const uint8_t* v) {
    if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) return "--------";
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", v[0], v[1], v[2] | (v[3] << 8));
    return text;
}

uint32_t VersionNumber(const uint8_t* v) {
    return uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | uint32_t(v[2] | (v[3] << 8));
}

SHardwareInfoText HardwareInfoText(const uint8_t* b) {
    SHardwareInfoText t;
    if (b[0] == 0xFF && b[1] == 0xFF) {
        t.partNumber = t.hardwareRevision = t.serialNumber = "- - - - - - - -";
        return t;
    }
    switch (b[5]) {
    case 2: t.partNumber = "M5-TALVO"; break;
    case 3: t.partNumber = "M7-TALVO"; break;
    case 4: t.partNumber = "N1M_TALVO"; break;
    default: break;
    }
    // The two revision characters are shown as the module sends them, high byte first; a zero
    // byte ends the text as it would in the module's character format.
    const char rev[3] = {char(b[1]), char(b[0]), 0};
    t.hardwareRevision = rev;
    char serial[32];
    std::snprintf(serial, sizeof serial, "00 00 %02X %02X %02X %02X", b[5], b[4], b[3], b[2]);
    t.serialNumber = serial;
    return t;
}
