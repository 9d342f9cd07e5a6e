// Seed maker for the image, .twb and base-definition targets: writes fuzz/corpus/<target>/seed-*
// from configurations built with the workbench's own classes and from the demo plant's base
// definitions. Run by hand (scripts/fuzz seeds) when a format changes; the seeds are committed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "config/JsonConfig.h"
#include "links/DeviceTypeName.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"
#include "talvo/sim/Scenario.h"
#include "talvo/sim/ZeiDevice.h"

namespace fs = std::filesystem;

static void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

static std::vector<uint8_t> ImageOf(CConfigStore& store) {
    store.Encode();
    return std::vector<uint8_t>(store.Image(), store.Image() + CFG_IMAGE_SIZE);
}

static std::vector<uint8_t> Twb(const std::vector<uint8_t>& image, uint32_t version = 1) {
    std::vector<uint8_t> file(256, 0);
    for (int i = 0; i < 4; ++i) file[i] = uint8_t(version >> (8 * i));
    file[4] = 1;
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

// Every input function type in turn, with each scaling it accepts, outputs of every type, tables
// and profiles of every type.
static void FullConfiguration(CConfigStore& store, int variant) {
    store.Reset(true);
    CIOConfigBlock* io = store.IOConfig();
    io->name = "Seed" + std::to_string(variant);
    io->description = "A configuration with every kind of block";
    io->outputMapAddress = 01400 + variant;
    io->inputMapAddress = 02000;
    for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
        auto f = CreateFreshInputFunction(1 + (slot + variant) % 5);
        if (!f) continue;
        for (uint8_t t = 1; t <= 3; ++t) {
            if (f->AcceptsScalingType(uint8_t(1 + (t + variant) % 3))) {
                io->SetScaling(slot, CreateFreshScaling(uint8_t(1 + (t + variant) % 3)));
                break;
            }
        }
        io->SetFunction(slot, std::move(f));
    }
    for (int out = 0; out < IO_OUTPUT_COUNT; ++out) {
        io->outputs[out].type = (out + variant) % 9;
    }
    for (int i = 0; i < 3; ++i) {
        auto table = std::make_unique<CPresetTable>();
        table->id = store.FindFreeId();
        table->name = "Table" + std::to_string(i);
        for (int e = 0; e < 5 + 20 * i; ++e) table->AddEntry(uint8_t(e % 6), uint16_t(e * 10), e * 100 - 500);
        store.Add(std::move(table));
    }
    for (uint8_t type = 0; type <= 4; ++type) {
        auto profile = std::make_unique<CPulseProfile>();
        profile->id = store.FindFreeId();
        profile->name = "Profile" + std::to_string(type);
        profile->profileType = type;
        if (type == PROFILE_DYNAMIC_POSITIONING) profile->SetAccelRate(0.5f);
        profile->Calculate();
        store.Add(std::move(profile));
    }
}

