#pragma once
// A simulated plant with one TALVO module and the workbench's main window reaching it over the
// ZEI Ethernet link, as the user's Read Module and Write Module do. Shared by the fault soak and
// the transfer benchmarks. The plant runs on its own loopback subnet and ephemeral port.
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "config/Crc16.h"
#include "config/IOConfigBlock.h"
#include "core/WorkbenchDlg.h"
#include "links/ZeiEthernetLink.h"
#include "platform/EventLoop.h"
#include "platform/RecordingUiHost.h"
#include "platform/UiHost.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"
#include "talvo/sim/Simulator.h"
#include "zei.h"

namespace transfer {

inline constexpr uint16_t MODULE_ADDRESS = 0x0002; // base 0, slot 2
inline const std::array<uint8_t, 6> MAC = {0x00, 0xE0, 0x62, 0x10, 0x44, 0x02};

inline talvo::sim::SScenario OneModule(uint32_t commandMs) {
    talvo::sim::SScenario scenario;
    talvo::sim::SDeviceSpec device;
    device.ip = "127.0.0.1";
    device.mac = MAC;
    device.platform = 2;
    talvo::sim::SBaseSpec base;
    base.base = 0;
    talvo::sim::SModuleSpec module;
    module.slot = MODULE_ADDRESS & 0xFF;
    module.mode = talvo::sim::MODE_PROGRAM;
    module.config.source = talvo::sim::SConfigSpec::Source::Fresh;
    module.timing.commandMs = commandMs;
    base.modules.push_back(module);
    device.bases.push_back(base);
    scenario.devices.push_back(device);
    return scenario;
}

inline std::string UniqueSubnet() {
    static std::atomic<unsigned> counter{0};
    const unsigned a = 100 + unsigned(getpid()) % 100;
    const unsigned b = 1 + (unsigned(getpid()) / 100 + counter++) % 250;
    return "127." + std::to_string(a) + "." + std::to_string(b);
}

// The plant, the ZEI device record (opened as the Select Ethernet Device dialog opens it), the
// link and the main window with the module selected.
class CTransferPlant {
public:
    explicit CTransferPlant(uint32_t commandMs = 2) : sim_(OneModule(commandMs)) {}
    ~CTransferPlant() {
        window_.reset();
        link_.reset();
        if (opened_) {
            ZEICloseDevice(&device_);
            ZEICloseTransport(&transport_);
            ZEIClose();
        }
        sim_.Stop();
    }

    // False with a message when the plant or the device cannot be reached. `lossSeed` seeds the
    // plant's random loss.
    bool Start(std::string& error, uint32_t replyDelayMs = 0, uint32_t lossSeed = 1) {
        talvo::sim::SSimOptions options;
        options.subnet = UniqueSubnet();
        options.seed = lossSeed;
        if (!sim_.Start(options, error)) return false;
        setenv("ZEI_BROADCAST_ADDR", sim_.BroadcastAddress().c_str(), 1);
        ZEIOpen(ZEI_API_VERSION);
        transport_.kind = ZEI_TRANSPORT_SOCKET;
        transport_.protocol = ZEI_PROTOCOL_UDP;
        if (ZEIOpenTransport(&transport_, ZEI_API_VERSION, nullptr) != 0) return Fail(error, "transport");
        ZEISetQueryTimeout(300);
        ZEIDeviceRec found[4] = {};
        uint16_t count = 4;
        if (ZEIQueryDevices(&transport_, found, &count, ZEI_API_VERSION) != 0 || count != 1)
            return Fail(error, "discovery");
        device_ = found[0];
        // As the Ethernet link opens the device chosen in its dialog.
        if (ZEIOpenDevice(&transport_, &device_, ZEI_API_VERSION, 100, 2, 1) != 0) return Fail(error, "open");
        opened_ = true;
        link_ = std::make_unique<CZeiEthernetLink>(loop_, ui, &device_);
        link_->moduleAddress = MODULE_ADDRESS;
        window_ = std::make_unique<CWorkbenchDlg>(link_.get(), ui, loop_, "/tmp", "soak");
        SetFaults({});
        window_->ReadModuleConfig(); // as after the module selection; clears the old-firmware flag
        if (!ui.messages.empty() || window_->OldFirmware() != 0) return Fail(error, "first read");
        talvo::sim::SDeviceFaults f;
        f.replyDelayMs = replyDelayMs;
        SetFaults(f);
        return true;
    }

