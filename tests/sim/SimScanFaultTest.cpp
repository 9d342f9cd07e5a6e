// The scan loop and its signals, every fault of a scenario as the client sees
// it, malformed requests, the serial front end and the talvo-sim program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "SimFixture.h"
#include "ZeiPacket.h"

namespace simtest {
namespace {

using namespace talvo::sim;

// Assembles a little-endian 32-bit counter. The top byte is widened to unsigned before the shift,
// because a byte of 0x80 or more would otherwise be shifted into the sign bit of an int. The bytes
// D8 FF FF FF come out as -40.
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// The tests of this fixture talk to the module in base 0, slot 1 of the M5 device. They change its
// signals or its output bytes, then give the scan loop time to run before they look at the status
// bytes again.
class ScanTest : public SimFixture {
protected:
    void SetUp() override {
        StartPlant(DemoPlant());
        d_ = Open(M5_MAC);
    }
    // Reads 46 bytes starting at shared-RAM address 10, so s[i] is address 10 + i: the first
    // counter at s[6] lies at address 16 and the second, 16 bytes on, at s[22]. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value; after a failed read
    // the caller gets whatever the zeroed array then holds.
    std::array<uint8_t, 46> Status() {
        std::array<uint8_t, 46> s{};
        EXPECT_EQ(ZEIReadSharedRAM(d_, 0, 1, 10, 46, s.data()), 0);
        return s;
    }
    // Removes the configured signals and waits for the scan loop to go round without them. Counts
    // reached before that stay in the counters, so callers compare differences rather than
    // absolute values.
    void Quiet() {
        sim_->WithModule(M5_MAC, 0, 1, [](CTalvoModule& m) { m.SetSignals({}); });
        Sleep(20);
    }
    ZEIDeviceRec* d_ = nullptr;
};

TEST_F(ScanTest, PulseSourceMakesTheCounterCountAndScanTimesMove) {
    // The clock is read before the first status read and again after the second, so the measured
    // time encloses both. That keeps the upper limit valid on a slow machine: if 350 ms pass, at
    // most 35 + 2 counts are accepted.
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t c0 = S32(Status().data() + 6);
    Sleep(300);
    const auto s = Status();
    const auto t1 = std::chrono::steady_clock::now();
    const int32_t c1 = S32(s.data() + 6);
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    // At 100 Hz, 300 ms bring about 30 counts; the limit of 20 leaves room for scheduling delays.
    EXPECT_GE(c1 - c0, 20); // 100 Hz for at least 300 ms
    EXPECT_LE(c1 - c0, static_cast<int32_t>(100 * seconds) + 2);
    uint8_t t[4];
    ASSERT_EQ(ZEIReadSharedRAM(d_, 0, 1, 6, 4, t), 0);
    // Two little-endian words, the scan time and its maximum. They are fetched in one read, so the
    // comparison below is made on values taken together.
    const int scan = t[0] | t[1] << 8, maxScan = t[2] | t[3] << 8;
    EXPECT_GT(scan, 0);
    EXPECT_GE(maxScan, scan);
    // The encoder on channel 2 (quad counter, 4X) counts too.
    EXPECT_NE(S32(s.data() + 6 + 16), 0);
}

TEST_F(ScanTest, InjectedEdgesCountExactlyAndResetControlBitIsAnswered) {
    Quiet();
    const auto s0 = Status();
    sim_->WithModule(M5_MAC, 0, 1, [](CTalvoModule& m) {
        m.InjectPulses(1, 0, 25);
        m.InjectQuadEdges(2, -40);
    });
    Sleep(20);
    const auto s1 = Status();
    // Equality is possible here, unlike in the pulse-source test, because the signals are gone and
    // the injected edges are the only input. The quadrature count must also go down, which checks
    // the sign.
    EXPECT_EQ(S32(s1.data() + 6) - S32(s0.data() + 6), 25);
    EXPECT_EQ(S32(s1.data() + 22) - S32(s0.data() + 22), -40);
    EXPECT_EQ(s1[38] & 2, 0); // not at the reset value
    const uint8_t reset = 0x02;
    // Writes a single byte, number 40 of the output area that starts at 64, so the other output
    // bytes keep their values. The module answers in s[38] with the same bit, 0x02.
    ASSERT_EQ(ZEIWriteSharedRAM(d_, 0, 1, 64 + 40, 1, &reset), 0);
    Sleep(20);
    const auto s2 = Status();
    EXPECT_EQ(S32(s2.data() + 6), 0);
    EXPECT_EQ(s2[38] & 2, 2); // "At Reset Value"
}

TEST_F(ScanTest, OutputControlBitsAreAnsweredInTheStatusBits) {
    // Output 0 is the step output of a pulse pair: velocity mode at 1000 Hz.
    uint8_t out[48] = {};
    out[16] = 0x20;
    // Low byte first: 0xE8 + 0x03 * 256 = 1000, the frequency that goes with the command code in
    // out[16].
    out[18] = 0xE8;
    out[19] = 0x03;
    out[44] = 0x81; // Enable Output + Process Command
    // Command code, frequency and control bits travel in one request, so the module does not see
    // the process bit before the values it applies to.
    ASSERT_EQ(ZEIWriteSharedRAM(d_, 0, 1, 64, 48, out), 0);
    Sleep(20);
    auto s = Status();
    EXPECT_EQ(s[42] & 0x01, 0x01); // Output Enabled
    EXPECT_EQ(s[42] & 0x80, 0x80); // Command Complete
    EXPECT_EQ(s[42] & 0x40, 0x00); // no Command Error
    EXPECT_EQ(s[42] & 0x10, 0x10); // Output Active
    EXPECT_EQ(s[2] & 0x0F, 0x09);  // pulse output, active
    // Takes the process bit away and leaves the output enabled, writing the control byte alone.
    // Command Complete must drop with it, which ends the handshake and lets the next write raise
    // the bit for a new command.
    out[44] = 0x01;
    ASSERT_EQ(ZEIWriteSharedRAM(d_, 0, 1, 64 + 44, 1, out + 44), 0);
    Sleep(20);
    EXPECT_EQ(Status()[42] & 0x80, 0);
    // An unknown command code answers Command Error.
    out[16] = 0x55;
    out[44] = 0x81;
    ASSERT_EQ(ZEIWriteSharedRAM(d_, 0, 1, 64, 48, out), 0);
    Sleep(20);
    // The mask covers 0x80 and 0x40 together: a rejected command is still reported as complete,
    // with the error bit beside it.
    EXPECT_EQ(Status()[42] & 0xC0, 0xC0);
}

// ---- faults ----------------------------------------------------------------

class FaultTest : public SimFixture {
protected:
    void SetUp() override { StartPlant(DemoPlant()); }
    // A failed ASSERT in here leaves this helper but not the test that called it. The device takes
    // the whole structure, so passing an empty one turns the faults off.
    void Faults(const SDeviceFaults& f) { ASSERT_TRUE(sim_->SetDeviceFaults(M5_MAC, f)); }
    // The probe of these tests: one small request whose return code and whose effect on the
    // counters in the device record show how the library coped with the fault.
    int32_t ReadDef(ZEIDeviceRec* d) {
        uint8_t def[42] = {};
        return ZEIReadDeviceDef(d, def, sizeof def);
    }
};

TEST_F(FaultTest, LostRequestIsRetried) {
    // The 100 is the wait for a reply in milliseconds and the 2 the number of retries, so a
    // request goes out at most three times. With one transmission dropped the second gets through,
    // hence a retry count of 1.
    ZEIDeviceRec* d = Open(M5_MAC, 100, 2);
    SDeviceFaults f;
    f.dropNext = 1;
    Faults(f);
    EXPECT_EQ(ReadDef(d), 0);
    EXPECT_EQ(d->retryCount, 1);
    EXPECT_EQ(sim_->Stats(M5_MAC).lost, 1u);
    f = {};
    // Retries are lost as well, so the read uses them up and ends with a timeout.
    f.dropEvery = 1; // every request lost
    Faults(f);
    EXPECT_EQ(ReadDef(d), ZEI_ERR_TIMEOUT);
}

TEST_F(FaultTest, DuplicatedAndLateRepliesArriveAsStrays) {
    ZEIDeviceRec* d = Open(M5_MAC, 100, 2);
    SDeviceFaults f;
    f.duplicateReplies = true;
    Faults(f);
    EXPECT_EQ(ReadDef(d), 0);
    // The faults go off before the second read so that it adds no duplicate of its own. The stray
    // counter is checked after that read, by which time the spare copy of the first reply has been
    // met and discarded.
    Faults({});
    EXPECT_EQ(ReadDef(d), 0);
    EXPECT_EQ(d->strayCount, 1);

    f = {};
    f.lateNext = 1;
    // The delay is longer than the 100 ms wait. The request is sent again at 100 ms and answered
    // at once, while the first reply is still on its way and arrives at about 150 ms, after the
    // read has returned.
    f.lateMs = 150;
    Faults(f);
    EXPECT_EQ(ReadDef(d), 0); // the re-send is answered in time
    EXPECT_EQ(d->retryCount, 1);
    // Long enough for the late reply to be waiting at the socket when the next read starts; that
    // read has to pass over it and still find its own answer.
    Sleep(200);
    EXPECT_EQ(ReadDef(d), 0);
    EXPECT_EQ(d->strayCount, 2); // the late reply to the first transmission
}

TEST_F(FaultTest, BadCrcAndReplyDelay) {
    // A wait far above the short delay below and far below the long one, on a loaded machine too.
    ZEIDeviceRec* d = Open(M5_MAC, 400, 1);
    SDeviceFaults f;
    // A spoiled reply is no answer: the request is sent again within its retries.
    f.badCrcNext = 1;
    Faults(f);
    EXPECT_EQ(ReadDef(d), 0);
    EXPECT_EQ(d->crcErrorCount, 1);
    EXPECT_EQ(d->retryCount, 1);
    f.badCrcNext = 2;
    Faults(f);
    EXPECT_EQ(ReadDef(d), ZEI_ERR_CRC);
    EXPECT_EQ(d->crcErrorCount, 3);
    EXPECT_EQ(ReadDef(d), 0);
    f = {};
    f.replyDelayMs = 30;
    Faults(f);
    EXPECT_EQ(ReadDef(d), 0);
    f.replyDelayMs = 1200; // later than both sends' waits together
    Faults(f);
    EXPECT_EQ(ReadDef(d), ZEI_ERR_TIMEOUT);
}

TEST_F(FaultTest, ModuleFaults) {
    ZEIDeviceRec* d = Open(M5_MAC);
    // A module that never clears its command byte.
    sim_->WithModule(M5_MAC, 0, 3, [](CTalvoModule& m) { m.Faults().commandNeverClears = true; });
    uint8_t code = CMD_READ_INFO;
    ASSERT_EQ(ZEIWriteSharedRAM(d, 0, 3, 1, 1, &code), 0);
    Sleep(200);
    EXPECT_EQ(ReadByte(d, 0, 3, 1), CMD_READ_INFO);
    // One that refuses commands; one without hardware information.
    sim_->WithModule(M5_MAC, 0, 3, [](CTalvoModule& m) {
        // Must be taken back first: the commands below are judged by their result, which they can
        // give only once the command byte clears.
        m.Faults().commandNeverClears = false;
        m.Faults().refuse = {CMD_GOTO_RUN};
        m.Faults().noHardwareInfo = true;
    });
    EXPECT_EQ(Command(d, 0, 3, CMD_GOTO_RUN), 0xFF);
    EXPECT_EQ(Command(d, 0, 3, CMD_READ_HW_INFO), 0xFF);
    // Still succeeds, which shows that the refusals above concern the listed command and the
    // missing hardware information, not commands in general. With refuseAll set below, the same
    // command is refused.
    EXPECT_EQ(Command(d, 0, 3, CMD_READ_INFO), 0);
    sim_->WithModule(M5_MAC, 0, 3, [](CTalvoModule& m) { m.Faults().refuseAll = true; });
    EXPECT_EQ(Command(d, 0, 3, CMD_READ_INFO), 0xFF);
}

TEST_F(FaultTest, ScenarioModuleFaults) {
    auto s = DemoPlant();
    // The vectors count from 0 while slots count from 1, so modules[0] is slot 1 and modules[2] is
    // slot 3 here. These faults are part of the scenario and exist from the moment the plant
    // starts.
    auto& base0 = s.devices[0].bases[0].modules;
    base0[0].faults.oldFirmware = true;                                                      // slot 1
    base0[2].faults.storedImage = SModuleFaults::Image::UnsupportedVersion;                  // slot 3
    s.devices[0].bases[1].modules[1].faults.storedImage = SModuleFaults::Image::BadChecksum; // 1/2
    s.devices[2].bases[0].modules[0].faults.stuckInBoot = true;                              // M7 0/1
    // SetUp has already started the unchanged demo plant, so it is taken down before the altered
    // one starts. gtest runs TearDown once more after the test, and open_ is emptied so that it
    // does not still list devices of the first plant.
    TearDown();
    open_.clear();
    StartPlant(s);
    ZEIDeviceRec* d = Open(M5_MAC);
    EXPECT_EQ(ReadByte(d, 0, 1, 3), 0); // old firmware
    EXPECT_EQ(Command(d, 0, 1, CMD_CONFIG_READ_FIRST), 0xFF);

    uint8_t piece[128];
    ASSERT_EQ(Command(d, 0, 3, CMD_CONFIG_READ_FIRST), 0);
    ASSERT_EQ(ZEIReadSharedRAM(d, 0, 3, 128, 128, piece), 0);
    EXPECT_EQ(piece[2], 2); // format version not 1

    // The image is fetched in pieces of 128 bytes through the shared RAM at 128. Each piece needs
    // its command before the read, the first to start at the beginning and the others to move on;
    // four of them give 512 bytes.
    std::vector<uint8_t> img(512);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(Command(d, 1, 2, k == 0 ? CMD_CONFIG_READ_FIRST : CMD_CONFIG_READ_NEXT), 0);
        ASSERT_EQ(ZEIReadSharedRAM(d, 1, 2, 128, 128, img.data() + 128 * k), 0);
    }
    uint16_t sum = 0;
    // Adds up bytes 64 to 447, which lie within the 512 bytes read, and compares the sum with the
    // little-endian word at 6. The sum wraps at 16 bits: 384 bytes can reach 97920, more than a
    // uint16_t holds.
    for (size_t i = 64; i < 7 * 64; ++i) sum = static_cast<uint16_t>(sum + img[i]);
    EXPECT_NE(sum, img[6] | img[7] << 8);

