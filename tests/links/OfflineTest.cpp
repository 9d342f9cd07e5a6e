/*
 * Drives the offline link and its setup dialog without a screen. SelectDevice opens the dialog
 * through the UI host, which runs the handler given to ExpectModal in place of the user, so each
 * SelectDevice needs its handler set beforehand. What was chosen is then read from the link's own
 * fields.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "links/OfflineLink.h"
#include "links/OfflineSetupDlg.h"
#include "support/ScriptedUiHost.h"

TEST(OfflineSetup, ListIsSortedWithTheFirstEntrySelected) {
    CScriptedUiHost ui;
    COfflineLink link(ui);
    ui.ExpectModal<COfflineSetupDlg>([](COfflineSetupDlg& dlg) {
        EXPECT_EQ(dlg.Entries(),
                  (std::vector<std::string>{"K3-31", "K3-32", "K3-33", "M5-FBK", "M5-LBK", "M5-XCPU", "M7-LBK",
                                            "N1M-FBK", "N1M-LBK", "N1R-DEVNETS", "N1R-MODBUS"}));
        EXPECT_EQ(dlg.Selection(), 0);
        // OK without a selection change takes entry 0, which is why the link ends up with K3-31.
        dlg.OnOK();
    });
    EXPECT_EQ(link.SelectDevice(), 1);
    EXPECT_EQ(link.name, "K3-31");
}

TEST(OfflineSetup, EveryChoiceSetsItsRowAndCancelChangesNothing) {
    struct Row {
        const char* name;
        int32_t io, platform;
    } rows[] = {{"M5-LBK", 1, 2},       {"M5-XCPU", 1, 2},     {"M5-FBK", 1, 2},   {"K3-31", 0, 2},
                {"K3-32", 0, 2},        {"K3-33", 0, 2},       {"N1M-LBK", 1, 10}, {"N1M-FBK", 1, 10},
                {"N1R-DEVNETS", 1, 10}, {"N1R-MODBUS", 1, 10}, {"M7-LBK", 1, 4}};
    for (const Row& r : rows) {
        CScriptedUiHost ui;
        COfflineLink link(ui);
        // 7 appears in no row, so a field the dialog failed to set would show.
        link.isIoController = 7;
        link.basePlatform = 7;
        ui.ExpectModal<COfflineSetupDlg>([&](COfflineSetupDlg& dlg) {
            const auto& e = dlg.Entries();
            // The rows are not in list order, so the index is looked up by name: M5-LBK is the
            // first row but entry 4.
            const int index = int(std::find(e.begin(), e.end(), r.name) - e.begin());
            // Inside the handler a failed ASSERT leaves only the handler, not the test.
            ASSERT_LT(index, int(e.size())) << r.name;
            dlg.OnDblClk(index);
        });
        EXPECT_EQ(link.SelectDevice(), 1);
        EXPECT_EQ(link.name, r.name);
        EXPECT_EQ(link.isIoController, r.io) << r.name;
        EXPECT_EQ(link.basePlatform, r.platform) << r.name;
        std::string text;
        link.GetDeviceTypeName(text);
        EXPECT_EQ(text, r.name);

        // A second run that is cancelled keeps the first choice.
        ui.ExpectModal<COfflineSetupDlg>([](COfflineSetupDlg& dlg) {
            // Moves the selection before cancelling, to show that selecting alone writes nothing
            // to the link.
            dlg.OnSelChange(4);
            dlg.OnCancel();
        });
        EXPECT_EQ(link.SelectDevice(), 0);
        EXPECT_EQ(link.name, r.name);
        EXPECT_EQ(link.isIoController, r.io);
        EXPECT_EQ(link.basePlatform, r.platform);
    }
}

TEST(OfflineLink, ReachesNothing) {
    CScriptedUiHost ui;
    COfflineLink link(ui);
    EXPECT_EQ(link.moduleMode, MODE_OFFLINE);
    EXPECT_EQ(link.IsDeviceOpen(), 1);

    // The fill shows how far the list was written: one entry, module address 0, and nothing after
    // it.
    std::vector<uint16_t> list(32, 0xFFFF);
    EXPECT_EQ(link.ReadModuleList(list.data()), 1);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[1], 0xFFFF);

    uint8_t data[8];
    // The pattern must survive. Offline reads and commands return 0 like successful ones but leave
    // the caller's buffer alone, so a caller cannot take 0 as proof of fresh data.
    std::memset(data, 0xA5, sizeof data);
    EXPECT_EQ(link.ReadSharedRAM(0, 8, data), 0);
    EXPECT_EQ(data[0], 0xA5);
    EXPECT_EQ(link.WriteSharedRAM(0, 8, data), 0);
    uint8_t result = 0x55;
    EXPECT_EQ(link.SendCommand(5, &result), 0);
    EXPECT_EQ(result, 0x55);
    EXPECT_EQ(link.RefreshModuleMode(), 0);
    EXPECT_EQ(link.moduleMode, MODE_OFFLINE);
    EXPECT_EQ(link.SelfTest(), 1);

    std::string label, address;
    link.GetAddressLabel(label);
    link.GetAddressText(address);
    EXPECT_EQ(label, "Address");
    EXPECT_EQ(address, "** Offline **");
}