    void SetFaults(const talvo::sim::SDeviceFaults& faults) { sim_.SetDeviceFaults(MAC, faults); }

    // The fingerprint of what the module stores.
    uint16_t ModuleFingerprint() {
        uint16_t crc = 0;
        sim_.WithModule(MAC, 0, MODULE_ADDRESS & 0xFF, [&](talvo::sim::CTalvoModule& m) {
            crc = talvo::Crc16Xmodem(m.StoredImage().data(), m.StoredImage().size());
        });
        return crc;
    }
    std::array<uint8_t, CFG_IMAGE_SIZE> ModuleImage() {
        std::array<uint8_t, CFG_IMAGE_SIZE> image{};
        sim_.WithModule(MAC, 0, MODULE_ADDRESS & 0xFF, [&](talvo::sim::CTalvoModule& m) { image = m.StoredImage(); });
        return image;
    }
    talvo::sim::SDeviceStats Stats() { return sim_.Stats(MAC); }

    CWorkbenchDlg& Window() { return *window_; }
    CZeiEthernetLink& Link() { return *link_; }
    CConfigStore& Store() { return window_->Store(); }
    CRecordingUiHost ui;

private:
    bool Fail(std::string& error, const char* what) {
        error = std::string("plant: ") + what + " failed";
        return false;
    }

    talvo::sim::CSimulator sim_;
    CEventLoop loop_{SystemClock()};
    ZEITransportRec transport_{};
    ZEIDeviceRec device_{};
    bool opened_ = false;
    std::unique_ptr<CZeiEthernetLink> link_;
    std::unique_ptr<CWorkbenchDlg> window_;
};

// Whether `block` still fits the 255-block image beside what the store holds (with room for one
// more directory block).
inline bool Fits(const CConfigStore& store, const CConfigBlock& block) {
    return store.TotalBlocks() + block.BlockCount() + 1u < CFG_IMAGE_BLOCKS;
}

// A configuration of up to `tables` preset tables and a profile, with texts from `rng`, so that
// transfers differ in size and content; it always fits the image.
inline void FillConfiguration(CConfigStore& store, std::mt19937& rng, int tables) {
    store.Reset(true);
    CIOConfigBlock* io = store.IOConfig();
    io->name = "Soak " + std::to_string(rng() % 100000);
    io->description = "run " + std::to_string(rng());
    io->outputMapAddress = int32_t(rng() % 4096);
    for (int t = 0; t < tables && store.CanAddBlock(BLOCK_TYPE_PRESET_TABLE); ++t) {
        auto table = std::make_unique<CPresetTable>();
        table->id = store.FindFreeId();
        table->name = "T" + std::to_string(t);
        const int entries = 1 + int(rng() % 60);
        for (int e = 0; e < entries; ++e) table->AddEntry(uint8_t(rng() % 6), uint16_t(rng() % 1000), int32_t(rng()));
        if (!Fits(store, *table)) break;
        store.Add(std::move(table));
    }
    if (store.CanAddBlock(BLOCK_TYPE_PULSE_PROFILE)) {
        auto profile = std::make_unique<CPulseProfile>();
        profile->id = store.FindFreeId();
        profile->name = "P";
        profile->pulsesOrRate = 5000 + rng() % 50000;
        profile->Calculate();
        if (Fits(store, *profile)) store.Add(std::move(profile));
    }
}

// The largest configuration: preset tables until the image holds 255 blocks.
inline void FillToCapacity(CConfigStore& store) {
    store.Reset(true);
    while (store.CanAddBlock(BLOCK_TYPE_PRESET_TABLE)) {
        auto table = std::make_unique<CPresetTable>();
        table->id = store.FindFreeId();
        for (int e = 0; e < 5; ++e) table->AddEntry(PRESET_SET, 0, int32_t(table->id) * 100 + e);
        store.Add(std::move(table));
    }
}

} // namespace transfer
