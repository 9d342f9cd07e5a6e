#pragma once
// The simulated comm server: it answers every message of the comm-server protocol on its endpoint
// like the programming software's server would. Its links reach PLCs of a simulated plant
// (talvo::sim::CSimulator): shared-RAM requests go to the plant's modules, so a module reached
// through the server is the same module the plant serves over ZEI. Link selection follows a
// script (what a person would pick in the server's dialog); faults can be set per link.
//
//   talvo::sim::CSimulator plant(talvo::sim::DemoPlant());
//   plant.Start(options, err);                     // udp = false is enough for the server
//   CSimCommServer server(plant, DefaultCommServerConfig(talvo::sim::DemoPlant()));
//   server.Start(dir, err);                        // the endpoint "IPCCommServer" in dir
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ipc/IPCServer.h"
#include "messages/CommMessages.h"
#include "talvo/sim/Scenario.h"
#include "talvo/sim/Simulator.h"

struct SCommLinkFaults {
    bool failAccess = false;    // every shared-RAM request and periodic read of the link fails
    bool failReads = false;     // only reads fail (writes go through)
    uint32_t failCode = 0x0102; // the result code of such a failure
    uint32_t slowReplyMs = 0;   // answers to shared-RAM requests leave this much later
    uint32_t dropAtRequest = 0; // the connection is dropped at the Nth next shared-RAM request
    bool oversizeReads = false; // reads are answered with more data bytes than asked for
};

struct SCommLinkConfig {
    uint32_t id = 0;
    std::string name;
    uint32_t family = COMM_FAMILY_M5_A;
    std::array<uint8_t, 6> device{}; // the plant device whose bases the PLC runs
    // The PLC's I/O configuration table (at 270 for M5 and M7, at 268 for N1M); empty = made from
    // the device's modules: TALVO 0x51 (M5) or 0x1A (M7) at base * 11 + slot, or 0x38 0x01 (N1M)
    // at 2 * slot; any other module 0x20 (M5, M7) or 0x21 0x00 (N1M).
    std::vector<uint8_t> ioTable;
    SCommLinkFaults faults;
};

struct SCommServerConfig {
    std::vector<SCommLinkConfig> links;
    // The answers of the link selection dialog, in order; then `defaultChoice` (0 = cancelled).
    std::deque<uint32_t> selectChoices;
    uint32_t defaultChoice = 0;
    // The period of each rate code of a periodic read (codes above 5 use the last).
    std::array<uint32_t, 6> ratePeriodMs{50, 250, 500, 1000, 2000, 5000};
};

// One link per base controller of the scenario (family 0) on an M5 (2), M7 (4) or N1M (10)
// platform, numbered from 1, named after the node name; the first is the default choice.
SCommServerConfig DefaultCommServerConfig(const talvo::sim::SScenario& scenario);
// Reads a configuration from JSON (docs/ipc-wire-format.md, "The simulated comm server").
bool ParseCommServerConfig(const std::string& json, SCommServerConfig& out, std::string& error);

// One shared-RAM request as the server received it.
struct SCommAccess {
    uint32_t linkId;
    uint16_t kind;
    uint8_t base, slot;
    uint16_t address;
    uint8_t count;
    uint32_t waitFlag;
};

// How many of the latest shared-RAM requests the simulated server keeps for inspection.
inline constexpr size_t SIM_COMM_ACCESS_RECORD = 4096;

class CSimCommServer final : public IPCServer {
public:
    CSimCommServer(talvo::sim::CSimulator& plant, SCommServerConfig config);
    ~CSimCommServer() override;

    // Serves the endpoint "IPCCommServer" in `dir`.
    bool Start(const std::string& dir, std::string& error);
    using IPCServer::Stop;

    // ---- control and inspection (any thread) ----
    void PushSelectChoice(uint32_t linkId);
    void SetLinkFaults(uint32_t linkId, const SCommLinkFaults& faults);
    void SetRatePeriods(const std::array<uint32_t, 6>& periods);
    // The latest shared-RAM requests served, oldest first: at most the record's limit (default
    // SIM_COMM_ACCESS_RECORD; 0 keeps none), so a server that runs for long keeps its size.
    std::vector<SCommAccess> Accesses();
    void ClearAccesses();
    void SetAccessRecordLimit(size_t limit);
    uint32_t MessageCount(uint16_t id);
    size_t Registrations();
    std::vector<uint32_t> AttachedLinks();
    // Sends a notice to every client as the real server might (types 18 and 26 are not acted on).
    void BroadcastMessage(const std::vector<uint8_t>& message);
    void SetPeerCredSourceForTests(IPCPeerCredSource source) { SetPeerCredSource(std::move(source)); }

protected:
    SReply OnRequest(ConnId conn, uint8_t frameType, const uint8_t* message, size_t length) override;
    void OnDisconnected(ConnId conn) override;
    int OnIdle(int64_t nowMs) override;

private:
    struct SRegistration {
        ConnId conn;
        uint32_t linkId;
        uint32_t requestHandle;
        uint32_t registration;
        CRequestBlock block;
        int64_t dueMs;
        bool delivered = false;
        bool failedLast = false;
        std::vector<uint8_t> last;
    };
    SCommLinkConfig* FindLink(uint32_t id);
    std::vector<uint8_t> TableOf(const SCommLinkConfig& link);
    // Performs a request block on the link's module; fills result and data.
    void Perform(SCommLinkConfig& link, CRequestBlock& block);
    SReply MemoryRead(const uint8_t* message, size_t length);
    SReply ModuleRequest(ConnId conn, const uint8_t* message, size_t length);
    SReply Register(ConnId conn, const uint8_t* message, size_t length);

    talvo::sim::CSimulator& plant_;
    SCommServerConfig config_;
    std::map<uint32_t, std::vector<uint8_t>> tables_;
    std::vector<SRegistration> registrations_;
    uint32_t nextRegistration_ = 1;
    std::deque<SCommAccess> accesses_;
    size_t accessLimit_ = SIM_COMM_ACCESS_RECORD;
    std::map<uint16_t, uint32_t> counts_;
    std::map<ConnId, std::multiset<uint32_t>> attached_;
};
