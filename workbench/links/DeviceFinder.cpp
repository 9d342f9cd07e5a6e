#include "links/DeviceFinder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "links/DeviceTypeName.h"

namespace {

constexpr size_t DEFINITION_REPLY = 200; // the definition read's reply capacity
constexpr size_t DEFINITION_DATA_AT = 9; // a data reply's data start after the 9-byte header

uint8_t* RecordBytes(ZEIDeviceRec& rec) { return reinterpret_cast<uint8_t*>(&rec); }

// How the Device Information treats the result of a setup data read.
enum class ESetupResult { Ok, NotSet, Failed };

ESetupResult ClassifySetupResult(int32_t rc) {
    if (rc == SETUP_NOT_SET) return ESetupResult::NotSet;
    // Library codes and device statuses with bit 15 set (also in their sign-extended form).
    if ((rc >= 0x8000 && rc <= 0xFFFF) || (rc < 0 && rc >= -0x8000)) return ESetupResult::Failed;
    return ESetupResult::Ok;
}

std::string Ipv4Text(const uint8_t* b) {
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

// A setup data text: up to its first zero byte or the length delivered.
std::string SetupText(const uint8_t* buffer, uint16_t length) {
    const size_t n = std::min<size_t>(length, SETUP_TEXT_MAX);
    const auto* end = static_cast<const uint8_t*>(std::memchr(buffer, 0, n));
    return std::string(reinterpret_cast<const char*>(buffer), end ? size_t(end - buffer) : n);
}

} // namespace

int32_t OpenZeiDevice(IZeiApi& zei, ZEITransportRec& transport, ZEIDeviceRec& device, const SDeviceOpening& o) {
    const int32_t rc =
        zei.OpenDevice(&transport, &device, ZEI_API_VERSION, o.timeoutMs, o.retries, o.addressedBroadcast);
    // A failed open may still hold a port or socket.
    if (rc != 0) zei.CloseDevice(&device);
    return rc;
}

ZEIDeviceRec SerialDeviceRecord(int port) {
    ZEIDeviceRec record;
    std::memset(&record, 0, sizeof record);
    ZEISerialAddress serial{};
    serial.comPort = uint8_t(port);
    serial.byteSize = 8;
    serial.parity = 0;   // none
    serial.stopBits = 0; // one
    serial.baudRate = ZEI_SERIAL_BAUD;
    std::memcpy(record.address, &serial, sizeof serial);
    return record;
}

SDeviceName ParseDeviceName(const std::string& text, bool commLink) {
    SDeviceName name;
    name.text = text;
    if (text.empty()) return name;
    std::string upper;
    for (char c : text) upper += char(std::toupper(static_cast<unsigned char>(c)));
    // COMn
    if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0 &&
        upper.find_first_not_of("0123456789", 3) == std::string::npos && upper.size() <= 6) {
        const int n = std::stoi(upper.substr(3));
        if (n >= 1 && n <= 255) {
            name.kind = SDeviceName::SERIAL;
            name.port = n;
        }
        return name;
    }
    // A link id: a plain number.
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        if (commLink && text.size() <= 9) {
            name.kind = SDeviceName::COMM_LINK;
            name.link = std::stoul(text);
        }
        return name;
    }
    // A dotted IPv4 address.
    unsigned a = 0, b = 0, c = 0, d = 0;
    char extra = 0;
    if (text.find_first_not_of("0123456789.") == std::string::npos) {
        if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &extra) == 4 && a < 256 && b < 256 &&
            c < 256 && d < 256) {
            char canonical[16];
            std::snprintf(canonical, sizeof canonical, "%u.%u.%u.%u", a, b, c, d);
            if (text == canonical) name.kind = SDeviceName::IP;
        }
        return name;
    }
    // An Ethernet address: 12 hex digits, with or without separators (':', '-', ' ').
    const std::string hex = DeviceHexDigits(text);
    if (hex.size() == 12 && text.find_first_not_of("0123456789abcdefABCDEF:- ") == std::string::npos) {
        name.kind = SDeviceName::MAC;
        name.mac = hex;
    }
    return name;
}

