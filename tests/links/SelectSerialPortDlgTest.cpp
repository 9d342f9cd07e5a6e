// Select Serial Port: the four radio buttons, the port each reaches and the machine's other ports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "links/SelectSerialPortDlg.h"
#include "support/Fixtures.h"

namespace {

// A machine with one on-board port and two USB adapters.
class CFakePorts final : public ISerialPortCatalog {
public:
    // The map is walked in path order, so the result is sorted: ttyACM0, ttyS0, ttyUSB0.
    std::vector<CSerialPortInfo> ListPorts() override {
        std::vector<CSerialPortInfo> list;
        for (const auto& [path, description] : ports) list.push_back({path, true, description});
        return list;
    }
    // An unknown path is not an error. It comes back with the present flag false and no
    // description, which the dialog shows as "(not present)".
    CSerialPortInfo Describe(const std::string& path) override {
        const auto it = ports.find(path);
        if (it == ports.end()) return {path, false, {}};
        return {path, true, it->second};
    }
    std::map<std::string, std::string> ports{
        {"/dev/ttyACM0", "CDC modem"}, {"/dev/ttyS0", "16550A UART"}, {"/dev/ttyUSB0", "FT232R USB UART"}};
};

} // namespace

TEST(SelectSerialPortDlg, ShowsWhatEachComPortReachesAndTheOtherPorts) {
    // All four variables are set, so settings in the environment the tests run in cannot change
    // the expected ports.
    CScopedEnv com1("ZEI_COM1", "");
    CScopedEnv com2("ZEI_COM2", "/dev/ttyUSB0");
    CScopedEnv com3("ZEI_COM3", "");
    CScopedEnv com4("ZEI_COM4", "");
    CFakePorts machine;
    // Valid indexes are 0 to 3; 7 falls back to 0.
    CSelectSerialPortDlg dialog(7, machine);
    EXPECT_EQ(dialog.PortIndex(), 0);
    ASSERT_EQ(dialog.Choices().size(), 4u);
    // COM2 follows its variable. The others show the on-board port numbered one lower, so COM3 is
    // /dev/ttyS2.
    const std::vector<std::pair<std::string, std::string>> expected = {{"COM1", "/dev/ttyS0 (16550A UART)"},
                                                                       {"COM2", "/dev/ttyUSB0 (FT232R USB UART)"},
                                                                       {"COM3", "/dev/ttyS2 (not present)"},
                                                                       {"COM4", "/dev/ttyS3 (not present)"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialog.Choices()[i].name, expected[i].first);
        EXPECT_EQ(dialog.Choices()[i].text, expected[i].second);
        EXPECT_EQ(dialog.Choices()[i].present, i < 2);
    }
    // The adapter no radio button reaches, with the setting that maps it to the first free COMn.
    ASSERT_EQ(dialog.OtherPorts().size(), 1u);
    EXPECT_EQ(dialog.OtherPorts()[0].path, "/dev/ttyACM0");
    // COM1 and COM2 reach ports that exist, so COM3 is the first one free to be remapped.
    EXPECT_EQ(dialog.OtherPorts()[0].setting, "ZEI_COM3=/dev/ttyACM0");
    EXPECT_EQ(dialog.OtherPorts()[0].text, "/dev/ttyACM0 (CDC modem): ZEI_COM3=/dev/ttyACM0 makes it COM3");
    dialog.OnPort(3);
    EXPECT_EQ(dialog.PortIndex(), 3);
    // An index past the last button is ignored and the earlier choice stays.
    dialog.OnPort(4);
    EXPECT_EQ(dialog.PortIndex(), 3);
}

TEST(SelectSerialPortDlg, APseudoTerminalOfTheMachineIsPresent) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // The slave side cannot be opened until the master has been granted and unlocked, so both
    // calls come before the dialog looks at it.
    ASSERT_EQ(unlockpt(master), 0);
    CScopedEnv com1("ZEI_COM1", ptsname(master));
    CScopedEnv com2("ZEI_COM2", "/nonexistent/tty");
    // No catalogue is passed, so this dialog looks at the real machine.
    CSelectSerialPortDlg dialog(1);
    EXPECT_TRUE(dialog.Choices()[0].present);
    EXPECT_EQ(dialog.Choices()[0].description, "pseudo-terminal");
    EXPECT_FALSE(dialog.Choices()[1].present);
    EXPECT_EQ(dialog.Choices()[1].text, "/nonexistent/tty (not present)");
    // Closed only after the checks, because the slave device disappears with its master.
    close(master);
}
