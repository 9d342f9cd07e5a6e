// A TALVO module through the ZEI library: the command protocol, the
// configuration transfer, modes, information blocks and the firmware download.
#include "SimFixture.h"

namespace simtest {
namespace {

using namespace talvo::sim;

// Each test gets a freshly started demo plant, so stored images, modes and injected faults do not
// carry over from one test to the next.
class ModuleTest : public SimFixture {
protected:
    void SetUp() override {
        StartPlant(DemoPlant());
        m5_ = Open(M5_MAC);
    }
    // The workbench's configuration read: command first, then the window.
    std::vector<uint8_t> ReadConfig(ZEIDeviceRec* d, uint16_t base, uint16_t slot, size_t pieces, int* failed) {
        std::vector<uint8_t> img(pieces * 128);
        uint8_t zero = 0;
        EXPECT_EQ(ZEIWriteSharedRAM(d, base, slot, 124, 1, &zero), 0);
        *failed = 0;
        for (size_t k = 0; k < pieces; ++k) {
            // No piece number is sent: the module keeps the position itself, so pieces can only be
            // fetched in order. A refused piece is counted and its window is read all the same, so
            // img is meaningful only when *failed is 0.
            if (Command(d, base, slot, k == 0 ? CMD_CONFIG_READ_FIRST : CMD_CONFIG_READ_NEXT) != 0) ++*failed;
            EXPECT_EQ(ZEIReadSharedRAM(d, base, slot, 128, 128, img.data() + 128 * k), 0);
        }
        return img;
    }
    // The workbench's configuration write: window first, then the command.
    int WriteConfig(ZEIDeviceRec* d, uint16_t base, uint16_t slot, const std::vector<uint8_t>& img) {
        uint8_t zero = 0;
        EXPECT_EQ(ZEIWriteSharedRAM(d, base, slot, 124, 1, &zero), 0);
        int refused = 0;
        // The division drops a partial last piece, so img must be a multiple of 128 bytes long.
        for (size_t k = 0; k < img.size() / 128; ++k) {
            EXPECT_EQ(ZEIWriteSharedRAM(d, base, slot, 128, 128, img.data() + 128 * k), 0);
            if (Command(d, base, slot, k == 0 ? CMD_CONFIG_WRITE_FIRST : CMD_CONFIG_WRITE_NEXT) != 0) ++refused;
        }
        // Sent even after refusals, and counted like a piece: an image of n pieces that is refused
        // throughout returns n + 1.
        if (Command(d, base, slot, CMD_CONFIG_WRITE_END) != 0) ++refused;
        return refused;
    }
    std::array<uint8_t, 16384> Stored(const Mac& mac, int base, int slot) {
        std::array<uint8_t, 16384> img{};
        // Looks into the simulator directly, past the protocol, so a test can tell what the module
        // has stored from what a transfer reports.
        sim_->WithModule(mac, base, slot, [&](CTalvoModule& m) { img = m.StoredImage(); });
        return img;
    }
    // Owned by open_: the fixture's TearDown closes and deletes it, so tests must not.
    ZEIDeviceRec* m5_ = nullptr;
};

TEST_F(ModuleTest, FreshConfigurationReadsBackWithItsHeader) {
    int failed = 0;
    const auto img = ReadConfig(m5_, 0, 3, 4, &failed);
    EXPECT_EQ(failed, 0);
    const uint8_t header[] = {0x54, 0x56, 0x01, 0x01, 0x07, 0x00, 0xF8, 0x07, 0x00, 0x01, 0x01, 0x06};
    EXPECT_EQ(std::memcmp(img.data(), header, sizeof header), 0);
    EXPECT_EQ(ReadByte(m5_, 0, 3, 3), 1); // transfer supported
}

TEST_F(ModuleTest, ConfigurationWrittenPieceByPieceReadsBackIdentical) {
    std::vector<uint8_t> img(16384);
    // i * 7 alone repeats every 256 bytes, which would hide pieces swapped two apart. With i / 128
    // added, piece k starts with 129 * k mod 256 (0, 129, 2, ...), a different value for each of
    // the 128 pieces.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 + i / 128);
    const auto before = Stored(M5_MAC, 0, 3);
    // Stored only at the end: a transfer without its end leaves the old image.
    uint8_t zero = 0;
    ASSERT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 124, 1, &zero), 0);
    ASSERT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 128, 128, img.data()), 0);
    ASSERT_EQ(Command(m5_, 0, 3, CMD_CONFIG_WRITE_FIRST), 0);
    EXPECT_EQ(Stored(M5_MAC, 0, 3), before);

    // The transfer begun above is still open. The first-piece command must start a new one, or the
    // image would be stored one piece off.
    ASSERT_EQ(WriteConfig(m5_, 0, 3, img), 0);
    const auto stored = Stored(M5_MAC, 0, 3);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), stored.begin()));
    int failed = 0;
    // 128 pieces of 128 bytes are the whole 16384-byte image, so the module's read position is at
    // the end for the check that follows.
    EXPECT_EQ(ReadConfig(m5_, 0, 3, 128, &failed), img);
    EXPECT_EQ(failed, 0);
    // A 129th piece does not exist.
    EXPECT_EQ(Command(m5_, 0, 3, CMD_CONFIG_READ_NEXT), 0xFF);
}

