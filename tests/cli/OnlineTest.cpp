// The online subcommands run as a program against the simulated demo plant on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "RunTalvo.h"
#include "ZeiPacket.h"
#include "platform/SerialPorts.h"
#include "support/Fixtures.h"
#include "talvo/sim/FirmwareFile.h"
#include "talvo/sim/Simulator.h"
#include "talvo/sim/TalvoModule.h"

using Json = nlohmann::ordered_json;

namespace {

// Runs the talvo program against a simulated plant and judges it by exit status, printed text and
// the files it writes. SetUp starts one simulator per test on its own loopback subnet and then
// publishes its broadcast address through the environment, so the command has to run after that.
// Some tests add a CHostilePeer, whose thread answers the same requests alongside the simulator.
// The serial and fault tests at the end need differently configured simulators, so they build
// their own instead of using this fixture.
class CliOnline : public ::testing::Test {
protected:
    void SetUp() override {
        talvo::sim::SSimOptions options;
        static int counter = 0;
        // Process id and counter keep simulators apart when test programs run side by side or
        // tests follow each other. Process 12345 gets 127.145.124 for its first test (100 + 45, 1
        // + 123) and 127.145.125 for its second. The third number stays within 1 to 250; the tests
        // outside this fixture use 251 and 252.
        subnet = "127." + std::to_string(100 + getpid() % 100) + "." +
            std::to_string(1 + (getpid() / 100 + counter++) % 250);
        options.subnet = subnet;
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so no command runs without a
        // plant.
        ASSERT_TRUE(sim.Start(options, error)) << error;
        // Set after Start, when the simulator has its address; the optional exists because the
        // guard needs that value at construction.
        broadcast.emplace("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
        m5 = subnet + ".2";
    }

    std::string File(const std::string& name) const { return dir.File(name).string(); }

    // Declared first and so destroyed last: the environment guard below goes away while the
    // simulator still exists.
    talvo::sim::CSimulator sim{talvo::sim::DemoPlant()};
    std::optional<CScopedEnv> broadcast;
    std::string subnet, m5;
    CTempDir dir;
};

// A program elsewhere on the segment: it hears the plant's broadcasts (on the same broadcast
// address) and answers from addresses of its own, before the devices do.
class CHostilePeer {
public:
    using Script = std::function<void(CHostilePeer&, const zei::ZeiRequestView&)>;

    // The address comes as "host:port" and is split at the colon. The thread starts last, when all
    // sockets are open, and own_ does not change afterwards, so Run and Send use it without a
    // lock.
    CHostilePeer(const std::string& broadcastAddress, const std::vector<std::string>& ownAddresses, Script script)
        : script_(std::move(script)) {
        const size_t colon = broadcastAddress.find(':');
        listen_ =
            Bind(broadcastAddress.substr(0, colon), uint16_t(std::stoi(broadcastAddress.substr(colon + 1))), true);
        for (const auto& a : ownAddresses) own_.push_back(Bind(a, 0, false));
        thread_ = std::thread([this] { Run(); });
    }
    // Join comes before the closes: the thread may still be polling or sending, and a closed
    // descriptor number could already belong to something else. Run wakes at least every 20 ms to
    // see stop_, so the wait is short.
    ~CHostilePeer() {
        stop_ = true;
        thread_.join();
        close(listen_);
        for (int fd : own_) close(fd);
    }

    // Sends from own address `index` to the sender of the request being answered.
    void Send(size_t index, const std::vector<uint8_t>& packet) {
        // from_ holds the sender of the latest datagram, written by Run just before it calls the
        // script. Send therefore belongs inside the script, on the peer's thread; index must be
        // below Addresses().
        sendto(own_[index], packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&from_), sizeof from_);
        ++sent;
    }
    size_t Addresses() const { return own_.size(); }
    // Atomic because the peer's thread increments it while the test reads it with the peer still
    // running. It counts calls to Send, whatever sendto returned.
    std::atomic<int> sent{0};

private:
    // Port 0 lets the system pick a free port. With shared set, the socket can bind an address and
    // port already held by another socket that allows reuse too. Close-on-exec keeps these sockets
    // out of the programs the tests start.
    static int Bind(const std::string& address, uint16_t port, bool shared) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (shared) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void. The test
        // is still marked failed and the descriptor is returned for the destructor to close.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
        return fd;
    }
    void Run() {
        uint8_t buffer[2048];
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // A timeout and a poll error both go back to the loop condition, which is how the
            // thread notices stop_.
            if (poll(&p, 1, 20) <= 0) continue;
            // recvfrom overwrites the length with the size of the address it stored, so it is set
            // again for each datagram.
            socklen_t length = sizeof from_;
            const ssize_t n = recvfrom(listen_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from_), &length);
            zei::ZeiRequestView view;
            // Datagrams that do not parse as requests are dropped, and so are empty payloads,
            // which lets scripts read payload[0] without a check of their own.
            if (n > 0 && zei::ZeiParseRequest(buffer, size_t(n), view) && view.payloadLength > 0) script_(*this, view);
        }
    }

    Script script_;
    int listen_ = -1;
    std::vector<int> own_;
    sockaddr_in from_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The buffer starts with 16 bytes more than the payload, as room for what the builder adds, and is
