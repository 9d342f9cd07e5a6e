// Simulator.h - the plant simulator: the ZEI devices of a scenario on
// loopback UDP (and one of them on a pseudo-terminal), served by one thread.
//
//   talvo::sim::CSimulator sim(talvo::sim::DemoPlant());
//   talvo::sim::SSimOptions opt;          // port 0 = ephemeral
//   opt.subnet = "127.0.42";              // devices at 127.0.42.N
//   std::string err;
//   if (!sim.Start(opt, err)) ...;
//   setenv("ZEI_BROADCAST_ADDR", sim.BroadcastAddress().c_str(), 1);
//   ... ZEI library calls ...
//   sim.WithModule(mac, base, slot, [](talvo::sim::CTalvoModule& m) { ... });
//   sim.Stop();
//
// Front ends. Each device binds its own address 127.x.y.N on the ZEI port
// and answers unicast requests there. One listener binds the loopback
// broadcast address (127.255.255.255) on the same port: Linux delivers a
// datagram sent to 127.255.255.255 (with SO_BROADCAST on the sender) to
// sockets bound to that address or to INADDR_ANY, not to sockets bound to a
// unicast 127.x address, so every broadcast arrives exactly once. Discovery
// is answered by every device and requests carrying the addressed-broadcast
// extension only by the device with that MAC (none for an unknown MAC); all
// replies leave from the answering device's own socket. Only loopback
// addresses are ever bound.
#ifndef TALVO_SIM_SIMULATOR_H
#define TALVO_SIM_SIMULATOR_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "talvo/sim/Scenario.h"
#include "talvo/sim/TalvoModule.h"
#include "talvo/sim/ZeiDevice.h"

namespace talvo::sim {

constexpr uint16_t SIM_DEFAULT_PORT = 28784;

struct SSimOptions {
    uint16_t port = 0;  // 0 = ephemeral (chosen by the listener's bind)
    std::string subnet; // "127.A.B": device IPs 127.x.y.N become 127.A.B.N; "127.A": 127.A.y.N
    std::string broadcastAddress = "127.255.255.255";
    bool udp = true;
    bool serial = false; // serve one device on a pseudo-terminal
    uint32_t seed = 1;   // random source of the loss fault
};

struct SDeviceInfo {
    std::array<uint8_t, 6> mac{};
    std::string ip;
    uint16_t port = 0;
    std::string typeName;
    uint8_t family = 0;
};

class CSimulator {
public:
    explicit CSimulator(SScenario scenario);
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Binds the front ends and starts the serving thread. False with a
    // message when a scenario address is not loopback or a bind fails.
    bool Start(const SSimOptions& options, std::string& error);
    void Stop();
    bool Running() const;

    uint16_t Port() const;
    // "127.255.255.255:PORT", the value for ZEI_BROADCAST_ADDR.
    std::string BroadcastAddress() const;
    // Slave side of the pseudo-terminal, empty without serial.
    std::string SerialPath() const;
    std::vector<SDeviceInfo> Devices() const;

    // Runs fn under the plant lock; false when there is no such device/module.
    bool WithDevice(const std::array<uint8_t, 6>& mac, const std::function<void(CZeiDevice&)>& fn);
    bool WithModule(const std::array<uint8_t, 6>& mac, int base, int slot,
                    const std::function<void(CTalvoModule&)>& fn);
    // Shared-RAM access to a module as the CPU of its base makes it (the comm-server simulator's
    // way in), on the plant's clock and under its lock. Returns a shared-RAM status word
    // (SR_STATUS_NO_MODULE without such a device or module).
    uint16_t ModuleRead(const std::array<uint8_t, 6>& mac, int base, int slot, uint16_t address, uint16_t length,
                        uint8_t* out);
    uint16_t ModuleWrite(const std::array<uint8_t, 6>& mac, int base, int slot, uint16_t address, const uint8_t* data,
                         uint16_t length);
    bool SetDeviceFaults(const std::array<uint8_t, 6>& mac, const SDeviceFaults& faults);
    SDeviceStats Stats(const std::array<uint8_t, 6>& mac);

private:
    struct SImpl;
    std::unique_ptr<SImpl> impl_;
};

} // namespace talvo::sim

#endif