TEST_F(ModuleTest, ConfigurationWritesAreRefusedOutsideProgramMode) {
    // Module 0/1 of the demo runs.
    ASSERT_EQ(ReadByte(m5_, 0, 1, 0), MODE_RUN);
    const auto before = Stored(M5_MAC, 0, 1);
    std::vector<uint8_t> img(512, 0xAB);
    // 512 bytes make four pieces; each is refused and so is the end command, 4 + 1 = 5.
    EXPECT_EQ(WriteConfig(m5_, 0, 1, img), 5);
    EXPECT_EQ(Stored(M5_MAC, 0, 1), before);
    int failed = 0;
    ReadConfig(m5_, 0, 1, 1, &failed); // reads work in Run mode
    EXPECT_EQ(failed, 0);
}

TEST_F(ModuleTest, ModeCommandsAndUnknownCodes) {
    EXPECT_EQ(Command(m5_, 0, 3, CMD_GOTO_RUN), 0);
    EXPECT_EQ(ReadByte(m5_, 0, 3, 0), MODE_RUN);
    EXPECT_EQ(Command(m5_, 0, 3, CMD_GOTO_PROGRAM), 0);
    EXPECT_EQ(ReadByte(m5_, 0, 3, 0), MODE_PROGRAM);
    // The erase and chunk codes belong to the booter and are refused while the module is in
    // Program mode. The mode read after the loop shows that no refused code changed it.
    for (uint8_t code : {uint8_t(7), uint8_t(10), uint8_t(99), uint8_t(200), CMD_ERASE_OS, CMD_OS_CHUNK})
        EXPECT_EQ(Command(m5_, 0, 3, code), 0xFF) << int(code);
    EXPECT_EQ(ReadByte(m5_, 0, 3, 0), MODE_PROGRAM);
}

TEST_F(ModuleTest, CommandByteHoldsTheCodeForItsConfiguredTime) {
    // The command byte is written directly below, because Command() would poll until completion
    // and leave no chance to see the code while it is held.
    sim_->WithModule(M5_MAC, 0, 3, [](CTalvoModule& m) { m.Timing().commandMs = 300; });
    uint8_t code = CMD_READ_INFO;
    ASSERT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 1, 1, &code), 0);
    // A third of the 300 ms: late enough to catch a command that ends at once, early enough to
    // leave 200 ms for a slow machine.
    Sleep(100);
    EXPECT_EQ(ReadByte(m5_, 0, 3, 1), CMD_READ_INFO);
    EXPECT_TRUE(WaitFor(1000, [&] { return ReadByte(m5_, 0, 3, 1) == 0; }));
}

