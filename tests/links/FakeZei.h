#pragma once
// A scripted set of ZEI devices behind IZeiApi: what discovery finds, what each device answers,
// which records are open, and a log of the calls that matter to the links and dialogs.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "links/ZeiApi.h"

// One scripted device. A comPort of 0 makes it a network device that is found by its node address.
// Any other value makes it a serial device that is found by port number and left out of discovery,
// whatever udp and ipx say.
struct CFakeDevice {
    uint8_t node[6] = {};
    uint8_t ip[4] = {};
    bool udp = true;  // answers discovery on UDP
    bool ipx = false; // answers discovery on IPX
    int comPort = 0;  // a serial device on this port (1 = COM1)
    uint8_t def[42] = {};
    // A nonzero value is returned by ReadDeviceDef before the buffer is touched.
    int32_t defResult = 0;
    // The definition reply comes only after the request's own wait (fetched with GetResponse).
    bool lateDef = false;
    // Setup data by type: device status and bytes. Missing types answer 110 (not set).
    std::map<uint16_t, std::pair<int32_t, std::vector<uint8_t>>> setup;
    // ReadBaseDef copies as much of this as the caller has room for. Left empty, it gives a
    // successful read of length 0.
    std::vector<uint8_t> baseDef;
    int32_t baseDefResult = 0;
    // One memory for the whole device. Base and slot are logged but select nothing, so bytes
    // written for one slot are read back through any other.
    uint8_t ram[256] = {};

    // The id becomes the last byte of both addresses: id 2 gives node 00 E0 62 10 20 02 and IP
    // 127.0.0.2. Ids in one test must differ, because Find returns the first match. Id 0 must not
    // be used: node bytes 0 and 5 would then both be zero, which is how a serial record is
    // recognised.
    static CFakeDevice Ethernet(uint8_t id, uint8_t family, uint8_t platform) {
        CFakeDevice d;
        const uint8_t node[6] = {0x00, 0xE0, 0x62, 0x10, 0x20, id};
        std::memcpy(d.node, node, 6);
        const uint8_t ip[4] = {127, 0, 0, id};
        std::memcpy(d.ip, ip, 4);
        // Only these two bytes of the definition are set; the other 40 stay zero.
        d.def[0] = platform;
        d.def[2] = family;
        return d;
    }
};

class CFakeZei final : public IZeiApi {
public:
    std::vector<CFakeDevice> devices;
    int32_t openTransportResult = 0;
    int32_t queryResult = 0;
    // How many of the devices answer each query in turn (past the list: all of them).
    std::vector<size_t> answersPerQuery;
    size_t queries = 0;
    // Decides the result of OpenDevice (default 0).
    std::function<int32_t(const CFakeDevice&, uint16_t timeoutMs)> openRule;

    std::vector<std::string> calls;                 // one line per call, see below
    std::vector<const ZEIDeviceRec*> closedRecords; // records passed to CloseDevice
    std::vector<std::string> ramCalls;              // "R b2 s3 @0 n1" / "W ..."
    std::set<int> openPorts;                        // serial ports held open
    // Successful opens minus closes, held at 0 from below. A surplus close can be seen only in
    // calls.
    int openTransports = 0;
    std::vector<uint16_t> transportProtocols; // protocol of every successful OpenTransport

