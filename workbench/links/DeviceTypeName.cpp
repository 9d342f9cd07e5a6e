/*
 * Builds a device's display name from its family byte first, since the family decides how byte 0
 * is read: 2 means "M5" for a controller but "MA-DVX1" for a drive. Controller names join a
 * platform prefix and a family suffix, with "-F" added last.
 */
#include "links/DeviceTypeName.h"

namespace {

const char* PlatformPrefix(uint8_t platform) {
    switch (platform) {
    case PLATFORM_M5: return "M5";
    case PLATFORM_M6: return "M6";
    case PLATFORM_M7: return "M7";
    case PLATFORM_N1M: return "N1M";
    default: return nullptr;
    }
}

const char* FamilySuffix(uint8_t family) {
    switch (family) {
    case FAMILY_LBK: return "LBK";
    case FAMILY_LNET: return "LNET";
    case FAMILY_XCPU: return "XCPU";
    case FAMILY_RMX: return "RMX";
    case FAMILY_FBK: return "FBK";
    default: return nullptr;
    }
}

} // namespace

void DeviceTypeName(const uint8_t* definition, std::string& text) {
    const uint8_t model = definition[DEVDEF_PLATFORM];
    const uint8_t family = definition[DEVDEF_FAMILY];
    // This placeholder remains for a family or drive model that no case below names.
    text = "?????";
    switch (family) {
    case FAMILY_LBK:
    case FAMILY_LNET:
    case FAMILY_XCPU:
    case FAMILY_RMX:
    case FAMILY_FBK:
        // FamilySuffix covers each family listed above, so its result is not null here; only the
        // prefix needs the check.
        if (const char* prefix = PlatformPrefix(model)) text = std::string(prefix) + "-" + FamilySuffix(family);
        // The fieldbus base controller has no "-F" variant.
        if (family != FAMILY_FBK && definition[DEVDEF_F_VARIANT] == 1) text += "-F";
        break;
    case FAMILY_DVX:
        if (model == 1)
            text = "MA-DVX2";
        else if (model == 2)
            text = "MA-DVX1";
        else if (model == 3)
            text = "MA-DVX3";
        break;
    case FAMILY_SNAP:
        if (model == 1) text = "SNAP-NET";
        break;
    default: break;
    }
}