TEST_F(ModuleTest, InformationBlocks) {
    ASSERT_EQ(Command(m5_, 0, 3, CMD_READ_INFO), 0);
    uint8_t info[20];
    ASSERT_EQ(ZEIReadSharedRAM(m5_, 0, 3, 128, 20, info), 0);
    // Bytes 8 to 11 are the firmware version: major, minor and a build number with its low byte
    // first, here 1.4 build 12. The download test finds its new version in the same place.
    EXPECT_EQ(info[8], 1);
    EXPECT_EQ(info[9], 4);
    EXPECT_EQ(info[10] | info[11] << 8, 12);
    EXPECT_EQ(info[12], 0);
    EXPECT_EQ(info[13], 9);
    EXPECT_EQ(info[14] | info[15] << 8, 3);
    EXPECT_EQ(info[4] & info[5] & info[6] & info[7], 0);

    // Hardware information: the model code matches the platform.
    struct Case {
        Mac mac;
        int base, slot;
        uint8_t model;
    } cases[] = {{M5_MAC, 1, 2, 2}, {M7_MAC, 0, 1, 3}, {N1M_MAC, 0, 10, 4}};
    for (const Case& c : cases) {
        ZEIDeviceRec* d = c.mac == M5_MAC ? m5_ : Open(c.mac);
        // Every information command answers in the window at 128, so a block has to be read before
        // the next command is given.
        ASSERT_EQ(Command(d, c.base, c.slot, CMD_READ_HW_INFO), 0);
        uint8_t hw[6];
        ASSERT_EQ(ZEIReadSharedRAM(d, c.base, c.slot, 128, 6, hw), 0);
        EXPECT_EQ(hw[5], c.model);
        EXPECT_EQ(hw[1], 'A'); // revision "A1", shown byte 1 first
        EXPECT_EQ(hw[0], '1');
    }

    // On a base run by an IO controller the output-read query answers 0xFFFF.
    ASSERT_EQ(Command(m5_, 0, 3, CMD_QUERY_OUTPUT_READS), 0);
    uint8_t q[4];
    ASSERT_EQ(ZEIReadSharedRAM(m5_, 0, 3, 128, 4, q), 0);
    EXPECT_EQ(q[0], 0xFF);
    EXPECT_EQ(q[1], 0xFF);
}

TEST_F(ModuleTest, SharedRamTestPassesAndSeesAStuckBit) {
    auto runTest = [&]() -> uint32_t {
        uint8_t pattern[254];
        // Each byte gets its own address as its value, from 2 to 255; address 200 holds 200.
        // Addresses 0 and 1 are left out because they hold the mode and the command byte.
        for (int i = 0; i < 254; ++i) pattern[i] = static_cast<uint8_t>(i + 2);
        EXPECT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 2, 254, pattern), 0);
        EXPECT_EQ(Command(m5_, 0, 3, CMD_DO_TEST), 0);
        // The result replaces the pattern's bytes at 128 to 131, so the pattern is written again
        // for each run.
        uint8_t r[4] = {};
        EXPECT_EQ(ZEIReadSharedRAM(m5_, 0, 3, 128, 4, r), 0);
        // The cast matters for the top byte: 0x80 shifted by 24 as an int would reach the sign
        // bit.
        return r[0] | r[1] << 8 | r[2] << 16 | uint32_t(r[3]) << 24;
    };
    EXPECT_EQ(runTest(), 0u);
    sim_->WithModule(M5_MAC, 0, 3, [](CTalvoModule& m) {
        // The pattern's byte there is 200 = 0xC8, which has bit 0x08 set, so a bit stuck at 0
        // shows up as 0xC0.
        m.Faults().stuckSramAddress = 200;
        m.Faults().stuckSramMask = 0x08;
    });
    // In address order the bytes are 01 C8 00 80: the count, the address 0xC8 = 200, and the
    // failure flag in the top bit.
    EXPECT_EQ(runTest(), 0x8000C801u); // failed, first bad byte 200, one byte
    uint8_t ones[128];
    std::memset(ones, 0xFF, sizeof ones);
    uint8_t back[128];
    ASSERT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 128, 128, ones), 0);
    ASSERT_EQ(ZEIReadSharedRAM(m5_, 0, 3, 128, 128, back), 0);
    // The window starts at 128, so address 200 is its byte 72; 0xFF without bit 0x08 is 0xF7.
    EXPECT_EQ(back[200 - 128], 0xF7);
}

