#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "WorkbenchTestSupport.h"
#include "core/ConfigFile.h"
#include "support/Fixtures.h"

namespace {

constexpr const char* CEB_FILTER = "TALVO Firmware Files (*.ceb)|*.ceb|All Files (*.*)|*.*||";
constexpr uint32_t OOPS_FLAGS = MB_OK | MB_ICONEXCLAMATION;

// Field values that Write lays out on disk. The defaults form a file accepted for platform 2. The
// image follows a 155-byte header and `extra` further bytes, so it starts at 162 by default.
struct CCeb {
    uint16_t platform = 2;
    uint16_t kind = 5;
    // The last two bytes are one number, low byte first: 0x10 + 0x01 * 256 = 272.
    uint8_t version[4] = {3, 1, 0x10, 0x01}; // 3.1.272
    uint32_t extra = 7;
    std::vector<uint8_t> image;
};

// A varying pattern instead of a constant fill, so data stored at a wrong offset shows up in the
// comparison. It runs 3, 10, 17 and wraps from 255 at index 36 to 6.
std::vector<uint8_t> Image(size_t length) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i) image[i] = uint8_t(i * 7 + 3);
    return image;
}

class Firmware : public WorkbenchFixture {
protected:
    Firmware() {
        Open();
        dlg->SetFirmwareFolder(dir.Path().string() + "/");
        ui.OnModeless<CFirmwareStatusDlg>([this](CFirmwareStatusDlg& status) {
            // Its Cancel is the one input taken while the download keeps the windows busy.
            EXPECT_TRUE(status.AcceptsInputWhileBusy());
            if (expectedRange != 0) {
                EXPECT_EQ(status.View().rangeMax, expectedRange);
            }
            EXPECT_EQ(status.View().pos, 0u);
            // Shown with its stage named from the first moment.
            stages.assign(1, status.View().stage);
            status.onViewChanged = [this, &status] {
                // The stages as they begin, and the positions set after each record.
                if (status.View().stage != stages.back())
                    stages.push_back(status.View().stage);
                else
                    progress.push_back(status.View().pos);
                windowWasDisabled |= !View().windowEnabled;
                if (onProgress) onProgress(status);
            };
        });
    }

    std::string Write(const CCeb& ceb, const std::string& name = "fw.ceb") {
        std::vector<uint8_t> file(155 + ceb.extra, 0);
        file[2] = uint8_t(ceb.platform);
        file[3] = uint8_t(ceb.platform >> 8);
        file[4] = uint8_t(ceb.kind);
        file[5] = uint8_t(ceb.kind >> 8);
        std::memcpy(&file[73], ceb.version, 4);
        for (int i = 0; i < 4; ++i) file[89 + i] = uint8_t(ceb.extra >> (8 * i));
        file.insert(file.end(), ceb.image.begin(), ceb.image.end());
        std::string path = dir.File(name).string();
        // Binary mode matters: Image puts the byte 10 at index 1, which text mode would expand on
        // Windows. The temporary stream closes with the statement, so the file is complete before
        // its path is used.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        return path;
    }
    // Runs Update Firmware on `path`; the confirmation is answered with `confirm` when expected.
    void Update(const std::string& path, bool expectConfirm = true, int confirm = IDOK) {
        ui.ExpectOpenFile("Open", path);
        if (expectConfirm) ui.ExpectModal<CConfirmFirmwareUpdateDlg>(confirm);
        dlg->OnUpdateFirmware();
        ui.Verify();
    }
    void Booter(std::array<uint8_t, 4> at17, std::array<uint8_t, 4> at123 = {}) {
        std::memcpy(link.booterAt17, at17.data(), 4);
        std::memcpy(link.booterAt123, at123.data(), 4);
    }
    // Reads one number of the validation parameters the link received: the byte sum at 0, the
    // image length at 4. The version follows at 8.
    uint32_t ValidateU32(int offset) const {
        uint32_t v;
        std::memcpy(&v, link.validate + offset, 4);
        return v;
    }