    // Matches a serial device by the port in address[0], provided node bytes 0 and 5 are zero, and
    // a network device by all six node bytes. The pointer leads into the devices vector, so it
    // holds only until that vector is changed. A record that matches nothing gives nullptr, which
    // callers turn into a timeout or a missing port.
    CFakeDevice* Find(const ZEIDeviceRec* rec) {
        for (CFakeDevice& d : devices) {
            if (d.comPort != 0 ? d.comPort == rec->address[0] && rec->nodeAddress[0] == 0 && rec->nodeAddress[5] == 0
                               : std::memcmp(d.node, rec->nodeAddress, 6) == 0 && d.comPort == 0)
                return &d;
        }
        return nullptr;
    }
    // Uses the same zero test as Find to tell serial records. The node form prints the last byte
    // alone, in decimal.
    static std::string Name(const ZEIDeviceRec* rec) {
        if (rec->nodeAddress[0] == 0 && rec->nodeAddress[5] == 0) return "COM" + std::to_string(rec->address[0]);
        return "node" + std::to_string(rec->nodeAddress[5]);
    }
    // The match is anchored at the start of the entry but open at its end: "OpenDevice" counts
    // opens of every device, "Open" would also count OpenTransport, and "node1" would also count
    // node10.
    size_t Count(const std::string& prefix) const {
        return size_t(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    int32_t Open(uint16_t version) override {
        calls.push_back("Open " + std::to_string(version));
        return version == 3 ? 0 : ZEI_ERR_VERSION;
    }
    int32_t Close() override {
        calls.push_back("Close");
        return 0;
    }
    int32_t OpenTransport(ZEITransportRec* t, uint16_t version, void* source) override {
        calls.push_back("OpenTransport k" + std::to_string(t->kind) + " p" + std::to_string(t->protocol) + " v" +
                        std::to_string(version) + (source ? " src" : ""));
        if (openTransportResult != 0) return openTransportResult;
        ++openTransports;
        transportProtocols.push_back(t->protocol);
        return 0;
    }
    int32_t CloseTransport(ZEITransportRec* t) override {
        calls.push_back("CloseTransport p" + std::to_string(t->protocol));
        if (openTransports > 0) --openTransports;
        return 0;
    }
    int32_t OpenDevice(ZEITransportRec* t, ZEIDeviceRec* rec, uint16_t version, uint16_t timeoutMs, uint16_t retries,
                       uint32_t ab) override {
        calls.push_back("OpenDevice " + Name(rec) + " v" + std::to_string(version) + " t" + std::to_string(timeoutMs) +
                        " r" + std::to_string(retries) + " ab" + std::to_string(ab));
        rec->timeout = timeoutMs;
        rec->retries = retries;
        rec->addressedBroadcast = ab;
        rec->broadcast = ab;
        rec->transport = 1;
        CFakeDevice* d = Find(rec);
        if (t->kind == ZEI_TRANSPORT_SERIAL) {
            const int port = rec->address[0];
            if (openPorts.count(port)) return 16; // the port is held by another open record
            if (d == nullptr) return 2;           // no such port
            openPorts.insert(port);
        }
        if (d == nullptr) return ZEI_ERR_TIMEOUT;
        return openRule ? openRule(*d, timeoutMs) : 0;
    }
    int32_t CloseDevice(ZEIDeviceRec* rec) override {
        calls.push_back("CloseDevice " + Name(rec));
        closedRecords.push_back(rec);
        if (rec->transport != 0 && rec->nodeAddress[0] == 0 && rec->nodeAddress[5] == 0)
            openPorts.erase(rec->address[0]);
        rec->transport = 0;
        return 0;
    }
    int32_t QueryDevices(ZEITransportRec* t, ZEIDeviceRec* out, uint16_t* count, uint16_t version) override {
        calls.push_back("QueryDevices p" + std::to_string(t->protocol) + " n" + std::to_string(*count) + " v" +
                        std::to_string(version));
        if (queryResult != 0) return queryResult;
        const size_t answering = queries < answersPerQuery.size() ? answersPerQuery[queries] : devices.size();
        ++queries;
        uint16_t found = 0;
        int32_t rc = 0;
        for (size_t i = 0; i < std::min(answering, devices.size()); ++i) {
            const CFakeDevice& d = devices[i];
            const bool answers = t->protocol == ZEI_PROTOCOL_UDP ? d.udp : t->protocol == ZEI_PROTOCOL_IPX && d.ipx;
            if (!answers || d.comPort != 0) continue;
            if (found < *count) {
                ZEIDeviceRec& r = out[found];
                uint8_t* a = r.address;
                if (t->protocol == ZEI_PROTOCOL_UDP) {
                    a[0] = 2;
                    a[2] = 0x70;
                    a[3] = 0x70;
                    std::memcpy(a + 4, d.ip, 4);
                } else {
                    a[0] = 6;
                    std::memset(a + 2, 0x11, 4); // network number
                    std::memcpy(a + 6, d.node, 6);
                }
                std::memcpy(r.nodeAddress, d.node, 6);
            } else {
                rc = ZEI_ERR_BUFFER_SMALL;
            }
            ++found;
        }
        *count = found;
        return rc;
    }
    int32_t ReadDeviceDef(ZEIDeviceRec* rec, uint8_t* buffer, uint16_t size) override {
        calls.push_back("ReadDeviceDef " + Name(rec));
        CFakeDevice* d = Find(rec);
        if (rec->transport == 0) return ZEI_ERR_NO_TRANSPORT;
        if (d == nullptr) return ZEI_ERR_TIMEOUT;
        if (d->defResult != 0) return d->defResult;
        if (d->lateDef && rec->timeout == 0) return ZEI_ERR_TIMEOUT; // sent; the reply is on its way
        std::memcpy(buffer, d->def, std::min<size_t>(size, sizeof d->def));
        return 0;
    }
    // Waits for replies pass at once.
    CManualClock clock{0};
    IClock& Clock() override { return clock; }

    // Hands out the definition of a lateDef device behind 9 zero bytes, 51 bytes in all, and needs
    // at least that much room. It does not check that a request was sent, and match is only
    // logged. Every refusal gives the same ZEI_ERR_NO_DATA.
    int32_t GetResponse(ZEIDeviceRec* rec, uint8_t* buffer, int* length, uint32_t match) override {
        calls.push_back("GetResponse " + Name(rec) + " m" + std::to_string(match));
        CFakeDevice* d = Find(rec);
        if (d == nullptr || !d->lateDef || rec->transport == 0 || *length < 9 + 42) return ZEI_ERR_NO_DATA;
        std::memset(buffer, 0, 9);
        std::memcpy(buffer + 9, d->def, 42);
        *length = 9 + 42;
        return 0;
    }
    // The first buffer byte is read on entry, so the caller must have set it. 0xB1 only adds
    // "extended" to the log; the reply is the same either way.
    int32_t ReadBaseDef(ZEIDeviceRec* rec, uint8_t* buffer, uint16_t* length) override {
        calls.push_back("ReadBaseDef " + Name(rec) + (buffer[0] == 0xB1 ? " extended" : "") + " n" +
                        std::to_string(*length));
        CFakeDevice* d = Find(rec);
        if (d == nullptr || rec->transport == 0) return ZEI_ERR_TIMEOUT;
        if (d->baseDefResult != 0) return d->baseDefResult;
        const uint16_t n = uint16_t(std::min<size_t>(*length, d->baseDef.size()));
        std::memcpy(buffer, d->baseDef.data(), n);
        *length = n;
        return 0;
    }
    int32_t ReadSetupData(ZEIDeviceRec* rec, uint16_t type, uint8_t* buffer, uint16_t* length) override {
        calls.push_back("ReadSetupData " + Name(rec) + " " + std::to_string(type) + " n" + std::to_string(*length));
        CFakeDevice* d = Find(rec);
        if (d == nullptr || rec->transport == 0) return ZEI_ERR_TIMEOUT;
        auto it = d->setup.find(type);
        if (it == d->setup.end()) {
            *length = 0;
            return 110;
        }
        // Data and length are delivered whatever the stored status is, so a failing item still
        // writes its bytes to the buffer.
        const uint16_t n = uint16_t(std::min<size_t>(*length, it->second.second.size()));
        std::memcpy(buffer, it->second.second.data(), n);
        *length = n;
        return it->second.first;
    }
    // Logged in ramCalls, so Count does not see shared RAM traffic.
    int32_t ReadSharedRAM(ZEIDeviceRec* rec, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                          uint8_t* buffer) override {
        ramCalls.push_back("R b" + std::to_string(base) + " s" + std::to_string(slot) + " @" + std::to_string(address) +
                           " n" + std::to_string(length));
        CFakeDevice* d = Find(rec);
        if (d == nullptr || rec->transport == 0) return ZEI_ERR_TIMEOUT;
        // The sum is formed as int and cannot wrap: 250 + 6 is still accepted, 250 + 7 is refused
        // with the buffer untouched.
        if (address + length > 256) return 0x0005;
        std::memcpy(buffer, d->ram + address, length);
        return 0;
    }
    int32_t WriteSharedRAM(ZEIDeviceRec* rec, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                           const uint8_t* data) override {
        ramCalls.push_back("W b" + std::to_string(base) + " s" + std::to_string(slot) + " @" + std::to_string(address) +
                           " n" + std::to_string(length));
        CFakeDevice* d = Find(rec);
        if (d == nullptr || rec->transport == 0) return ZEI_ERR_TIMEOUT;
        // The same limit as for reading; a refused write changes no byte.
        if (address + length > 256) return 0x0005;
        std::memcpy(d->ram + address, data, length);
        return 0;
    }
};