std::string DeviceMacText(const ZEIDeviceRec& d) {
    char text[24];
    const uint8_t* n = d.nodeAddress;
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", n[0], n[1], n[2], n[3], n[4], n[5]);
    return text;
}

std::string DeviceHexDigits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool DeviceTextMatches(const std::string& wanted, const std::string& mac, const std::string& ip) {
    if (wanted == ip) return true;
    return wanted.find('.') == std::string::npos && DeviceHexDigits(wanted).size() == 12 &&
        DeviceHexDigits(wanted) == DeviceHexDigits(mac);
}

std::string DeviceIpText(const ZEIDeviceRec& d) {
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", d.address[4], d.address[5], d.address[6], d.address[7]);
    return ip;
}

bool NamesDevice(const SDeviceName& name, const ZEIDeviceRec& device) {
    if (name.kind == SDeviceName::IP) return name.text == DeviceIpText(device);
    if (name.kind == SDeviceName::MAC) return name.mac == DeviceHexDigits(DeviceMacText(device));
    return false;
}

bool SClassifiedDevice::Controller() const {
    if (!Read()) return false;
    return definition[DEVDEF_FAMILY] == FAMILY_LBK || definition[DEVDEF_FAMILY] == FAMILY_XCPU;
}

SDiscovery CDeviceFinder::Query(ZEITransportRec& transport) {
    SDiscovery best;
    std::set<std::array<uint8_t, 6>> seen;
    int room = DISCOVERY_FIRST_ROOM;
    for (int query = 0; query < DISCOVERY_MAX_QUERIES; ++query) {
        std::vector<ZEIDeviceRec> found(static_cast<size_t>(room));
        uint16_t count = uint16_t(room);
        const int32_t rc = zei_.QueryDevices(&transport, found.data(), &count, ZEI_API_VERSION);
        if (rc != 0 && rc != ZEI_ERR_BUFFER_SMALL) {
            // A failed query after a good one keeps what the good one found.
            if (query == 0) best.result = rc;
            break;
        }
        // Every device that answered one of the queries is kept (one lost in a query may answer
        // the next), in the order first seen.
        const int filled = std::min<int>(count, room);
        for (int i = 0; i < filled && int(best.records.size()) < DISCOVERY_MAX_DEVICES; ++i) {
            std::array<uint8_t, 6> node;
            std::memcpy(node.data(), found[size_t(i)].nodeAddress, 6);
            if (seen.insert(node).second) best.records.push_back(found[size_t(i)]);
        }
        best.answered = std::max<int>(best.answered, count);
        // More answered than there was room for: ask again with room for all of them.
        if (count <= room || room >= DISCOVERY_MAX_DEVICES) break;
        room = std::min<int>(count, DISCOVERY_MAX_DEVICES);
    }
    // Bytes 4-7 of the address area (with UDP, the IPv4 address) are kept at 22-25 for the lists.
    for (ZEIDeviceRec& rec : best.records) std::memcpy(RecordBytes(rec) + DEVREC_IP_COPY, RecordBytes(rec) + 4, 4);
    return best;
}

