// ZEI library on loopback against an echo peer in a child process:
//   - ZEIReadSharedRAM of 128 bytes beside a raw UDP exchange of the same sizes;
//   - the CPU time of the calling process while it waits 20 ms for a delayed reply.
// Run: build-zei-rel/bin/zei_bench
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "ZeiPacket.h"
#include "zei.h"

namespace {

constexpr uint16_t DATA_LENGTH = 128;
constexpr uint16_t DELAY_ADDRESS = 0x0001; // shared-RAM address that makes the peer wait 20 ms
constexpr int DELAY_MS = 20;

// The peer: answers every shared-RAM read with status 0 and the asked bytes.
void RunPeer(int fd) {
    uint8_t in[2048], out[2048], payload[1024] = {};
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // The length field ends at byte 18, so a request needs at least 19 bytes. Anything
        // shorter, or without 0x28 at offset 9, gets no reply and its sender runs into its
        // timeout.
        if (n < 19 || in[9] != 0x28) continue;
        const uint16_t address = zei::ZeiGetU16(in + 15);
        const uint16_t length = zei::ZeiGetU16(in + 17);
        if (address == DELAY_ADDRESS) std::this_thread::sleep_for(std::chrono::milliseconds(DELAY_MS));
        // The payload stays zeroed, so its first two bytes are the status 0 and the data follows.
        // A request for 128 bytes gets 130 payload bytes, and the request's own sequence number
        // goes back with them.
        const size_t r = zei::ZeiBuildReply(out, sizeof out, zei::ZeiGetSequence(in), payload, 2u + length);
        sendto(fd, out, r, 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// The peer is a forked process, not a thread, so its work stays out of the process CPU clock that
// BM_ZeiWait20ms reads.
struct CPeerProcess {
    CPeerProcess() {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the kernel picks a free one and getsockname() reads it
        // back. Binding before fork() lets the socket queue requests that arrive before the child
        // reaches recvfrom(), so no ready signal is needed.
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        pid = fork();
        if (pid == 0) {
            // RunPeer() loops forever; the child ends by the destructor's SIGTERM.
            RunPeer(fd);
            _exit(0);
        }
        close(fd);
    }
    ~CPeerProcess() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    uint16_t port = 0;
    pid_t pid = -1;
};

CPeerProcess& Peer() {
    // Started on first use and shared by the benchmarks; the destructor stops and reaps the child
    // at program exit.
    static CPeerProcess peer;
    return peer;
}

struct CDevice {
    CDevice() {
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr);
        zei::ZeiPutU16(device.address, 2);
        // Port and IP are stored in network byte order at offsets 2 and 4. Port 5000 (0x1388), for
        // example, becomes the bytes 13 88.
        const uint16_t p = htons(Peer().port);
        std::memcpy(device.address + 2, &p, 2);
        const uint32_t ip = htonl(INADDR_LOOPBACK);
        std::memcpy(device.address + 4, &ip, 4);
        ZEIOpenDevice(&transport, &device, ZEI_API_VERSION, 500, 0, 0);
    }
    ~CDevice() {
        // The device was opened on the transport, so it is closed first.
        ZEICloseDevice(&device);
        ZEICloseTransport(&transport);
    }
    ZEITransportRec transport{};
    ZEIDeviceRec device{};
};

double Seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ZeiReadSharedRAM128(benchmark::State& state) {
    CDevice d;
    uint8_t buf[DATA_LENGTH];
    for (auto _ : state) {
        if (ZEIReadSharedRAM(&d.device, 0, 1, 0x80, DATA_LENGTH, buf) != 0) state.SkipWithError("request failed");
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_ZeiReadSharedRAM128)->UseRealTime();

// The same bytes on a connected non-blocking UDP socket, waiting in poll().
void BM_RawUdp128(benchmark::State& state) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Peer().port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // connect() fixes the peer's address, so send() and recv() need none and datagrams from other
    // senders are not delivered.
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    uint8_t req[19] = {};
    req[9] = 0x28;
    zei::ZeiPutU16(req + 13, 1);
    zei::ZeiPutU16(req + 15, 0x80);
    zei::ZeiPutU16(req + 17, DATA_LENGTH);
    zei::ZeiFinishRequest(req, sizeof req, 0, nullptr);
    uint8_t reply[600];
    uint16_t seq = 1;
    for (auto _ : state) {
        // The request is built once before the loop and only its sequence number changes; the
        // 16-bit counter wraps from 65535 to 0.
        zei::ZeiSetSequence(req, seq++);
        send(fd, req, sizeof req, 0);
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 500);
        const ssize_t n = recv(fd, reply, sizeof reply, 0);
        // 9 header bytes, 2 status bytes and 128 data bytes make 139.
        if (n != 9 + 2 + DATA_LENGTH) state.SkipWithError("raw exchange failed");
        benchmark::DoNotOptimize(reply);
    }
    close(fd);
}
BENCHMARK(BM_RawUdp128)->UseRealTime();

// A reply that comes 20 ms late: the wait sleeps in poll() instead of spinning.
void BM_ZeiWait20ms(benchmark::State& state) {
    CDevice d;
    uint8_t buf[DATA_LENGTH];
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), w0 = Seconds(CLOCK_MONOTONIC);
        if (ZEIReadSharedRAM(&d.device, 0, 1, DELAY_ADDRESS, DATA_LENGTH, buf) != 0)
            state.SkipWithError("request failed");
        cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
        wall += Seconds(CLOCK_MONOTONIC) - w0;
    }
    // The sums cover the whole run: 10 ms of CPU time over 1000 ms of waiting gives 1 percent.
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
// The count is fixed because each request lasts at least 20 ms: 50 of them take about a second.
BENCHMARK(BM_ZeiWait20ms)->UseRealTime()->Iterations(50);

} // namespace

BENCHMARK_MAIN();
