// The IPC library over its real transport: frames, the endpoint directory, the login with the
// check of the peer's user, answers, time limits, dead peers and server messages on the loop.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "EndpointDir.h"
#include "ipc/IPCClient.h"
#include "ipc/IPCServer.h"
#include "ipc/WindowTarget.h"
#include "messages/CommMessages.h"
#include "support/Fixtures.h"

namespace {

// Tests the IPC library from single frames up to whole exchanges between a client and a server.
// The wire tests need no connection; the fixture tests run both ends in a fresh endpoint
// directory, with message ids whose answers the test server fixes. Failed sends return 0, so tests
// check LastError along with the value. Messages the server sends on its own take a second path:
// they wait in the client until the event loop delivers them. Raw sockets and replaced credential
// sources stand in for peers that the ordinary client cannot imitate.
std::vector<uint8_t> Packet(uint8_t type, uint32_t seq, uint32_t value, std::vector<uint8_t> body) {
    IPCFrame f;
    f.type = type;
    f.sequence = seq;
    f.value = value;
    f.body = std::move(body);
    std::vector<uint8_t> p;
    EXPECT_TRUE(IPCEncodeFrame(f, p));
    return p;
}

TEST(IpcWire, OnlyWellFormedFramesDecode) {
    const std::vector<uint8_t> good = Packet(IPC_FRAME_REPLY, 7, 0x01020304, {1, 2, 3});
    IPCFrame f;
    ASSERT_TRUE(IPCDecodeFrame(good.data(), good.size(), f));
    EXPECT_EQ(f.type, IPC_FRAME_REPLY);
    EXPECT_EQ(f.sequence, 7u);
    EXPECT_EQ(f.value, 0x01020304u);
    EXPECT_EQ(f.body, (std::vector<uint8_t>{1, 2, 3}));

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {{"unknown type 0", 0, 0},   {"unknown type 7", 0, 7},       {"other version", 1, 2},
                 {"reserved bits", 2, 1},    {"length one too many", 12, 4}, {"length one too few", 12, 2},
                 {"length high byte", 15, 1}};
    // Each case alters one byte of a fresh copy, so only that field can cause the refusal. The
    // body has three bytes, so byte 12 holds 3 and both 4 and 2 contradict the packet. Byte 15 is
    // the high byte of the little-endian length and turns it into 0x01000003.
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(IPCDecodeFrame(bad.data(), bad.size(), f)) << c.what;
    }
    EXPECT_FALSE(IPCDecodeFrame(good.data(), IPC_FRAME_HEADER - 1, f)) << "shorter than the header";
    IPCFrame huge;
    huge.type = IPC_FRAME_ASYNC;
    // One byte above the limit, the smallest body that has to be refused.
    huge.body.assign(IPC_MAX_BODY + 1, 0);
    std::vector<uint8_t> p;
    EXPECT_FALSE(IPCEncodeFrame(huge, p)) << "a body that does not fit one frame";
}

