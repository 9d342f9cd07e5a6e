#pragma once
// The command protocol spoken through a TALVO module's shared RAM: the address map, the command
// codes and the small blocks that commands leave in the data window.
#include <cstdint>
#include <string>

// Shared-RAM map.
inline constexpr uint16_t SR_MODE = 0;               // module mode
inline constexpr uint16_t SR_COMMAND = 1;            // command byte of the handshake
inline constexpr uint16_t SR_TRANSFER_SUPPORT = 3;   // 0: firmware too old for configuration transfers
inline constexpr uint16_t SR_SCAN_TIME = 6;          // scan time and maximum scan time, us
inline constexpr uint16_t SR_BOOTER_VERSION = 17;    // after CMD_READ_BOOTER_VERSION
inline constexpr uint16_t SR_BOOTER_VERSION_2 = 123; // second location, used when 17 reads 0
inline constexpr uint16_t SR_BLOCK_INDEX = 124;      // configuration block index, 0 before a transfer
inline constexpr uint16_t SR_DATA_WINDOW = 128;      // 128-byte data window
inline constexpr uint16_t SR_SIZE = 256;
inline constexpr uint8_t SR_PIECE_SIZE = 128; // one piece of the image: two 64-byte blocks

enum ModuleCommand : uint8_t {
    CMD_GOTO_PROGRAM = 1,
    CMD_GOTO_RUN = 2,
    CMD_ENTER_BOOT = 3,
    CMD_CONFIG_WRITE_FIRST = 4,
    CMD_CONFIG_READ_FIRST = 5,
    CMD_CONFIG_WRITE_END = 6,
    CMD_ERASE_OS = 8,
    CMD_OS_CHUNK = 9,
    CMD_VALIDATE_OS = 11,
    CMD_READ_INFO = 17,
    CMD_FINISH_OS_UPDATE = 19,
    CMD_CONFIG_WRITE_NEXT = 20,
    CMD_CONFIG_READ_NEXT = 21,
    CMD_READ_BOOTER_VERSION = 22,
    CMD_READ_HW_INFO = 23,
    CMD_SET_OUTPUT_READS = 24,
    CMD_QUERY_OUTPUT_READS = 25,
    CMD_DO_TEST = 26,
};

// The module's final value of the command byte when it could not carry a command out.
inline constexpr uint8_t CMD_RESULT_REFUSED = 0xFF;

// Module information block (after CMD_READ_INFO).
inline constexpr size_t MODULE_INFO_SIZE = 20;
inline constexpr size_t INFO_OFF_SKIP_CONFIRM = 4; // uint32 0xFFFFFFFF: firmware update asks nothing
inline constexpr size_t INFO_OFF_OS_VERSION = 8;
inline constexpr size_t INFO_OFF_BOOTER_VERSION = 12;

// Hardware information block (after CMD_READ_HW_INFO).
inline constexpr size_t HW_INFO_SIZE = 6;

// Output-read state as QueryOutputReads reports it.
inline constexpr int OUTPUT_READS_NOT_APPLICABLE = -2;
inline constexpr int OUTPUT_READS_UNKNOWN = -1;
inline constexpr int OUTPUT_READS_SUSPENDED = 0;
inline constexpr int OUTPUT_READS_ENABLED = 1;

// The texts of the hardware information block: part number by the model code (empty for an
// unknown one), revision "%c%c" (byte 1, then byte 0) and serial "00 00 %02X %02X %02X %02X";
// all three "- - - - - - - -" when the module gives no information (revision 0xFF 0xFF).
struct SHardwareInfoText {
    std::string partNumber, hardwareRevision, serialNumber;
};
SHardwareInfoText HardwareInfoText(const uint8_t* block);

// A 4-byte version (major, minor, uint16 build) as "%d.%d.%d"; all zero as "--------".
std::string FormatVersion(const uint8_t* version);
// The version as one comparable number: major << 24 | minor << 16 | build.
uint32_t VersionNumber(const uint8_t* version);