TEST_F(ModuleTest, OutputReadsOnABaseRunByAPlcCpu) {
    auto s = DemoPlant();
    s.devices[0].bases[1].ioController = false;
    // SetUp has already started a plant with the unchanged scenario, so it has to be stopped
    // before another can take its place.
    TearDown();
    // TearDown deletes the records but keeps the pointers in open_; without this, the TearDown
    // after the test would close and delete them again. m5_ points to a deleted record from here
    // on, so the test uses d.
    open_.clear();
    StartPlant(s);
    ZEIDeviceRec* d = Open(M5_MAC);
    auto query = [&]() {
        EXPECT_EQ(Command(d, 1, 2, CMD_QUERY_OUTPUT_READS), 0);
        uint8_t q[4];
        EXPECT_EQ(ZEIReadSharedRAM(d, 1, 2, 128, 4, q), 0);
        // The first word is 0 here, where a base under an IO controller answers 0xFFFF; the
        // setting itself is in byte 2.
        EXPECT_EQ(q[0] | q[1] << 8, 0);
        return q[2];
    };
    EXPECT_EQ(query(), 1);
    const uint8_t off = 0;
    // The set command takes its argument from the window, so the byte must be there before the
    // command is given.
    ASSERT_EQ(ZEIWriteSharedRAM(d, 1, 2, 128, 1, &off), 0);
    ASSERT_EQ(Command(d, 1, 2, CMD_SET_OUTPUT_READS), 0);
    EXPECT_EQ(query(), 0);
}

// A firmware download as the workbench runs it.
struct Download {
    // Each field starts at -1 and keeps it when its step is not reached, which differs from 0xFF,
    // the module's refusal.
    int enterBootMs = -1;
    int erase = -1;
    int chunksRefused = 0;
    int validate = -1;
    int finish = -1;
};

