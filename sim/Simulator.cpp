// Simulator.cpp - the serving thread: loopback UDP sockets, the broadcast
// listener, the pseudo-terminal, fault injection and delayed replies.
#include "talvo/sim/Simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "ZeiPacket.h"

namespace talvo::sim {

namespace {

constexpr size_t MAX_REQUEST = 1600; // larger datagrams are not ZEI requests: dropped
constexpr size_t RX_BUFFER = 2048;
constexpr size_t REPLY_BUFFER = 1600;
constexpr size_t SERIAL_BUFFER_MAX = 8192;
constexpr int IDLE_POLL_MS = 1; // the plant ticks about once a millisecond
// The answers of a large plant to one query leave spread out, as on a real segment: the first
// DISCOVERY_BURST at once, then DISCOVERY_PER_MS a millisecond, so a querier's receive buffer
// (about 256 small datagrams by default) is not overrun. 1,000 devices answer within 120 ms.
constexpr uint32_t DISCOVERY_BURST = 64;
constexpr uint32_t DISCOVERY_PER_MS = 8;

// Steady rather than wall-clock time, because due times and scan intervals are differences of
// these unsigned values and a clock set back would make them huge.
uint64_t NowUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool ParseLoopback(const std::string& text, in_addr& out) {
    if (inet_pton(AF_INET, text.c_str(), &out) != 1) return false;
    const uint32_t h = ntohl(out.s_addr);
    return (h >> 24) == 127 && h != 0x7FFFFFFFu;
}

// "127.A.B" keeps the host part of the address, "127.A" the last two parts (plants larger than one
// /24 net).
std::string Remap(const std::string& ip, const std::string& subnet) {
    if (subnet.empty()) return ip;
    size_t dot = ip.rfind('.');
    if (std::count(subnet.begin(), subnet.end(), '.') == 1 && dot != std::string::npos && dot > 0)
        dot = ip.rfind('.', dot - 1);
    if (dot == std::string::npos) return ip;
    return subnet + ip.substr(dot);
}

// Room for a socket per device: the soft limit of open files is raised (up to the hard limit) when
// the plant needs more than it allows.
bool RoomForSockets(size_t sockets, std::string& error) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return true;
    const rlim_t wanted = rlim_t(sockets) + 64; // the program's own files besides
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) return true;
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) {
        error = "the plant needs " + std::to_string(wanted) + " open files, the limit is " +
            std::to_string(limit.rlim_max) + " (ulimit -Hn)";
        return false;
    }
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        error = std::string("the limit of open files cannot be raised: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Resets the number to -1, so a second call does nothing and the ">= 0" tests in Loop and Transmit
// see the descriptor as absent.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

} // namespace

struct CSimulator::SImpl {
    // A finished reply with all that Transmit needs, so it can outlive the request that caused it.
    struct SPending {
        uint64_t dueUs;
        int deviceIndex; // socket to send from
        bool serial;
        // Stays zero for serial replies, which have no peer address.
        sockaddr_in to;
        std::vector<uint8_t> packet;
    };

    SScenario scenario;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<CZeiDevice>> devices;
    std::vector<int> deviceFds;
    std::vector<std::string> deviceIps;
    int listenerFd = -1;
    int masterFd = -1;
    int slaveFd = -1;
    int serialDevice = -1;
    std::string slavePath;
    std::vector<uint8_t> serialRx;
    int wakeRead = -1;
    int wakeWrite = -1;
    uint16_t port = 0;
    std::string broadcast;
    std::thread thread;
    std::atomic<bool> running{false};
    std::vector<SPending> pending;
    std::mt19937 rng{1};
    uint32_t answersToQuery = 0; // discovery answers made for the request being processed

    // Call it only while the serving thread is not running; otherwise Loop could poll a number
    // that has since been reused for another descriptor.
    void CloseAll() {
        for (int& fd : deviceFds) CloseFd(fd);
        deviceFds.clear();
        CloseFd(listenerFd);
        CloseFd(masterFd);
        CloseFd(slaveFd);
        CloseFd(wakeRead);
        CloseFd(wakeWrite);
    }

    // Returns the index of the first match or -1. The pointer must cover a whole MAC address, and
    // callers outside the serving thread must hold the lock.
    int FindDevice(const uint8_t* mac) const {
        for (size_t i = 0; i < devices.size(); ++i)
            if (std::equal(devices[i]->Mac().begin(), devices[i]->Mac().end(), mac)) return static_cast<int>(i);
        return -1;
    }

