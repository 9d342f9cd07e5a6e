#include "platform/BroadcastSetting.h"

#include <arpa/inet.h>

#include <cstdlib>

bool ParseBroadcastAddress(std::string_view text, uint16_t defaultPort, SBroadcastAddress& address) {
    std::string_view host = text, port;
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // Decimal digits only: no sign, no space, no other base.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (c < '0' || c > '9') return false;
    }
    // inet_pton takes exactly four dotted decimal parts and nothing else.
    if (host.empty() || host.size() > 15) return false;
    const std::string hostText(host);
    in_addr a{};
    if (inet_pton(AF_INET, hostText.c_str(), &a) != 1) return false;
    uint32_t p = defaultPort;
    if (!port.empty()) {
        p = 0;
        for (char c : port) p = p * 10 + uint32_t(c - '0');
        if (p == 0 || p > 0xFFFF) return false;
    }
    address.ipv4 = ntohl(a.s_addr);
    address.port = uint16_t(p);
    return true;
}

bool ReadBroadcastSetting(uint16_t defaultPort, SBroadcastAddress& address, std::string* value) {
    address.ipv4 = INADDR_BROADCAST;
    address.port = defaultPort;
    const char* env = std::getenv(BROADCAST_SETTING);
    if (value != nullptr) *value = env != nullptr ? env : "";
    if (env == nullptr || *env == '\0') return true;
    SBroadcastAddress parsed;
    if (!ParseBroadcastAddress(env, defaultPort, parsed)) return false;
    address = parsed;
    return true;
}
