#pragma once
// The module link: the one object through which every window reaches its TALVO module — device
// selection, byte access to the module's 256-byte shared RAM with the command handshake, and the
// polling timers with their notifications.
#include <cstdint>
#include <string>

#include "platform/MessageTarget.h"

inline constexpr uint32_t WM_MODULE_MODE_NOTIFY = 0x8065;
inline constexpr uint32_t WM_MODULE_DATA_NOTIFY = 0x8066; // wParam 0 status/scan time, 1 output block
inline constexpr uint32_t WM_COMM_STATUS_NOTIFY = 0x8068; // wParam the new communication result

inline constexpr uint16_t MODULE_ADDRESS_NONE = 0xFFFF;
inline constexpr int MODULE_LIST_MAX = 32;

enum ModuleMode : uint8_t {
    MODE_STARTUP = 0,
    MODE_PROGRAM = 1,
    MODE_RUN = 2,
    MODE_BOOT = 3,
    MODE_OFFLINE = 0xFE,
    MODE_UNKNOWN = 0xFF,
};

inline constexpr size_t STATUS_BLOCK_ADDR = 10;
inline constexpr size_t STATUS_BLOCK_SIZE = 46;
inline constexpr size_t OUTPUT_BLOCK_ADDR = 64;
inline constexpr size_t OUTPUT_BLOCK_SIZE = 48;

// Timer periods of the polling.
inline constexpr uint32_t MODE_POLL_MS = 5000;
inline constexpr uint32_t SCAN_POLL_MS = 250;
inline constexpr uint32_t MONITOR_POLL_MS = 50;

using HWND = CMessageTarget*;

class CModuleLink {
public:
    // The common block every link starts with; windows read and write it directly.
    HWND ownerWindow = nullptr;
    HWND modeNotifyWindow = nullptr;
    HWND monitorNotifyWindow = nullptr;
    HWND scanNotifyWindow = nullptr;
    HWND commStatusWindow = nullptr;
    int32_t lastCommError = 0;
    uint16_t moduleAddress = MODULE_ADDRESS_NONE;
    uint8_t moduleMode = MODE_UNKNOWN;
    uint16_t scanTime = 0;
    uint16_t maxScanTime = 0;
    int32_t isIoController = 0;
    int32_t outputsJustWritten = 0;
    int32_t basePlatform = 0;
    uint8_t statusMirror[STATUS_BLOCK_SIZE] = {};
    uint8_t outputMirror[OUTPUT_BLOCK_SIZE] = {};
    uint8_t outputSent[OUTPUT_BLOCK_SIZE] = {};

    CModuleLink() = default;
    CModuleLink(const CModuleLink&) = delete;
    CModuleLink& operator=(const CModuleLink&) = delete;

    // The operations, in their fixed slot order.
    virtual ~CModuleLink() = default;
    virtual int SelectDevice() = 0;
    virtual int IsDeviceOpen() = 0;
    // Fills up to 32 module addresses (the caller sets them to 0xFFFF first); returns the count.
    virtual int ReadModuleList(uint16_t* addresses) = 0;
    virtual void SetModuleAddress(uint16_t address) { moduleAddress = address; }
    virtual int RefreshModuleMode() = 0;
    // 0 when the handshake ended (the module's final command byte in *result), 0xFF when it failed.
    virtual uint8_t SendCommand(uint8_t command, uint8_t* result) = 0;
    virtual int WriteSharedRAM(uint16_t address, uint8_t count, const uint8_t* data) = 0;
    virtual int ReadSharedRAM(uint16_t address, uint8_t count, uint8_t* data) = 0;
    virtual void StartModePolling(HWND window) = 0;
    virtual void StopModePolling() = 0;
    virtual void StartScanTimePolling(HWND window) = 0;
    virtual void StopScanTimePolling() = 0;
    virtual void StartMonitorPolling(HWND window) = 0;
    virtual void StopMonitorPolling() = 0;
    virtual void GetAddressLabel(std::string& text) = 0;
    virtual void GetAddressText(std::string& text) = 0;
    virtual void GetDeviceTypeName(std::string& text) = 0;
    virtual int SelfTest() = 0;
};