TEST(IpcWire, TheEndpointDirectoryIsTheUsersAlone) {
    CTempDir tmp;
    CEndpointDir endpoints;
    std::string error;
    const std::string dir = endpoints.Sub("ipc");
    ASSERT_TRUE(IPCPrepareEndpointDir(dir, error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string open = tmp.File("open").string();
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, chmod's is not. With a umask of 077, asking mkdir for 0755
    // would give 0700 and the directory would be accepted.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    EXPECT_FALSE(IPCPrepareEndpointDir(open, error));
    EXPECT_NE(error.find("mode must be 0700"), std::string::npos) << error;

    const std::string link = tmp.File("link").string();
    // The link leads to the directory accepted above, so its being a link is the only ground for
    // refusal.
    std::filesystem::create_directory_symlink(dir, link);
    EXPECT_FALSE(IPCPrepareEndpointDir(link, error)) << "a symbolic link is not the directory itself";

    std::string path;
    EXPECT_TRUE(IPCEndpointPath(dir, "IPCCommServer", path));
    EXPECT_EQ(path, dir + "/IPCCommServer");
    // A name with path parts could place the endpoint outside the checked directory.
    EXPECT_FALSE(IPCEndpointPath(dir, "../IPCCommServer", path));
    EXPECT_FALSE(IPCEndpointPath(dir, "..", path));
    EXPECT_FALSE(IPCEndpointPath(std::string(120, 'd'), "IPCCommServer", path)) << "too long for a socket address";
}

// Answers message id 100 with param1 + param2 and a string response; id 101 after `delayMs`
// with param1; id 102 by dropping the connection; id 103 sends three notices first; id 104 sends
// param1 notices of param2 bytes first.
class CTestServer final : public IPCServer {
public:
    // Atomic because the test thread sets it while the server answers on another thread. It holds
    // for one request of id 101 only.
    std::atomic<uint32_t> delayMs{0};
    using IPCServer::SetPeerCredSource;

protected:
    SReply OnRequest(ConnId conn, uint8_t, const uint8_t* message, size_t length) override {
        SReply reply;
        IPCSimpleMessage m;
        uint16_t id = 0;
        if (!IPCMessage::PeekId(message, length, id)) return reply;
        m.id = id;
        if (!m.Unpack(message, length)) return reply;
        switch (m.id) {
        case 100: {
            reply.value = m.param1 + m.param2;
            IPCGetStringResp s(100);
            s.text = "sum";
            reply.response = s.Pack();
            break;
        }
        case 101:
            reply.value = m.param1;
            reply.delayMs = delayMs.exchange(0);
            break;
        case 102: reply.dropConnection = true; break;
        case 104: // param1 notices of param2 bytes each
            for (uint32_t i = 0; i < m.param1; ++i) SendAsync(conn, std::vector<uint8_t>(m.param2, 0x44));
            reply.value = m.param1;
            break;
        case 103:
            for (uint32_t i = 1; i <= 3; ++i) {
                IPCSimpleMessage n(18, i, 0);
                SendAsync(conn, n.Pack());
            }
            reply.value = 3;
            break;
        default: break;
        }
        return reply;
    }
};

// Records what the client's hooks are called with. `threads` grows with every delivery, `received`
// only when the message unpacks, so the two can differ in length.
class CTestClient final : public IPCClient {
public:
    std::vector<uint32_t> received;
    std::vector<std::thread::id> threads;
    std::function<int()> startServer;
    int logins = 0, logouts = 0;

protected:
    void OnReceivedMessage(const uint8_t* bytes, size_t length) override {
        IPCSimpleMessage m(18);
        if (m.Unpack(bytes, length)) received.push_back(m.param1);
        threads.push_back(std::this_thread::get_id());
    }
    // Without a startServer function the hook returns 0, which tells the client that nothing was
    // started.
    int OnStartServer() override { return startServer ? startServer() : 0; }
    void OnLogin() override { ++logins; }
    void OnLogout() override { ++logouts; }
};

// The server is not started in SetUp, so a test can first install hooks or leave the endpoint
// unreachable. Members are destroyed in reverse order: client, server, then the directory that
// holds the endpoint.
class Ipc : public ::testing::Test {
protected:
    void SetUp() override {
        dir = endpoints.Sub("ipc");
        client.SetEndpointDir(dir);
    }
    void StartServer() {
        std::string error;
        // A failed ASSERT leaves only this helper; the calling test still runs on.
        ASSERT_TRUE(server.Start(dir, "IPCTest", error)) << error;
    }
    CEndpointDir endpoints;
    std::string dir;
    CTestServer server;
    CTestClient client;
};

TEST_F(Ipc, AnExchangeReturnsTheReplyValueAndFillsTheResponse) {
    StartServer();
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1) << client.LastErrorText();
    EXPECT_EQ(client.logins, 1);
    IPCSimpleRequest m(100, 40, 2, std::make_unique<IPCGetStringResp>(100));
    // Id 100 answers with the sum of its parameters, 40 + 2 = 42, and with a string response.
    EXPECT_EQ(client.SendSyncMessage(m), 42u);
    EXPECT_EQ(client.LastError(), IPC_OK);
    EXPECT_EQ(static_cast<IPCGetStringResp*>(m.GetResponse())->text, "sum");
    // A request whose response does not come back as one is a bad reply, not a success.
    IPCSimpleRequest wrong(101, 5, 0, std::make_unique<IPCGetStringResp>(101));
    // Id 101 replies with a value but no response, while this request expects one.
    client.SendSyncMessage(wrong);
    EXPECT_EQ(client.LastError(), IPC_ERR_BAD_REPLY);
    client.Disconnect();
    EXPECT_EQ(client.logouts, 1);
    IPCSimpleMessage after(100, 1, 1);
    EXPECT_EQ(client.SendSyncMessage(after), 0u);
    EXPECT_EQ(client.LastError(), IPC_ERR_NOT_CONNECTED);
}

TEST_F(Ipc, ADeadServerEndsEveryWaitWithAnError) {
    StartServer();
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    IPCSimpleMessage drop(102, 0, 0);
    EXPECT_EQ(client.SendSemiSyncMessage(drop, -1), 0u); // no time limit: only the hang-up ends it
    EXPECT_EQ(client.LastError(), IPC_ERR_PEER_GONE);
    EXPECT_FALSE(client.IsConnected());

    // Id 102 dropped the connection but not the server, so the same client can connect again.
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    // A minute is far longer than the 100 ms until Stop, so the answer cannot arrive first.
    server.delayMs = 60000;
    // The send below blocks this thread without a time limit, so the server has to be stopped from
    // another one.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.Stop();
    });
    IPCSimpleMessage slow(101, 9, 0);
    EXPECT_EQ(client.SendSemiSyncMessage(slow, -1), 0u);
    EXPECT_EQ(client.LastError(), IPC_ERR_PEER_GONE);
    stopper.join();
}

