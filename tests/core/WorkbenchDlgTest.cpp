#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include "WorkbenchTestSupport.h"
#include "config/InputFunction.h"
#include "core/ConfigFile.h"
#include "iomap/IOMapDlg.h"
#include "iomap/MemoryMapReport.h"
#include "links/OfflineSetupDlg.h"
#include "links/SelectEthernetDlg.h"
#include "links/SelectSerialPortDlg.h"
#include "support/Fixtures.h"
#include "tables/PresetTable.h"

// Every window of the workbench shows its state and takes its actions the same way.
static_assert(WindowLogicClass<CWorkbenchDlg> && WindowLogicClass<CSelectEthernetDlg> &&
              WindowLogicClass<CSelectSerialPortDlg> && WindowLogicClass<COfflineSetupDlg> &&
              WindowLogicClass<CConfirmFirmwareUpdateDlg> && WindowLogicClass<CFirmwareStatusDlg> &&
              WindowLogicClass<CHardwareInfoDlg> && WindowLogicClass<CEditModuleInfoDlg> &&
              WindowLogicClass<CAboutDlg> && WindowLogicClass<CIOMapDlg> && WindowLogicClass<CMemoryMapReportDlg>);

namespace {

using Main = WorkbenchFixture;

constexpr uint32_t ATTENTION = MB_OKCANCEL | MB_ICONEXCLAMATION;

TEST_F(Main, ReadsAfterSelectionThenFileAndEditChangeTheStatus) {
    CTempDir dir;
    Open(dir.Path().string(), "settings.cfg");
    EXPECT_EQ(link.moduleAddress, 0x0001);
    EXPECT_EQ(View().name, "Pump 1");
    EXPECT_EQ(Status(), "Same as Module");
    EXPECT_EQ(View().configStatus.Background(), COLOUR_CYAN);
    EXPECT_EQ(link.modeNotifyWindow, dlg.get());
    EXPECT_EQ(link.commStatusWindow, dlg.get());
    EXPECT_EQ(View().commStatus.Text(), "Ok");
    EXPECT_EQ(View().totalBlocks, "256");
    EXPECT_EQ(View().freeBlocks, "249");

    const std::string path = dir.File("settings.twb").string();
    ui.ExpectSaveFile("Save As", path)
        .DefaultName("settings.twb")
        .DefaultFolder(dir.Path().string() + "/")
        .Extension("twb")
        .Filter("TALVO Files (*.twb)|*.twb|All Files (*.*)|*.*||")
        .AskBeforeOverwrite(true)
        .FileMustExist(false);
    dlg->OnWriteFile();
    EXPECT_EQ(Status(), "Same as Both");
    EXPECT_EQ(View().configStatus.Background(), COLOUR_GREEN);
    EXPECT_EQ(dlg->FileName(), "settings");

    ui.ExpectModal<CEditModuleInfoDlg>([](CEditModuleInfoDlg& d) {
        EXPECT_EQ(d.Name(), "Pump 1");
        EXPECT_FALSE(d.SetName("seventeen chars!!"));
        EXPECT_EQ(d.Name(), "Pump 1");
        EXPECT_TRUE(d.SetName("sixteen chars!!!"));
        d.OnOK();
    });
    dlg->OnEditInfo();
    EXPECT_EQ(View().name, "sixteen chars!!!");
    EXPECT_EQ(Status(), "**Changed**");
    EXPECT_EQ(View().configStatus.State(), (StatusLabelState{"**Changed**", COLOUR_WHITE, COLOUR_RED}));

    // Reading the file back gives the saved configuration: same as the file only.
    ui.ExpectMessageBox("Selecting a new module will discard changes.\n\nContinue?", "Attention!", IDOK)
        .Flags(ATTENTION);
    ui.ExpectOpenFile("Open", path).DefaultName("settings.twb").FileMustExist(true).AskBeforeOverwrite(false);
    dlg->OnReadFile();
    EXPECT_EQ(View().name, "Pump 1");
    EXPECT_EQ(Status(), "Same as Both");
}

// A file that cannot be read, whatever is wrong with it, leaves the configuration on screen and
// its status as they were. (A short, unsupported or corrupted image used to leave a fresh
// configuration behind.)
TEST_F(Main, ReadFileFailuresKeepTheConfigurationAndItsStatus) {
    CTempDir dir;
    Open(dir.Path().string(), "");
    const std::string saved = dir.File("saved.twb").string();
    ui.ExpectSaveFile("Save As", saved);
    dlg->OnWriteFile();
    ASSERT_EQ(Status(), "Same as Both");
    const int16_t fileFingerprint = dlg->Fingerprints().File();

    std::string header(256, '\0');
    header[0] = 1;
    CConfigStore good;
    good.IOConfig()->name = "other";
    good.ClearImage();
    good.Encode();
    const std::string image(reinterpret_cast<const char*>(good.Image()), CFG_IMAGE_SIZE);
    std::string unsupported = image, corrupted = image;
    unsupported[2] = 2;
    corrupted[6] ^= 0x5A;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"short.twb", std::string(100, '\1'), "Error reading configuration from file!"},
        {"version.twb", std::string(1, '\2') + header.substr(1) + image, "Unknown config file version!"},
        {"image.twb", header + std::string(1000, '\0'), "Error reading configuration from file!"},
        {"unsupported.twb", header + unsupported,
         "The configuration format read from the file is unsupported by this version of TalvoWB."},
        {"corrupted.twb", header + corrupted, "Configuration was corrupted!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        ui.ExpectOpenFile("Open", path);
        ui.ExpectMessageBox(c.message, "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
        dlg->OnReadFile();
        ui.Verify();
        EXPECT_EQ(View().name, "Pump 1");
        EXPECT_EQ(dlg->Fingerprints().File(), fileFingerprint);
        EXPECT_EQ(Status(), "Same as Both");
    }
}

// Read Module and Read File over changes ask first, as a module change does; Cancel leaves all as it
// was, and an unchanged configuration is replaced without a question.
TEST_F(Main, ReadingOverChangesAsksFirst) {
    CTempDir dir;
    const std::string file = dir.File("file.twb").string();
    CConfigStore other;
    other.IOConfig()->name = "from file";
    ASSERT_EQ(WriteTwbFile(file, other), 0);
    struct Case {
        bool fromFile;
        int answer;
        const char* nameAfter;
        const char* statusAfter;
    } cases[] = {
        {false, IDCANCEL, "edited", "**Changed**"},
        {false, IDOK, "Pump 1", "Same as Module"},
        {true, IDCANCEL, "edited", "**Changed**"},
        {true, IDOK, "from file", "Same as File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fromFile ? "file " : "module ") + (c.answer == IDOK ? "OK" : "Cancel"));
        link.moduleAddress = MODULE_ADDRESS_NONE;
        Open(dir.Path().string(), "");
        ui.ExpectModal<CEditModuleInfoDlg>([](CEditModuleInfoDlg& d) {
            d.SetName("edited");
            d.OnOK();
        });
        dlg->OnEditInfo();
        ASSERT_EQ(Status(), "**Changed**");
        link.commands.clear();
        ui.ExpectMessageBox("Selecting a new module will discard changes.\n\nContinue?", "Attention!", c.answer)
            .Flags(ATTENTION);
        if (c.fromFile && c.answer == IDOK) ui.ExpectOpenFile("Open", file);
        if (c.fromFile)
            dlg->OnReadFile();
        else
            dlg->OnReadModule();
        ui.Verify();
        EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_FIRST), !c.fromFile && c.answer == IDOK ? 1 : 0);
        EXPECT_EQ(View().name, c.nameAfter);
        EXPECT_EQ(Status(), c.statusAfter);
    }
    // Unchanged: no question.
    dlg->OnReadModule();
    ui.ExpectOpenFile("Open", file);
    dlg->OnReadFile();
    ui.Verify();
    EXPECT_EQ(View().name, "from file");
}