    CTempDir dir;
    uint32_t expectedRange = 0;
    std::vector<uint32_t> progress;
    std::vector<std::string> stages;
    bool windowWasDisabled = false;
    std::function<void(CFirmwareStatusDlg&)> onProgress;
};

TEST_F(Firmware, DownloadsInRecordsOfTheBootersFormat) {
    struct Case {
        std::array<uint8_t, 4> at17, at123;
        uint16_t address;
        std::vector<uint32_t> offsets;
        std::vector<uint8_t> lengths;
    } cases[] = {
        {{0, 9, 3, 0}, {}, 123, {0, 128, 256}, {128, 128, 44}},
        {{0, 9, 2, 0}, {}, 17, {0, 234}, {234, 66}},
        {{0, 0, 0, 0}, {0, 9, 3, 0}, 123, {0, 128, 256}, {128, 128, 44}},
        {{1, 0, 0, 0}, {}, 123, {0, 128, 256}, {128, 128, 44}},
    };
    const std::vector<uint8_t> image = Image(300);
    CCeb ceb;
    ceb.image = image;
    const std::string path = Write(ceb);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Booter(c.at17, c.at123);
        link.records.clear();
        link.firmware.clear();
        link.writes.clear();
        progress.clear();
        expectedRange = 300;
        const size_t keepAlivesBefore = ui.KeepAlives().size();
        Update(path);
        // The waits (2 s, 4 s and 2 s) and every record kept the windows painting, busy throughout.
        ASSERT_GT(ui.KeepAlives().size(), keepAlivesBefore + 1000);
        const auto& alive = ui.KeepAlives();
        EXPECT_NE(std::find(alive.begin() + std::ptrdiff_t(keepAlivesBefore), alive.end(), CProgress{300, 300}),
                  alive.end());
        EXPECT_EQ(ui.BusyDepth(), 0);
        EXPECT_TRUE(ui.ShownModeless().empty());
        ASSERT_EQ(link.records.size(), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(link.records[i].address, c.address);
            EXPECT_EQ(link.records[i].offset, c.offsets[i]);
            EXPECT_EQ(link.records[i].length, c.lengths[i]);
        }
        // Every record write runs to the end of shared RAM.
        for (auto& w : link.writes) {
            if (w.first == c.address && w.second > 20) {
                EXPECT_EQ(w.first + w.second, 256);
            }
        }
        EXPECT_EQ(link.firmware, image);
        EXPECT_EQ(progress, c.offsets);
        EXPECT_EQ(stages,
                  (std::vector<std::string>{"Putting the module into Boot mode...",
                                            "Erasing the module's operating system...",
                                            "Downloading the new operating system...",
                                            "Validating the new operating system...", "Restarting the module..."}));
        uint32_t sum = 0;
        for (uint8_t b : image) sum += b;
        EXPECT_EQ(ValidateU32(0), sum);
        EXPECT_EQ(ValidateU32(4), 300u);
        EXPECT_EQ(0, std::memcmp(link.validate + 8, ceb.version, 4));
        EXPECT_EQ(link.CountOf(CMD_FINISH_OS_UPDATE), 1);
        EXPECT_TRUE(windowWasDisabled);
        EXPECT_TRUE(View().windowEnabled);
        // Afterwards the window reads the module again and polls it.
        EXPECT_EQ(link.commands.back(), CMD_READ_INFO);
        EXPECT_EQ(View().modeLabel.Text(), "Program");
        EXPECT_EQ(link.commStatusWindow, dlg.get());
        link.commands.clear();
    }
}

