// ZeiPeer.h - a scripted ZEI device on loopback UDP for the library's tests.
// The script sees every request and answers with zero or more replies.
#ifndef TESTS_ZEI_ZEIPEER_H
#define TESTS_ZEI_ZEIPEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZeiPacket.h"
#include "zei.h"

namespace zeitest {

using Bytes = std::vector<uint8_t>;

// A packed record field by value (gtest binds references, which packed fields cannot take).
template <class T>
constexpr T Val(T v) {
    return v;
}

struct CRequest {
    Bytes raw;
    zei::ZeiRequestView view; // payload points into raw
    Bytes Payload() const {
        zei::ZeiRequestView v;
        zei::ZeiParseRequest(raw.data(), raw.size(), v);
        return Bytes(v.payload, v.payload + v.payloadLength);
    }
};

// A reply with the given payload (status and data already in it).
inline Bytes Reply(uint16_t seq, const Bytes& payload, bool withCrc = true) {
    Bytes out(payload.size() + zei::ZEI_HEADER_SIZE + 1);
    out.resize(zei::ZeiBuildReply(out.data(), out.size(), seq, payload.data(), payload.size(), withCrc));
    return out;
}
inline Bytes StatusPayload(uint16_t status, const Bytes& data = {}) {
    Bytes p(2 + data.size());
    zei::ZeiPutU16(p.data(), status);
    if (!data.empty()) std::memcpy(p.data() + 2, data.data(), data.size());
    return p;
}
inline Bytes CountedPayload(uint16_t status, uint16_t count, const Bytes& data) {
    Bytes p(4 + data.size());
    zei::ZeiPutU16(p.data(), status);
    zei::ZeiPutU16(p.data() + 2, count);
    if (!data.empty()) std::memcpy(p.data() + 4, data.data(), data.size());
    return p;
}

class CPeer {
public:
    using Script = std::function<void(CPeer&, const CRequest&)>;

    // Binds 127.0.0.<host>:0, or the broadcast address given.
    explicit CPeer(Script script, const char* bindAddress = "127.0.0.1", uint16_t port = 0)
        : script_(std::move(script)) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, bindAddress, &a.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~CPeer() {
        stop_ = true;
        thread_.join();
        close(fd_);
        if (replyFd_ >= 0) close(replyFd_);
    }
    CPeer(const CPeer&) = delete;
    CPeer& operator=(const CPeer&) = delete;

    uint16_t Port() const { return port_; }

    // Replies from another socket bound to this loopback address (discovery
    // peers listen on the broadcast address and answer from their own).
    void ReplyFrom(const char* address) {
        replyFd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        bind(replyFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof replyAddress_;
        getsockname(replyFd_, reinterpret_cast<sockaddr*>(&replyAddress_), &len);
    }

    // Fills a device record's address area with the address this peer replies from (ReplyFrom),
    // as discovery records it.
    void ReplyAddress(ZEIDeviceRec& d) const {
        std::memset(d.address, 0, sizeof d.address);
        zei::ZeiPutU16(d.address, 2);
        std::memcpy(d.address + 2, &replyAddress_.sin_port, 2);
        std::memcpy(d.address + 4, &replyAddress_.sin_addr.s_addr, 4);
    }

    // Sends to the sender of the current request.
    void Send(const Bytes& packet) {
        const int fd = replyFd_ >= 0 ? replyFd_ : fd_;
        sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&from_), sizeof from_);
    }

    std::vector<CRequest> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.size();
    }

    // Fills a device record's address area with this peer's address.
    void Address(ZEIDeviceRec& d) const {
        std::memset(d.address, 0, sizeof d.address);
        zei::ZeiPutU16(d.address, 2);
        const uint16_t p = htons(port_);
        std::memcpy(d.address + 2, &p, 2);
        in_addr ip{};
        inet_pton(AF_INET, "127.0.0.1", &ip);
        std::memcpy(d.address + 4, &ip.s_addr, 4);
    }

private:
    void Run() {
        uint8_t buf[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            socklen_t len = sizeof from_;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from_), &len);
            if (n <= 0) continue;
            CRequest req;
            req.raw.assign(buf, buf + n);
            zei::ZeiParseRequest(req.raw.data(), req.raw.size(), req.view);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(req);
            }
            if (script_) script_(*this, req);
        }
    }

    Script script_;
    int fd_ = -1;
    int replyFd_ = -1;
    sockaddr_in replyAddress_{};
    uint16_t port_ = 0;
    sockaddr_in from_{};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<CRequest> requests_;
    std::thread thread_;
};

// A UDP transport and a device opened on a peer. The broadcast destination is
// set to loopback for every test.
class CUdpDevice {
public:
    explicit CUdpDevice(CPeer& peer, uint16_t timeoutMs = 200, uint16_t retries = 0, uint32_t extension = 0) {
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        openTransport = ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr);
        peer.Address(device);
        openDevice = ZEIOpenDevice(&transport, &device, ZEI_API_VERSION, timeoutMs, retries, 0);
        if (extension) {
            // The extension on a unicast record, so that the requests reach this peer only.
            device.addressedBroadcast = 1;
            device.dataOffset = zei::ZEI_EXT_HEADER_SIZE;
        }
    }
    ~CUdpDevice() {
        ZEICloseDevice(&device);
        ZEICloseTransport(&transport);
    }
    ZEITransportRec transport{};
    ZEIDeviceRec device{};
    int32_t openTransport = -1;
    int32_t openDevice = -1;
};

// Points the broadcast destination at a free loopback port.
inline uint16_t UseLoopbackBroadcast() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    const uint16_t port = ntohs(a.sin_port);
    setenv("ZEI_BROADCAST_ADDR", ("127.255.255.255:" + std::to_string(port)).c_str(), 1);
    return port;
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace zeitest

#endif