TEST_F(Ipc, ALateAnswerIsNeverTakenForTheNextOne) {
    StartServer();
    client.SetTimeouts(200, 200); // room for the prompt answer below on a loaded machine
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    // The first send gives up after about 200 ms, and its answer is due at 800. Sleeping another
    // 800 brings the test to about 1000 ms, so the answer 111 is already waiting when the next
    // request goes out, and that request must still return 222. The delay was used up by the first
    // request, so the second is answered within its limit.
    server.delayMs = 800;
    IPCSimpleMessage slow(101, 111, 0);
    EXPECT_EQ(client.SendSyncMessage(slow), 0u);
    EXPECT_EQ(client.LastError(), IPC_ERR_TIMEOUT);
    // A timeout ends the wait but not the connection, unlike a peer that hangs up.
    EXPECT_TRUE(client.IsConnected());
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the late answer has arrived
    IPCSimpleMessage next(101, 222, 0);
    EXPECT_EQ(client.SendSyncMessage(next), 222u);
    EXPECT_EQ(client.LastError(), IPC_OK);
}

TEST_F(Ipc, ServerMessagesArriveLaterOnTheWindowsThreadInOrder) {
    StartServer();
    CEventLoop loop(SystemClock());
    CWindowTarget window(loop);
    client.SetWindowTarget(&window);
    window.OpenWindow();
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    IPCSimpleMessage m(103, 0, 0);
    EXPECT_EQ(client.SendSyncMessage(m), 3u);
    EXPECT_TRUE(client.received.empty()) << "nothing is delivered inside the exchange";
    // All three notices arrived during the exchange and were set aside, which is why `received` is
    // still empty.
    EXPECT_EQ(client.PendingIncoming(), 3u);
    // One turn of the loop delivers all three, in the order they were sent.
    loop.RunOnce(false);
    EXPECT_EQ(client.received, (std::vector<uint32_t>{1, 2, 3}));
    for (auto id : client.threads) EXPECT_EQ(id, std::this_thread::get_id());
    // The window is a local and is destroyed before the fixture's client, so the client must let
    // go of it here.
    client.SetWindowTarget(nullptr);
}

TEST_F(Ipc, AQueuedMessageIsSentFromTheLoopAndDeleted) {
    StartServer();
    CEventLoop loop(SystemClock());
    CWindowTarget window(loop);
    client.SetWindowTarget(&window);
    window.OpenWindow();
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    // Ownership of the message passes to the window. Nothing is sent until the loop runs.
    window.PostSendAndDelete(std::make_unique<IPCSimpleMessage>(103, 0, 0));
    EXPECT_TRUE(client.received.empty());
    loop.RunOnce(false); // the send (its answer brings three notices)
    loop.RunOnce(false); // their delivery
    EXPECT_EQ(client.received, (std::vector<uint32_t>{1, 2, 3}));
    client.SetWindowTarget(nullptr);
}