    ZEIDeviceRec* m7 = Open(M7_MAC);
    EXPECT_EQ(ReadByte(m7, 0, 1, 0), MODE_BOOT);
    EXPECT_EQ(Command(m7, 0, 1, CMD_GOTO_PROGRAM), 0xFF);
    EXPECT_EQ(Command(m7, 0, 1, CMD_READ_INFO), 0);
    uint8_t info[20];
    ASSERT_EQ(ZEIReadSharedRAM(m7, 0, 1, 128, 20, info), 0);
    // The OR is zero only when all four version bytes are zero.
    EXPECT_EQ(info[8] | info[9] | info[10] | info[11], 0); // no operating system
}

// ---- malformed requests ------------------------------------------------------

TEST_F(FaultTest, MalformedRequestsAreAnsweredWithAnErrorOrDropped) {
    const auto info = sim_->Devices()[0];
    // A plain socket is used in place of the library so that packets can be sent with contents of
    // the test's own choosing.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(info.port);
    inet_pton(AF_INET, info.ip.c_str(), &to.sin_addr);
    // Without a receive timeout a dropped request would block recv for good. After 200 ms of
    // silence it returns an error, which the lambda below turns into an empty reply.
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The packet is taken by value, so finishing it does not alter the caller's copy. Packets that
    // are damaged on purpose are passed with finish set to false, because finishing them again
    // would rewrite the damaged header fields.
    auto exchange = [&](std::vector<uint8_t> pkt, bool finish) -> std::vector<uint8_t> {
        if (finish) zei::ZeiFinishRequest(pkt.data(), pkt.size(), 0, nullptr);
        sendto(fd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::vector<uint8_t> rep(2048);
        const ssize_t n = recv(fd, rep.data(), rep.size(), 0);
        rep.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return rep;
    };
    auto request = [](std::vector<uint8_t> payload) {
        // Leaves nine zero bytes for the header, which ZeiFinishRequest fills in; the payload
        // starts at byte 9 with the function code.
        std::vector<uint8_t> p(9, 0);
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    };
    // The status word follows the nine header bytes. A reply too short to hold it gives -1, so a
    // dropped request cannot pass for status 0.
    auto status = [](const std::vector<uint8_t>& rep) { return rep.size() >= 11 ? rep[9] | rep[10] << 8 : -1; };

    EXPECT_TRUE(exchange({'M', 'A', 'A'}, false).empty());                 // truncated header
    EXPECT_TRUE(exchange(std::vector<uint8_t>(1700, 'M'), false).empty()); // oversized
    // This packet and the next are finished properly first and then get one header field changed,
    // so each differs from a well-formed request in that field alone.
    auto lying = request({0x04});
    zei::ZeiFinishRequest(lying.data(), lying.size(), 0, nullptr);
    lying[7] = 200; // length beyond the datagram
    EXPECT_TRUE(exchange(lying, false).empty());
    auto badCrc = request({0x04});
    zei::ZeiFinishRequest(badCrc.data(), badCrc.size(), 0, nullptr);
    badCrc[5] ^= 0xFF;
    EXPECT_TRUE(exchange(badCrc, false).empty());
    EXPECT_EQ(status(exchange(request({0x28, 0}), true)), 4);                             // truncated shared-RAM read
    // After the function come base 0, slot 3, offset 250 and length 100, each low byte first. The
    // range would run to 350, while reads elsewhere in these tests go up to 256.
    EXPECT_EQ(status(exchange(request({0x28, 0, 0, 0, 3, 0, 250, 0, 100, 0}), true)), 3); // past the end
    EXPECT_EQ(status(exchange(request({0x28, 0, 9, 0, 9, 0, 0, 0, 1, 0}), true)), 2);     // no module
    // The request announces 8 bytes of data and carries 2.
    EXPECT_EQ(status(exchange(request({0x29, 0, 0, 0, 3, 0, 128, 0, 8, 0, 1, 2}), true)), 4); // data missing
    EXPECT_EQ(status(exchange(request({0x0B, 0}), true)), 4);                                 // setup type missing
    EXPECT_EQ(status(exchange(request({0x27, 0, 5, 0, 0}), true)), 4);                        // items missing
    EXPECT_EQ(status(exchange(request({0x77}), true)), 1);                                    // unknown function
    close(fd);
    // The device still serves the library.
    ZEIDeviceRec* d = Open(M5_MAC);
    EXPECT_EQ(ReadDef(d), 0);
}

// ---- serial front end ----------------------------------------------------------

TEST(SerialTest, OneDeviceOnAPseudoTerminal) {
    CSimulator sim(DemoPlant());
    SSimOptions opt;
    opt.udp = false;
    opt.serial = true;
    std::string err;
    ASSERT_TRUE(sim.Start(opt, err)) << err;
    ASSERT_FALSE(sim.SerialPath().empty());
    // Has to be set before the library opens the port: it leads COM port 1, the number given in
    // the address below, to the pseudo terminal of the simulator.
    setenv("ZEI_COM1", sim.SerialPath().c_str(), 1);
    ASSERT_EQ(ZEIOpen(ZEI_API_VERSION), 0);
    ZEITransportRec t{};
    t.kind = ZEI_TRANSPORT_SERIAL;
    t.protocol = ZEI_PROTOCOL_SERIAL;
    ASSERT_EQ(ZEIOpenTransport(&t, ZEI_API_VERSION, nullptr), 0);
    ZEIDeviceRec d{};
    ZEISerialAddress a{};
    a.comPort = 1;
    a.byteSize = 8;
    a.baudRate = 57600;
    // The device record holds its address as raw bytes, so the serial form is copied in rather
    // than written through a cast pointer.
    std::memcpy(d.address, &a, sizeof a);
    ASSERT_EQ(ZEIOpenDevice(&t, &d, ZEI_API_VERSION, 250, 3, 0), 0);
    uint8_t def[42] = {};
    EXPECT_EQ(ZEIReadDeviceDef(&d, def, sizeof def), 0);
    EXPECT_EQ(def[0], 2); // the M5 base controller is the serial device of the demo
    // Starts at a value other than the expected mode, so a read that stores nothing cannot pass
    // the check below.
    uint8_t mode = 0xEE;
    EXPECT_EQ(ZEIReadSharedRAM(&d, 0, 3, 0, 1, &mode), 0);
    EXPECT_EQ(mode, MODE_PROGRAM);
    // Closes in the reverse order of opening, with the simulator last so that the serial line
    // still has its other end while the library shuts down.
    ZEICloseDevice(&d);
    ZEICloseTransport(&t);
    ZEIClose();
    sim.Stop();
}

// ---- the program ------------------------------------------------------------------

TEST(ProgramTest, PrintsItsDevicesAndServesUntilTerminated) {
    const std::string subnet = UniqueSubnet();
    // mkstemp writes the name it chose over the XXXXXX, so this has to be a writable array and not
    // a pointer to a literal.
    char path[] = "/tmp/talvo-sim-scenario-XXXXXX";
    const int tmp = mkstemp(path);
    ASSERT_GE(tmp, 0);
    const std::string json = R"({"devices": [
      {"ip": ")" +
        subnet + R"(.2", "mac": "02:00:00:00:00:02", "platform": 4, "family": 0, "nodeName": "Child",
       "bases": [{"base": 0, "modules": [{"slot": 4, "osVersion": "3.1.0"}]}]},
      {"ip": ")" +
        subnet + R"(.3", "mac": "02:00:00:00:00:03", "platform": 10, "family": 7}]})";
    ASSERT_EQ(write(tmp, json.data(), json.size()), static_cast<ssize_t>(json.size()));
    close(tmp);

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's standard output becomes the pipe from which the parent reads the device
        // lines.
        dup2(out[1], 1);
        close(out[0]);
        execl(TALVO_SIM_PATH, "talvo-sim", "--scenario", path, "--port", "0", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves at once, so the copied test process neither
        // carries on with the tests nor flushes output buffered by the parent.
        _exit(127);
    }
    // While the parent held its own copy of the write end, fgets would never see the end of the
    // pipe, and a child that died early would hang the test.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    std::vector<std::string> lines;
    char line[256];
    // Ends at the ready line or when the child closes its output. Either way the count below
    // settles it: two device lines and the ready line make 3.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        lines.emplace_back(line);
        if (lines.back() == "ready\n") break;
    }
    unlink(path);
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The port is
    // left open because the program was started with port 0 and reports the one it got.
    EXPECT_EQ(lines[0].rfind("device 02:00:00:00:00:02 " + subnet + ".2:", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" M7-LBK\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" N1M-FBK\n"), std::string::npos) << lines[1];
    // The MAC address has colons too. "device " and the MAC take up 24 characters, so the address
    // starts at 25, and a search from 30 begins inside it and finds the colon before the port.
    const size_t colon = lines[0].find(':', 30);
    const int port = std::atoi(lines[0].c_str() + colon + 1);
    ASSERT_GT(port, 0);

    // Sends the library's device query to the port read from the first line. Both devices have to
    // answer there for the count of 2 below.
    setenv("ZEI_BROADCAST_ADDR", ("127.255.255.255:" + std::to_string(port)).c_str(), 1);
    ASSERT_EQ(ZEIOpen(ZEI_API_VERSION), 0);
    ZEITransportRec t{};
    t.kind = ZEI_TRANSPORT_SOCKET;
    t.protocol = ZEI_PROTOCOL_UDP;
    ASSERT_EQ(ZEIOpenTransport(&t, ZEI_API_VERSION, nullptr), 0);
    std::vector<ZEIDeviceRec> recs(8);
    // Goes in as the room in recs and comes back as the number of devices found.
    uint16_t count = 8;
    EXPECT_EQ(ZEIQueryDevices(&t, recs.data(), &count, ZEI_API_VERSION), 0);
    EXPECT_EQ(count, 2);
    ZEIDeviceRec d{};
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 2};
    std::memcpy(d.nodeAddress, mac, 6);
    ASSERT_EQ(ZEIOpenDevice(&t, &d, ZEI_API_VERSION, 200, 2, 1), 0);
    uint8_t name[64] = {};
    uint16_t len = sizeof name;
    EXPECT_EQ(ZEIReadSetupData(&d, 22, name, &len), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "Child");
    ZEICloseDevice(&d);
    ZEICloseTransport(&t);
    ZEIClose();

    // The program has to catch the signal and leave by itself with code 0. Had the signal killed
    // it, WIFEXITED would be false.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The read end stays open until the child is gone, so anything it prints while stopping does
    // not run into a closed pipe.
    fclose(f);
}