    void Loop();
    void ReadSocket(int fd, int deviceIndex, uint64_t now);
    void ReadSerial(uint64_t now);
    void Process(uint8_t* packet, size_t len, const sockaddr_in* from, int arrivedOn, bool viaSerial, uint64_t now);
    void Deliver(int k, const zei::ZeiRequestView& view, const sockaddr_in* from, bool viaSerial, uint64_t now);
    void Send(int k, bool viaSerial, const sockaddr_in* to, std::vector<uint8_t> packet, uint32_t delayMs,
              uint64_t now);
    void Transmit(const SPending& p);
    void FlushDue(uint64_t now);
};

CSimulator::CSimulator(SScenario scenario) : impl_(std::make_unique<SImpl>()) { impl_->scenario = std::move(scenario); }

// Joining here is required: destroying a std::thread that is still joinable ends the process.
CSimulator::~CSimulator() { Stop(); }

bool CSimulator::Running() const { return impl_->running.load(); }
uint16_t CSimulator::Port() const { return impl_->port; }
// Useful after Start, since a requested port 0 is replaced there by the port the system picked.
std::string CSimulator::BroadcastAddress() const { return impl_->broadcast + ":" + std::to_string(impl_->port); }
std::string CSimulator::SerialPath() const { return impl_->slavePath; }

bool CSimulator::Start(const SSimOptions& options, std::string& error) {
    SImpl& s = *impl_;
    if (s.running) {
        error = "simulator already running";
        return false;
    }
    if (!options.subnet.empty()) {
        in_addr probe{};
        const bool twoParts = std::count(options.subnet.begin(), options.subnet.end(), '.') == 1;
        if (!ParseLoopback(options.subnet + (twoParts ? ".0.1" : ".1"), probe)) {
            error = "subnet '" + options.subnet + "' is not of the form 127.A.B or 127.A";
            return false;
        }
    }
    s.rng.seed(options.seed);
    const uint64_t now = NowUs();
    s.devices.clear();
    s.deviceIps.clear();
    for (const SDeviceSpec& desc : s.scenario.devices) {
        SDeviceSpec d = desc;
        d.ip = Remap(desc.ip, options.subnet);
        in_addr a{};
        if (!ParseLoopback(d.ip, a)) {
            error = "device " + FormatMac(d.mac) + ": address '" + d.ip + "' is not a loopback address";
            return false;
        }
        s.deviceIps.push_back(d.ip);
        s.devices.push_back(std::make_unique<CZeiDevice>(d, now));
    }
    if (s.devices.empty()) {
        error = "the scenario has no devices";
        return false;
    }
    if (!RoomForSockets(s.devices.size() + 8, error)) return false;
    auto fail = [&](const std::string& what) {
        error = what + ": " + std::strerror(errno);
        s.CloseAll();
        return false;
    };
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe");
    s.wakeRead = pipeFds[0];
    s.wakeWrite = pipeFds[1];
    s.port = options.port;
    s.broadcast = options.broadcastAddress;

    if (options.udp) {
        in_addr bcast{};
        if (inet_pton(AF_INET, s.broadcast.c_str(), &bcast) != 1 || (ntohl(bcast.s_addr) >> 24) != 127) {
            error = "broadcast address '" + s.broadcast + "' is not a loopback address";
            s.CloseAll();
            return false;
        }
        // The listener first: with port 0 its bind picks the port, and as it
        // holds the port no wildcard socket can take it before the devices bind.
        s.listenerFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.listenerFd < 0) return fail("socket");
        sockaddr_in la{};
        la.sin_family = AF_INET;
        la.sin_addr = bcast;
        la.sin_port = htons(s.port);
        if (bind(s.listenerFd, reinterpret_cast<sockaddr*>(&la), sizeof la) != 0)
            return fail("bind " + s.broadcast + ":" + std::to_string(s.port));
        socklen_t len = sizeof la;
        getsockname(s.listenerFd, reinterpret_cast<sockaddr*>(&la), &len);
        s.port = ntohs(la.sin_port);
        // Shared like a real segment's broadcasts: another listener (a test's hostile peer) may
        // hear the same requests. Set after the bind, so that the port it picked is its own.
        const int reuse = 1;
        setsockopt(s.listenerFd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        for (size_t i = 0; i < s.devices.size(); ++i) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) return fail("socket");
            s.deviceFds.push_back(fd);
            sockaddr_in da{};
            da.sin_family = AF_INET;
            da.sin_port = htons(s.port);
            inet_pton(AF_INET, s.deviceIps[i].c_str(), &da.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr*>(&da), sizeof da) != 0)
                return fail("bind " + s.deviceIps[i] + ":" + std::to_string(s.port));
        }
    }
    if (options.serial) {
        s.serialDevice = 0;
        for (size_t i = 0; i < s.devices.size(); ++i)
            if (s.devices[i]->Desc().serial) {
                s.serialDevice = static_cast<int>(i);
                break;
            }
        s.masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (s.masterFd < 0 || grantpt(s.masterFd) != 0 || unlockpt(s.masterFd) != 0) return fail("pseudo-terminal");
        char name[128];
        if (ptsname_r(s.masterFd, name, sizeof name) != 0) return fail("ptsname");
        s.slavePath = name;
        // Keep the slave open ourselves, raw, so the master never sees a hang-up
        // between clients and nothing is echoed back.
        s.slaveFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (s.slaveFd < 0) return fail("open " + s.slavePath);
        termios tio{};
        if (tcgetattr(s.slaveFd, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(s.slaveFd, TCSANOW, &tio);
        }
        fcntl(s.masterFd, F_SETFL, fcntl(s.masterFd, F_GETFL) | O_NONBLOCK);
    }
    s.running = true;
    s.thread = std::thread([&s] { s.Loop(); });
    return true;
}

