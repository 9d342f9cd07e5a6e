// Fuzz target: the 16384-byte configuration image as it comes from a module or a file.
// CheckHeader and Decode must never read outside the image, and what Decode accepts must be a
// configuration the workbench can show and store again: its descriptions are built, it encodes
// to an image that decodes again, and from there on encoding is stable (same fingerprint); the
// rule check of the configuration runs on it.
#include <array>
#include <string>

#include "FuzzCheck.h"
#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/IOConfigBlock.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"

static void Exercise(const CConfigStore& store) {
    std::string text;
    for (int i = 0; i < store.Count(); ++i) {
        CConfigBlock* block = store.At(i);
        FUZZ_CHECK(block != nullptr);
        if (const char* name = block->Name()) text = name;
        if (auto* io = dynamic_cast<CIOConfigBlock*>(block)) {
            for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
                if (CInputFunction* f = io->Function(slot)) {
                    f->Description(text);
                    f->ShortName(text);
                }
                if (CScaling* s = io->Scaling(slot)) {
                    text = s->DescribeScaling();
                    text = s->FormatValue(0);
                    text = s->FormatRaw(123456);
                    text = s->FormatRaw(-1);
                    (void)s->ScaledToRaw(s->RawToScaled(1000));
                }
            }
            for (int out = 0; out < IO_OUTPUT_COUNT; ++out) io->DescribeOutput(out, text);
            (void)io->UsesPlcOutputs();
            for (int ch = 0; ch < 2; ++ch)
                for (int fn = 0; fn < 2; ++fn) (void)io->OutputDataMode(ch, fn);
        } else if (auto* profile = dynamic_cast<CPulseProfile*>(block)) {
            (void)profile->ComputeStats();
        }
    }
    // The rules of Configure IO on whatever decodes (they open it in Configure IO's working copy).
    for (const ConfigRuleBreak& b : ValidateConfig(store)) FUZZ_CHECK(!b.message.empty());
    text = ConfigRuleWarning(store);
    (void)store.TotalBlocks();
    (void)store.FindFreeId();
    (void)store.CanAddBlock(BLOCK_TYPE_PRESET_TABLE);
    (void)store.CanAddBlock(BLOCK_TYPE_PULSE_PROFILE);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CConfigStore store;
    store.ClearImage();
    if (size > CFG_IMAGE_SIZE) size = CFG_IMAGE_SIZE;
    if (size > 0) std::memcpy(store.Image(), data, size);

    uint16_t total = 0;
    uint8_t entries = 0;
    const int header = store.CheckHeader(&total, &entries);
    FUZZ_CHECK(header == DECODE_OK || header == DECODE_BAD_MARKER || header == DECODE_UNSUPPORTED);
    const int rc = store.Decode();
    FUZZ_CHECK(rc >= DECODE_OK && rc <= DECODE_UNSUPPORTED);
    if (header != DECODE_OK) FUZZ_CHECK(rc == header);
    if (rc != DECODE_OK) {
        FUZZ_CHECK(store.Count() == 0);
        return 0;
    }
    FUZZ_CHECK(store.Count() == entries);
    Exercise(store);

    // Store it again: what was decoded, encoded and decoded again must encode to the same image
    // (Encode after Decode is idempotent), or a read and write back would change the module.
    const uint16_t first = store.EncodeAndFingerprint();
    std::array<uint8_t, CFG_IMAGE_SIZE> encoded;
    std::memcpy(encoded.data(), store.Image(), encoded.size());
    const int blocks = store.Count();
    FUZZ_CHECK(store.Decode() == DECODE_OK);
    // Every block survives the round trip (a directory cut short would lose some silently).
    FUZZ_CHECK(store.Count() == blocks);
    Exercise(store);
    const uint16_t second = store.EncodeAndFingerprint();
    FUZZ_CHECK(first == second);
    FUZZ_CHECK(std::memcmp(encoded.data(), store.Image(), encoded.size()) == 0);
    return 0;
}
