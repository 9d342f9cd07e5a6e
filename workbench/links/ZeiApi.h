#pragma once
// The ZEI library calls the workbench makes, behind one small interface: the links and the
// Select Ethernet Device dialog call the library through it, so that their rules can also be
// exercised against a scripted device set.
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "zei.h"

class IZeiApi {
public:
    virtual ~IZeiApi() = default;

    virtual int32_t Open(uint16_t version) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t OpenTransport(ZEITransportRec* transport, uint16_t version, void* sourceAddress) = 0;
    virtual int32_t CloseTransport(ZEITransportRec* transport) = 0;
    virtual int32_t OpenDevice(ZEITransportRec* transport, ZEIDeviceRec* device, uint16_t version, uint16_t timeoutMs,
                               uint16_t retries, uint32_t addressedBroadcast) = 0;
    virtual int32_t CloseDevice(ZEIDeviceRec* device) = 0;
    virtual int32_t QueryDevices(ZEITransportRec* transport, ZEIDeviceRec* devices, uint16_t* count,
                                 uint16_t version) = 0;
    virtual int32_t ReadDeviceDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t bufferSize) = 0;
    // The reply to the record's last request if it has arrived (ZEIGetResponse, without waiting);
    // ZEI_ERR_NO_DATA while it has not.
    virtual int32_t GetResponse(ZEIDeviceRec*, uint8_t*, int*, uint32_t) { return ZEI_ERR_NO_DATA; }
    // The clock that waits for the network are measured with: the machine's own for the library
    // (whatever clock the windows' loop runs on), a manual one for a scripted device set.
    virtual IClock& Clock() { return SystemClock(); }
    virtual int32_t ReadBaseDef(ZEIDeviceRec* device, uint8_t* buffer, uint16_t* length) = 0;
    virtual int32_t ReadSetupData(ZEIDeviceRec* device, uint16_t type, uint8_t* buffer, uint16_t* length) = 0;
    virtual int32_t ReadSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                                  uint8_t* buffer) = 0;
    virtual int32_t WriteSharedRAM(ZEIDeviceRec* device, uint16_t base, uint16_t slot, uint16_t address,
                                   uint16_t length, const uint8_t* data) = 0;
};

// The ZEI library itself (libzei32_3).
IZeiApi& ZeiLibrary();

// Sizes the workbench uses with the library.
inline constexpr uint16_t ZEI_DEVICE_DEF_SIZE = 42;    // device definition buffer
inline constexpr uint16_t ZEI_BASE_DEF_SIZE = 1000;    // extended base definition buffer
inline constexpr uint8_t ZEI_BASE_DEF_EXTENDED = 0xB1; // first byte: ask for the extended form
inline constexpr int ZEI_SCAN_MAX_ANSWERS = 256;       // discovery answers one scan looks at

// What is wrong with the setting ZEI_BROADCAST_ADDR, or "" when it is unset or usable: a setting
// the library cannot use makes every scan find nothing, so it is named before a scan.
std::string ZeiBroadcastSettingProblem();