// The exchange lets one caller do the shutdown; others return at once. Do not call it from a
// WithDevice or WithModule callback: that holds the lock Loop needs to finish its round, and the
// join would wait for ever.
void CSimulator::Stop() {
    SImpl& s = *impl_;
    if (!s.running.exchange(false)) return;
    const uint8_t b = 1;
    // The result does not matter: without the byte the poll still times out after IDLE_POLL_MS and
    // Loop sees that running is false.
    [[maybe_unused]] ssize_t w = write(s.wakeWrite, &b, 1);
    if (s.thread.joinable()) s.thread.join();
    s.CloseAll();
    s.pending.clear();
    s.slavePath.clear();
}

std::vector<SDeviceInfo> CSimulator::Devices() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    std::vector<SDeviceInfo> out;
    for (size_t i = 0; i < impl_->devices.size(); ++i) {
        const CZeiDevice& d = *impl_->devices[i];
        out.push_back({d.Mac(), impl_->deviceIps[i], impl_->port, d.TypeName(), d.Desc().family});
    }
    return out;
}

// Runs fn on the caller's thread with the lock held, so serving pauses meanwhile. Keep fn short,
// call no locking method from it, and do not keep the reference: Start replaces the devices.
bool CSimulator::WithDevice(const std::array<uint8_t, 6>& mac, const std::function<void(CZeiDevice&)>& fn) {
    std::lock_guard<std::mutex> g(impl_->lock);
    const int k = impl_->FindDevice(mac.data());
    if (k < 0) return false;
    fn(*impl_->devices[k]);
    return true;
}

// False means either an unknown MAC or no module at that place. Time is not advanced first, so fn
// sees the state of the last tick.
bool CSimulator::WithModule(const std::array<uint8_t, 6>& mac, int base, int slot,
                            const std::function<void(CTalvoModule&)>& fn) {
    std::lock_guard<std::mutex> g(impl_->lock);
    const int k = impl_->FindDevice(mac.data());
    if (k < 0) return false;
    CTalvoModule* m = impl_->devices[k]->Module(base, slot);
    if (m == nullptr) return false;
    fn(*m);
    return true;
}

uint16_t CSimulator::ModuleRead(const std::array<uint8_t, 6>& mac, int base, int slot, uint16_t address,
                                uint16_t length, uint8_t* out) {
    std::lock_guard<std::mutex> g(impl_->lock);
    const int k = impl_->FindDevice(mac.data());
    CTalvoModule* m = k < 0 ? nullptr : impl_->devices[k]->Module(base, slot);
    if (m == nullptr) return SR_STATUS_NO_MODULE;
    // Brings timed commands and, when one is due, the scan up to date before the direct read, as
    // Loop does before it serves a network request.
    m->Tick(NowUs());
    return m->Read(address, length, out);
}