class FirmwareTest : public ModuleTest {
protected:
    // Runs the steps in the order the booter needs: enter Boot mode, read its version, erase, send
    // chunks, validate, finish. The deltas are added to the correct checksum and length, so a
    // nonzero one makes a wrong parameter.
    Download Run(ZEIDeviceRec* d, int base, int slot, const std::vector<uint8_t>& image, uint32_t checksumDelta,
                 uint32_t lengthDelta, SVersion version) {
        Download r;
        uint8_t code = CMD_ENTER_BOOT;
        // Not sent through Command(): success is judged by the mode byte alone, so a refusal by a
        // module already in Boot mode does no harm.
        EXPECT_EQ(ZEIWriteSharedRAM(d, base, slot, 1, 1, &code), 0);
        const auto t0 = std::chrono::steady_clock::now();
        if (!WaitFor(2000, [&] { return ReadByte(d, base, slot, 0) == MODE_BOOT; })) return r;
        r.enterBootMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        EXPECT_EQ(Command(d, base, slot, CMD_READ_BOOTER_VERSION), 0);
        uint8_t v[4];
        EXPECT_EQ(ZEIReadSharedRAM(d, base, slot, 17, 4, v), 0);
        uint32_t bv = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | (v[2] | v[3] << 8);
        // The version is looked for at 17 first; zero there means that it must be read at 123.
        if (bv == 0) {
            EXPECT_EQ(ZEIReadSharedRAM(d, base, slot, 123, 4, v), 0);
            bv = uint32_t(v[0]) << 24 | uint32_t(v[1]) << 16 | (v[2] | v[3] << 8);
        }
        // 0x90003 is version 0.9 build 3 packed as major << 24 | minor << 16 | build, a form in
        // which a plain comparison orders versions.
        const bool newer = bv >= 0x90003;
        r.erase = Command(d, base, slot, CMD_ERASE_OS);
        // Both formats end at address 255: 123 + 5 + 128 = 256 and 17 + 5 + 234 = 256.
        const size_t chunk = newer ? 128 : 234;
        const uint16_t at = newer ? 123 : 17;
        std::vector<uint8_t> rec(5 + chunk, 0);
        uint32_t sum = 0;
        for (size_t off = 0; off < image.size(); off += chunk) {
            const size_t n = std::min(chunk, image.size() - off);
            // A record is the offset, low byte first, then the length and the data. It is always
            // written at full size; after a short last chunk, such as 104 bytes of a 1000-byte
            // image in 128-byte chunks, old bytes remain and only the length excludes them.
            for (int i = 0; i < 4; ++i) rec[i] = static_cast<uint8_t>(off >> (8 * i));
            rec[4] = static_cast<uint8_t>(n);
            std::memcpy(rec.data() + 5, image.data() + off, n);
            for (size_t i = 0; i < n; ++i) sum += image[off + i];
            EXPECT_EQ(ZEIWriteSharedRAM(d, base, slot, at, static_cast<uint16_t>(rec.size()), rec.data()), 0);
            if (Command(d, base, slot, CMD_OS_CHUNK) != 0) ++r.chunksRefused;
        }
        uint8_t params[20] = {};
        const uint32_t cs = sum + checksumDelta;
        const uint32_t len = static_cast<uint32_t>(image.size()) + lengthDelta;
        for (int i = 0; i < 4; ++i) {
            params[i] = static_cast<uint8_t>(cs >> (8 * i));
            params[4 + i] = static_cast<uint8_t>(len >> (8 * i));
        }
        params[8] = version.major;
        params[9] = version.minor;
        params[10] = static_cast<uint8_t>(version.build);
        params[11] = static_cast<uint8_t>(version.build >> 8);
        EXPECT_EQ(ZEIWriteSharedRAM(d, base, slot, at, 20, params), 0);
        r.validate = Command(d, base, slot, CMD_VALIDATE_OS);
        // Skipped after a refused validation, so finish stays -1.
        if (r.validate == 0) r.finish = Command(d, base, slot, CMD_FINISH_OS_UPDATE);
        return r;
    }
    static std::vector<uint8_t> Image(size_t n) {
        std::vector<uint8_t> img(n);
        // i * 31 alone repeats every 256 bytes; the XOR makes chunks 256 bytes apart differ, so a
        // misplaced one is noticed.
        for (size_t i = 0; i < n; ++i) img[i] = static_cast<uint8_t>((i * 31) ^ (i >> 5));
        return img;
    }
};

TEST_F(FirmwareTest, DownloadInBothRecordFormatsEndsInTheNewVersion) {
    struct Case {
        Mac mac;
        int base, slot;
        size_t recordAt;
    } cases[] = {{M5_MAC, 0, 3, 123}, {M7_MAC, 0, 1, 17}};
    for (const Case& c : cases) {
        ZEIDeviceRec* d = c.mac == M5_MAC ? m5_ : Open(c.mac);
        const auto image = Image(1000);
        const Download r = Run(d, c.base, c.slot, image, 0, 0, {2, 0, 7});
        ASSERT_GE(r.enterBootMs, 0) << "module did not reach Boot mode within 2 s";
        EXPECT_EQ(r.erase, 0);
        EXPECT_EQ(r.chunksRefused, 0);
        EXPECT_EQ(r.validate, 0);
        EXPECT_EQ(r.finish, 0);
        sim_->WithModule(c.mac, c.base, c.slot, [&](CTalvoModule& m) {
            // Stops the lambda, not the test, on a mismatch, which keeps the comparison below from
            // running over images of different lengths.
            ASSERT_EQ(m.DownloadedLength(), image.size());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), m.DownloadedImage().begin()));
        });
        // The module returns to Program mode by itself some time after the finish command; the new
        // version is read only then.
        ASSERT_TRUE(WaitFor(4000, [&] { return ReadByte(d, c.base, c.slot, 0) == MODE_PROGRAM; }));
        ASSERT_EQ(Command(d, c.base, c.slot, CMD_READ_INFO), 0);
        uint8_t info[20];
        ASSERT_EQ(ZEIReadSharedRAM(d, c.base, c.slot, 128, 20, info), 0);
        EXPECT_EQ(info[8], 2);
        EXPECT_EQ(info[9], 0);
        EXPECT_EQ(info[10], 7);
    }
}