// A file that decodes but breaks the rules (a quad counter as Fn2) is read, with a warning.
TEST_F(Main, ReadFileWarnsOfAConfigurationThatBreaksTheRules) {
    CTempDir dir;
    Open(dir.Path().string(), "");
    CConfigStore edited;
    edited.IOConfig()->SetFunction(1, std::make_unique<CQuadCounter>());
    const std::string path = dir.File("edited.twb").string();
    ASSERT_EQ(WriteTwbFile(path, edited), 0);

    ui.ExpectOpenFile("Open", path);
    ui.ExpectMessageBox(CTextMatch::Contains("This configuration breaks the rules of Configure IO"), "Attention!", IDOK)
        .Flags(MB_OK | MB_ICONEXCLAMATION);
    dlg->OnReadFile();
    ui.Verify();
    EXPECT_EQ(View().inputTexts[1].substr(0, 12), "Quad Counter");
    EXPECT_EQ(Status(), "Same as File");
}

// A failure box never sits beside a status that says the module agrees.
TEST_F(Main, FailedReadIsNotTheModulesConfiguration) {
    // The third piece cannot be read in any reading: each reading runs to its end; after two
    // readings that settle nothing more, the message.
    link.fault = [&](char op, uint16_t address, uint8_t count) {
        if (op == 'r' && address == SR_DATA_WINDOW && count == 128 && link.CountOf(CMD_CONFIG_READ_NEXT) % 3 == 2)
            return 0x8006;
        return 0;
    };
    ui.ExpectMessageBox("Error reading configuration!", "", IDOK).Flags(MB_OK);
    Open();
    EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_FIRST), 3);
    EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_NEXT), 3 * 3); // T = 7: pieces 1..3 in every reading
    EXPECT_EQ(View().name, "");
    EXPECT_EQ(dlg->Fingerprints().Module(), -1);
    EXPECT_EQ(Status(), "**Changed**");
    EXPECT_EQ(View().commStatus.Text(), "Ok"); // registered after the read
}

TEST_F(Main, PieceReadFailingOnceIsReadAgain) {
    // Reading the window leaves the module as it is: a failed read of a piece is repeated.
    int pieceReads = 0;
    link.fault = [&](char op, uint16_t address, uint8_t count) {
        if (op == 'r' && address == SR_DATA_WINDOW && count == 128 && ++pieceReads == 3) return 0x8006;
        return 0;
    };
    Open();
    EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_FIRST), 1);
    EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_NEXT), 3);
    EXPECT_EQ(pieceReads, 5); // four pieces, one of them twice
    EXPECT_EQ(View().name, "Pump 1");
    EXPECT_EQ(Status(), "Same as Module");
}

TEST_F(Main, HeadersDecideHowManyPiecesAreRead) {
    // T = 1 or 2 leaves the IO configuration's blocks unread, so its checksum fails; a T beyond
    // the image is read up to the image's end and then decoded as it is.
    struct Case {
        uint16_t total;
        int nextPieces;
        bool corrupted;
    } cases[] = {{1, 0, true}, {2, 0, true}, {7, 3, false}, {300, 127, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        link.commands.clear();
        link.stored.fill(0);
        StoreConfig(link, "x");
        link.stored[4] = uint8_t(c.total);
        link.stored[5] = uint8_t(c.total >> 8);
        if (c.corrupted) ui.ExpectMessageBox("Configuration was corrupted!", IDOK);
        link.moduleAddress = MODULE_ADDRESS_NONE;
        Open();
        EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_FIRST), 1);
        EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_NEXT), c.nextPieces);
        ui.Verify();
    }
}

TEST_F(Main, BadModuleAnswersEndInTheirMessagesWithAFreshConfiguration) {
    struct Case {
        const char* what;
        std::function<void(CFakeModuleLink&)> spoil;
        const char* message;
        int oldFirmware;
    } cases[] = {
        {"old firmware", [](CFakeModuleLink& l) { l.ram[SR_TRANSFER_SUPPORT] = 0; },
         "Old firmware! Sorry, cannot read config...", 1},
        {"unsupported", [](CFakeModuleLink& l) { l.stored[2] = 2; },
         "The configuration format read from the module is unsupported by this version of TalvoWB.\n"
         "You might need to update the module's operating system by pressing 'Update OS'.",
         0},
        {"corrupted", [](CFakeModuleLink& l) { l.stored[6] ^= 0x5A; }, "Configuration was corrupted!", 0},
        {"bad marker", [](CFakeModuleLink& l) { l.stored[0] = 0; }, "Error reading configuration!", 0},
        {"block index",
         [](CFakeModuleLink& l) {
             l.fault = [](char op, uint16_t a, uint8_t) { return op == 'w' && a == SR_BLOCK_INDEX ? 0x8006 : 0; };
         },
         "Error reading configuration!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreConfig(link, "Pump 1");
        link.ram[SR_TRANSFER_SUPPORT] = 1;
        link.fault = nullptr;
        link.moduleAddress = MODULE_ADDRESS_NONE;
        c.spoil(link);
        ui.ExpectMessageBox(c.message, "", IDOK).Flags(MB_OK);
        Open();
        ui.Verify();
        EXPECT_EQ(View().name, "");
        EXPECT_EQ(dlg->Store().Count(), 1);
        EXPECT_EQ(dlg->OldFirmware(), c.oldFirmware);
        EXPECT_EQ(Status(), "**Changed**");
    }
}

// A Read Module that fails, however, is reported with its message and leaves the configuration
// on screen, the versions shown and the status as they were: the person's edits are not lost.
// (It used to leave a fresh configuration, or at least drop the module's fingerprint.)
TEST_F(Main, FailedReadModuleKeepsTheConfigurationAndItsStatus) {
    struct Case {
        const char* what;
        std::function<void(CFakeModuleLink&)> spoil;
        const char* message;
    } cases[] = {
        {"link down",
         [](CFakeModuleLink& l) { l.fault = [](char op, uint16_t, uint8_t) { return op == 'r' ? 0x8006 : 0; }; },
         "Error reading configuration!"},
        {"transfer support unreadable",
         [](CFakeModuleLink& l) {
             l.fault = [](char op, uint16_t a, uint8_t) { return op == 'r' && a == SR_TRANSFER_SUPPORT ? 0x8006 : 0; };
         },
         "Error reading configuration!"},
        {"block index",
         [](CFakeModuleLink& l) {
             l.fault = [](char op, uint16_t a, uint8_t) { return op == 'w' && a == SR_BLOCK_INDEX ? 0x8006 : 0; };
         },
         "Error reading configuration!"},
        {"first piece refused", [](CFakeModuleLink& l) { l.DoNotCarryOut(CMD_CONFIG_READ_FIRST, false); },
         "Error reading configuration!"},
        {"old firmware", [](CFakeModuleLink& l) { l.ram[SR_TRANSFER_SUPPORT] = 0; },
         "Old firmware! Sorry, cannot read config..."},
        {"bad marker", [](CFakeModuleLink& l) { l.stored[0] = 0; }, "Error reading configuration!"},
        {"corrupted", [](CFakeModuleLink& l) { l.stored[6] ^= 0x5A; }, "Configuration was corrupted!"},
        {"unsupported", [](CFakeModuleLink& l) { l.stored[2] = 2; },
         "The configuration format read from the module is unsupported by this version of TalvoWB.\n"
         "You might need to update the module's operating system by pressing 'Update OS'."},
    };
    CTempDir dir;
    const uint8_t info[20] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0x2C, 0x01, 1, 0, 7, 0};
    std::memcpy(link.info, info, sizeof info);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreConfig(link, "Pump 1");
        link.ram[SR_TRANSFER_SUPPORT] = 1;
        link.answers.clear();
        link.fault = nullptr;
        link.moduleAddress = MODULE_ADDRESS_NONE;
        Open(dir.Path().string(), "");
        ui.ExpectSaveFile("Save As", dir.File("saved.twb").string());
        dlg->OnWriteFile();
        ASSERT_EQ(Status(), "Same as Both");
        c.spoil(link);
        ui.ExpectMessageBox(c.message, "", IDOK).Flags(MB_OK);
        dlg->OnReadModule();
        ui.Verify();
        EXPECT_EQ(View().name, "Pump 1");
        EXPECT_EQ(Status(), "Same as Both");
        EXPECT_EQ(View().osVersion, "2.1.300");
    }
}