std::vector<SClassifiedDevice> CDeviceFinder::Classify(ZEITransportRec& transport,
                                                       const std::vector<ZEIDeviceRec>& records) {
    std::vector<SClassifiedDevice> out(records.size());
    std::vector<size_t> open;
    for (size_t i = 0; i < records.size(); ++i) {
        out[i].record = records[i];
        out[i].openResult = OpenZeiDevice(zei_, transport, out[i].record, SCAN_OPENING);
        if (out[i].openResult == 0) open.push_back(i);
    }
    // Every device still silent is sent its request without a wait of its own (a record with no
    // time-out and no retries sends once and looks only at what is there already); then the
    // replies are gathered for one device's wait. Devices that never answer cost one wait in all.
    IClock& clock = zei_.Clock();
    std::vector<size_t> pending = open;
    for (int attempt = 0; attempt <= SCAN_OPENING.retries && !pending.empty(); ++attempt) {
        std::vector<size_t> waiting;
        for (size_t i : pending) {
            ZEIDeviceRec& rec = out[i].record;
            const uint16_t timeout = rec.timeout, retries = rec.retries;
            rec.timeout = 0;
            rec.retries = 0;
            out[i].definition.fill(0);
            const int32_t r = zei_.ReadDeviceDef(&rec, out[i].definition.data(), ZEI_DEVICE_DEF_SIZE);
            rec.timeout = timeout;
            rec.retries = retries;
            if (r == ZEI_ERR_TIMEOUT)
                waiting.push_back(i);
            else
                out[i].definitionResult = r;
        }
        const int64_t start = clock.MonotonicMs();
        while (!waiting.empty() && clock.MonotonicMs() - start < SCAN_OPENING.timeoutMs) {
            for (size_t k = 0; k < waiting.size();) {
                SClassifiedDevice& d = out[waiting[k]];
                uint8_t reply[DEFINITION_REPLY];
                int length = sizeof reply;
                if (zei_.GetResponse(&d.record, reply, &length, 1) != 0) {
                    ++k;
                    continue;
                }
                if (length <= int(DEFINITION_DATA_AT)) {
                    d.definitionResult = ZEI_ERR_EMPTY_REPLY;
                } else {
                    d.definition.fill(0);
                    std::memcpy(d.definition.data(), reply + DEFINITION_DATA_AT,
                                std::min<size_t>(size_t(length) - DEFINITION_DATA_AT, ZEI_DEVICE_DEF_SIZE));
                    d.definitionResult = 0;
                }
                waiting.erase(waiting.begin() + std::ptrdiff_t(k));
            }
            if (!waiting.empty()) clock.Sleep(1);
        }
        pending = waiting;
    }
    for (size_t i : open) zei_.CloseDevice(&out[i].record);
    return out;
}

SDeviceInformation CDeviceFinder::ReadInformation(ZEITransportRec& transport, ZEIDeviceRec& rec, uint16_t protocol) {
    SDeviceInformation info;
    if (OpenZeiDevice(zei_, transport, rec, SCAN_OPENING) != 0) {
        info.error = "FillDeviceForm: Error opening device!";
        return info;
    }
    do {
        uint8_t number[4] = {};
        uint16_t length = sizeof number;
        ESetupResult r = ClassifySetupResult(zei_.ReadSetupData(&rec, SETUP_NODE_NUMBER, number, &length));
        if (r == ESetupResult::Failed) {
            info.error = "FillDeviceForm: Error reading node number!";
            break;
        }
        int32_t node = 0;
        if (r == ESetupResult::Ok)
            node = int32_t(uint32_t(number[0]) | uint32_t(number[1]) << 8 | uint32_t(number[2]) << 16 |
                           uint32_t(number[3]) << 24);
        info.id = std::to_string(node);

        uint8_t text[SETUP_TEXT_MAX] = {};
        length = sizeof text;
        r = ClassifySetupResult(zei_.ReadSetupData(&rec, SETUP_NODE_NAME, text, &length));
        if (r == ESetupResult::Failed) {
            info.error = "FillDeviceForm: Error reading node name!";
            break;
        }
        info.name = r == ESetupResult::NotSet ? std::string() : SetupText(text, length);

        std::memset(text, 0, sizeof text);
        length = sizeof text;
        r = ClassifySetupResult(zei_.ReadSetupData(&rec, SETUP_DESCRIPTION, text, &length));
        if (r == ESetupResult::Failed) {
            info.error = "FillDeviceForm: Error reading description!";
            break;
        }
        info.description = r == ESetupResult::NotSet ? std::string() : SetupText(text, length);

        uint8_t def[ZEI_DEVICE_DEF_SIZE] = {};
        if (zei_.ReadDeviceDef(&rec, def, sizeof def) != 0) {
            info.error = "FillDeviceForm: Error reading device definition!";
            break;
        }
        DeviceTypeName(def, info.type);
        if (protocol == ZEI_PROTOCOL_UDP) {
            info.ip = Ipv4Text(RecordBytes(rec) + DEVREC_IP_COPY);
            info.ipKnown = true;
        } else {
            uint8_t ip[4] = {};
            length = sizeof ip;
            if (zei_.ReadSetupData(&rec, SETUP_NODE_IP, ip, &length) == 0) {
                info.ip = Ipv4Text(ip);
                info.ipKnown = true;
            }
        }
    } while (false);
    zei_.CloseDevice(&rec);
    return info;
}
