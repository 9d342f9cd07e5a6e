#pragma once
// The type name of a ZEI device, from three bytes of its device definition.
#include <cstdint>
#include <string>

// Bytes of the device definition that the workbench reads.
inline constexpr int DEVDEF_PLATFORM = 0;   // platform code (model number for drives and Snapnet)
inline constexpr int DEVDEF_FAMILY = 2;     // device family
inline constexpr int DEVDEF_F_VARIANT = 15; // 1 = the "-F" variant

// Device families.
inline constexpr uint8_t FAMILY_LBK = 0;  // Ethernet base controller
inline constexpr uint8_t FAMILY_LNET = 1; // Ethernet communication module
inline constexpr uint8_t FAMILY_XCPU = 2; // PC-based controller
inline constexpr uint8_t FAMILY_DVX = 3;  // Ethernet drive interface
inline constexpr uint8_t FAMILY_RMX = 4;  // Ethernet remote master
inline constexpr uint8_t FAMILY_SNAP = 6; // Snapnet module
inline constexpr uint8_t FAMILY_FBK = 7;  // fieldbus base controller

// Platform codes (definition byte 0, `basePlatform`).
inline constexpr int32_t PLATFORM_M5 = 2;
inline constexpr int32_t PLATFORM_M6 = 3;
inline constexpr int32_t PLATFORM_M7 = 4;
inline constexpr int32_t PLATFORM_N1M = 10;

// `definition` is the 42-byte device definition (at least 16 bytes are read).
void DeviceTypeName(const uint8_t* definition, std::string& text);