// Also when the mode can be read again later in the sequence (the booter command reads it once more).
// A mode that cannot be read is read again (reading is harmless); one that stays unreadable is a
// failed read, never a module without a configuration.
TEST_F(Main, UnreadableModeIsAFailedRead) {
    for (bool always : {true, false}) {
        SCOPED_TRACE(always ? "mode never readable" : "only the first mode read fails");
        StoreConfig(link, "Pump 1");
        link.moduleAddress = MODULE_ADDRESS_NONE;
        Open();
        dlg->Store().IOConfig()->name = "gone";
        int modeReads = 0;
        link.fault = [&](char op, uint16_t a, uint8_t) {
            return op == 'r' && a == SR_MODE && (always || ++modeReads == 1) ? 0x8006 : 0;
        };
        if (always) ui.ExpectMessageBox("Error reading configuration!", "", IDOK).Flags(MB_OK);
        dlg->ReadModuleConfig();
        ui.Verify();
        // A failed read leaves what was on screen.
        EXPECT_EQ(View().name, always ? "gone" : "Pump 1");
        EXPECT_EQ(Status(), "Same as Module");
        link.fault = nullptr;
    }
}

TEST_F(Main, BootAndStartupReadOnlyTheBooterVersion) {
    for (uint8_t mode : {MODE_BOOT, MODE_STARTUP}) {
        SCOPED_TRACE(int(mode));
        link.ram[SR_MODE] = mode;
        link.commands.clear();
        link.moduleAddress = MODULE_ADDRESS_NONE;
        Open();
        EXPECT_EQ(link.commands, std::vector<uint8_t>{CMD_READ_BOOTER_VERSION});
        EXPECT_EQ(View().booterVersion, "0.9.3");
        EXPECT_EQ(View().osVersion, "--------");
        EXPECT_EQ(View().name, "");
    }
}

TEST_F(Main, ModuleInformationIsShown) {
    const uint8_t info[20] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0x2C, 0x01, 1, 0, 7, 0};
    std::memcpy(link.info, info, sizeof info);
    Open();
    EXPECT_EQ(View().osVersion, "2.1.300");
    EXPECT_EQ(View().booterVersion, "1.0.7");
}

TEST_F(Main, WriteModuleSendsPiecesInProgramAndNothingInRun) {
    Open();
    dlg->Store().IOConfig()->name = "new name";
    link.stored.fill(0);
    link.writes.clear();
    dlg->OnWriteModule();
    EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_FIRST), 1);
    EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_NEXT), 3);
    EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_END), 1);
    EXPECT_EQ(0, std::memcmp(link.stored.data(), dlg->Store().Image(), link.stored.size()));
    EXPECT_EQ(Status(), "Same as Module");

    // In Run mode the button is disabled, and the sequence itself sends nothing either.
    link.ram[SR_MODE] = MODE_RUN;
    dlg->OnReadModule();
    EXPECT_FALSE(View().enabled[BTN_WRITE_MODULE]);
    link.writes.clear();
    dlg->WriteModuleConfig();
    EXPECT_TRUE(link.writes.empty());
}

TEST_F(Main, WriteFailureOfAPieceIsReportedAndTheTransferGoesOn) {
    Open();
    // The second piece's window cannot be written, however often it is tried (three times).
    int pieceWrites = 0;
    link.fault = [&](char op, uint16_t a, uint8_t count) {
        if (op != 'w' || a != SR_DATA_WINDOW || count != 128) return 0;
        ++pieceWrites;
        return pieceWrites >= 2 && pieceWrites <= 4 ? 0x8006 : 0;
    };
    ui.ExpectMessageBox("Error writing configuration to module!", "", IDOK);
    dlg->OnWriteModule();
    EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_NEXT), 2);
    EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_END), 1);
    EXPECT_EQ(Status(), "**Changed**");
    ui.Verify();

    // Writing the window again before its command is harmless: a write failing once is repeated.
    link.commands.clear();
    pieceWrites = 0;
    link.fault = [&](char op, uint16_t a, uint8_t count) {
        return op == 'w' && a == SR_DATA_WINDOW && count == 128 && ++pieceWrites == 2 ? 0x8006 : 0;
    };
    dlg->OnWriteModule();
    EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_NEXT), 3);
    EXPECT_EQ(pieceWrites, 5);
    EXPECT_EQ(Status(), "Same as Module");
}

// A command the module did not carry out is a piece it did not take: reported, never a success.
TEST_F(Main, WriteCommandNotCarriedOutIsReported) {
    struct Case {
        uint8_t command;
        bool failReads; // the handshake fails (three failed reads) instead of a 0xFF answer
        int messages, nexts, ends;
    };
    const Case cases[] = {
        {CMD_CONFIG_WRITE_FIRST, false, 1, 0, 0}, {CMD_CONFIG_WRITE_NEXT, false, 3, 3, 1},
        {CMD_CONFIG_WRITE_END, false, 1, 3, 1},   {CMD_CONFIG_WRITE_NEXT, true, 3, 3, 1},
        {CMD_CONFIG_WRITE_END, true, 1, 3, 3}, // the end may run twice: its handshake is tried again
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command) * 10 + c.failReads);
        link.commands.clear();
        link.answers.clear();
        link.fault = nullptr;
        link.DoNotCarryOut(c.command, c.failReads);
        for (int i = 0; i < c.messages; ++i) ui.ExpectMessageBox("Error writing configuration to module!", "", IDOK);
        dlg->WriteModuleConfig();
        EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_NEXT), c.nexts);
        EXPECT_EQ(link.CountOf(CMD_CONFIG_WRITE_END), c.ends);
        ui.Verify();
    }
}

// A read command the module refused or whose handshake failed leaves an earlier piece in the
// window: the read fails instead of passing that piece off as the module's.
TEST_F(Main, ReadCommandNotCarriedOutIsAFailedRead) {
    struct Case {
        uint8_t command;
        bool failReads; // the handshake fails (three failed reads) instead of a 0xFF answer
    };
    const Case cases[] = {{CMD_CONFIG_READ_FIRST, false}, {CMD_CONFIG_READ_NEXT, false}, {CMD_CONFIG_READ_NEXT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command) * 10 + c.failReads);
        link.answers.clear();
        link.fault = nullptr;
        Open();
        dlg->Store().IOConfig()->name = "kept?";
        link.commands.clear();
        link.DoNotCarryOut(c.command, c.failReads);
        ui.ExpectMessageBox("Error reading configuration!", "", IDOK).Flags(MB_OK);
        dlg->ReadModuleConfig();
        ui.Verify();
        EXPECT_EQ(View().name, "kept?"); // what was on screen stays
    }
    link.answers.clear();
    link.fault = nullptr;
}

