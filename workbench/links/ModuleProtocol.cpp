/*
 * Turns a 4-byte version into text or a comparable number; the build is low byte first, so 2C 01
 * is 300.
 */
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