TEST_F(Ipc, APeerOfAnotherUserIsRefusedOnEitherSide) {
    const auto otherUser = [](int, IPCPeerCred& cred) {
        // One above the own user id is certain to differ from it; returning true reports that the
        // credentials were obtained.
        cred.uid = geteuid() + 1;
        return true;
    };
    // The client refuses a server that runs as someone else.
    StartServer();
    client.SetPeerCredSource(otherUser);
    EXPECT_EQ(client.ConnectLocal("IPCTest"), 0);
    EXPECT_EQ(client.LastError(), IPC_ERR_NOT_CONNECTED);
    EXPECT_NE(client.LastErrorText().find("another user"), std::string::npos) << client.LastErrorText();
    // The check of the server's user comes before the login, so the login hook has not run.
    EXPECT_EQ(client.logins, 0);
    // Frees the endpoint name, which the strict server below takes in the same directory.
    server.Stop();

    // The server turns away a client that runs as someone else: no login, no messages.
    CTestServer strict;
    strict.SetPeerCredSource(otherUser);
    std::string error;
    ASSERT_TRUE(strict.Start(dir, "IPCTest", error)) << error;
    CTestClient other;
    other.SetEndpointDir(dir);
    // This client keeps its normal credential source, so the refusal can come only from the
    // server.
    EXPECT_EQ(other.ConnectLocal("IPCTest"), 0);
    EXPECT_EQ(strict.RefusedCount(), 1u);
    EXPECT_EQ(strict.ClientCount(), 0u);
}

// Another user for real (only as root, which may become one): the directory alone keeps it out.
TEST_F(Ipc, AnotherUserCannotReachTheEndpoint) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    StartServer();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because a process that has given up root may no longer
        // change it. Exit code 2 stands for a failed change, 0 for a refused connection and 1 for
        // one that was let in.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        CTestClient stranger;
        stranger.SetEndpointDir(dir);
        // _exit skips destructors and exit handlers, so the child does not remove the endpoint
        // directory that the parent still uses.
        _exit(stranger.ConnectLocal("IPCTest") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user was let in";
    EXPECT_EQ(server.ClientCount(), 0u);
}

// A raw connection to the endpoint, for speaking out of turn.
// A connection of the test's own, without the client's login. A busy server may have its queue of
// new connections full for a moment (EAGAIN); that is asked again, as the client does.
int RawConnect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= end) {
            close(fd);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fd;
}

TEST_F(Ipc, AClientThatBreaksTheRulesIsCutOffAndOthersGoOn) {
    StartServer();
    std::string path;
    ASSERT_TRUE(IPCEndpointPath(dir, "IPCTest", path));
    // A request before the login; a garbage packet; a packet above the frame limit after the login.
    const std::vector<std::vector<uint8_t>> firsts = {Packet(IPC_FRAME_SYNC, 1, 0, {100, 0, 0, 0}),
                                                      std::vector<uint8_t>(40, 0xEE)};
    // Each packet gets a connection of its own. Closed shows that the server hung up, as opposed
    // to answering or letting the five seconds run out.
    for (const auto& first : firsts) {
        const int fd = RawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(IPCSendPacket(fd, first));
        IPCFrame answer;
        EXPECT_EQ(IPCReceiveFrame(fd, 5000, answer), IPCRecv::Closed);
        close(fd);
    }
    // Both the early request and the garbage count as refused.
    EXPECT_EQ(server.RefusedCount(), 2u);
    const int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(IPCSendPacket(fd, Packet(IPC_FRAME_HELLO, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0})));
    IPCFrame welcome;
    // The welcome shows that the login went through, so the hang-up below is caused by the
    // oversized packet alone.
    ASSERT_EQ(IPCReceiveFrame(fd, 5000, welcome), IPCRecv::Frame);
    EXPECT_EQ(welcome.type, IPC_FRAME_WELCOME);
    std::vector<uint8_t> huge(IPC_MAX_FRAME + 100, 0);
    // A SOCK_SEQPACKET socket sends a packet whole or not at all, so the full size must come back.
    ASSERT_EQ(send(fd, huge.data(), huge.size(), 0), ssize_t(huge.size()));
    EXPECT_EQ(IPCReceiveFrame(fd, 5000, welcome), IPCRecv::Closed);
    close(fd);

    // An ordinary client is still served after the three offenders were cut off.
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    IPCSimpleMessage m(101, 9, 0);
    EXPECT_EQ(client.SendSyncMessage(m), 9u);
}

