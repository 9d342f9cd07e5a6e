#include "ipc/IPCServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "ipc/Arkive.h"

IPCServer::IPCServer() = default;

IPCServer::~IPCServer() { Stop(); }

// A steady clock, so a change of the system time neither hurries nor holds up delayed replies and
// idle work.
int64_t IPCServer::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IPCServer::Start(const std::string& dir, const std::string& endpoint, std::string& error) {
    if (running_) {
        error = "already serving";
        return false;
    }
    if (!IPCPrepareEndpointDir(dir, error)) return false;
    if (!IPCEndpointPath(dir, endpoint, path_)) {
        error = "endpoint path does not fit: " + dir + "/" + endpoint;
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // A socket file left by a server that is gone is taken over; a live server keeps its endpoint.
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path_ + " exists and is not a socket";
            return false;
        }
        // Only a connect can tell the two cases apart, because the socket file outlives the
        // process that bound it.
        const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) close(probe);
        if (live) {
            error = "another server is serving " + path_;
            return false;
        }
        unlink(path_.c_str());
    }
    listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The mode is set between bind and listen: until listen no client can connect, so none gets in
    // under the default mode.
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(path_.c_str(), 0600) != 0 || listen(listenFd_, 16) != 0) {
        error = "cannot serve " + path_ + ": " + std::strerror(errno);
        if (listenFd_ >= 0) close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    int p[2];
    // The read end must be nonblocking, since Loop reads it until a read fails.
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        unlink(path_.c_str());
        return false;
    }
    wakeRead_ = p[0];
    wakeWrite_ = p[1];
    // Set before the thread starts; Loop would otherwise see false and return at once.
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void IPCServer::Stop() {
    // The exchange lets one call do the work; a second one, such as the destructor's after an
    // explicit Stop, returns here.
    if (!running_.exchange(false)) return;
    const uint8_t b = 1;
    [[maybe_unused]] ssize_t w = write(wakeWrite_, &b, 1);
    // Joined before the lock is taken: the thread needs the lock to finish its round, so holding
    // it here would deadlock.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto& [id, c] : conns_)
        if (c.fd >= 0) close(c.fd);
    conns_.clear();
    delayed_.clear();
    clientCount_ = 0;
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
    listenFd_ = wakeRead_ = wakeWrite_ = -1;
    unlink(path_.c_str());
}

bool IPCServer::SendAsync(ConnId conn, const std::vector<uint8_t>& message) {
    auto it = conns_.find(conn);
    if (it == conns_.end() || it->second.fd < 0 || !it->second.loggedIn || it->second.drop) return false;
    IPCFrame f;
    f.type = IPC_FRAME_ASYNC;
    f.body = message;
    std::vector<uint8_t> packet;
    if (!IPCEncodeFrame(f, packet)) return false;
    return Queue(it->second, std::move(packet));
}

bool IPCServer::Queue(SConn& c, std::vector<uint8_t> packet) {
    if (c.drop || c.fd < 0) return false;
    if (c.outbox.empty()) {
        for (;;) {
            const ssize_t n = send(c.fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == ssize_t(packet.size())) return true;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            c.drop = true;
            return false;
        }
    }
    if (c.queuedBytes + packet.size() > IPC_SERVER_MAX_QUEUED_BYTES) {
        c.drop = true; // it does not read: dropped rather than waited for
        return false;
    }
    c.queuedBytes += packet.size();
    c.outbox.push_back(std::move(packet));
    return true;
}

void IPCServer::FlushOutbox(SConn& c) {
    while (!c.outbox.empty() && !c.drop) {
        const std::vector<uint8_t>& packet = c.outbox.front();
        const ssize_t n = send(c.fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n != ssize_t(packet.size())) {
            c.drop = true;
            return;
        }
        c.queuedBytes -= packet.size();
        c.outbox.pop_front();
    }
}

void IPCServer::DropLateLogins(int64_t now) {
    for (auto& [id, c] : conns_)
        if (!c.loggedIn && !c.drop && now - c.acceptedMs >= loginLimitMs_) {
            c.drop = true;
            ++refused_;
        }
}

void IPCServer::Drop(ConnId conn) {
    auto it = conns_.find(conn);
    if (it != conns_.end()) it->second.drop = true;
}

void IPCServer::CloseConn(ConnId id) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    // Saved before the erase destroys the entry. OnDisconnected hears only of clients that logged
    // in, and runs after the removal, so a SendAsync to this id from the hook returns false.
    const bool wasIn = it->second.loggedIn;
    if (it->second.fd >= 0) close(it->second.fd);
    conns_.erase(it);
    clientCount_ = conns_.size();
    std::erase_if(delayed_, [id](const SDelayed& d) { return d.conn == id; });
    if (wasIn) OnDisconnected(id);
}

void IPCServer::Accept() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        IPCPeerCred cred;
        if (!IPCPeerIsSameUser(fd, credSource_) ||
            !(credSource_ ? credSource_(fd, cred) : IPCSocketPeerCred(fd, cred))) {
            ++refused_; // counted before the client can see the refusal
            close(fd);
            continue;
        }
        // Within the user's limits; a connection that has not logged in makes room for a new one.
        size_t ofUser = 0, pending = 0;
        ConnId oldestPending = 0;
        for (const auto& [id, c] : conns_) {
            if (c.uid != cred.uid || c.drop) continue;
            ++ofUser;
            if (!c.loggedIn) {
                ++pending;
                if (oldestPending == 0) oldestPending = id; // ids grow with time
            }
        }
        if (oldestPending != 0 && (pending >= IPC_SERVER_MAX_PENDING || ofUser >= IPC_SERVER_MAX_CLIENTS)) {
            CloseConn(oldestPending);
            ++refused_;
            --ofUser;
        }
        if (ofUser >= IPC_SERVER_MAX_CLIENTS) {
            ++refused_;
            close(fd);
            continue;
        }
        SConn conn;
        conn.fd = fd;
        conn.uid = cred.uid;
        conn.acceptedMs = NowMs();
        conns_[nextConn_++] = std::move(conn);
        clientCount_ = conns_.size();
    }
}

