// The serial transport on a pseudo-terminal: port naming, settings, framing
// by the header's length field, oversized and short replies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ZeiInternal.h"
#include "ZeiPeer.h"

using namespace zeitest;

// Exercises the serial transport against a pseudo-terminal instead of real hardware. CSerialDevice
// points a ZEI_COM variable at the slave end and opens it through the library, while CPtyPeer
// serves the master end on its own thread: it collects one whole request, hands it to the test's
// script, and the script writes the reply. Names resolve to the variable if it is set and
// otherwise to a ttyS device numbered one lower, so COM12: becomes /dev/ttyS11. In each test the
// peer is declared before the device, so the device closes while the peer is still running.
TEST(ZeiSerialPath, ComPortNames) {
    char path[128];
    unsetenv("ZEI_COM12");
    ASSERT_TRUE(zei::ZeiSerialPortPath("COM12:", path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyS11");
    setenv("ZEI_COM12", "/dev/ttyUSB0", 1);
    ASSERT_TRUE(zei::ZeiSerialPortPath("COM12:", path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyUSB0");
    unsetenv("ZEI_COM12");
    for (const char* bad : {"COM0:", "COM12", "LPT1:", "COM:", "COM1:x"})
        EXPECT_FALSE(zei::ZeiSerialPortPath(bad, path, sizeof path)) << bad;
}

namespace {

// The device end of a pseudo-terminal: reads whole requests, answers by script.
class CPtyPeer {
public:
    using Script = std::function<void(CPtyPeer&, const Bytes&)>;
    explicit CPtyPeer(Script script) : script_(std::move(script)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slave = ptsname(master_);
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        thread_ = std::thread([this] { Run(); });
    }
    ~CPtyPeer() {
        stop_ = true;
        thread_.join();
        close(master_);
    }
    void Write(const Bytes& b) { (void)!write(master_, b.data(), b.size()); }
    std::string slave;
    std::atomic<int> requests{0};

private:
    bool ReadN(uint8_t* p, size_t n) {
        size_t got = 0;
        while (got < n && !stop_) {
            pollfd pf{master_, POLLIN, 0};
            if (poll(&pf, 1, 20) <= 0) continue;
            const ssize_t r = read(master_, p + got, n - got);
            if (r <= 0) {
                SleepMs(5);
                continue;
            }
            got += static_cast<size_t>(r);
        }
        return got == n;
    }
    void Run() {
        while (!stop_) {
            Bytes req(9);
            if (!ReadN(req.data(), 9)) break;
            const size_t n = zei::ZeiGetU16(req.data() + 7);
            req.resize(9 + n);
            if (!ReadN(req.data() + 9, n)) break;
            ++requests;
            script_(*this, req);
        }
    }
    Script script_;
    int master_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Opens a transport and a device for one test and closes both in reverse order. The variable has
// to be set before ZEIOpenDevice, which is where the port number is turned into a path. The open
// result is kept rather than asserted, so a test can also expect a refusal.
struct CSerialDevice {
    CSerialDevice(const std::string& path, uint16_t timeoutMs, uint8_t com = 7) {
        setenv(("ZEI_COM" + std::to_string(com)).c_str(), path.c_str(), 1);
        transport.kind = ZEI_TRANSPORT_SERIAL;
        transport.protocol = ZEI_PROTOCOL_SERIAL;
        ZEIOpenTransport(&transport, 3, nullptr);
        ZEISerialAddress s{};
        s.comPort = com;
        s.byteSize = 8;
        s.parity = 0;
        s.stopBits = 0;
        s.baudRate = 57600;
        std::memcpy(device.address, &s, sizeof s);
        openResult = ZEIOpenDevice(&transport, &device, 3, timeoutMs, 0, 0);
    }
    ~CSerialDevice() {
        ZEICloseDevice(&device);
        ZEICloseTransport(&transport);
    }
    ZEITransportRec transport{};
    ZEIDeviceRec device{};
    int32_t openResult = -1;
};

// Replies carry the sequence number of the request they answer, which stands at offset 3.
uint16_t Seq(const Bytes& req) { return zei::ZeiGetU16(req.data() + 3); }

} // namespace

TEST(ZeiSerial, SharedRamRoundTripOnAPseudoTerminal) {
    CPtyPeer pty([](CPtyPeer& p, const Bytes& req) {
        zei::ZeiRequestView v;
        zei::ZeiParseRequest(req.data(), req.size(), v);
        // Anything but an intact request with this command byte gets no answer, so a damaged
        // request shows up as a failed read.
        if (!v.crcOk || v.payload[0] != 0x28) return;
        const uint16_t len = zei::ZeiGetU16(v.payload + 8);
        p.Write(Reply(Seq(req), StatusPayload(0, Bytes(len, 0x3C))));
    });
    CSerialDevice s(pty.slave, 500);
    ASSERT_EQ(s.openResult, 0);
    uint32_t handle = 0;
    // The bytes at offset 8 of the address area hold the port's handle: nonzero while the port is
    // open and 0 again after the close below.
    std::memcpy(&handle, s.device.address + 8, 4);
    EXPECT_NE(handle, 0u);
    // The port settings were applied to the line.
    {
        // Line settings belong to the terminal and not to a descriptor, so a second descriptor
        // sees what the library has set.
        const int fd = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        EXPECT_EQ(tcgetattr(fd, &t), 0);
        close(fd);
        EXPECT_EQ(cfgetospeed(&t), B57600);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & PARENB, 0u);
    }
    uint8_t buf[128] = {};
    EXPECT_EQ(ZEIReadSharedRAM(&s.device, 0, 1, 0, 128, buf), 0);
    EXPECT_EQ(buf[127], 0x3C);
    // A second open of the same port is refused while the first holds it.
    CSerialDevice again(pty.slave, 500);
    EXPECT_NE(again.openResult, 0);
    EXPECT_EQ(ZEICloseDevice(&s.device), 0);
    std::memcpy(&handle, s.device.address + 8, 4);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(ZEIReadSharedRAM(&s.device, 0, 1, 0, 4, buf), ZEI_ERR_NO_TRANSPORT);
}

TEST(ZeiSerial, OversizedAnnouncementIsDroppedNotOverrun) {
    // The first answer announces 2000 bytes (more than the 600-byte reply can
    // hold); the library takes it off the line and keeps waiting.
    CPtyPeer pty([](CPtyPeer& p, const Bytes& req) {
        // Sequence and magic are right and the CRC field is 0, meaning none carried, so only the
        // size speaks against this reply. All 2009 bytes have to leave the line, or the good reply
        // behind them would be read from the wrong offset.
        Bytes big(9 + 2000, 0x77);
        big[0] = 'M';
        big[1] = big[2] = 'A';
        zei::ZeiPutU16(big.data() + 3, Seq(req));
        zei::ZeiPutU16(big.data() + 5, 0);
        zei::ZeiPutU16(big.data() + 7, 2000);
        p.Write(big);
        p.Write(Reply(Seq(req), StatusPayload(0, {1, 2, 3, 4})));
    });
    CSerialDevice s(pty.slave, 3000);
    ASSERT_EQ(s.openResult, 0);
    uint8_t buf[4] = {};
    EXPECT_EQ(ZEIReadSharedRAM(&s.device, 0, 1, 0, 4, buf), 0);
    EXPECT_EQ(buf[3], 4);
}

TEST(ZeiSerial, BadSettingsAndMissingPort) {
    // The script does nothing, because this test only opens and closes the port; the peer just
    // supplies a terminal that exists.
    CPtyPeer pty([](CPtyPeer&, const Bytes&) {});
    {
        setenv("ZEI_COM9", pty.slave.c_str(), 1);
        ZEITransportRec t{};
        t.kind = ZEI_TRANSPORT_SERIAL;
        ZEIDeviceRec d{};
        ZEISerialAddress a{9, 9, 0, 0, 57600, 0, {}}; // 9 data bits
        std::memcpy(d.address, &a, sizeof a);
        // The refusal comes back as a positive errno value, and closing the refused record still
        // returns 0.
        EXPECT_EQ(ZEIOpenDevice(&t, &d, 3, 100, 0, 0), EINVAL);
        EXPECT_EQ(ZEICloseDevice(&d), 0);
        // Nothing of the refused open holds the line.
        setenv("ZEI_COM9", pty.slave.c_str(), 1);
        ZEISerialAddress good{9, 8, 0, 0, 57600, 0, {}};
        std::memcpy(d.address, &good, sizeof good);
        EXPECT_EQ(ZEIOpenDevice(&t, &d, 3, 100, 0, 0), 0);
        EXPECT_EQ(ZEICloseDevice(&d), 0);
    }
    {
        setenv("ZEI_COM10", "/nonexistent/tty", 1);
        ZEITransportRec t{};
        t.kind = ZEI_TRANSPORT_SERIAL;
        ZEIDeviceRec d{};
        ZEISerialAddress a{10, 8, 0, 0, 57600, 0, {}};
        std::memcpy(d.address, &a, sizeof a);
        EXPECT_EQ(ZEIOpenDevice(&t, &d, 3, 100, 0, 0), ENOENT);
        // Starts at 1 so that the 0 expected below has to come from the device record.
        uint32_t h = 1;
        std::memcpy(&h, d.address + 8, 4);
        EXPECT_EQ(h, 0u);
        ZEICloseDevice(&d);
    }
}