TEST_F(Firmware, ProposesThePlatformsFileAndConfirmsWithBothVersions) {
    // Bytes 8 to 11 hold the module's version in the same layout as the file's: 2, 5, then 9 + 0 *
    // 256.
    const uint8_t info[20] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 5, 9, 0};
    std::memcpy(link.info, info, sizeof info);
    struct Case {
        int32_t platform;
        std::string folder, name;
    } cases[] = {{2, "images/m5-talvo/", "M5TALVO.CEB"},
                 {4, "images/m7-talvo/", "M7TALVO.CEB"},
                 {10, "images/n1m-talvo/", "N1MTALVO.CEB"},
                 {7, "", ""}};
    // No path means that the file chooser was cancelled, which ends the command and lets one
    // window serve the next platform. Platform 7 has no file of its own, so the name is empty and
    // the folder is the root.
    for (const Case& c : cases) {
        link.basePlatform = c.platform;
        ui.ExpectOpenFile("Open", std::nullopt)
            .DefaultFolder(dir.Path().string() + "/" + c.folder)
            .DefaultName(c.name)
            .Extension("CEB")
            .Filter(CEB_FILTER)
            .FileMustExist(true);
        dlg->OnUpdateFirmware();
        ui.Verify();
    }
    // The file written next is for platform 2 and would be refused for the platform 7 left by the
    // loop.
    link.basePlatform = 2;
    link.commands.clear();
    const std::string path = Write(CCeb{});
    ui.ExpectOpenFile("Open", path);
    ui.ExpectModal<CConfirmFirmwareUpdateDlg>([&](CConfirmFirmwareUpdateDlg& d) {
        EXPECT_EQ(d.View().currentOsVersion, "2.5.9");
        EXPECT_EQ(d.View().newOsVersion, "3.1.272");
        EXPECT_EQ(d.View().filePath, path);
        d.OnCancel();
    });
    dlg->OnUpdateFirmware();
    EXPECT_EQ(link.CountOf(CMD_ENTER_BOOT), 0);
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
}

TEST_F(Firmware, BadFilesAreRefused) {
    CCeb wrongPlatform;
    wrongPlatform.platform = 4;
    CCeb wrongKind;
    wrongKind.kind = 6;
    CCeb extraPastEnd;
    extraPastEnd.extra = 1000;
    CCeb extraWraps;
    extraWraps.extra = 0xFFFFFFFF;
    // The messages name the platform's file, whatever name the chosen file has.
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {Write(wrongPlatform, "a.ceb"), "M5TALVO.CEB is invalid!"},
        {Write(wrongKind, "b.ceb"), "M5TALVO.CEB is invalid!"},
        {dir.File("missing.ceb").string(), "Error opening M5TALVO.CEB!"},
    };
    // Files whose extra header length runs past their end or wraps: cut them to their header.
    for (auto [ceb, name] : {std::pair{extraPastEnd, "c.ceb"}, std::pair{extraWraps, "d.ceb"}}) {
        // Write would really append 1000 bytes and make the length valid. It gets 0, and the
        // length field is patched in the finished 155-byte file.
        ceb.extra = 0;
        std::string p = Write(ceb, name);
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        // `name` is a char pointer, so it is compared as a string. 155 + 1000 lies past the end;
        // 155 + 0xFFFFFFFF wraps to 154 in 32 bits and would seem to fit.
        uint32_t e = name == std::string("c.ceb") ? 1000 : 0xFFFFFFFF;
        f.seekp(89);
        f.write(reinterpret_cast<const char*>(&e), 4);
        f.close();
        EXPECT_EQ(OpenFirmwareFile(p, 2, *std::make_unique<CFirmwareFile>()), FW_INVALID);
    }
    std::string tiny = dir.File("tiny.ceb").string();
    // 100 bytes are fewer than the 155-byte header.
    std::ofstream(tiny, std::ios::binary) << std::string(100, '\5');
    EXPECT_EQ(OpenFirmwareFile(tiny, 2, *std::make_unique<CFirmwareFile>()), FW_INVALID);

    for (const Case& c : cases) {
        ui.ExpectOpenFile("Open", c.path);
        ui.ExpectMessageBox(c.message, "Oops...", IDOK).Flags(OOPS_FLAGS);
        link.commands.clear();
        dlg->OnUpdateFirmware();
        ui.Verify();
        EXPECT_EQ(link.CountOf(CMD_ENTER_BOOT), 0);
        EXPECT_EQ(link.modeNotifyWindow, dlg.get());
    }
}

