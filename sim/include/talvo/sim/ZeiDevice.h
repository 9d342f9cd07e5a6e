// ZeiDevice.h - one simulated ZEI device (base controller, communication
// module, PC-based controller ...): it answers every request the ZEI library
// can send, from its definitions, setup data, bases and slot modules.
// Not thread-safe by itself; the simulator calls it under its plant lock.
#ifndef TALVO_SIM_ZEIDEVICE_H
#define TALVO_SIM_ZEIDEVICE_H

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "talvo/sim/Scenario.h"
#include "talvo/sim/TalvoModule.h"

namespace talvo::sim {

// Device status words in status replies.
constexpr uint16_t DEV_STATUS_OK = 0;
constexpr uint16_t DEV_STATUS_UNSUPPORTED = 0x0001; // function not offered by this device
constexpr uint16_t DEV_STATUS_MALFORMED = 0x0004;   // request too short or inconsistent
constexpr uint16_t DEV_STATUS_NOT_SET = 110;        // setup item not set or not known
constexpr uint16_t DEV_STATUS_BAD_LENGTH = 111;     // setup item of the wrong size

// Setup data types the device keeps.
constexpr uint16_t SETUP_IP_ADDRESS = 16;
constexpr uint16_t SETUP_SUBNET_MASK = 17;
constexpr uint16_t SETUP_GATEWAY = 18;
constexpr uint16_t SETUP_NODE_NAME = 22;
constexpr uint16_t SETUP_NODE_NUMBER = 32;
constexpr uint16_t SETUP_DESCRIPTION = 38;

constexpr size_t DEVICE_DEF_SIZE = 42;
constexpr uint32_t TWO_PHASE_FINAL_MS = 20; // time a device takes to store before its final reply

// One reply payload (after the 9-byte header) and how long after the
// request it leaves.
struct SReply {
    std::vector<uint8_t> payload;
    uint32_t delayMs = 0;
};

struct SDeviceStats {
    uint32_t requests = 0; // requests handled (after loss)
    uint32_t lost = 0;     // requests dropped by the loss fault
    uint32_t ignored = 0;  // malformed, bad CRC or addressed to another MAC
    uint32_t replies = 0;  // reply packets sent (duplicates included)
    std::map<uint8_t, uint32_t> byFunction;
};

class CZeiDevice {
public:
    CZeiDevice(const SDeviceSpec& desc, uint64_t nowUs);

    const SDeviceSpec& Desc() const { return spec_; }
    const std::array<uint8_t, 6>& Mac() const { return spec_.mac; }
    std::string TypeName() const { return DeviceTypeName(spec_.platform, spec_.family, spec_.fVariant); }

    // Handles one request payload (function code onwards); appends the
    // replies. No reply at all for a request the device ignores.
    void Handle(const uint8_t* payload, size_t n, std::vector<SReply>& replies, uint64_t nowUs);
    void Tick(uint64_t nowUs);

    // ---- inspection and control for tests -------------------------------
    CTalvoModule* Module(int base, int slot);
    std::vector<std::pair<int, int>> ModuleAddresses() const; // (base, slot) of every module
    std::vector<uint8_t> DeviceDefinition() const;
    std::vector<uint8_t> BaseDefinition(bool extended) const;
    bool SetupItem(uint16_t type, std::vector<uint8_t>& out) const;
    void SetSetupItem(uint16_t type, const std::vector<uint8_t>& data) { setup_[type] = data; }
    void DeleteSetupItem(uint16_t type) { setup_.erase(type); }
    SDeviceFaults& Faults() { return spec_.faults; }
    SDeviceStats& Stats() { return stats_; }
    uint32_t NextRequestIndex() { return ++requestIndex_; }
    uint32_t NextReplyIndex() { return ++replyIndex_; }

private:
    struct SBase {
        int base;
        bool ioController;
        std::vector<std::unique_ptr<CTalvoModule>> modules;
    };

    void StatusReply(std::vector<SReply>& r, uint16_t status, const uint8_t* data = nullptr, size_t n = 0,
                     uint32_t delayMs = 0) const;
    void TwoPhase(std::vector<SReply>& r, uint8_t function, uint16_t status) const;
    void SharedRam(const uint8_t* p, size_t n, bool write, std::vector<SReply>& r, uint64_t nowUs);
    void SetupRequest(const uint8_t* p, size_t n, std::vector<SReply>& r);
    void MemoryRequest(const uint8_t* p, size_t n, std::vector<SReply>& r);
    void CommRequest(const uint8_t* p, size_t n, std::vector<SReply>& r);
    void IoImage(std::vector<uint8_t>& out) const;

    SDeviceSpec spec_;
    std::vector<SBase> bases_;
    std::map<uint16_t, std::vector<uint8_t>> setup_;
    std::vector<uint8_t> writtenBaseDef_;
    std::map<uint16_t, std::vector<uint8_t>> memory_; // by memory type
    std::array<std::deque<uint8_t>, 2> serialQueues_; // port loopback
    std::array<std::array<uint8_t, 8>, 2> serialSetup_{};
    std::vector<uint8_t> ioOutputs_;
    SDeviceStats stats_;
    uint32_t requestIndex_ = 0;
    uint32_t replyIndex_ = 0;
};

} // namespace talvo::sim

#endif
