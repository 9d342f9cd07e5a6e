// The platform layer's doors to the operating system: serial ports, loading libraries, processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/Process.h"
#include "platform/SerialPorts.h"

namespace {

// The master side of a pseudo-terminal in raw mode; `slave` is the path a port opens.
struct CPty {
    CPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave side can be opened only after grantpt and unlockpt have both been called on
        // the master.
        grantpt(master);
        unlockpt(master);
        // Copied into a string because ptsname may return a static buffer that the next call
        // overwrites.
        slave = ptsname(master);
        termios t{};
        tcgetattr(master, &t);
        // Raw mode turns off echo and line buffering, so bytes pass unchanged and without waiting
        // for a line end.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
    }
    ~CPty() { close(master); }
    int master = -1;
    std::string slave;
};

} // namespace

TEST(SerialPorts, APseudoTerminalIsDrivenThroughTermios) {
    // Declared before the ports so that it is destroyed after them: closing the master hangs up
    // the slave side.
    CPty pty;
    CSerialSettings settings;
    settings.baudRate = 19200;
    std::unique_ptr<CSerialPort> port;
    ASSERT_EQ(CSerialPort::Open(pty.slave, settings, port), 0);
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->IsPseudoTerminal());
    // The settings reached the line.
    termios t{};
    // Terminal settings belong to the terminal and not to one descriptor, so a second descriptor
    // on the same slave shows what Open has set.
    const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&t), B19200);

    EXPECT_EQ(port->Write(reinterpret_cast<const uint8_t*>("ping"), 4, 500), 0);
    // Zero-filled and longer than the four bytes expected, so the text is terminated for the
    // string comparison.
    char got[8] = {};
    pollfd p{pty.master, POLLIN, 0};
    // Limits the wait to one second; a lost write then fails here instead of blocking in read.
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_EQ(read(pty.master, got, sizeof got), 4);
    EXPECT_STREQ(got, "ping");

    ASSERT_EQ(write(pty.master, "pong", 4), 4);
    uint8_t buffer[8] = {};
    size_t n = 0;
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, 1000, &n), 0);
    EXPECT_EQ(n, 4u);
    // Nothing more: the wait ends with nothing read.
    EXPECT_EQ(port->ReadSome(buffer, sizeof buffer, 20, &n), 0);
    // n still held 4 from the read before, so a timeout has to set it to 0, and it counts as
    // success rather than as an error.
    EXPECT_EQ(n, 0u);

    // Not shared while open.
    std::unique_ptr<CSerialPort> second;
    EXPECT_NE(CSerialPort::Open(pty.slave, settings, second), 0);
    EXPECT_FALSE(second);
    port.reset();
    EXPECT_EQ(CSerialPort::Open(pty.slave, settings, second), 0);
}

TEST(SerialPorts, RefusedPathsAndSettings) {
    std::unique_ptr<CSerialPort> port;
    EXPECT_EQ(CSerialPort::Open("/nonexistent/tty", {}, port), ENOENT);
    EXPECT_EQ(CSerialPort::Open("/dev/null", {}, port), ENOTTY); // not a serial line
    CPty pty;
    CSerialSettings nineBits;
    nineBits.dataBits = 9;
    // The path is a real terminal this time, so the refusal comes from the settings alone.
    EXPECT_EQ(CSerialPort::Open(pty.slave, nineBits, port), EINVAL);
    CSerialSettings oddBaud;
    oddBaud.baudRate = 12345;
    EXPECT_EQ(CSerialPort::Open(pty.slave, oddBaud, port), EINVAL);
    EXPECT_FALSE(port);
}