int main(int argc, char** argv) {
    const fs::path corpus = argc > 1 ? argv[1] : "fuzz/corpus";
    CConfigStore store;
    std::vector<std::vector<uint8_t>> images;
    images.push_back(ImageOf(store)); // fresh
    for (int v = 0; v < 3; ++v) {
        FullConfiguration(store, v);
        images.push_back(ImageOf(store));
    }
    // As many tables as the image takes.
    store.Reset(true);
    while (store.CanAddBlock(BLOCK_TYPE_PRESET_TABLE)) {
        auto table = std::make_unique<CPresetTable>();
        table->id = store.FindFreeId();
        table->AddEntry(PRESET_TOGGLE, 0, int32_t(table->id));
        store.Add(std::move(table));
    }
    images.push_back(ImageOf(store));
    // An empty directory, and the failures: marker, version, checksum.
    std::vector<uint8_t> empty(CFG_IMAGE_SIZE, 0);
    empty[0] = CFG_MARKER_1, empty[1] = CFG_MARKER_2, empty[2] = CFG_FORMAT_VERSION;
    images.push_back(empty);
    auto bad = images[1];
    bad[1] = 'X';
    images.push_back(bad);
    bad = images[1];
    bad[2] = 2;
    images.push_back(bad);
    bad = images[1];
    bad[CFG_BLOCK_SIZE * 2 + 5] ^= 0x40;
    images.push_back(bad);

    for (size_t i = 0; i < images.size(); ++i) {
        Write(corpus / "image", "seed-" + std::to_string(i), images[i]);
        Write(corpus / "twb", "seed-" + std::to_string(i), Twb(images[i]));
    }
    Write(corpus / "twb", "seed-bad-version", Twb(images[0], 2));
    Write(corpus / "twb", "seed-short-header", std::vector<uint8_t>(100, 1));
    auto shortImage = Twb(images[1]);
    shortImage.resize(256 + 1000);
    Write(corpus / "twb", "seed-short-image", shortImage);

    // JSON documents: the exports of the images that decode, and the images themselves for the
    // export side of the JSON target.
    for (size_t i = 0; i < images.size(); ++i) {
        std::vector<uint8_t> seed = {1};
        seed.insert(seed.end(), images[i].begin(), images[i].end());
        Write(corpus / "json_import", "seed-image-" + std::to_string(i), seed);
        std::memcpy(store.Image(), images[i].data(), CFG_IMAGE_SIZE);
        if (store.Decode() != DECODE_OK) continue;
        std::string text;
        try {
            text = talvo::cli::ExportConfig(store).dump(2);
        } catch (const talvo::cli::FieldError& e) {
            std::fprintf(stderr, "image seed %zu has no JSON form: %s\n", i, e.what());
            continue;
        }
        seed = {0};
        seed.insert(seed.end(), text.begin(), text.end());
        Write(corpus / "json_import", "seed-json-" + std::to_string(i), seed);
    }

    // Read Module against a module that answers like the real one: Program mode, transfers
    // supported, every command done at the first poll, then the image in the window.
    for (size_t i : {size_t(0), size_t(1), size_t(4)}) {
        std::vector<uint8_t> control = {0, 1, 0, 1};
        auto command = [&] { control.insert(control.end(), {0, 0, 0, 1}); };
        for (int piece = 0; piece < 128; ++piece) command();
        command(); // information block
        control.push_back(0);
        for (int b = 0; b < 20; ++b) control.push_back(uint8_t(b < 12 ? 0 : b));
        command(); // output reads
        control.insert(control.end(), {0, 0, 0, 1, 0});
        control.insert(control.end(), {0, 1}); // Write Module: mode
        for (int piece = 0; piece < 129; ++piece) command();
        std::vector<uint8_t> seed = {uint8_t(control.size()), uint8_t(control.size() >> 8)};
        seed.insert(seed.end(), control.begin(), control.end());
        seed.insert(seed.end(), images[i].begin(), images[i].end());
        Write(corpus / "module_read", "seed-" + std::to_string(i), seed);
    }

    // Firmware files: each platform, with and without an extra header, and a bad kind.
    const uint16_t codes[] = {2, 4, 10};
    for (int p = 0; p < 3; ++p) {
        for (uint32_t extra : {0u, 27u}) {
            std::vector<uint8_t> file(155 + extra + 300);
            file[0] = uint8_t(p); // the target's platform index
            uint8_t* h = file.data() + 1;
            h[2] = uint8_t(codes[p]);
            h[4] = 5;
            h[73] = 1, h[74] = 5, h[75] = 7;
            h[89] = uint8_t(extra);
            for (size_t i = 155 + extra; i + 1 < file.size(); ++i) h[i] = uint8_t(i * 13);
            Write(corpus / "ceb", "seed-p" + std::to_string(p) + "-e" + std::to_string(extra), file);
            if (extra == 0) {
                h[4] = 6;
                Write(corpus / "ceb", "seed-p" + std::to_string(p) + "-bad-kind", file);
            }
        }
    }

    // Base definitions of the demo plant, with the platform index the base-definition target uses.
    const talvo::sim::SScenario plant = talvo::sim::DemoPlant();
    for (size_t k = 0; k < plant.devices.size(); ++k) {
        talvo::sim::CZeiDevice device(plant.devices[k], 0);
        const int platform = plant.devices[k].platform;
        const uint8_t index = platform == PLATFORM_M5 ? 1
            : platform == PLATFORM_M6                 ? 2
            : platform == PLATFORM_M7                 ? 3
            : platform == PLATFORM_N1M                ? 4
                                                      : 5;
        std::vector<uint8_t> seed = {index, 64};
        const auto def = device.BaseDefinition(true);
        seed.insert(seed.end(), def.begin(), def.end());
        Write(corpus / "basedef", "seed-" + std::to_string(k), seed);
    }
    return 0;
}