// A command may reach the module twice. A write counts only when the module reads back what was
// sent, and a write that sent a command twice and is not read back whole is sent again; a read,
// when the link sent a command twice, only when further readings settle where every piece
// belongs (a clean reading decides). A reading that sent a command twice itself may have skipped
// a piece, which can hide one stored twice: it decides alone only when it agrees after a write
// that sent no command twice.
TEST_F(Main, TransfersWithResendsAreCheckedAgainstTheModule) {
    struct Case {
        const char* what;
        bool write;             // Write Module, else Read Module
        uint8_t twice[2];       // the commands sent twice, each once and in this order (0: none)
        bool resendOnly;        // counted as a re-send, but carried out once
        const char* message;    // expected failure message, or null
        int verifyReads;        // CMD_CONFIG_READ_FIRST sent by the transfer
        bool everyRead = false; // after those, every CMD_CONFIG_READ_NEXT is sent twice
    };
    const char* writeError = "Error writing configuration to module!";
    const Case cases[] = {
        {"write without re-sends is read back too", true, {0, 0}, false, nullptr, 1},
        {"write re-sent, carried out once", true, {CMD_CONFIG_WRITE_NEXT, 0}, true, nullptr, 1},
        {"write piece stored twice, sent again", true, {CMD_CONFIG_WRITE_NEXT, 0}, false, nullptr, 2},
        {"stored twice, hidden by a read-back that skips, sent again",
         true,
         {CMD_CONFIG_WRITE_NEXT, CMD_CONFIG_READ_NEXT},
         false,
         nullptr,
         3},
        {"read-back re-sent after an exact write, agreeing", true, {CMD_CONFIG_READ_NEXT, 0}, true, nullptr, 1},
        {"read-back skipped a piece, read again", true, {CMD_CONFIG_READ_NEXT, 0}, false, nullptr, 2},
        {"write re-sent, every read-back re-sent", true, {CMD_CONFIG_WRITE_NEXT, 0}, true, writeError, 3, true},
        {"read re-sent, carried out once", false, {CMD_CONFIG_READ_NEXT, 0}, true, nullptr, 2},
        {"read piece skipped, the clean reading taken", false, {CMD_CONFIG_READ_NEXT, 0}, false, nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.sentTwice = nullptr;
        OpenOnPress7ChangedToPress8();
        size_t fired = 0;
        link.resendOnly = c.resendOnly;
        link.sentTwice = [&](uint8_t command) {
            if (fired < 2 && command == c.twice[fired] && command != 0) {
                ++fired;
                return true;
            }
            return c.everyRead && command == CMD_CONFIG_READ_NEXT;
        };
        link.commands.clear();
        if (c.message) ui.ExpectMessageBox(c.message, "", IDOK).Flags(MB_OK);
        if (c.write)
            dlg->WriteModuleConfig();
        else
            dlg->ReadModuleConfig();
        ui.Verify();
        EXPECT_EQ(link.CountOf(CMD_CONFIG_READ_FIRST), c.verifyReads);
        if (c.message == nullptr) {
            // What arrived is what the module holds: read again without faults.
            link.sentTwice = nullptr;
            dlg->ReadModuleConfig();
            EXPECT_EQ(View().name, c.write ? "Press 8" : "Press 7");
        }
    }
}

// A command that moves the module on by a piece goes again only when nothing shows that it
// arrived: a late answer, a window that no longer holds the piece before, or (on a line that has
// lost something already) a marker left in the window tell. What stays open is settled by the
// read-back or a further reading. (The module's default image has two all-zero pieces at its end.)
TEST_F(Main, PieceCommandsWithoutAnAnswerAreSentAgainOnlyWhenLost) {
    struct Case {
        const char* what;
        bool write;
        uint8_t command;
        std::vector<std::pair<int, char>> fates; // the nth send of the command and its fate
        int firsts;                              // readings, or write passes
        int markers;                             // markers written to the window (once a loss was seen)
    };
    const Case cases[] = {
        {"read: an answer lost, the window shows the piece", false, CMD_CONFIG_READ_NEXT, {{1, 'a'}}, 1, 2},
        {"read: a request lost where the piece looks like the one before",
         false,
         CMD_CONFIG_READ_NEXT,
         {{3, 'l'}},
         2,
         3},
        {"read: after a loss, a marker shows a request lost", false, CMD_CONFIG_READ_NEXT, {{1, 'a'}, {3, 'l'}}, 1, 2},
        {"write: a late answer is awaited", true, CMD_CONFIG_WRITE_NEXT, {{1, 'L'}}, 1, 3},
        {"write: an answer lost, the piece stored twice, sent again", true, CMD_CONFIG_WRITE_NEXT, {{1, 'a'}}, 2, 5},
        {"write: a request lost, the read-back shows the image whole", true, CMD_CONFIG_WRITE_NEXT, {{1, 'l'}}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.commandFate = nullptr;
        OpenOnPress7ChangedToPress8();
        int sent = 0;
        link.commandFate = [&](uint8_t command) {
            if (command != c.command) return '\0';
            ++sent;
            for (const auto& [nth, fate] : c.fates)
                if (nth == sent) return fate;
            return '\0';
        };
        link.commands.clear();
        link.writes.clear();
        if (c.write)
            dlg->WriteModuleConfig();
        else
            dlg->ReadModuleConfig();
        ui.Verify();
        EXPECT_EQ(link.CountOf(c.write ? CMD_CONFIG_WRITE_FIRST : CMD_CONFIG_READ_FIRST), c.firsts);
        EXPECT_EQ(std::count(link.writes.begin(), link.writes.end(), std::pair<uint16_t, int>(SR_DATA_WINDOW, 16)),
                  c.markers);
        EXPECT_EQ(View().name, c.write ? "Press 8" : "Press 7");
        EXPECT_EQ(Status(), "Same as Module");
        link.commandFate = nullptr;
        dlg->ReadModuleConfig();
        EXPECT_EQ(View().name, c.write ? "Press 8" : "Press 7");
    }
}

TEST_F(Main, WriteWithAnUnreadableModeSendsNothingAndSaysSo) {
    Open();
    link.writes.clear();
    link.fault = [](char op, uint16_t a, uint8_t) { return op == 'r' && a == SR_MODE ? 0x8006 : 0; };
    ui.ExpectMessageBox("Error writing configuration to module!", "", IDOK).Flags(MB_OK);
    dlg->WriteModuleConfig();
    ui.Verify();
    EXPECT_FALSE(link.WroteAnything());
    EXPECT_EQ(Status(), "**Changed**");
}

TEST_F(Main, OutputReadStates) {
    link.isIoController = 0;
    Open();
    struct Case {
        uint8_t reply[4];
        uint8_t answer;
        int expected;
    } cases[] = {{{0xFF, 0xFF, 1, 0}, 0, -2}, {{0, 0, 1, 0}, 0xFF, -1}, {{0, 0, 0, 0}, 0, 0}, {{0, 0, 1, 0}, 0, 1}};
    for (const Case& c : cases) {
        std::memcpy(link.outputReads, c.reply, 4);
        link.answers[CMD_QUERY_OUTPUT_READS] = c.answer;
        EXPECT_EQ(dlg->QueryOutputReads(), c.expected);
    }
    link.answers.clear();
    link.fault = [](char op, uint16_t a, uint8_t n) { return op == 'r' && a == SR_DATA_WINDOW && n == 4 ? 1 : 0; };
    EXPECT_EQ(dlg->QueryOutputReads(), -1);
    link.fault = nullptr;
    link.outputReads[2] = 0;
    EXPECT_EQ(dlg->SetOutputReads(1), 1);
    EXPECT_EQ(link.outputReads[2], 1);
}

TEST_F(Main, SuspendedOutputReadsColourTheOutputsAddress) {
    link.isIoController = 0;
    CConfigStore store;
    store.IOConfig()->outputMapAddress = 01400;
    store.IOConfig()->inputMapAddress = 02000;
    store.ClearImage();
    store.Encode();
    std::memcpy(link.stored.data(), store.Image(), link.stored.size());
    link.outputReads[2] = 0;
    Open();
    EXPECT_EQ(dlg->OutputReadState(), 0);
    EXPECT_EQ(View().inputsAddress, "V2000");
    EXPECT_EQ(View().outputsAddress.State(), (StatusLabelState{"V1400", COLOUR_BLACK, COLOUR_YELLOW}));
}

TEST_F(Main, ModeDecidesLabelButtonAndEnables) {
    Open();
    const std::vector<WorkbenchButton> editing = {BTN_EDIT_INFO,      BTN_CONFIG_IO, BTN_IO_MAP,    BTN_PRESET_TABLES,
                                                  BTN_PULSE_PROFILES, BTN_READ_FILE, BTN_WRITE_FILE};
    struct Case {
        uint8_t mode;
        StatusLabelState label;
        const char* button;
        bool mode_enabled, edit, monitor, read, write, firmware, hardware, rescan;
    } cases[] = {
        {MODE_STARTUP,
         {"Startup", COLOUR_WHITE, COLOUR_RED},
         "--------",
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         false},
        {MODE_PROGRAM,
         {"Program", COLOUR_BLACK, COLOUR_YELLOW},
         "Goto RUN!",
         true,
         true,
         false,
         true,
         true,
         true,
         true,
         true},
        {MODE_RUN,
         {"Run", COLOUR_BLACK, COLOUR_GREEN},
         "Goto PROGRAM!",
         true,
         true,
         true,
         true,
         false,
         false,
         true,
         true},
        {MODE_BOOT,
         {"Boot", COLOUR_WHITE, COLOUR_RED},
         "--------",
         false,
         false,
         false,
         false,
         false,
         true,
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        link.ram[SR_MODE] = c.mode;
        loop.RunFor(5000); // the mode polling notices and the window refreshes
        EXPECT_EQ(View().modeLabel.State(), c.label);
        EXPECT_EQ(View().modeButtonText, c.button);
        EXPECT_EQ(View().enabled[BTN_MODE], c.mode_enabled);
        for (WorkbenchButton b : editing) EXPECT_EQ(View().enabled[b], c.edit) << b;
        EXPECT_EQ(View().enabled[BTN_MONITOR], c.monitor);
        EXPECT_EQ(View().enabled[BTN_READ_MODULE], c.read);
        EXPECT_EQ(View().enabled[BTN_WRITE_MODULE], c.write);
        EXPECT_EQ(View().enabled[BTN_UPDATE_FIRMWARE], c.firmware);
        EXPECT_EQ(View().enabled[BTN_HARDWARE_INFO], c.hardware);
        EXPECT_EQ(View().enabled[BTN_RESCAN], c.rescan);
        // Every disabled button says what enables it; an enabled one says nothing of the kind.
        for (int b = 0; b < BTN_COUNT; ++b)
            EXPECT_EQ(View().enabledBy[size_t(b)].empty(), View().enabled[size_t(b)]) << b;

        // A failed mode read (0xFF) keeps everything as it was.
        const CWorkbenchView before = View();
        link.fault = [](char op, uint16_t a, uint8_t) { return op == 'r' && a == SR_MODE ? 0x8006 : 0; };
        loop.RunFor(5000);
        link.fault = nullptr;
        EXPECT_EQ(link.moduleMode, MODE_UNKNOWN);
        EXPECT_EQ(View().modeLabel.State(), before.modeLabel.State());
        EXPECT_EQ(View().modeButtonText, before.modeButtonText);
        EXPECT_EQ(View().enabled, before.enabled);
    }
}

// The tooltips of disabled buttons name what enables them.
TEST(WorkbenchEnabledBy, NamesWhatEnablesADisabledButton) {
    const struct {
        int mode;
        WorkbenchButton button;
        const char* says;
    } cases[] = {
        {MODE_RUN, BTN_WRITE_MODULE, "Goto PROGRAM!"},  {MODE_RUN, BTN_UPDATE_FIRMWARE, "Goto PROGRAM!"},
        {MODE_PROGRAM, BTN_MONITOR, "Goto RUN!"},       {MODE_OFFLINE, BTN_READ_MODULE, "Select PLC"},
        {MODE_OFFLINE, BTN_MONITOR, "Select PLC"},      {MODE_BOOT, BTN_CONFIG_IO, "Update Firmware"},
        {MODE_STARTUP, BTN_READ_MODULE, "starting up"}, {-1, BTN_WRITE_FILE, "Select a module"},
    };
    for (const auto& c : cases)
        EXPECT_NE(WorkbenchEnabledBy(c.mode, c.button).find(c.says), std::string::npos) << c.mode << " " << c.button;
}

TEST_F(Main, ModeButtonSwitchesBetweenProgramAndRun) {
    Open();
    dlg->OnModeButton();
    EXPECT_EQ(link.commands.back(), CMD_GOTO_RUN);
    EXPECT_EQ(View().modeLabel.Text(), "Run");
    dlg->OnModeButton();
    EXPECT_EQ(link.commands.back(), CMD_GOTO_PROGRAM);
    EXPECT_EQ(View().modeButtonText, "Goto RUN!");
    EXPECT_TRUE(loop.HasTimer(&link, 1)); // mode polling restarted

    link.fault = [](char op, uint16_t a, uint8_t) { return op == 'w' && a == SR_COMMAND ? 0x8006 : 0; };
    ui.ExpectMessageBox("Error sending mode command!", "", IDOK);
    dlg->OnModeButton();
}

TEST_F(Main, ModuleListTextsAndOrder) {
    struct Case {
        int32_t platform;
        std::vector<uint16_t> addresses;
        std::vector<std::string> texts;
    } cases[] = {
        {10, {2, 10, 3}, {"Slot 10", "Slot 2", "Slot 3"}},
        {2, {0x0103, 0x0002}, {"Base 0 : Slot 2", "Base 1 : Slot 3"}},
        {2, {}, {}},
    };
    for (const Case& c : cases) {
        link.basePlatform = c.platform;
        link.modules = c.addresses;
        link.moduleAddress = MODULE_ADDRESS_NONE;
        Open();
        std::vector<std::string> texts;
        for (const auto& e : View().modules) texts.push_back(e.text);
        EXPECT_EQ(texts, c.texts);
        if (c.addresses.empty()) {
            EXPECT_EQ(View().selectedModule, -1);
            EXPECT_EQ(link.moduleAddress, MODULE_ADDRESS_NONE);
            EXPECT_EQ(View().modeButtonText, "------");
            EXPECT_EQ(View().enabled, (std::array<bool, BTN_COUNT>{}));
        } else {
            EXPECT_EQ(View().selectedModule, 0);
            EXPECT_EQ(link.moduleAddress, View().modules[0].address);
        }
    }
}

TEST_F(Main, DecliningANewModuleKeepsTheCurrentOne) {
    link.modules = {0x0001, 0x0002};
    Open();
    ASSERT_EQ(View().modules[0].address, 0x0001);
    ui.ExpectModal<CEditModuleInfoDlg>([](CEditModuleInfoDlg& d) {
        d.SetName("edited");
        d.OnOK();
    });
    dlg->OnEditInfo();
    ui.ExpectMessageBox("Selecting a new module will discard changes.\n\nContinue?", "Attention!", IDCANCEL)
        .Flags(ATTENTION);
    dlg->OnSelectModule(1);
    EXPECT_EQ(View().selectedModule, 0);
    EXPECT_EQ(link.moduleAddress, 0x0001);
    EXPECT_EQ(View().name, "edited");

    ui.ExpectMessageBox("Selecting a new module will discard changes.\n\nContinue?", "Attention!", IDOK);
    dlg->OnSelectModule(1);
    EXPECT_EQ(link.moduleAddress, 0x0002);
    EXPECT_EQ(View().name, "Pump 1");
}

TEST_F(Main, LeavingAsksOnlyWhenChanged) {
    // Before any fingerprint is taken the status is none.
    CWorkbenchDlg unopened(&link, ui, loop, "", "");
    EXPECT_EQ(unopened.ConfigStatus(), -1);
    unopened.OnOK();
    EXPECT_TRUE(unopened.HasEnded());

    Open();
    struct Case {
        int module, file, status;
    } cases[] = {{5, -1, 1}, {-1, 5, 2}, {5, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        dlg->BeginModal();
        dlg->SetModuleFingerprint(c.module);
        dlg->SetFileFingerprint(c.file);
        dlg->SetCurrentFingerprint(5);
        EXPECT_EQ(dlg->ConfigStatus(), c.status);
        dlg->OnOK();
        EXPECT_TRUE(dlg->HasEnded());
    }
    // Changed: Cancel keeps the window open and polling; OK leaves.
    dlg->BeginModal();
    link.StartModePolling(dlg.get());
    dlg->SetCurrentFingerprint(9);
    ui.ExpectMessageBox("Exiting now will discard configuration changes.\n\nContinue?", "Attention!", IDCANCEL)
        .Flags(ATTENTION);
    dlg->OnCancel();
    EXPECT_FALSE(dlg->HasEnded());
    EXPECT_TRUE(loop.HasTimer(&link, 1));
    ui.ExpectMessageBox("Exiting now will discard configuration changes.\n\nContinue?", "Attention!", IDOK);
    dlg->OnCancel();
    EXPECT_TRUE(dlg->HasEnded());
    EXPECT_FALSE(loop.HasTimer(&link, 1));
    EXPECT_EQ(link.commStatusWindow, nullptr);
}

TEST_F(Main, FourthQuickClickRevealsTestSr) {
    Open();
    dlg->OnTotalBlocksClick(); // the first click: nothing before it
    clock.Advance(6000);
    dlg->OnTotalBlocksClick(); // too slow
    for (int i = 0; i < 3; ++i) {
        clock.Advance(4999);
        dlg->OnTotalBlocksClick();
        EXPECT_FALSE(View().testSrVisible);
    }
    clock.Advance(4000);
    dlg->OnTotalBlocksClick();
    EXPECT_TRUE(View().testSrVisible);
    // The count lives as long as the library: the next opening reveals at the next quick click.
    Open();
    EXPECT_FALSE(View().testSrVisible);
    clock.Advance(100);
    dlg->OnTotalBlocksClick();
    EXPECT_TRUE(View().testSrVisible);
}

TEST_F(Main, HardwareInformation) {
    Open();
    struct Case {
        uint8_t answer;
        uint8_t s5;
        const char* part;
        const char* revision;
        const char* serial;
    } cases[] = {
        {0xFF, 2, "- - - - - - - -", "- - - - - - - -", "- - - - - - - -"},
        {0, 3, "M7-TALVO", "A1", "00 00 03 34 56 78"},
        {0, 5, "", "A1", "00 00 05 34 56 78"},
        {0, 4, "N1M_TALVO", "A1", "00 00 04 34 56 78"},
    };
    for (const Case& c : cases) {
        link.answers[CMD_READ_HW_INFO] = c.answer;
        link.hwInfo[5] = c.s5;
        link.reads.clear();
        ui.ExpectModal<CHardwareInfoDlg>([&](CHardwareInfoDlg& d) {
            EXPECT_EQ(d.View().partNumber, c.part);
            EXPECT_EQ(d.View().hardwareRevision, c.revision);
            EXPECT_EQ(d.View().serialNumber, c.serial);
            d.OnOK();
        });
        dlg->OnHardwareInfo();
        bool readWindow = false;
        for (auto& r : link.reads) readWindow |= r.first == SR_DATA_WINDOW;
        EXPECT_EQ(readWindow, c.answer != 0xFF);
    }
    link.answers.clear();
    link.fault = [](char op, uint16_t a, uint8_t) { return op == 'r' && a == SR_DATA_WINDOW ? 1 : 0; };
    ui.ExpectMessageBox("Error reading shared ram!", "Error!", IDOK).Flags(MB_OK | MB_ICONEXCLAMATION);
    dlg->OnHardwareInfo();
}

// Test SR is shown by quick clicks on Total Blocks.
void RevealTestSr(CWorkbenchDlg& dlg, CManualClock& clock) {
    for (int i = 0; i < 5; ++i) {
        clock.Advance(100);
        dlg.OnTotalBlocksClick();
    }
    ASSERT_TRUE(dlg.View().testSrVisible);
}

// The scripted host fails the test on any dialog, file dialog or message box these would show.
TEST_F(Main, ButtonsActOnlyWhileEnabledAndTestSrOnlyWhileShown) {
    link.ram[SR_MODE] = MODE_STARTUP;
    Open();
    for (WorkbenchButton b : {BTN_EDIT_INFO, BTN_READ_FILE, BTN_WRITE_FILE, BTN_HARDWARE_INFO})
        ASSERT_FALSE(View().enabled[b]) << b;
    ASSERT_FALSE(View().testSrVisible);
    link.reads.clear();
    link.writes.clear();
    link.commands.clear();
    for (void (CWorkbenchDlg::*handler)() :
         {&CWorkbenchDlg::OnEditInfo, &CWorkbenchDlg::OnReadFile, &CWorkbenchDlg::OnWriteFile,
          &CWorkbenchDlg::OnHardwareInfo, &CWorkbenchDlg::OnTestSr})
        (dlg.get()->*handler)();
    EXPECT_TRUE(link.commands.empty());
    EXPECT_TRUE(link.reads.empty());
    EXPECT_FALSE(link.WroteAnything());
}

TEST_F(Main, TestSrAnsweredNoStillRunsTheModuleTest) {
    Open();
    RevealTestSr(*dlg, clock);
    int windowReads = 0;
    link.fault = [&](char op, uint16_t a, uint8_t n) {
        return op == 'r' && a == SR_DATA_WINDOW && n == 128 && ++windowReads == 1 ? 0x8006 : 0;
    };
    ui.ExpectMessageBox("Error reading shared ram!\n\nContinue test?", "Error!", IDNO).Flags(MB_YESNO);
    ui.ExpectMessageBox("DoTest returned 0000C0DE", "", IDOK).Flags(MB_OK);
    dlg->OnTestSr();
    EXPECT_EQ(windowReads, 1);
    EXPECT_EQ(link.CountOf(CMD_DO_TEST), 1);
    for (int a = 2; a < 128; ++a) EXPECT_EQ(link.ram[a], a == SR_COMMAND ? 0 : a) << a;
}

TEST_F(Main, TestSrRunsFiftyPassesAndReportsMismatches) {
    Open();
    RevealTestSr(*dlg, clock);
    link.writes.clear();
    ui.ExpectMessageBox("DoTest returned 0000C0DE", "", IDOK);
    dlg->OnTestSr();
    int passes = 0;
    for (auto& w : link.writes) passes += w == std::make_pair(uint16_t(SR_DATA_WINDOW), 128);
    EXPECT_EQ(passes, 50);

    // A module whose window does not keep what was written.
    link.fault = [&](char op, uint16_t a, uint8_t n) {
        if (op == 'r' && a == SR_DATA_WINDOW && n == 128) link.ram[200] ^= 1;
        return 0;
    };
    ui.ExpectMessageBox("Error - Read data doesn't match write data!\n\nContinue test?", "Error!", IDYES);
    ui.ExpectMessageBox("Error - Read data doesn't match write data!\n\nContinue test?", "Error!", IDNO);
    ui.ExpectMessageBox(Contains("DoTest returned"), "", IDOK);
    dlg->OnTestSr();
}

TEST_F(Main, SelectPlcAndClearConfigAsk) {
    Open();
    dlg->SetCurrentFingerprint(1234);
    ui.ExpectMessageBox("Selecting a new PLC will discard changes.\n\nContinue?", "Attention!", IDCANCEL)
        .Flags(ATTENTION);
    dlg->OnSelectPlc();
    EXPECT_EQ(link.selectCalls, 0);

    // The new PLC's first module is then selected with the fresh configuration in memory, which
    // differs from the last module's: that selection asks again.
    ui.ExpectMessageBox("Selecting a new PLC will discard changes.\n\nContinue?", "Attention!", IDOK);
    ui.ExpectMessageBox("Selecting a new module will discard changes.\n\nContinue?", "Attention!", IDOK);
    link.modules = {0x0203};
    dlg->OnSelectPlc();
    EXPECT_EQ(link.selectCalls, 1);
    EXPECT_EQ(link.moduleAddress, 0x0203);
    EXPECT_EQ(View().modules.at(0).text, "Base 2 : Slot 3");

    ui.ExpectMessageBox("Clear current config and lose changes?", "Attention!", IDCANCEL).Flags(ATTENTION);
    dlg->OnClearConfig();
    EXPECT_EQ(View().name, "Pump 1");
    ui.ExpectMessageBox("Clear current config and lose changes?", "Attention!", IDOK);
    dlg->OnClearConfig();
    EXPECT_EQ(View().name, "");
    EXPECT_EQ(Status(), "**Changed**");
}

TEST_F(Main, CancelledSelectionFallsBackToTheOfflineLink) {
    link.deviceOpen = 0;
    link.selectResult = 0;
    ui.ExpectModal<COfflineSetupDlg>(IDCANCEL);
    Open();
    EXPECT_TRUE(dlg->HasEnded());
    EXPECT_EQ(dlg->EndResult(), 0);
}

// A child window for the factory's seams: runs `run` when it opens and ends with `result`.
class CProbeWindow : public IMapOutputsPrompt {
public:
    struct CView {};
    using ViewType = CView;
    const CView& View() const { return view_; }
    CProbeWindow(std::function<void()> run, int result, bool dontShow = false)
        : run_(std::move(run)), result_(result), dontShow_(dontShow) {}
    void OnInitDialog() override {
        if (run_) run_();
        EndDialog(result_);
    }
    bool DontShowAgain() const override { return dontShow_; }

private:
    CView view_;
    std::function<void()> run_;
    int result_;
    bool dontShow_;
};

class CProbeWindows : public CWorkbenchWindowFactory {
public:
    std::function<std::unique_ptr<IModalDialog>(CConfigStore&)> configureIO;
    std::function<std::unique_ptr<IMapOutputsPrompt>()> mapOutputsPrompt;
    std::function<std::unique_ptr<IModalDialog>(CIOConfigBlock&, int32_t)> ioMap;
    std::function<std::unique_ptr<IModalDialog>(CModuleLink&, CIOConfigBlock*)> monitor;
    CReportHeading lastHeading;

    std::unique_ptr<IModalDialog> CreateConfigureIO(IUiHost&, CConfigStore& store) override {
        return configureIO ? configureIO(store) : nullptr;
    }
    std::unique_ptr<IMapOutputsPrompt> CreateMapOutputsPrompt(IUiHost&) override {
        return mapOutputsPrompt ? mapOutputsPrompt() : nullptr;
    }
    std::unique_ptr<IModalDialog> CreateIOMap(IUiHost&, CIOConfigBlock& io, int32_t isIoController,
                                              const CReportHeading& heading) override {
        lastHeading = heading;
        return ioMap ? ioMap(io, isIoController) : nullptr;
    }
    std::unique_ptr<IModalDialog> CreateMonitor(IUiHost&, CModuleLink& link, CIOConfigBlock* io) override {
        return monitor ? monitor(link, io) : nullptr;
    }
};

TEST_F(Main, MonitorStopsPollingAndOffersToReEnableOutputReads) {
    link.isIoController = 0;
    Open();
    int runs = 0;
    auto windows = std::make_unique<CProbeWindows>();
    windows->monitor = [&](CModuleLink& l, CIOConfigBlock* io) {
        return std::make_unique<CProbeWindow>(
            [&, io] {
                ++runs;
                EXPECT_EQ(&l, &link);
                EXPECT_NE(io, nullptr);
                EXPECT_FALSE(loop.HasTimer(&link, 1));
                EXPECT_EQ(l.commStatusWindow, nullptr);
                link.outputReads[2] = 0; // the monitor suspended them
            },
            IDOK);
    };
    dlg->SetWindowFactory(std::move(windows));
    link.ram[SR_MODE] = MODE_RUN;
    dlg->OnReadModule();
    ui.ExpectModal<CProbeWindow>(IDOK);
    ui.ExpectMessageBox(
          "TALVO reading of controller outputs is currently suspended.\n\n"
          "Would you like me to re-enable them?",
          "Attention!", IDYES)
        .Flags(MB_YESNO);
    dlg->OnMonitor();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(dlg->OutputReadState(), 1);
    EXPECT_TRUE(loop.HasTimer(&link, 1));
    EXPECT_TRUE(loop.HasTimer(&link, 2));
    EXPECT_EQ(link.commStatusWindow, dlg.get());
}

TEST_F(Main, ConfigIoRemindsToMapOutputsOnce) {
    link.isIoController = 0;
    Open();
    int prompts = 0, maps = 0;
    auto windows = std::make_unique<CProbeWindows>();
    windows->configureIO = [](CConfigStore& store) {
        return std::make_unique<CProbeWindow>(
            [&store] {
                auto counter = std::make_unique<CCounter>();
                counter->captureInput = 4;
                store.IOConfig()->SetFunction(0, std::move(counter));
            },
            IDOK);
    };
    windows->mapOutputsPrompt = [&] {
        ++prompts;
        return std::make_unique<CProbeWindow>(nullptr, IDOK, true);
    };
    windows->ioMap = [&](CIOConfigBlock&, int32_t isIoController) {
        ++maps;
        EXPECT_EQ(isIoController, 0);
        return std::make_unique<CProbeWindow>(nullptr, IDCANCEL);
    };
    dlg->SetWindowFactory(std::move(windows));
    ui.ExpectModal<CProbeWindow>(IDOK); // Configure IO
    ui.ExpectModal<CProbeWindow>(IDOK); // the reminder
    dlg->OnConfigIO();
    EXPECT_EQ(Status(), "**Changed**");
    EXPECT_EQ(maps, 0);
    ui.ExpectModal<CProbeWindow>(IDCANCEL); // the I/O map
    loop.PumpMessages();                    // the prompt's OK posts the opening of the I/O map
    EXPECT_EQ(maps, 1);
    ui.ExpectModal<CProbeWindow>(IDOK); // Configure IO again, without the reminder
    dlg->OnConfigIO();
    EXPECT_EQ(prompts, 1);
}

// The printed report's heading: the configuration, the module as listed, the controller, and the
// file the configuration was written to, marked once it was changed since.
TEST_F(Main, TheIOMapGetsTheReportHeading) {
    CTempDir dir;
    Open(dir.Path().string(), "settings.cfg");
    auto windows = std::make_unique<CProbeWindows>();
    CProbeWindows* probe = windows.get();
    dlg->SetWindowFactory(std::move(windows));
    std::string type, address;
    link.GetDeviceTypeName(type);
    link.GetAddressText(address);
    const std::string controller = type.empty() ? address : type + " " + address;
    dlg->OnIOMap();
    EXPECT_EQ(probe->lastHeading, (CReportHeading{"Pump 1", "Base 0 : Slot 1", controller, ""}));

    const std::string path = dir.File("settings.twb").string();
    ui.ExpectSaveFile("Save As", path);
    dlg->OnWriteFile();
    dlg->OnIOMap();
    EXPECT_EQ(probe->lastHeading.file, path);
    ui.ExpectModal<CEditModuleInfoDlg>([](CEditModuleInfoDlg& d) {
        d.SetName("Pump 2");
        d.OnOK();
    });
    dlg->OnEditInfo();
    dlg->OnIOMap();
    EXPECT_EQ(probe->lastHeading.configuration, "Pump 2");
    EXPECT_EQ(probe->lastHeading.file, path + " (changed since)");
}

// Receives the ticks of a timer that falls due while a transfer runs.
class CTickProbe final : public CMessageTarget {
public:
    LRESULT OnMessage(uint32_t msg, WPARAM, LPARAM) override {
        if (msg == WM_TIMER) ++ticks;
        return 0;
    }
    int ticks = 0;
};

// A transfer of 255 blocks to a module that answers every access 5 ms late takes seconds. All the
// while the host is kept busy and called to paint, with the pieces done of the pieces to do, at
// least every few tens of milliseconds; the person's actions (delivered here as a host would if it
// let them through) do nothing, and no timer tick runs, even when the host runs the event loop.
TEST_F(Main, LongTransfersKeepTheWindowsPaintingAndTakeNoInputOrTick) {
    Open();
    CConfigStore& store = dlg->Store();
    while (store.CanAddBlock(BLOCK_TYPE_PRESET_TABLE)) {
        auto table = std::make_unique<CPresetTable>();
        table->id = store.FindFreeId();
        for (int e = 0; e < 5; ++e) table->AddEntry(PRESET_SET, 0, int32_t(table->id) * 100 + e);
        store.Add(std::move(table));
    }
    ASSERT_EQ(store.TotalBlocks(), 255);
    dlg->WriteModuleConfig(); // the module holds the large configuration
    ASSERT_EQ(Status(), "Same as Module");
    link.latencyMs = 5;

    struct Case {
        const char* what;
        std::function<void()> run;
        uint32_t total; // pieces to do
    } cases[] = {
        {"write", [&] { dlg->OnWriteModule(); }, 256}, // 128 pieces written, 128 read back
        {"read", [&] { dlg->OnReadModule(); }, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTickProbe probe;
        loop.SetTimer(&probe, 1, 10);
        const int64_t start = clock.MonotonicMs();
        int64_t last = start, longestGap = 0;
        std::vector<CProgress> progress;
        const size_t commandsBefore = link.commands.size();
        ui.onKeepAlive = [&](const CProgress& p) {
            EXPECT_EQ(ui.BusyDepth(), 1);
            EXPECT_TRUE(dlg->Busy());
            longestGap = std::max(longestGap, clock.MonotonicMs() - last);
            last = clock.MonotonicMs();
            progress.push_back(p);
            // The person clicks around; the host runs the loop.
            dlg->OnReadModule();
            dlg->OnWriteModule();
            dlg->OnClearConfig();
            dlg->OnSelectModule(-1);
            dlg->OnOK();
            loop.PumpMessages();
        };
        c.run();
        ui.onKeepAlive = nullptr;
        ui.Verify(); // no message box or dialog came from the clicks
        EXPECT_EQ(ui.BusyDepth(), 0);
        EXPECT_FALSE(dlg->HasEnded());
        EXPECT_EQ(probe.ticks, 0);
        EXPECT_GT(clock.MonotonicMs() - start, 2000); // seconds on the wire
        EXPECT_LE(longestGap, 50);
        EXPECT_LE(clock.MonotonicMs() - last, 50);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), (CProgress{c.total, c.total}));
        for (size_t i = 1; i < progress.size(); ++i) {
            EXPECT_GE(progress[i].done, progress[i - 1].done) << i;
            EXPECT_LE(progress[i].done, progress[i].total) << i;
        }
        EXPECT_EQ(Status(), "Same as Module");
        // Only the transfer's own commands went to the module: one reading, and one writing.
        const std::vector<uint8_t> sent(link.commands.begin() + std::ptrdiff_t(commandsBefore), link.commands.end());
        EXPECT_EQ(std::count(sent.begin(), sent.end(), CMD_CONFIG_READ_FIRST), 1);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), CMD_CONFIG_WRITE_FIRST), c.total == 256 ? 1 : 0);
        loop.PumpMessages(); // the tick that fell due comes after the transfer
        EXPECT_EQ(probe.ticks, 1);
    }
}