TEST_F(FirmwareTest, BadValidationParametersAreRefusedAndTheModuleStaysInBoot) {
    struct Case {
        const char* what;
        // Each case spoils one parameter and leaves the others valid, for example a length of 301
        // for 300 bytes.
        uint32_t checksumDelta, lengthDelta;
        SVersion version;
    } cases[] = {{"checksum", 1, 0, {2, 0, 7}},
                 {"length", 0, 1, {2, 0, 7}},
                 {"zero version", 0, 0, {0, 0, 0}},
                 {"version below minimum", 0, 0, {0, 9, 0}}};
    for (const Case& c : cases) {
        const Download r = Run(m5_, 0, 3, Image(300), c.checksumDelta, c.lengthDelta, c.version);
        ASSERT_GE(r.enterBootMs, 0) << c.what;
        EXPECT_EQ(r.validate, 0xFF) << c.what;
        // Run() left the finish command out after the refusal, so it is sent here to show that the
        // booter itself insists on validation.
        EXPECT_EQ(Command(m5_, 0, 3, CMD_FINISH_OS_UPDATE), 0xFF) << c.what;
        // Gives a module that wrongly accepted the finish command time to leave Boot mode.
        Sleep(50);
        EXPECT_EQ(ReadByte(m5_, 0, 3, 0), MODE_BOOT) << c.what;
        // The booter takes the next attempt without a new CMD_ENTER_BOOT: the
        // enter-boot command of Run() is refused in Boot mode and ignored.
    }
}

TEST_F(FirmwareTest, RecordsOutsideTheBooterLimitsAreRefused) {
    uint8_t code = CMD_ENTER_BOOT;
    ASSERT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 1, 1, &code), 0);
    ASSERT_TRUE(WaitFor(2000, [&] { return ReadByte(m5_, 0, 3, 0) == MODE_BOOT; }));
    // Five header bytes and 128 data bytes, the record size used at address 123.
    uint8_t rec[133] = {};
    rec[4] = 10;
    EXPECT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 123, sizeof rec, rec), 0);
    EXPECT_EQ(Command(m5_, 0, 3, CMD_OS_CHUNK), 0xFF); // not erased yet
    ASSERT_EQ(Command(m5_, 0, 3, CMD_ERASE_OS), 0);
    // The values just outside the accepted lengths 1 to 128. The module is erased by now, so only
    // the length can be the reason for refusal.
    for (uint8_t n : {uint8_t(0), uint8_t(129)}) {
        rec[4] = n;
        EXPECT_EQ(ZEIWriteSharedRAM(m5_, 0, 3, 123, sizeof rec, rec), 0);
        EXPECT_EQ(Command(m5_, 0, 3, CMD_OS_CHUNK), 0xFF) << int(n);
    }
    // Configuration and mode commands are not the booter's.
    EXPECT_EQ(Command(m5_, 0, 3, CMD_GOTO_RUN), 0xFF);
    EXPECT_EQ(Command(m5_, 0, 3, CMD_CONFIG_READ_FIRST), 0xFF);
}

} // namespace
} // namespace simtest
