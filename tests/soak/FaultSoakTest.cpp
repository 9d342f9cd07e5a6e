// Fault soak: configurations written to a simulated module and read back through the main
// window's own Write Module and Read Module sequences, while the plant loses, duplicates, delays
// and corrupts packets. Every transfer must either arrive whole (the fingerprints agree) or end
// with the workbench's failure message; a success with different content is the fault this
// looks for. TALVO_SOAK_TRANSFERS and TALVO_SOAK_LOSS make the run longer or harsher by hand
// (TALVO_SOAK_SEED varies the configurations and the plant's losses, for runs side by side):
//   TALVO_SOAK_TRANSFERS=500 TALVO_SOAK_LOSS=0.10 [TALVO_SOAK_MIX=loss] build/tests/soak_tests
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/TransferPlant.h"

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}
double EnvDouble(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atof(v) : fallback;
}

struct CTally {
    int verified = 0; // arrived whole
    int reported = 0; // ended with a failure message
    int silent = 0;   // no message, different content: the fault
};

// Which 128-byte pieces differ, and whether the module holds the wanted piece one place later
// (a piece stored twice) or not at all.
std::string DifferingPieces(const uint8_t* wanted, const uint8_t* stored) {
    std::string text;
    int shown = 0;
    for (size_t p = 0; p < CFG_IMAGE_SIZE / 128 && shown < 4; ++p) {
        if (std::memcmp(wanted + p * 128, stored + p * 128, 128) == 0) continue;
        const bool shifted =
            p + 1 < CFG_IMAGE_SIZE / 128 && std::memcmp(wanted + p * 128, stored + (p + 1) * 128, 128) == 0;
        const bool repeated = p > 0 && std::memcmp(stored + p * 128, stored + (p - 1) * 128, 128) == 0;
        text += (text.empty() ? "" : ", ") + std::string("piece ") + std::to_string(p) +
            (repeated      ? " repeats the previous piece"
                 : shifted ? " stored one place later"
                           : " differs");
        ++shown;
    }
    return text;
}

// What a faultless read of the module gives: its stored image decoded and encoded again (an
// image that a failed write left undecodable can only be read with a message).
int CanonicalFingerprint(const std::array<uint8_t, CFG_IMAGE_SIZE>& stored) {
    CConfigStore store;
    std::memcpy(store.Image(), stored.data(), stored.size());
    if (store.Decode() != DECODE_OK) return -1;
    return store.EncodeAndFingerprint();
}

// The faults as they were set: the mix the soak really runs.
std::string MixText(const talvo::sim::SDeviceFaults& f) {
    char text[256];
    std::snprintf(text, sizeof text, "%.0f%% requests lost", f.lossRate * 100);
    std::string out = text;
    if (f.duplicateReplies) out += ", every reply duplicated";
    if (f.lateEvery) {
        std::snprintf(text, sizeof text, ", every %uth reply %u ms late", f.lateEvery, f.lateMs);
        out += text;
    }
    if (f.badCrcEvery) {
        std::snprintf(text, sizeof text, ", every %uth reply with a bad CRC", f.badCrcEvery);
        out += text;
    }
    if (f.replyDelayMs) {
        std::snprintf(text, sizeof text, ", replies %u ms later", f.replyDelayMs);
        out += text;
    }
    return out;
}

void PrintTally(const char* what, const CTally& t) {
    std::printf("  %s %d verified, %d reported failed, %d silently wrong\n", what, t.verified, t.reported, t.silent);
}

struct CSoakResult {
    CTally writes, reads;
    int readable = 0, readableVerified = 0; // reads of a module that holds a configuration that decodes
    std::vector<std::string> silentWrites, silentReads;
};

