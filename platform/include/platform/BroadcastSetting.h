#pragma once
// The ZEI discovery's broadcast destination as the setting ZEI_BROADCAST_ADDR gives it:
// "A.B.C.D" or "A.B.C.D:PORT", a dotted IPv4 address and a port of 1 to 5 decimal digits in
// 1..65535, nothing before, between or after. The ZEI library and the workbench read the setting
// through this one parser, so a value one of them takes the other takes too.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Export.h"

inline constexpr const char* BROADCAST_SETTING = "ZEI_BROADCAST_ADDR";

struct SBroadcastAddress {
    uint32_t ipv4 = 0; // host order
    uint16_t port = 0;
};

// Parses `text`; `defaultPort` when it names no port. False when it does not follow the grammar.
TALVO_PLATFORM_API bool ParseBroadcastAddress(std::string_view text, uint16_t defaultPort, SBroadcastAddress& address);

// The setting from the environment: the default (255.255.255.255, `defaultPort`) when unset or
// empty. False when it is set but cannot be used; `value` then receives what it holds.
TALVO_PLATFORM_API bool ReadBroadcastSetting(uint16_t defaultPort, SBroadcastAddress& address,
                                             std::string* value = nullptr);
