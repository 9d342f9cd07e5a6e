// ZeiMemoryDevice.h - a device record on the in-memory transport: the peer is a function, and
// the library's clock moves only while it waits, so time-outs cost no real time.
#ifndef TESTS_ZEI_ZEIMEMORYDEVICE_H
#define TESTS_ZEI_ZEIMEMORYDEVICE_H

#include <functional>
#include <vector>

#include "ZeiInternal.h"
#include "ZeiMemoryTransport.h"
#include "ZeiPeer.h"

namespace zeitest {

class CMemoryDevice {
public:
    // Called with each request sent (its sequence number and payload); appends the replies.
    using Script = std::function<void(uint16_t sequence, const Bytes& payload, std::vector<Bytes>& replies)>;

    explicit CMemoryDevice(Script script, uint16_t timeoutMs = 100, uint16_t retries = 0) : script_(std::move(script)) {
        zeimem::SetPeer([this](const uint8_t* packet, size_t n, std::vector<std::vector<uint8_t>>& replies) {
            zei::ZeiRequestView v;
            zei::ZeiParseRequest(packet, n, v);
            ++sends;
            if (script_) script_(v.sequence, Bytes(v.payload, v.payload + v.payloadLength), replies);
        });
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr);
        const uint8_t address[] = {2, 0, 0x70, 0x70, 127, 0, 0, 1};
        std::memcpy(device.address, address, sizeof address);
        openDevice = ZEIOpenDevice(&transport, &device, ZEI_API_VERSION, timeoutMs, retries, 0);
    }
    ~CMemoryDevice() {
        ZEICloseDevice(&device);
        ZEICloseTransport(&transport);
        zeimem::Remove();
    }
    CMemoryDevice(const CMemoryDevice&) = delete;
    CMemoryDevice& operator=(const CMemoryDevice&) = delete;

    ZEITransportRec transport{};
    ZEIDeviceRec device{};
    int32_t openDevice = -1;
    int sends = 0;

private:
    Script script_;
};

// A reply whose CRC field no longer fits its payload (and is not the 0 that means "no CRC").
inline Bytes Spoiled(Bytes reply) {
    const uint16_t good = zei::ZeiGetU16(reply.data() + zei::ZEI_OFS_CRC);
    uint16_t bad = static_cast<uint16_t>(good ^ 0x5A5A);
    if (bad == 0) bad = 1;
    zei::ZeiPutU16(reply.data() + zei::ZEI_OFS_CRC, bad);
    return reply;
}

} // namespace zeitest

#endif