CSoakResult RunSoak() {
    CSoakResult result;
    const int transfers = EnvInt("TALVO_SOAK_TRANSFERS", 4);
    const double loss = EnvDouble("TALVO_SOAK_LOSS", 0.10);
    const unsigned seed = unsigned(EnvInt("TALVO_SOAK_SEED", 12345));
    transfer::CTransferPlant plant;
    std::string error;
    if (!plant.Start(error, 0, seed)) {
        ADD_FAILURE() << error;
        return result;
    }
    CWorkbenchDlg& w = plant.Window();

    talvo::sim::SDeviceFaults faults;
    faults.lossRate = loss;
    // TALVO_SOAK_MIX=loss: request loss alone; otherwise duplicates, late and bad-CRC replies too.
    const char* mix = std::getenv("TALVO_SOAK_MIX");
    if (mix != nullptr && *mix != 0 && std::string(mix) != "loss" && std::string(mix) != "all")
        std::printf("soak: TALVO_SOAK_MIX=%s is not a mix (loss, all); running all faults\n", mix);
    if (mix == nullptr || std::string(mix) != "loss") {
        faults.duplicateReplies = true;
        faults.lateEvery = 37; // later than the link's 100 ms wait: a re-send crosses the late reply
        faults.lateMs = 150;
        faults.badCrcEvery = 97;
        faults.replyDelayMs = 1;
    }
    std::mt19937 rng(seed); // the configurations written
    std::printf("soak: %d transfers each way; faults: %s\n", transfers, MixText(faults).c_str());
    std::fflush(stdout);
    // Figures as the run goes, so a long run stopped early still tells something.
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    auto showProgress = [&](int done, bool always) {
        const auto now = std::chrono::steady_clock::now();
        if (!always && now - lastShown < std::chrono::seconds(5)) return;
        lastShown = now;
        const double seconds = std::chrono::duration<double>(now - start).count();
        std::printf("soak: %d of %d done after %.0f s; writes %d/%d/%d, reads %d/%d/%d (verified/reported/silent)\n",
                    done, transfers, seconds, result.writes.verified, result.writes.reported, result.writes.silent,
                    result.reads.verified, result.reads.reported, result.reads.silent);
        std::fflush(stdout);
    };
    for (int i = 0; i < transfers; ++i) {
        // Sizes from the fresh configuration up to most of the image.
        transfer::FillConfiguration(w.Store(), rng, i % 4 == 3 ? 60 : int(rng() % 12));
        w.Store().Encode();
        if (w.Store().TotalBlocks() >= CFG_IMAGE_BLOCKS) {
            ADD_FAILURE() << "configuration " << i << " does not fit the image";
            break;
        }
        // The configuration is its first TotalBlocks() blocks; what the module keeps past them is
        // not part of it (a last piece that a command sent twice stored again lands there).
        const std::vector<uint8_t> wanted(w.Store().Image(),
                                          w.Store().Image() + w.Store().TotalBlocks() * CFG_BLOCK_SIZE);

        plant.SetFaults(faults);
        plant.ui.messages.clear();
        const size_t keepAlives = plant.ui.keepAlives;
        w.WriteModuleConfig();
        const bool writeReported = !plant.ui.messages.empty();
        plant.SetFaults({});
        // The window painted throughout, and a failure box never sits beside "Same as Module".
        EXPECT_GT(plant.ui.keepAlives, keepAlives);
        EXPECT_EQ(plant.ui.busyDepth, 0);
        if (writeReported) {
            EXPECT_EQ(w.Fingerprints().Module(), -1) << "write " << i;
        }
        if (std::memcmp(plant.ModuleImage().data(), wanted.data(), wanted.size()) == 0)
            ++result.writes.verified;
        else if (writeReported)
            ++result.writes.reported;
        else {
            ++result.writes.silent;
            result.silentWrites.push_back("write " + std::to_string(i) +
                                          ": no message, the module holds other content (" +
                                          DifferingPieces(w.Store().Image(), plant.ModuleImage().data()) + ")");
            std::printf("soak: %s\n", result.silentWrites.back().c_str());
        }

        plant.SetFaults(faults);
        plant.ui.messages.clear();
        w.ReadModuleConfig();
        const bool readReported = !plant.ui.messages.empty();
        plant.SetFaults({});
        if (readReported) {
            EXPECT_EQ(w.Fingerprints().Module(), -1) << "read " << i;
        }
        const int canonical = CanonicalFingerprint(plant.ModuleImage());
        if (canonical != -1) {
            ++result.readable;
            if (w.Store().EncodeAndFingerprint() == canonical) ++result.readableVerified;
        }
        if (w.Store().EncodeAndFingerprint() == canonical)
            ++result.reads.verified;
        else if (readReported)
            ++result.reads.reported;
        else {
            ++result.reads.silent;
            result.silentReads.push_back("read " + std::to_string(i) +
                                         ": no message, other content than the module's (" +
                                         DifferingPieces(plant.ModuleImage().data(), w.Store().Image()) + ")");
            std::printf("soak: %s\n", result.silentReads.back().c_str());
        }
        showProgress(i + 1, i + 1 == transfers);
    }
    const auto stats = plant.Stats();
    std::printf("soak: %d transfers each way; faults: %s\n", transfers, MixText(faults).c_str());
    PrintTally("writes:", result.writes);
    PrintTally("reads: ", result.reads);
    std::printf("  reads of a module holding a configuration that decodes: %d of %d verified\n",
                result.readableVerified, result.readable);
    std::printf("  plant: %u requests, %u lost, %u replies\n", stats.requests, stats.lost, stats.replies);
    return result;
}