TEST_F(Main, StatusLabelRepaintsOnlyOnChange) {
    CStatusLabel label;
    int invalidated = 0;
    label.onInvalidate = [&] { ++invalidated; };
    label.SetText("Ok", COLOUR_BLACK, COLOUR_GREEN);
    label.SetText("Ok", COLOUR_BLACK, COLOUR_GREEN);
    label.SetText("Ok", COLOUR_BLACK, COLOUR_RED);
    EXPECT_EQ(invalidated, 2);
    struct Case {
        int state;
        StatusLabelState shown;
    } cases[] = {{1, {"On", COLOUR_BLACK, COLOUR_GREEN}},
                 {0, {"Off", COLOUR_BLACK, COLOUR_BUTTON_FACE}},
                 {7, {"", COLOUR_BLACK, COLOUR_BUTTON_FACE}}};
    for (const Case& c : cases) {
        label.SetOnOff(c.state);
        EXPECT_EQ(label.State(), c.shown);
    }
}

} // namespace

namespace {

TEST_F(WorkbenchFixture, ConfigurationTextsComeFromTheIoConfiguration) {
    CConfigStore store;
    CIOConfigBlock& io = *store.IOConfig();
    io.SetFunction(0, std::make_unique<CCounter>());
    auto scaling = std::make_unique<CPositionScaling>();
    scaling->SetUnits("mm");
    io.SetScaling(0, std::move(scaling));
    io.SetFunction(3, std::make_unique<CPulseCatch>());
    io.outputs[0].type = OUT_DISCRETE_CH1_FN1;
    store.ClearImage();
    store.Encode();
    std::memcpy(link.stored.data(), store.Image(), link.stored.size());
    Open();
    std::string counter, pulseCatch;
    io.Function(0)->Description(counter);
    io.Function(3)->Description(pulseCatch);
    EXPECT_EQ(View().inputTexts[0], counter + "\nPosition scaled to 'mm'");
    EXPECT_EQ(View().inputTexts[1], "\n"); // "%s\n%s" with both parts empty
    EXPECT_EQ(View().inputTexts[3], pulseCatch + "\n");
    EXPECT_EQ(View().outputTexts[0], "Discrete on Ch1/Fn1\nPreset Mode");
    EXPECT_EQ(View().outputTexts[1], "Unassigned");
    EXPECT_EQ(View().inputsAddress, "--------");
    EXPECT_EQ(View().outputsAddress.State(), (StatusLabelState{"--------", COLOUR_BLACK, COLOUR_BUTTON_FACE}));
    EXPECT_EQ(View().totalPresetTables, "0");
}

} // namespace