TEST_F(Firmware, EmptyImageStillSendsTheValidationParameters) {
    const std::string path = Write(CCeb{});
    Update(path);
    EXPECT_TRUE(link.records.empty());
    EXPECT_TRUE(link.validated);
    EXPECT_EQ(ValidateU32(0), 0u);
    EXPECT_EQ(ValidateU32(4), 0u);
}

TEST_F(Firmware, ModuleAlreadyInBootGetsNoEnterBootAndNoConfirmation) {
    link.ram[SR_MODE] = MODE_BOOT;
    // Time for the window's polling to notice the boot mode before the button is checked.
    loop.RunFor(5000);
    ASSERT_TRUE(View().enabled[BTN_UPDATE_FIRMWARE]);
    CCeb ceb;
    ceb.image = Image(10);
    link.commands.clear();
    Update(Write(ceb), false);
    EXPECT_EQ(link.CountOf(CMD_ENTER_BOOT), 0);
    EXPECT_EQ(link.CountOf(CMD_READ_INFO), 1); // only the read after the update
    EXPECT_EQ(link.firmware, ceb.image);
}

TEST_F(Firmware, CancelStopsBeforeTheNextRecord) {
    CCeb ceb;
    ceb.image = Image(300);
    expectedRange = 300;
    // Position 128 belongs to the second record, so two records are sent and the third, at 256, is
    // not.
    onProgress = [](CFirmwareStatusDlg& s) {
        if (s.View().pos == 128) s.OnCancel();
    };
    Update(Write(ceb));
    EXPECT_EQ(link.records.size(), 2u);
    EXPECT_FALSE(link.validated);
    EXPECT_EQ(link.CountOf(CMD_VALIDATE_OS), 0);
    EXPECT_EQ(View().modeLabel.Text(), "Boot");
    EXPECT_TRUE(View().enabled[BTN_UPDATE_FIRMWARE]);
}

TEST_F(Firmware, EveryFailureHasItsMessage) {
    // `spoil` sets up one failure and the counts show how far the update got. An answer of 0xFF
    // refuses a command; a nonzero result of `fault` fails one read or write picked by operation,
    // address and length.
    struct Case {
        const char* what;
        std::function<void(CFakeModuleLink&)> spoil;
        const char* message; // null: none
        int records;
        bool validateSent;
    } cases[] = {
        {"no boot", [](CFakeModuleLink& l) { l.entersBoot = false; }, nullptr, 0, false},
        {"erase refused", [](CFakeModuleLink& l) { l.answers[CMD_ERASE_OS] = 0xFF; }, "Error erasing module memory!", 0,
         false},
        {"erase not finished",
         [](CFakeModuleLink& l) {
             // The erase command itself is taken; reading the command register after it fails, so
             // its completion is not seen.
             l.fault = [&l](char op, uint16_t a, uint8_t) {
                 return op == 'r' && a == SR_COMMAND && l.commands.back() == CMD_ERASE_OS ? 0x8006 : 0;
             };
         },
         "Error erasing module memory!", 0, false},
        {"record write fails",
         [](CFakeModuleLink& l) {
             l.fault = [](char op, uint16_t a, uint8_t n) { return op == 'w' && a == 123 && n == 133 ? 0x8006 : 0; };
         },
         "Error downloading OS!", 0, false},
        {"record refused", [](CFakeModuleLink& l) { l.answers[CMD_OS_CHUNK] = 0xFF; }, "Error downloading OS!", 1,
         false},
        {"parameters",
         [](CFakeModuleLink& l) {
             // 20 bytes at 123 are the validation parameters, while a record there takes 133. The
             // three records therefore pass and only the parameters fail.
             l.fault = [](char op, uint16_t a, uint8_t n) { return op == 'w' && a == 123 && n == 20 ? 0x8006 : 0; };
         },
         "Error sending validate parms to module!", 3, false},
        {"validation refused", [](CFakeModuleLink& l) { l.answers[CMD_VALIDATE_OS] = 0xFF; },
         "Error validating new OS!", 3, true},
    };
    CCeb ceb;
    ceb.image = Image(300);
    const std::string path = Write(ceb);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A failed update can leave the fake in boot mode, so its state is rebuilt for each case.
        link.ram[SR_MODE] = MODE_PROGRAM;
        link.fault = nullptr;
        link.answers.clear();
        link.commands.clear();
        link.records.clear();
        link.erased = link.validated = false;
        link.entersBoot = true;
        // Brings the window back to the restored state. The failure is set up only afterwards, so
        // that it cannot hit this read.
        dlg->ReadModuleConfig();
        c.spoil(link);
        ui.ExpectOpenFile("Open", path);
        ui.ExpectModal<CConfirmFirmwareUpdateDlg>(IDOK);
        if (c.message) ui.ExpectMessageBox(c.message, "Oops...", IDOK).Flags(OOPS_FLAGS);
        dlg->OnUpdateFirmware();
        ui.Verify();
        EXPECT_EQ(int(link.records.size()), c.records);
        EXPECT_EQ(link.CountOf(CMD_VALIDATE_OS), c.validateSent ? 1 : 0);
        EXPECT_EQ(link.CountOf(CMD_FINISH_OS_UPDATE), 0);
        EXPECT_TRUE(View().windowEnabled);
        EXPECT_EQ(ui.WaitCursorDepth(), 0);
    }
}

} // namespace