TEST(SerialPorts, ComPortPathsAndTheirDescription) {
    // Cleared first, because a value inherited from the environment would win over the default
    // checked next.
    unsetenv("ZEI_COM3");
    // COM numbers start at 1 and ttyS numbers at 0, so COM3 becomes ttyS2.
    EXPECT_EQ(ComPortPath(3), "/dev/ttyS2");
    setenv("ZEI_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(ComPortPath(3), "/dev/ttyUSB0");
    unsetenv("ZEI_COM3");
    EXPECT_EQ(ComPortPath(0), "");
    EXPECT_EQ(ComPortPath(256), "");
    EXPECT_EQ(ComPortSetting(12), "ZEI_COM12");

    CPty pty;
    const CSerialPortInfo info = SystemSerialPorts().Describe(pty.slave);
    EXPECT_TRUE(info.present);
    EXPECT_EQ(info.description, "pseudo-terminal");
    EXPECT_FALSE(SystemSerialPorts().Describe("/nonexistent/tty").present);
    EXPECT_FALSE(SystemSerialPorts().Describe("/dev/null").present);
    // On a machine without serial ports the list may be empty, and the loop then checks nothing.
    for (const auto& p : SystemSerialPorts().ListPorts()) EXPECT_TRUE(p.present) << p.path;
}

TEST(DynamicLibrary, LoadsFindsAndReportsWhatFails) {
    CDynamicLibrary lib;
    EXPECT_FALSE(lib.Open("libtalvo-does-not-exist.so"));
    EXPECT_FALSE(lib.Error().empty());
    // With no library open the lookup gives null; it does not fall back to the whole process,
    // where strlen would be found.
    EXPECT_EQ(lib.Symbol("strlen"), nullptr);
    ASSERT_TRUE(lib.Open("libc.so.6")) << lib.Error();
    auto length = lib.Function<size_t (*)(const char*)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(lib.Symbol("talvo_no_such_symbol"), nullptr);
    EXPECT_FALSE(lib.Error().empty());
    // The library that holds a function: here libc, found by its address.
    EXPECT_NE(ModulePathOf(reinterpret_cast<const void*>(length)).find("libc"), std::string::npos);
    lib.Close();
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_EQ(FolderOf("/a/b/libX.so"), "/a/b");
    EXPECT_EQ(FolderOf("libX.so"), ".");
    // The root slash is kept: cutting the text before the last slash would leave an empty string
    // here.
    EXPECT_EQ(FolderOf("/libX.so"), "/");
}

TEST(Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    CProcessResult r;
    // `test` compares its arguments: spaces and shell syntax arrive unchanged.
    ASSERT_EQ(RunProcess("test", {"a b; $(false)", "=", "a b; $(false)"}, &r), 0);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_EQ(RunProcess("test", {"a", "=", "b"}, &r), 0);
    EXPECT_EQ(r.exitCode, 1);
    ProcessId pid = 0;
    EXPECT_NE(StartProcess("/nonexistent/program", {}, &pid), 0);
    const std::vector<std::string> own = OwnCommandLine();
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own[0].find("platform_tests"), std::string::npos) << own[0];
}

TEST(Process, WorkersSendLinesEndWithTheirCodeAndStopWhenAsked) {
    // Two workers: one writes two lines and ends with 7; the other waits until it is asked to end.
    CWorkerProcess talker, sleeper;
    ASSERT_EQ(talker.Start([](int out) { return WriteAllTo(out, "one\n") && WriteAllTo(out, "two\n") ? 7 : 1; }), 0);
    ASSERT_EQ(sleeper.Start(
                  [](int) {
                      pause();
                      return 0;
                  },
                  {talker.Fd()}),
              0);
    std::string text;
    CProcessResult result;
    std::vector<bool> ready;
    while (talker.Running()) {
        ASSERT_TRUE(WaitReadable({talker.Fd(), sleeper.Fd()}, 5000, ready));
        EXPECT_FALSE(ready[1]); // the sleeper says nothing
        if (ready[0]) talker.ReadSome(text, &result);
    }
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 7);

    sleeper.Terminate();
    while (sleeper.ReadSome(text, &result)) {}
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.exitCode, SIGTERM);

    // A started program: running until stopped, then ended and reaped.
    ProcessId pid = 0;
    ASSERT_EQ(StartProcess("sleep", {"30"}, &pid, {true, true, true}), 0);
    EXPECT_FALSE(ProcessEnded(pid));
    StopProcess(pid, 2000);
    EXPECT_TRUE(ProcessEnded(pid));
}