void IPCServer::Serve(ConnId id) {
    // A bounded number of packets per round, so one client cannot starve the others.
    for (int i = 0; i < 64; ++i) {
        auto it = conns_.find(id);
        if (it == conns_.end() || it->second.drop) return;
        IPCFrame frame;
        const IPCRecv r = IPCReceiveFrame(it->second.fd, 0, frame);
        if (r == IPCRecv::Timeout) return;
        if (r != IPCRecv::Frame) {
            if (r == IPCRecv::Bad && !it->second.loggedIn) ++refused_;
            it->second.drop = true;
            return;
        }
        SConn& c = it->second;
        if (!c.loggedIn) {
            // The first frame must be the login.
            CArkive ar(frame.body.data(), frame.body.size());
            uint32_t version = 0, pid = 0;
            ar.ReadU32(version);
            ar.ReadU32(pid);
            if (frame.type != IPC_FRAME_HELLO || !ar.AtEnd() || version != IPC_WIRE_VERSION) {
                c.drop = true;
                ++refused_;
                return;
            }
            IPCFrame welcome;
            welcome.type = IPC_FRAME_WELCOME;
            CArkive out(welcome.body);
            out.WriteU32(IPC_WIRE_VERSION);
            out.WriteU32(uint32_t(getpid()));
            std::vector<uint8_t> packet;
            IPCEncodeFrame(welcome, packet);
            if (!Queue(c, std::move(packet))) return;
            c.loggedIn = true;
            IPCPeerCred cred;
            if (credSource_ ? credSource_(c.fd, cred) : IPCSocketPeerCred(c.fd, cred)) OnConnected(id, cred);
            continue;
        }
        if (frame.type == IPC_FRAME_ASYNC) {
            OnAsync(id, frame.body.data(), frame.body.size());
            continue;
        }
        if (frame.type != IPC_FRAME_SYNC && frame.type != IPC_FRAME_SEMI_SYNC) continue;
        SReply reply = OnRequest(id, frame.type, frame.body.data(), frame.body.size());
        IPCFrame answer;
        answer.type = IPC_FRAME_REPLY;
        answer.sequence = frame.sequence;
        answer.value = reply.value;
        answer.body = std::move(reply.response);
        std::vector<uint8_t> packet;
        if (!IPCEncodeFrame(answer, packet)) {
            answer.body.clear();
            IPCEncodeFrame(answer, packet);
        }
        if (reply.delayMs > 0 || reply.dropConnection) {
            delayed_.push_back(SDelayed{NowMs() + reply.delayMs, id, std::move(packet), reply.dropConnection});
            continue;
        }
        auto again = conns_.find(id);
        if (again != conns_.end()) Queue(again->second, std::move(packet));
    }
}

void IPCServer::FlushDelayed(int64_t now) {
    std::vector<SDelayed> due;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->dueMs <= now) {
            due.push_back(std::move(*it));
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
    for (SDelayed& d : due) {
        auto it = conns_.find(d.conn);
        if (it == conns_.end()) continue;
        if (d.drop) {
            it->second.drop = true;
        } else {
            Queue(it->second, std::move(d.packet));
        }
    }
}

void IPCServer::Loop() {
    std::vector<pollfd> fds;
    std::vector<ConnId> owners;
    while (running_) {
        int timeout = 100;
        fds.clear();
        owners.clear();
        fds.push_back({wakeRead_, POLLIN, 0});
        owners.push_back(0);
        fds.push_back({listenFd_, POLLIN, 0});
        owners.push_back(0);
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            for (const auto& [id, c] : conns_) {
                fds.push_back({c.fd, short(POLLIN | (c.outbox.empty() ? 0 : POLLOUT)), 0});
                owners.push_back(id);
            }
            const int64_t now = NowMs();
            int64_t next = nextIdleMs_;
            for (const SDelayed& d : delayed_) next = std::min(next, d.dueMs);
            timeout = int(std::clamp<int64_t>(next - now, 0, 100));
        }
        const int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) break;
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!running_) break;
        if (r > 0) {
            if (fds[0].revents & POLLIN) {
                uint8_t b[16];
                while (read(wakeRead_, b, sizeof b) > 0) {}
            }
            if (fds[1].revents & POLLIN) Accept();
            for (size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents & POLLOUT) {
                    auto it = conns_.find(owners[i]);
                    if (it != conns_.end()) FlushOutbox(it->second);
                }
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) Serve(owners[i]);
            }
        }
        const int64_t now = NowMs();
        FlushDelayed(now);
        DropLateLogins(now);
        if (now >= nextIdleMs_) nextIdleMs_ = now + std::max(1, OnIdle(now));
        std::vector<ConnId> dropped;
        for (const auto& [id, c] : conns_)
            if (c.drop) dropped.push_back(id);
        for (ConnId id : dropped) CloseConn(id);
    }
}
