// SimFixture.h - a simulated plant in-process on its own loopback subnet and
// ephemeral port, plus the client-side helpers the tests share (through the
// ZEI library, as the workbench reaches a plant).
#ifndef TESTS_SIM_SIMFIXTURE_H
#define TESTS_SIM_SIMFIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "talvo/sim/Simulator.h"
#include "zei.h"

namespace simtest {

using talvo::sim::CSimulator;
using talvo::sim::CTalvoModule;
using Mac = std::array<uint8_t, 6>;

inline const Mac M5_MAC = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x02};
inline const Mac N1M_MAC = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x03};
inline const Mac M7_MAC = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x04};
inline const Mac LNET_MAC = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x05};

// A loopback subnet 127.A.B of its own for each plant of this process.
inline std::string UniqueSubnet() {
    static std::atomic<unsigned> counter{0};
    const unsigned a = 1 + static_cast<unsigned>(getpid()) % 200;
    const unsigned b = 1 + (static_cast<unsigned>(getpid()) / 200 + counter++) % 250;
    return "127." + std::to_string(a) + "." + std::to_string(b);
}

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls cond every few ms for up to ms milliseconds.
template <typename F>
bool WaitFor(int ms, F cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        Sleep(5);
    }
    return cond();
}

class SimFixture : public ::testing::Test {
protected:
    // On a subnet of its own; with `subnet` "" the scenario's own addresses (on a port of its own).
    void StartPlant(talvo::sim::SScenario scenario, const std::string& subnet = UniqueSubnet()) {
        sim_ = std::make_unique<CSimulator>(std::move(scenario));
        talvo::sim::SSimOptions opt;
        opt.subnet = subnet;
        std::string err;
        ASSERT_TRUE(sim_->Start(opt, err)) << err;
        setenv("ZEI_BROADCAST_ADDR", sim_->BroadcastAddress().c_str(), 1);
        ASSERT_EQ(ZEIOpen(ZEI_API_VERSION), 0);
        transport_.kind = ZEI_TRANSPORT_SOCKET;
        transport_.protocol = ZEI_PROTOCOL_UDP;
        ASSERT_EQ(ZEIOpenTransport(&transport_, ZEI_API_VERSION, nullptr), 0);
        ZEISetQueryTimeout(300);
    }

    void TearDown() override {
        for (ZEIDeviceRec* d : open_) ZEICloseDevice(d);
        for (ZEIDeviceRec* d : open_) delete d;
        if (sim_) {
            ZEICloseTransport(&transport_);
            ZEIClose();
            sim_->Stop();
        }
    }

    std::vector<ZEIDeviceRec> Query(int32_t* result = nullptr, uint16_t room = 50) {
        std::vector<ZEIDeviceRec> recs(room);
        std::memset(recs.data(), 0, recs.size() * sizeof(ZEIDeviceRec));
        uint16_t count = room;
        const int32_t r = ZEIQueryDevices(&transport_, recs.data(), &count, ZEI_API_VERSION);
        if (result != nullptr) *result = r;
        recs.resize(std::min<uint16_t>(count, room));
        return recs;
    }

    // Opens a device the way the workbench does: addressed broadcast to its MAC.
    ZEIDeviceRec* Open(const Mac& mac, uint16_t timeoutMs = 100, uint16_t retries = 2) {
        auto* d = new ZEIDeviceRec{};
        std::memcpy(d->nodeAddress, mac.data(), 6);
        EXPECT_EQ(ZEIOpenDevice(&transport_, d, ZEI_API_VERSION, timeoutMs, retries, 1), 0);
        open_.push_back(d);
        return d;
    }

    // Opens a device by unicast to its own address.
    ZEIDeviceRec* OpenUnicast(const Mac& mac, uint16_t timeoutMs = 100, uint16_t retries = 2) {
        auto* d = new ZEIDeviceRec{};
        for (const auto& info : sim_->Devices())
            if (info.mac == mac) {
                uint8_t ip[4];
                EXPECT_EQ(ParseIp(info.ip, ip), true);
                d->address[0] = 2;
                d->address[2] = static_cast<uint8_t>(info.port >> 8);
                d->address[3] = static_cast<uint8_t>(info.port);
                std::memcpy(d->address + 4, ip, 4);
            }
        std::memcpy(d->nodeAddress, mac.data(), 6);
        EXPECT_EQ(ZEIOpenDevice(&transport_, d, ZEI_API_VERSION, timeoutMs, retries, 0), 0);
        open_.push_back(d);
        return d;
    }

    static bool ParseIp(const std::string& ip, uint8_t out[4]) {
        unsigned a, b, c, e;
        if (std::sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &e) != 4) return false;
        out[0] = static_cast<uint8_t>(a);
        out[1] = static_cast<uint8_t>(b);
        out[2] = static_cast<uint8_t>(c);
        out[3] = static_cast<uint8_t>(e);
        return true;
    }

    // The command handshake: write the code to address 1, read it back until
    // 0 or 0xFF (at most 5 s). Returns the final byte, or -1 on a failed access
    // or time limit.
    static int Command(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint8_t code) {
        if (ZEIWriteSharedRAM(d, base, slot, 1, 1, &code) != 0) return -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            uint8_t b = 0;
            if (ZEIReadSharedRAM(d, base, slot, 1, 1, &b) != 0) return -1;
            if (b == 0 || b == 0xFF) return b;
        }
        return -1;
    }

    static int ReadByte(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint16_t address) {
        uint8_t b = 0;
        if (ZEIReadSharedRAM(d, base, slot, address, 1, &b) != 0) return -1;
        return b;
    }

    std::unique_ptr<CSimulator> sim_;
    ZEITransportRec transport_{};
    std::vector<ZEIDeviceRec*> open_;
};

} // namespace simtest

#endif