namespace {

// After the download the module restarts through Startup: the window waits for it (at most 15 s of
// the clock, reading the mode every 250 ms) before it reads the configuration again, and a
// configuration it could not read never passes for the module's. (The read used to run while the
// module was still in Startup and showed an empty configuration as "Same as Module".)
TEST_F(Firmware, TheReadAfterTheDownloadWaitsForTheRestartedModule) {
    struct Case {
        uint32_t restartMs;
        const char* name;
        const char* mode;
        bool sameAsModule;
    } cases[] = {
        {0, "Pump 1", "Program", true},
        {6000, "Pump 1", "Program", true},
        {14000, "Pump 1", "Program", true},
        {60000, "", "Startup", false},
    };
    CCeb ceb;
    ceb.image = Image(300);
    const std::string path = Write(ceb);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restartMs);
        link.restartMs = c.restartMs;
        Update(path);
        EXPECT_EQ(View().name, c.name);
        EXPECT_EQ(View().modeLabel.Text(), c.mode);
        EXPECT_EQ(Status() == "Same as Module", c.sameAsModule) << Status();
        EXPECT_EQ(dlg->Fingerprints().Module() != -1, c.sameAsModule);
        if (!c.sameAsModule) {
            // The module restarts at last: Read Module brings its configuration back.
            loop.RunFor(60000);
            ui.ExpectMessageBox("Selecting a new module will discard changes.\n\nContinue?", "Attention!", IDOK);
            dlg->OnReadModule();
            ui.Verify();
            EXPECT_EQ(View().name, "Pump 1");
            EXPECT_EQ(Status(), "Same as Module");
        }
    }
}

// An update that sends nothing to the module (no file chosen, a bad file, the confirmation
// declined) leaves the configuration on screen as it was. (It used to read the module again and
// lose the edits.)
TEST_F(Firmware, AnUpdateThatSendsNothingKeepsTheEdits) {
    CCeb wrongKind;
    wrongKind.kind = 6;
    const std::string good = Write(CCeb{}), bad = Write(wrongKind, "bad.ceb");
    struct Case {
        const char* what;
        std::function<void()> script;
    } cases[] = {
        {"no file", [&] { ui.ExpectOpenFile("Open", std::nullopt); }},
        {"bad file",
         [&] {
             ui.ExpectOpenFile("Open", bad);
             ui.ExpectMessageBox("M5TALVO.CEB is invalid!", "Oops...", IDOK);
         }},
        {"declined",
         [&] {
             ui.ExpectOpenFile("Open", good);
             ui.ExpectModal<CConfirmFirmwareUpdateDlg>(IDCANCEL);
         }},
    };
    dlg->SetFirmwareBackup(false);
    ui.ExpectModal<CEditModuleInfoDlg>([](CEditModuleInfoDlg& d) {
        d.SetName("edited");
        d.OnOK();
    });
    dlg->OnEditInfo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.commands.clear();
        c.script();
        dlg->OnUpdateFirmware();
        ui.Verify();
        EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_FIRST), 0);
        EXPECT_EQ(View().name, "edited");
        EXPECT_EQ(Status(), "**Changed**");
        EXPECT_EQ(link.modeNotifyWindow, dlg.get());
    }
}