// A logged-in raw connection that reads nothing more.
int RawLogin(const std::string& path) {
    const int fd = RawConnect(path);
    if (fd < 0) return -1;
    IPCFrame welcome;
    if (!IPCSendPacket(fd, Packet(IPC_FRAME_HELLO, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0})) ||
        IPCReceiveFrame(fd, 5000, welcome) != IPCRecv::Frame) {
        close(fd);
        return -1;
    }
    return fd;
}

// Peers that connect and never log in: they are cut off after the login limit, and while they
// wait they never keep a client that logs in out, however many there are.
TEST_F(Ipc, PeersThatNeverLogInCannotLockOthersOut) {
    server.SetLoginLimitMs(300);
    StartServer();
    std::string path;
    ASSERT_TRUE(IPCEndpointPath(dir, "IPCTest", path));
    std::vector<int> silent;
    for (size_t i = 0; i < IPC_SERVER_MAX_CLIENTS + 4; ++i) silent.push_back(RawConnect(path));
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1) << client.LastErrorText();
    IPCSimpleMessage m(101, 7, 0);
    EXPECT_EQ(client.SendSyncMessage(m), 7u);
    for (int fd : silent) {
        ASSERT_GE(fd, 0);
        IPCFrame frame;
        EXPECT_EQ(IPCReceiveFrame(fd, 5000, frame), IPCRecv::Closed) << "a silent peer is cut off";
        close(fd);
    }
    // The server counts a connection it closed a moment after the peer sees it closed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.ClientCount() != 1u && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.ClientCount(), 1u);
}

// A client that stops reading while the server has much to tell it never holds up another
// client's exchange; once more waits for it than the server keeps, it is dropped.
TEST_F(Ipc, AClientThatStopsReadingNeverDelaysAnotherAndIsDropped) {
    StartServer();
    std::string path;
    ASSERT_TRUE(IPCEndpointPath(dir, "IPCTest", path));
    const int slow = RawLogin(path);
    ASSERT_GE(slow, 0);
    const uint32_t notices = 400, size = 4000; // more than the server keeps for one client
    ASSERT_TRUE(IPCSendPacket(slow, Packet(IPC_FRAME_SYNC, 1, 0, IPCSimpleMessage(104, notices, size).Pack())));
    client.SetTimeouts(2000, 2000); // far more than an answer takes; far less than a stalled server
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1) << client.LastErrorText();
    for (uint32_t i = 0; i < 5; ++i) {
        IPCSimpleMessage m(100, i, 1);
        EXPECT_EQ(client.SendSyncMessage(m), i + 1) << client.LastErrorText();
    }
    uint32_t got = 0;
    IPCFrame frame;
    IPCRecv r;
    while ((r = IPCReceiveFrame(slow, 5000, frame)) == IPCRecv::Frame) got += frame.type == IPC_FRAME_ASYNC ? 1 : 0;
    EXPECT_EQ(r, IPCRecv::Closed) << "the slow reader was dropped";
    EXPECT_LT(got, notices);
    close(slow);
}

TEST_F(Ipc, AnUnreachableServerIsStartedOnceThroughTheHook) {
    int starts = 0;
    // The hook returns 1 once the server is up, and the client then connects within the same
    // ConnectLocal call.
    client.startServer = [&] {
        ++starts;
        std::string error;
        return server.Start(dir, "IPCTest", error) ? 1 : 0;
    };
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1) << client.LastErrorText();
    EXPECT_EQ(starts, 1);
    client.Disconnect();
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    EXPECT_EQ(starts, 1) << "a reachable server is not started again";

    // With the server gone (and no way to start it), connecting fails at once.
    server.Stop();
    // This client has no startServer function, so its start hook returns 0.
    CTestClient nobody;
    nobody.SetEndpointDir(dir);
    EXPECT_EQ(nobody.ConnectLocal("IPCTest"), 0);
    EXPECT_EQ(nobody.LastError(), IPC_ERR_NOT_CONNECTED);
}

TEST_F(Ipc, ASecondServerCannotTakeALiveEndpoint) {
    StartServer();
    CTestServer second;
    std::string error;
    EXPECT_FALSE(second.Start(dir, "IPCTest", error));
    EXPECT_NE(error.find("another server"), std::string::npos) << error;
    // The first server still answers here, so the refused start did not remove or replace its
    // endpoint.
    ASSERT_EQ(client.ConnectLocal("IPCTest"), 1);
    IPCSimpleMessage m(101, 5, 0);
    EXPECT_EQ(client.SendSyncMessage(m), 5u);
}

} // namespace
