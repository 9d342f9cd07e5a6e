#include "links/ZeiApi.h"

#include "platform/BroadcastSetting.h"

namespace {

// Forwards every call to the exported function of the same name.
class CZeiLibraryApi final : public IZeiApi {
public:
    int32_t Open(uint16_t version) override { return ZEIOpen(version); }
    int32_t Close() override { return ZEIClose(); }
    int32_t OpenTransport(ZEITransportRec* transport, uint16_t version, void* sourceAddress) override {
        return ZEIOpenTransport(transport, version, sourceAddress);
    }
    int32_t CloseTransport(ZEITransportRec* transport) override { return ZEICloseTransport(transport); }
    int32_t OpenDevice(ZEITransportRec* transport, ZEIDeviceRec* device, uint16_t version, uint16_t timeoutMs,
                       uint16_t retries, uint32_t addressedBroadcast) override {
        return ZEIOpenDevice(transport, device, version, timeoutMs, retries, addressedBroadcast);
    }
    int32_t CloseDevice(ZEIDeviceRec* device) override { return ZEICloseDevice(device); }
    int32_t QueryDevices(ZEITransportRec* transport, ZEIDeviceRec* devices, uint16_t* count,
                         uint16_t version) override {
        return ZEIQueryDevices(transport, devices, count, version);
    }
    int32_t ReadDeviceDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize) override {
        return ZEIReadDeviceDef(device, buffer, bufferSize);
    }
    int32_t GetResponse(ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t match) override {
        return ZEIGetResponse(device, buffer, length, match);
    }
    int32_t ReadBaseDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length) override {
        return ZEIReadBaseDef(device, buffer, length);
    }
    int32_t ReadSetupData(ZEIDeviceRec* device, uint16_t type, uint8_t* buffer, uint16_t* length) override {
        return ZEIReadSetupData(device, type, buffer, length);
    }
    int32_t ReadSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                          uint8_t* buffer) override {
        return ZEIReadSharedRAM(device, base, slot, address, length, buffer);
    }
    int32_t WriteSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                           const uint8_t* data) override {
        return ZEIWriteSharedRAM(device, base, slot, address, length, data);
    }
};

} // namespace

// The object is built on the first call and lasts until the program ends, so a link can hold the
// reference for its whole life.
IZeiApi& ZeiLibrary() {
    static CZeiLibraryApi api;
    return api;
}

std::string ZeiBroadcastSettingProblem() {
    SBroadcastAddress address;
    std::string value;
    if (ReadBroadcastSetting(ZEI_UDP_PORT, address, &value)) return {};
    return std::string(BROADCAST_SETTING) + "=\"" + value +
        "\" cannot be used: it must be an IPv4 address, optionally with a port (127.255.255.255:28784)";
}