// Before the download the module's configuration, as last read from it, is saved to a file named
// in the confirmation; a declined confirmation removes it again, a module whose configuration was
// not read gets none, and a backup that cannot be written stops the update before anything is
// sent. (The desktop used to make no backup.)
TEST_F(Firmware, TheModulesConfigurationIsSavedFirst) {
    CCeb ceb;
    ceb.image = Image(10);
    const std::string path = Write(ceb);
    auto backups = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename().string().rfind("talvo-backup-0-1-", 0) == 0) names.push_back(e.path().string());
        return names;
    };
    // The folder of the configuration files, and an edit on screen that is not the module's.
    link.moduleAddress = MODULE_ADDRESS_NONE;
    Open(dir.Path().string(), "");
    dlg->SetFirmwareFolder(dir.Path().string() + "/");
    dlg->Store().IOConfig()->name = "edited";

    std::string shown;
    ui.ExpectOpenFile("Open", path);
    ui.ExpectModal<CConfirmFirmwareUpdateDlg>([&](CConfirmFirmwareUpdateDlg& d) {
        shown = d.View().backup;
        EXPECT_EQ(backups(), std::vector<std::string>{shown}); // saved before the question
        d.OnCancel();
    });
    dlg->OnUpdateFirmware();
    ui.Verify();
    EXPECT_EQ(dlg->FirmwareBackup().state, BACKUP_REMOVED);
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(shown, dlg->FirmwareBackup().path);
    EXPECT_EQ(std::filesystem::path(shown).parent_path(), dir.Path());

    Update(path);
    ASSERT_EQ(dlg->FirmwareBackup().state, BACKUP_SAVED);
    ASSERT_EQ(backups(), std::vector<std::string>{dlg->FirmwareBackup().path});
    CConfigStore saved;
    ASSERT_EQ(ReadTwbFile(dlg->FirmwareBackup().path, saved), TWB_OK);
    EXPECT_EQ(saved.IOConfig()->name, "Pump 1");
    std::filesystem::remove(dlg->FirmwareBackup().path);

    // A path that cannot be written: the update stops with the reason, nothing is sent.
    dlg->SetFirmwareBackup(true, dir.File("missing/b.twb").string());
    link.commands.clear();
    ui.ExpectOpenFile("Open", path);
    ui.ExpectMessageBox(CTextMatch::Contains("cannot be saved to " + dir.File("missing/b.twb").string()), "Oops...",
                        IDOK)
        .Flags(OOPS_FLAGS);
    dlg->OnUpdateFirmware();
    ui.Verify();
    EXPECT_EQ(dlg->FirmwareBackup().state, BACKUP_FAILED);
    EXPECT_EQ(link.CountOf(CMD_ENTER_BOOT), 0);

    // Switched off: none.
    dlg->SetFirmwareBackup(false);
    Update(path);
    EXPECT_EQ(dlg->FirmwareBackup().state, BACKUP_OFF);

    // In Boot mode nothing of the module was read: no backup, and no confirmation either.
    dlg->SetFirmwareBackup(true);
    link.ram[SR_MODE] = MODE_BOOT;
    loop.RunFor(5000);
    dlg->ReadModuleConfig();
    Update(path, false);
    EXPECT_EQ(dlg->FirmwareBackup().state, BACKUP_UNKNOWN);
    EXPECT_TRUE(backups().empty());
}

} // namespace