uint16_t CSimulator::ModuleWrite(const std::array<uint8_t, 6>& mac, int base, int slot, uint16_t address,
                                 const uint8_t* data, uint16_t length) {
    std::lock_guard<std::mutex> g(impl_->lock);
    const int k = impl_->FindDevice(mac.data());
    CTalvoModule* m = k < 0 ? nullptr : impl_->devices[k]->Module(base, slot);
    if (m == nullptr) return SR_STATUS_NO_MODULE;
    // One time for both calls: commands already due finish first, and the delay of a newly written
    // command counts from the same instant.
    const uint64_t now = NowUs();
    m->Tick(now);
    return m->Write(address, data, length, now);
}

bool CSimulator::SetDeviceFaults(const std::array<uint8_t, 6>& mac, const SDeviceFaults& faults) {
    // Replaces the whole set, so countdowns such as dropNext start again from the given values.
    return WithDevice(mac, [&](CZeiDevice& d) { d.Faults() = faults; });
}

SDeviceStats CSimulator::Stats(const std::array<uint8_t, 6>& mac) {
    SDeviceStats st;
    // For an unknown MAC the callback does not run and the default-constructed counters are
    // returned.
    WithDevice(mac, [&](CZeiDevice& d) { st = d.Stats(); });
    return st;
}

void CSimulator::SImpl::Loop() {
    // Every front end is watched at once (a plant of many devices has as many sockets); the
    // registration tells which one: the device index, or one of the negative tags below.
    constexpr int TAG_LISTENER = -1, TAG_SERIAL = -2, TAG_WAKE = -3;
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) return;
    auto watch = [&](int fd, int tag) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = uint64_t(uint32_t(tag));
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    };
    watch(wakeRead, TAG_WAKE);
    if (listenerFd >= 0) watch(listenerFd, TAG_LISTENER);
    for (size_t i = 0; i < deviceFds.size(); ++i) watch(deviceFds[i], static_cast<int>(i));
    if (masterFd >= 0) watch(masterFd, TAG_SERIAL);
    // The whole plant is ticked once a millisecond, a large one less often (a device is also
    // ticked whenever a request reaches it, so what it answers is always current).
    const uint64_t sweepUs = std::max<uint64_t>(1000, uint64_t(devices.size()) * 10);
    uint64_t lastSweep = 0;
    std::vector<epoll_event> events(256);
    while (running) {
        int timeout = IDLE_POLL_MS;
        {
            std::lock_guard<std::mutex> g(lock);
            const uint64_t now = NowUs();
            for (const SPending& p : pending)
                if (p.dueUs <= now) timeout = 0;
        }
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), timeout);
        if (n < 0 && errno != EINTR) break;
        std::lock_guard<std::mutex> g(lock);
        const uint64_t now = NowUs();
        if (now - lastSweep >= sweepUs) {
            for (auto& d : devices) d->Tick(now);
            lastSweep = now;
        }
        for (int i = 0; i < n; ++i) {
            const int tag = static_cast<int>(uint32_t(events[size_t(i)].data.u64));
            if (tag == TAG_WAKE) {
                uint8_t b[16];
                while (read(wakeRead, b, sizeof b) > 0) {}
            } else if (tag == TAG_SERIAL) {
                ReadSerial(now);
            } else if (tag == TAG_LISTENER) {
                ReadSocket(listenerFd, -1, now);
            } else if (tag >= 0 && static_cast<size_t>(tag) < deviceFds.size()) {
                ReadSocket(deviceFds[size_t(tag)], tag, now);
            }
        }
        FlushDue(NowUs());
    }
    close(ep);
}

void CSimulator::SImpl::ReadSocket(int fd, int deviceIndex, uint64_t now) {
    uint8_t buf[RX_BUFFER];
    // The limit keeps one flooded socket from starving the others; what is left stays queued in
    // the kernel and the next poll reports it.
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC returns the real length: a datagram of 3000 bytes gives 3000 although 2048
        // were stored, and the next check drops it before buf is used.
        const ssize_t got = recvfrom(fd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0) return; // drained (or a transient error)
        if (static_cast<size_t>(got) > MAX_REQUEST || from.sin_family != AF_INET) continue; // oversized
        if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) continue; // answer loopback peers only
        Process(buf, static_cast<size_t>(got), &from, deviceIndex, false, now);
    }
}