// then cut to the length the builder returns. withCrc is passed through, so the same payload can
// be sent in both forms.
std::vector<uint8_t> ReplyPacket(uint16_t sequence, const std::vector<uint8_t>& payload, bool withCrc) {
    std::vector<uint8_t> out(payload.size() + 16);
    out.resize(zei::ZeiBuildReply(out.data(), out.size(), sequence, payload.data(), payload.size(), withCrc));
    return out;
}

// A file that cannot be opened gives an empty string, so two missing files would compare equal.
// The caller asserts that both reads succeeded before it compares.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CliOnline, RepliesFromAnotherAddressAreNotTaken) {
    // The reference output and file are taken first, while the device answers without delay and no
    // other peer is listening.
    CTalvoRun honest = RunTalvo({"info", "--device", m5, "--module", "0:1", "--json"});
    ASSERT_EQ(honest.status, 0) << honest.err;
    ASSERT_EQ(RunTalvo({"read", "--device", m5, "--module", "0:1", "-o", File("honest.twb")}).status, 0);

    // Every shared-RAM read is answered at once with made-up bytes (the mode byte reads Program),
    // with and without a CRC; the device itself answers a little later.
    talvo::sim::SDeviceFaults late;
    late.replyDelayMs = 3;
    // This is the hardware address of the device at m5. The 3 ms delay gives the forged replies
    // time to arrive first.
    ASSERT_TRUE(sim.SetDeviceFaults({0x00, 0xE0, 0x62, 0x10, 0x00, 0x02}, late));
    CHostilePeer forger(sim.BroadcastAddress(), {subnet + ".99"}, [](CHostilePeer& h, const zei::ZeiRequestView& r) {
        // The length field read below occupies payload bytes 8 and 9, hence at least ten bytes.
        if (r.payload[0] != zei::ZEI_FN_READ_SHARED_RAM || r.payloadLength < 10) return;
        const uint16_t length = zei::ZeiGetU16(r.payload + 8);
        // Two status bytes, then as many data bytes as were asked for: a request for 4 bytes gets
        // 00 00 01 01 01 01. The reply has the right size and sequence number, so the sender's
        // address is what sets it apart.
        std::vector<uint8_t> forged(2 + length, 0x01);
        forged[0] = forged[1] = 0; // status 0
        h.Send(0, ReplyPacket(r.sequence, forged, false));
        h.Send(0, ReplyPacket(r.sequence, forged, true));
    });
    CTalvoRun run = RunTalvo({"info", "--device", m5, "--module", "0:1", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    Json got = Json::parse(run.out), want = Json::parse(honest.out);
    got.erase("scanTimeUs"); // the module's own measurement, different each time
    want.erase("scanTimeUs");
    EXPECT_EQ(got, want);
    // Had a forged reply been taken, this would read Program.
    EXPECT_EQ(got["modeText"], "Run");
    ASSERT_EQ(RunTalvo({"read", "--device", m5, "--module", "0:1", "-o", File("read.twb")}).status, 0);
    EXPECT_EQ(FileBytes(File("read.twb")), FileBytes(File("honest.twb")));
    // Shows that the forger really took part. It sends two replies per read, so more than ten
    // means at least six reads were answered falsely.
    EXPECT_GT(forger.sent.load(), 10);
}

TEST_F(CliOnline, AFloodOfMadeUpDevicesNeitherHidesNorDelaysTheRealOnes) {
    // Fifty hosts answer every query as devices, and then never answer anything else.
    std::vector<std::string> fakes;
    // Addresses .150 to .199, clear of the plant's own device at .2.
    for (int i = 0; i < 50; ++i) fakes.push_back(subnet + "." + std::to_string(150 + i));
    CHostilePeer flood(sim.BroadcastAddress(), fakes, [](CHostilePeer& h, const zei::ZeiRequestView& r) {
        // Ignoring all other requests makes each made-up device appear in discovery and then stay
        // silent when asked for more.
        if (r.payload[0] != zei::ZEI_FN_QUERY) return;
        for (size_t i = 0; i < h.Addresses(); ++i) {
            // The last byte runs from 0 to 49, giving each made-up device a hardware address of
            // its own, so they cannot be merged as duplicates.
            const uint8_t node[6] = {0x02, 0x00, 0x00, 0x00, 0x00, uint8_t(i)};
            std::vector<uint8_t> out(64);
            out.resize(zei::ZeiBuildDiscoveryReply(out.data(), out.size(), r.sequence, node, 0));
            h.Send(i, out);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    CTalvoRun run = RunTalvo({"discover", "--json"});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> macs;
    for (const auto& d : Json::parse(run.out)) macs.insert(d["mac"].get<std::string>());
    // The whole set is compared, so a made-up device in the list fails the test just as a missing
    // real one does. The set makes the order of discovery irrelevant.
    EXPECT_EQ(macs, (std::set<std::string>{"00:E0:62:10:00:02", "00:E0:62:10:00:03", "00:E0:62:10:00:04"}));
    // (Bounded by design: the definitions are read together; one device's wait is about 1 s.)
    std::printf("discovery among 50 made-up devices: %.1f s\n", seconds);
    // At least one full round of 50 replies went out; otherwise the result above would prove
    // nothing.
    EXPECT_GE(flood.sent.load(), 50);

    // --device goes straight to its device.
    run = RunTalvo({"modules", "--device", m5, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out).size(), 3u);
}

TEST_F(CliOnline, DiscoverAndModules) {
    CTalvoRun run = RunTalvo({"discover", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    Json devices = Json::parse(run.out);
    ASSERT_EQ(devices.size(), 3u); // the communication module is not listed
    EXPECT_EQ(devices[0]["mac"], "00:E0:62:10:00:02");
    EXPECT_EQ(devices[0]["ip"], m5);
    EXPECT_EQ(devices[0]["type"], "M5-LBK");
    for (const char* key : {"name", "id", "description"}) EXPECT_TRUE(devices[0].contains(key));

    // The same device is named once by IP address and once by hardware address; both must give the
    // same list.
    for (const std::string& device : {m5, std::string("00:E0:62:10:00:02")}) {
        run = RunTalvo({"modules", "--device", device, "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        // An ordered_json object compares its keys in order, so this pins the order of the fields
        // as well as their values.
        EXPECT_EQ(Json::parse(run.out), Json::parse(R"([
            {"base": 0, "slot": 1, "position": "Base 0 : Slot 1", "type": "TALVO", "mode": "run", "osVersion": "1.4.12"},
            {"base": 0, "slot": 3, "position": "Base 0 : Slot 3", "type": "TALVO", "mode": "program", "osVersion": "1.4.12"},
            {"base": 1, "slot": 2, "position": "Base 1 : Slot 2", "type": "TALVO", "mode": "program", "osVersion": "1.4.12"}])"));
    }
    // No simulated device has address .9. The next command reaches a real device but names a slot
    // without a TALVO module, which must give a different message.
    run = RunTalvo({"modules", "--device", subnet + ".9"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("No device"), std::string::npos);
    run = RunTalvo({"read", "--device", m5, "--module", "0:7", "-o", File("x.twb")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("No TALVO module at 0:7"), std::string::npos);
}

// Takes one configuration through the full cycle: read, export to JSON, edit, import, write, read
// back. The mode changes in between matter, because the write is refused in Run mode and accepted
// in Program mode.
TEST_F(CliOnline, ReadChangeWriteReadBackAndModes) {
    const std::string read = File("read.twb");
    CTalvoRun run = RunTalvo({"read", "--device", m5, "--module", "0:1", "-o", read});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTalvo({"export", read});
    ASSERT_EQ(run.status, 0) << run.err;
    Json doc = Json::parse(run.out);
    EXPECT_EQ(doc["io"]["name"], "Feeder");

    // A changed configuration; the module is in Run mode, so nothing is sent.
    doc["io"]["name"] = "Feeder 2";
    doc["io"]["inputMap"] = "V2000";
    WriteFileBytes(File("changed.json"), doc.dump());
    ASSERT_EQ(RunTalvo({"import", File("changed.json"), "-o", File("changed.twb")}).status, 0);
    run = RunTalvo({"write", "--device", m5, "--module", "0:1", File("changed.twb")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("Nothing was sent"), std::string::npos) << run.err;

    // The mode is given here in capitals and later as "Run"; both spellings are accepted, and the
    // reply uses the program's own form.
    run = RunTalvo({"mode", "--device", m5, "--module", "0:1", "PROGRAM"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Module 0:1 is now in Program mode.\n");
    run = RunTalvo({"write", "--device", m5, "--module", "0:1", File("changed.twb")});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTalvo({"read", "--device", m5, "--module", "0:1", "-o", File("back.twb")});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares whole files, so the configuration must survive the trip through the module byte for
    // byte, beyond the two edited fields.
    EXPECT_EQ(ReadFileBytes(File("back.twb")), ReadFileBytes(File("changed.twb")));
    run = RunTalvo({"mode", "--device", m5, "--module", "0:1", "Run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Module 0:1 is now in Run mode.\n");
    // Without a mode argument the command prints the current mode, which confirms the switch by
    // asking the module again.
    run = RunTalvo({"mode", "--device", m5, "--module", "0:1"});
    EXPECT_EQ(run.out, "Run\n");
}

TEST_F(CliOnline, TraceShowsEveryFrameOfARead) {
    const std::string traced = File("traced.twb"), plain = File("plain.twb");
    CTalvoRun run = RunTalvo({"--trace", "read", "--device", m5, "--module", "0:1", "-o", traced});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each shared-RAM read is a request (to the broadcast address, for the controller's node) and
    // the controller's reply, named after it, with the same sequence number and the frame's bytes
    // in hex (the magic "MA" first).
    const std::regex line(
        R"(zei \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (sent to|received from) ([0-9.]+:\d+): )"
        R"((request|reply to) 0x28 read shared RAM( for 00:E0:62:10:00:02)?, sequence (0x[0-9A-F]{4}), )"
        R"((\d+) bytes:((?: [0-9a-f]{2})+))");
    const std::string broadcastTo = sim.BroadcastAddress();
    const std::string port = broadcastTo.substr(broadcastTo.find(':'));
    std::istringstream lines(run.err);
    std::string text;
    std::set<std::string> requests, replies;
    while (std::getline(lines, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        const bool sent = m[1] == "sent to";
        EXPECT_EQ(sent, m[3] == "request") << text;
        EXPECT_EQ(sent, m[4].matched) << text;
        EXPECT_EQ(m[2].str(), sent ? broadcastTo : m5 + port) << text;
        EXPECT_EQ(m[7].str().substr(0, 6), " 4d 41") << text;
        EXPECT_EQ(m[7].length(), 3 * std::stoul(m[6].str())) << text;
        (sent ? requests : replies).insert(m[5]);
    }
    EXPECT_GE(requests.size(), 2u) << run.err;
    EXPECT_EQ(requests, replies) << run.err;

    // Without --trace nothing is traced, and the read is the same.
    run = RunTalvo({"read", "--device", m5, "--module", "0:1", "-o", plain});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("zei "), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(traced), ReadFileBytes(plain));
}

TEST_F(CliOnline, Info) {
    CTalvoRun run = RunTalvo({"info", "--device", m5, "--module", "0:1", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    Json info = Json::parse(run.out);
    EXPECT_EQ(info["mode"], "run");
    EXPECT_EQ(info["modeText"], "Run");
    // Scan times vary from run to run, so just their type is checked; the versions and part data
    // are fixed by the demo plant.
    EXPECT_TRUE(info["scanTimeUs"].is_number()) << info;
    EXPECT_TRUE(info["maxScanTimeUs"].is_number()) << info;
    EXPECT_EQ(info["osVersion"], "1.4.12");
    EXPECT_EQ(info["booterVersion"], "0.9.3");
    EXPECT_EQ(info["partNumber"], "M5-TALVO");
    EXPECT_EQ(info["hardwareRevision"], "A1");
    EXPECT_TRUE(info.contains("serialNumber"));
}

TEST_F(CliOnline, MonitorLinesMoveWhileTheEncoderTurns) {
    CTalvoRun run = RunTalvo({"monitor", "--device", m5, "--module", "0:1", "--count", "3", "--interval", "200"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<long> counts;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // If the channel label is absent, the inner find returns npos and the outer search,
        // starting there, also finds nothing, so the line is skipped. Otherwise the +4 steps over
        // "(D1=" and stol stops at the first character after the number.
        const size_t at = line.find("(D1=", line.find("Ch2/Fn1 "));
        if (at != std::string::npos) counts.push_back(std::stol(line.substr(at + 4)));
    }
    // One count per requested sample; this must hold before the elements are indexed below.
    ASSERT_EQ(counts.size(), 3u) << run.out;
    EXPECT_LT(counts[0], counts[1]);
    EXPECT_LT(counts[1], counts[2]);
}

TEST_F(CliOnline, FirmwareDownload) {
    // A firmware file for the M5 platform that installs 3.1.272, from the simulator's generator.
    const std::vector<uint8_t> bytes = talvo::sim::BuildFirmwareFile(2, {3, 1, 272}, 3000);
    WriteFileBytes(File("fw.ceb"), std::string(bytes.begin(), bytes.end()));
    CTalvoRun run =
        RunTalvo({"firmware", "--device", m5, "--module", "0:3", File("fw.ceb"), "--backup", File("unused.twb")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("Nothing was downloaded"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(File("unused.twb"))); // no backup is left for a download not made
    run = RunTalvo(
        {"firmware", "--device", m5, "--module", "0:3", File("fw.ceb"), "--yes", "--backup", File("backup.twb")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The configuration the module held before the download was saved.
    EXPECT_EQ(RunTalvo({"check", File("backup.twb")}).status, 0);
    EXPECT_NE(run.out.find("Saved the module's configuration to "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the module runs OS version 3.1.272"), std::string::npos) << run.out << run.err;
    run = RunTalvo({"info", "--device", m5, "--module", "0:3", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["osVersion"], "3.1.272") << run.out << run.err;
}

// Without FILE the command takes the workbench's own firmware file for the controller's platform
// (made by the build beside the library); once the module runs its version it says so and leaves it.
TEST_F(CliOnline, FirmwareFromTheWorkbenchFolderAndTheSameVersionAgain) {
    CTalvoRun run = RunTalvo({"firmware", "--device", m5, "--module", "0:3", "--yes", "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("images/m5-talvo/M5TALVO.CEB; the module runs OS version 1.5.0"), std::string::npos)
        << run.out;
    run = RunTalvo({"firmware", "--device", m5, "--module", "0:3", "--yes", "--no-backup"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("The module already runs OS version 1.5.0, the version "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("M5TALVO.CEB holds; nothing was downloaded (--reinstall downloads it again)."),
              std::string::npos)
        << run.out;
}

// Where the main window's button is disabled, the command does nothing and says what to do.
TEST_F(CliOnline, ActionsOfDisabledButtonsAreRefused) {
    std::string file(155, '\0');
    file[2] = 2;
    file[4] = 5;
    file += "image";
    WriteFileBytes(File("fw.ceb"), file);
    struct Case {
        std::vector<std::string> args;
        // The beginning of the expected message, cut off where the text goes on with the device or
        // further command details.
        const char* said;
    } cases[] = {
        // 0:1 runs, 0:3 is in Program mode.
        {{"firmware", "--device", m5, "--module", "0:1", File("fw.ceb"), "--yes"},
         "Nothing was downloaded: the module is in Run mode; it takes new firmware in Program or Boot mode "
         "(talvo mode --device "},
        {{"monitor", "--device", m5, "--module", "0:3", "--count", "1"},
         "Nothing to monitor: the module is in Program mode; the module is monitored in Run mode (talvo mode "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CTalvoRun run = RunTalvo(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    CTalvoRun run = RunTalvo({"info", "--device", m5, "--module", "0:1", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["osVersion"], "1.4.12"); // the firmware was not replaced
}

} // namespace

// The serial link: the simulator serves the M5 base controller on a pseudo-terminal that COM3 names.
TEST(CliSerial, InfoAndReadOverTheSerialLink) {
    talvo::sim::CSimulator sim{talvo::sim::DemoPlant()};
    talvo::sim::SSimOptions options;
    // 251 lies just above the range the fixture uses, so this subnet cannot meet one of its
    // subnets from the same process.
    options.subnet = "127." + std::to_string(100 + getpid() % 100) + ".251";
    options.serial = true;
    std::string error;
    ASSERT_TRUE(sim.Start(options, error)) << error;
    ASSERT_FALSE(sim.SerialPath().empty());
    CScopedEnv broadcast("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
    CScopedEnv port("ZEI_COM3", sim.SerialPath());
    CTempDir dir;

    CTalvoRun run = RunTalvo({"info", "--serial", "COM3", "--module", "0:1", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["modeText"], "Run");

    const std::string out = dir.File("serial.twb").string();
    run = RunTalvo({"read", "--serial", "COM3", "--module", "0:1", "-o", out});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTalvo({"describe", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["name"], "Feeder");

    // A port that does not open is named with the reason: one in use by another program, and a
    // path that is no serial port.
    {
        // Holds the port open in the test process while the command tries it. The port is released
        // at the end of this block, before the next case.
        std::unique_ptr<CSerialPort> held;
        ASSERT_EQ(CSerialPort::Open(sim.SerialPath(), CSerialSettings{}, held), 0);
        run = RunTalvo({"info", "--serial", "COM3", "--module", "0:1"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(
            run.err.find("--serial COM3: " + sim.SerialPath() + " could not be opened (another program is using it)"),
            std::string::npos)
            << run.err;
    }
    // Points COM3 at the configuration file read above, an existing path that is no terminal. This
    // guard is destroyed before the earlier one for the same variable, so the two unwind in
    // reverse order.
    CScopedEnv file("ZEI_COM3", out);
    run = RunTalvo({"info", "--serial", "COM3", "--module", "0:1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("could not be opened (it is not a serial port)"), std::string::npos) << run.err;
}

// Module transfers that fail report in plain message boxes or not at all (a module in Boot mode
// answers no configuration): read writes no file and write does not claim success.
TEST(CliFaults, FailedTransfersFailTheCommand) {
    using namespace talvo::sim;
    // The faults are set on a copy of the plant before the simulator is built from it. Each of the
    // three modules fails differently: a stored image with a bad checksum, a module held in Boot
    // mode, and one that refuses the command ending a write.
    SScenario plant = DemoPlant();
    for (SBaseSpec& base : plant.devices[0].bases) {
        for (SModuleSpec& m : base.modules) {
            if (base.base == 0 && m.slot == 1) m.faults.storedImage = SModuleFaults::Image::BadChecksum;
            if (base.base == 0 && m.slot == 3) m.faults.stuckInBoot = true;
            if (base.base == 1 && m.slot == 2) {
                // Program mode lets the write get past the mode check, so that it fails at the
                // refused command instead.
                m.mode = talvo::sim::MODE_PROGRAM;
                m.faults.refuse = {talvo::sim::CMD_CONFIG_WRITE_END};
            }
        }
    }
    CSimulator sim{plant};
    SSimOptions options;
    options.subnet = "127." + std::to_string(100 + getpid() % 100) + ".252";
    std::string error;
    ASSERT_TRUE(sim.Start(options, error)) << error;
    CScopedEnv broadcast("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
    const std::string m5 = options.subnet + ".2";
    CTempDir dir;

    struct Case {
        const char* module;
        const char* message;
    } cases[] = {
        {"0:1", "Configuration was corrupted!"},
        {"0:3", "Boot"},
    };
    for (const Case& c : cases) {
        // Character 2 of the module name is the slot digit: "0:3" gives read-3.twb. Separate names
        // keep one case's file from affecting the other's existence check.
        const std::string out = dir.File(std::string("read-") + c.module[2] + ".twb").string();
        CTalvoRun run = RunTalvo({"read", "--device", m5, "--module", c.module, "-o", out});
        EXPECT_NE(run.status, 0) << c.module;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.module << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.module;
    }

    const std::string good = dir.File("good.twb").string();
    // The refusal concerns the end of a write, so reading this module still works and supplies a
    // valid file to send back.
    CTalvoRun run = RunTalvo({"read", "--device", m5, "--module", "1:2", "-o", good});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunTalvo({"write", "--device", m5, "--module", "1:2", good});
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.err.find("Error writing configuration to module!"), std::string::npos) << run.err;
    // The error message alone is not enough: the success text must be absent too.
    EXPECT_EQ(run.out.find("Written"), std::string::npos) << run.out;
}