TEST(FaultSoak, TransfersArriveWholeOrSayTheyFailed) {
    const CSoakResult r = RunSoak();
    for (const auto& note : r.silentWrites) ADD_FAILURE() << note;
    for (const auto& note : r.silentReads) ADD_FAILURE() << note;
    EXPECT_EQ(r.writes.silent, 0);
    EXPECT_EQ(r.reads.silent, 0);
}

// A spoiled reply is no answer: the request is sent again, and a 39-block read (about a hundred
// exchanges) with one spoiled reply anywhere in it arrives whole, without a message.
TEST(SpoiledReply, OneSpoiledReplyDoesNotFailAConfigurationRead) {
    transfer::CTransferPlant plant;
    std::string error;
    ASSERT_TRUE(plant.Start(error)) << error;
    CWorkbenchDlg& w = plant.Window();
    w.Store().Reset(true);
    for (int t = 0; w.Store().TotalBlocks() < 39 && w.Store().CanAddBlock(BLOCK_TYPE_PRESET_TABLE); ++t) {
        auto table = std::make_unique<CPresetTable>();
        table->id = w.Store().FindFreeId();
        table->name = "T" + std::to_string(t);
        table->AddEntry(1, uint16_t(t), t * 1000);
        w.Store().Add(std::move(table));
        w.Store().Encode();
    }
    ASSERT_EQ(w.Store().TotalBlocks(), 39);
    w.WriteModuleConfig();
    ASSERT_TRUE(plant.ui.messages.empty());
    const int written = CanonicalFingerprint(plant.ModuleImage());
    for (const uint32_t at : {1u, 7u, 40u, 90u}) {
        w.Store().Reset(true);
        const uint16_t crcErrors = plant.Link().Device()->crcErrorCount;
        talvo::sim::SDeviceFaults f;
        f.badCrcAt = at;
        plant.SetFaults(f);
        plant.ui.messages.clear();
        w.ReadModuleConfig();
        plant.SetFaults({});
        EXPECT_TRUE(plant.ui.messages.empty()) << "spoiled reply " << at;
        EXPECT_EQ(w.Store().EncodeAndFingerprint(), written) << "spoiled reply " << at;
        EXPECT_EQ(w.Store().TotalBlocks(), 39) << "spoiled reply " << at;
        EXPECT_EQ(plant.Link().Device()->crcErrorCount, uint16_t(crcErrors + 1)) << "spoiled reply " << at;
    }
}

} // namespace