void CSimulator::SImpl::ReadSerial(uint64_t now) {
    uint8_t buf[RX_BUFFER];
    for (;;) {
        const ssize_t got = read(masterFd, buf, sizeof buf);
        if (got <= 0) break;
        serialRx.insert(serialRx.end(), buf, buf + got);
        // Drops the oldest bytes: 8000 held plus 2048 new make 10048, so the first 1856 go.
        if (serialRx.size() > SERIAL_BUFFER_MAX) serialRx.erase(serialRx.begin(), serialRx.end() - SERIAL_BUFFER_MAX);
    }
    // Frames are found by their magic and length field; garbage before a
    // frame, or a frame announcing more than a request can hold, is skipped.
    size_t at = 0;
    // The subtraction cannot wrap, since at moves past a frame only when all of it is present.
    while (serialRx.size() - at >= zei::ZEI_HEADER_SIZE) {
        const uint8_t* p = serialRx.data() + at;
        const bool magic = p[0] == zei::ZEI_MAGIC_M && p[1] == zei::ZEI_MAGIC_A &&
            (p[2] == zei::ZEI_MAGIC_A || p[2] == zei::ZEI_MAGIC_P);
        const size_t total = zei::ZEI_HEADER_SIZE + zei::ZeiGetU16(p + zei::ZEI_OFS_LENGTH);
        if (!magic || total > MAX_REQUEST) {
            ++at;
            continue;
        }
        // The frame is still incomplete; its bytes remain in serialRx for the next call.
        if (serialRx.size() - at < total) break;
        std::vector<uint8_t> packet(p, p + total);
        at += total;
        // Passing serialDevice as the arrival index means that a serial request reaches just this
        // device, even one without a node address.
        Process(packet.data(), packet.size(), nullptr, serialDevice, true, now);
    }
    serialRx.erase(serialRx.begin(), serialRx.begin() + static_cast<long>(at));
}

void CSimulator::SImpl::Process(uint8_t* packet, size_t len, const sockaddr_in* from, int arrivedOn, bool viaSerial,
                                uint64_t now) {
    zei::ZeiRequestView view;
    if (!zei::ZeiParseRequest(packet, len, view) || !view.magicOk) return;
    std::vector<uint8_t> plain;
    if (!view.crcOk || !view.lengthOk) {
        // Perhaps scrambled: try the keys the devices accept.
        bool ok = false;
        for (const auto& d : devices) {
            const std::string& key = d->Desc().scrambleKey;
            if (key.empty()) continue;
            plain.assign(packet, packet + len);
            zei::ZEIUnscramble(plain.data(), plain.size(), key.c_str(), key.size());
            if (zei::ZeiParseRequest(plain.data(), plain.size(), view) && view.magicOk && view.crcOk && view.lengthOk) {
                ok = true;
                break;
            }
        }
        if (!ok) {
            if (arrivedOn >= 0) ++devices[arrivedOn]->Stats().ignored;
            return;
        }
    }
    if (view.payloadLength == 0) return;
    answersToQuery = 0;
    if (arrivedOn >= 0) {
        CZeiDevice& d = *devices[arrivedOn];
        if (view.extension && !std::equal(d.Mac().begin(), d.Mac().end(), view.nodeAddress)) {
            ++d.Stats().ignored;
            return;
        }
        Deliver(arrivedOn, view, from, viaSerial, now);
        return;
    }
    if (view.extension) {
        const int k = FindDevice(view.nodeAddress);
        if (k >= 0) Deliver(k, view, from, false, now);
        return;
    }
    for (size_t k = 0; k < devices.size(); ++k) Deliver(static_cast<int>(k), view, from, false, now);
}