// ---- scenarios ------------------------------------------------------------------------

// The plant of sim/scenarios for trying the plant-wide commands by hand: 16 controllers with three
// TALVO modules each, one on a lossy line and one module in Run mode.
TEST(ScenarioTest, TheShippedPlantLoads) {
    SScenario s;
    std::string err;
    ASSERT_TRUE(LoadScenario(TALVO_SCENARIOS_DIR "/plant-16.json", s, err)) << err;
    ASSERT_EQ(s.devices.size(), 16u);
    int modules = 0, running = 0, lossy = 0;
    for (const SDeviceSpec& d : s.devices) {
        lossy += d.faults.lossRate > 0 ? 1 : 0;
        for (const SBaseSpec& b : d.bases)
            for (const SModuleSpec& m : b.modules) {
                modules += 1;
                running += m.mode == MODE_RUN ? 1 : 0;
            }
    }
    EXPECT_EQ(modules, 48);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(lossy, 1);
}

TEST(ScenarioTest, ParsesDevicesModulesSignalsAndFaults) {
    const char* json = R"({"devices": [{
        "ip": "127.0.0.9", "mac": "00-E0-62-00-00-09", "platform": 2, "family": 2, "fVariant": true,
        "nodeNumber": 12, "faults": {"dropEvery": 3, "badCrcNext": 2, "lateMs": 50},
        "bases": [{"base": 1, "ioController": false, "modules": [
          {"slot": 5, "mode": "run", "booterVersion": "0.9.1", "hwRevision": "",
           "configuration": {"name": "Axis", "functions": [{"slot": 0, "type": "quadCounter", "multiplier": 4}],
                             "outputs": [{"output": 0, "type": 3}]},
           "signals": [{"channel": 1, "kind": "quadrature", "frequencyHz": 10.5, "reverse": true}],
           "timing": {"commandMs": 0},
           "faults": {"refuseCommands": [2, 3], "storedImage": "badChecksum", "commandNeverClears": true}},
          {"slot": 6, "kind": "other", "id": [5, 16, 0, 0]}]}]}]})";
    SScenario s;
    std::string err;
    ASSERT_TRUE(ParseScenario(json, s, err)) << err;
    ASSERT_EQ(s.devices.size(), 1u);
    const SDeviceSpec& d = s.devices[0];
    // The MAC is written with dashes here and with colons in the other scenarios; both forms are
    // read.
    EXPECT_EQ(d.mac[5], 9);
    EXPECT_EQ(DeviceTypeName(d.platform, d.family, d.fVariant), "M5-XCPU-F");
    EXPECT_EQ(d.faults.dropEvery, 3u);
    EXPECT_EQ(d.faults.badCrcNext, 2u);
    ASSERT_EQ(d.bases[0].modules.size(), 2u);
    const SModuleSpec& m = d.bases[0].modules[0];
    EXPECT_FALSE(d.bases[0].ioController);
    EXPECT_EQ(m.mode, MODE_RUN);
    // The inner parentheses keep the macro from taking the commas between the braces as separators
    // of its own arguments.
    EXPECT_EQ(m.booterVersion, (SVersion{0, 9, 1}));
    EXPECT_EQ(m.config.functions[0].type, 2);
    // The multiplier of 4 in the file is stored as the code 2, not as the factor itself.
    EXPECT_EQ(m.config.functions[0].countEdges, 2);
    EXPECT_TRUE(m.signals[0].reverse);
    EXPECT_EQ(m.timing.commandMs, 0u);
    EXPECT_EQ(m.faults.refuse, (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(m.faults.storedImage, SModuleFaults::Image::BadChecksum);
    EXPECT_EQ(d.bases[0].modules[1].kind, SModuleSpec::Kind::Other);
}

TEST(ScenarioTest, RejectsBadScenariosWithTheItemNamed) {
    // A valid MAC address shared by the cases, so that each is rejected for its own mistake. The
    // last but one case uses it for two devices on purpose.
    const std::string dev = R"("mac": "00:E0:62:00:00:09")";
    struct Case {
        std::string json;
        std::string expect;
    } cases[] = {
        {"{", "not valid JSON"},
        {R"({"devices": []})", "scenario.devices"},
        {R"({"devices": [{"ip": "192.168.1.5", )" + dev + "}]}", "devices[0].ip"},
        {R"({"devices": [{"ip": "127.0.0.5", "mac": "zz"}]})", "devices[0].mac"},
        {R"({"devices": [{"ip": "127.0.0.5", )" + dev + R"(, "colour": 1}]})", "unknown item 'colour'"},
        {R"({"devices": [{"ip": "127.0.0.5", )" + dev +
             R"(, "bases": [{"modules": [{"slot": 1, "osVersion": "1.x"}]}]}]})",
         "devices[0].bases[0].modules[0].osVersion"},
        {R"({"devices": [{"ip": "127.0.0.5", )" + dev + R"(, "bases": [{"modules": [{"slot": 1}, {"slot": 1}]}]}]})",
         "slot used twice"},
        {R"({"devices": [{"ip": "127.0.0.5", )" + dev + R"(}, {"ip": "127.0.0.6", )" + dev + "}]}", "used twice"},
        {R"({"devices": [{"ip": "127.0.0.5", )" + dev +
             R"(, "bases": [{"modules": [{"configuration": {"file": "/nonexistent/x.twb"}}]}]}]})",
         "cannot open"},
    };
    for (const Case& c : cases) {
        SScenario s;
        std::string err;
        EXPECT_FALSE(ParseScenario(c.json, s, err)) << c.json;
        // Looks for part of the message, usually the path of the offending item, so the rest of
        // the wording may change without breaking the test.
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    }
}

TEST(ScenarioTest, AFileThatCannotBeAScenarioIsNamed) {
    char folder[] = "/tmp/talvo-sim-scenario-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder, empty = dir + "/empty.json", cut = dir + "/cut.json";
    // Opening for writing and closing at once leaves a file of zero bytes, which must be told
    // apart from a file that is missing.
    std::fclose(std::fopen(empty.c_str(), "w"));
    FILE* f = std::fopen(cut.c_str(), "w");
    std::fputs(R"({"devices": [)", f);
    std::fclose(f);
    struct Case {
        std::string path, expect;
    } cases[] = {
        {dir, "'" + dir + "' is a directory"},
        {dir + "/missing.json", "cannot open '" + dir + "/missing.json'"},
        {empty, "'" + empty + "': not valid JSON"},
        {cut, "'" + cut + "': not valid JSON"},
    };
    for (const Case& c : cases) {
        SScenario s;
        std::string err;
        EXPECT_FALSE(LoadScenario(c.path, s, err)) << c.path;
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    }
    // Both files have to go first, since rmdir removes only an empty directory.
    std::remove(empty.c_str());
    std::remove(cut.c_str());
    rmdir(folder);
}

TEST(ScenarioTest, ConfigurationFileIsTheStoredImage) {
    char path[] = "/tmp/talvo-sim-image-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A 256-byte header left at zero, then the 16384 bytes of the image. The pattern gives the
    // image nonzero content, so loading from the start of the file instead of behind the header
    // would show.
    std::vector<uint8_t> twb(256 + 16384);
    for (size_t i = 256; i < twb.size(); ++i) twb[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(write(fd, twb.data(), twb.size()), static_cast<ssize_t>(twb.size()));
    close(fd);
    const std::string json = std::string(R"({"devices": [{"ip": "127.0.0.5", "mac": "00:E0:62:00:00:09",
        "bases": [{"modules": [{"slot": 1, "configuration": {"file": ")") +
        path + R"("}}]}]}]})";
    SScenario s;
    std::string err;
    ASSERT_TRUE(ParseScenario(json, s, err)) << err;
    // The file is deleted before the module is built, so the image must have been taken in while
    // the scenario was parsed.
    unlink(path);
    CTalvoModule m(s.devices[0].bases[0].modules[0], 2, true, 0);
    EXPECT_TRUE(std::equal(twb.begin() + 256, twb.end(), m.StoredImage().begin()));
}

TEST(SimulatorTest, RefusesAddressesOutsideLoopback) {
    SScenario s = DemoPlant();
    s.devices[0].ip = "10.0.0.2";
    CSimulator sim(s);
    std::string err;
    EXPECT_FALSE(sim.Start(SSimOptions{}, err));
    EXPECT_NE(err.find("not a loopback address"), std::string::npos) << err;
    SSimOptions opt;
    // The second simulator has the unchanged demo plant, so the refusal must come from the
    // broadcast address in the options and not from a device.
    opt.broadcastAddress = "255.255.255.255";
    CSimulator sim2(DemoPlant());
    EXPECT_FALSE(sim2.Start(opt, err));
    EXPECT_NE(err.find("not a loopback address"), std::string::npos) << err;
}

} // namespace
} // namespace simtest