void CSimulator::SImpl::Deliver(int k, const zei::ZeiRequestView& view, const sockaddr_in* from, bool viaSerial,
                                uint64_t now) {
    CZeiDevice& d = *devices[k];
    SDeviceFaults& f = d.Faults();
    const uint32_t index = d.NextRequestIndex();
    bool lost = false;
    if (f.dropNext > 0) {
        --f.dropNext;
        lost = true;
    } else if (f.dropEvery > 0 && index % f.dropEvery == 0) {
        lost = true;
    } else if (f.lossRate > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < f.lossRate) {
        lost = true;
    }
    if (lost) {
        ++d.Stats().lost;
        return;
    }
    d.Tick(now); // what the device answers is current
    std::vector<SReply> replies;
    const uint8_t fn = view.payload[0];
    if (fn == zei::ZEI_FN_QUERY || fn == zei::ZEI_FN_QUERY_DATA) {
        ++d.Stats().requests;
        ++d.Stats().byFunction[fn];
        const uint8_t extra[] = {d.Desc().platform, d.Desc().family};
        uint8_t out[64];
        const size_t n = zei::ZeiBuildDiscoveryReply(out, sizeof out, view.sequence, d.Mac().data(),
                                                     d.Desc().noUnicast ? 1 : 0, extra, sizeof extra);
        const uint32_t order = answersToQuery++;
        const uint32_t spreadMs = order < DISCOVERY_BURST ? 0 : (order - DISCOVERY_BURST) / DISCOVERY_PER_MS;
        replies.push_back({std::vector<uint8_t>(out + zei::ZEI_HEADER_SIZE, out + n), spreadMs});
    } else {
        d.Handle(view.payload, view.payloadLength, replies, now);
    }
    for (SReply& r : replies) {
        std::vector<uint8_t> packet(REPLY_BUFFER);
        const size_t n =
            zei::ZeiBuildReply(packet.data(), packet.size(), view.sequence, r.payload.data(), r.payload.size());
        if (n == 0) continue;
        packet.resize(n);
        const uint32_t ri = d.NextReplyIndex();
        uint32_t delay = r.delayMs + f.replyDelayMs;
        const bool spoilThis = f.badCrcAt > 0 && --f.badCrcAt == 0;
        if (spoilThis || f.badCrcNext > 0 || (f.badCrcEvery > 0 && ri % f.badCrcEvery == 0)) {
            if (!spoilThis && f.badCrcNext > 0) --f.badCrcNext;
            uint16_t crc = static_cast<uint16_t>(zei::ZeiGetU16(&packet[zei::ZEI_OFS_CRC]) ^ 0xFFFF);
            if (crc == 0) crc = 1; // 0 would mean "no CRC"
            zei::ZeiPutU16(&packet[zei::ZEI_OFS_CRC], crc);
        }
        if (f.lateNext > 0 || (f.lateEvery > 0 && ri % f.lateEvery == 0)) {
            if (f.lateNext > 0) --f.lateNext;
            delay += f.lateMs;
        }
        if (f.duplicateReplies) Send(k, viaSerial, from, packet, delay, now);
        Send(k, viaSerial, from, std::move(packet), delay, now);
    }
}

void CSimulator::SImpl::Send(int k, bool viaSerial, const sockaddr_in* to, std::vector<uint8_t> packet,
                             uint32_t delayMs, uint64_t now) {
    // Widened before multiplying, since a large delay in microseconds would not fit 32 bits.
    SPending p{now + uint64_t(delayMs) * 1000, k, viaSerial, {}, std::move(packet)};
    // Copied by value: the pointer leads to a local of ReadSocket that is gone when a delayed
    // reply leaves.
    if (to != nullptr) p.to = *to;
    // A reply without delay bypasses the queue and can overtake earlier delayed ones.
    if (delayMs == 0)
        Transmit(p);
    else
        pending.push_back(std::move(p));
}

void CSimulator::SImpl::Transmit(const SPending& p) {
    if (p.serial) {
        if (masterFd < 0) return;
        size_t off = 0;
        // Bounds the wait for a client that does not read: 100 pauses of 200 us are about 20 ms,
        // during which the caller holds the lock. After that the rest of the packet is dropped.
        for (int tries = 0; off < p.packet.size() && tries < 100; ++tries) {
            const ssize_t w = write(masterFd, p.packet.data() + off, p.packet.size() - off);
            if (w > 0)
                off += static_cast<size_t>(w);
            else if (errno != EAGAIN && errno != EINTR)
                break;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    } else {
        // Also covers the case without UDP, where deviceFds is empty.
        if (p.deviceIndex < 0 || static_cast<size_t>(p.deviceIndex) >= deviceFds.size()) return;
        sendto(deviceFds[p.deviceIndex], p.packet.data(), p.packet.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
    }
    // Counts replies handed over for sending, whatever the call returned; duplicates count twice.
    ++devices[p.deviceIndex]->Stats().replies;
}

void CSimulator::SImpl::FlushDue(uint64_t now) {
    // Stable order: replies due at the same time leave in the order they were made.
    std::vector<SPending> due;
    // Moves the due entries to the tail, where they are taken out and erased. With due times 30,
    // 10, 20 and now at 20, the 30 stays queued and 10 and 20 are sent in that order.
    auto it = std::stable_partition(pending.begin(), pending.end(), [&](const SPending& p) { return p.dueUs > now; });
    due.assign(std::make_move_iterator(it), std::make_move_iterator(pending.end()));
    pending.erase(it, pending.end());
    std::stable_sort(due.begin(), due.end(), [](const SPending& a, const SPending& b) { return a.dueUs < b.dueUs; });
    for (const SPending& p : due) Transmit(p);
}

} // namespace talvo::sim
