#include "ipc/IPCClient.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A connected, non-blocking socket to `path`, or -1 with errno set.
int ConnectSocket(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace

IPCClient::IPCClient() : dir_(IPCEndpointDir()) {}

IPCClient::~IPCClient() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (window_) window_->SetClient(nullptr);
}

void IPCClient::SetWindowTarget(IIPCDeliveryWindow* window) {
    if (window_) window_->SetClient(nullptr);
    window_ = window;
    if (window_) window_->SetClient(this);
}

void IPCClient::SetTimeouts(int syncMs, int semiSyncMs) {
    syncTimeoutMs_ = syncMs;
    semiSyncTimeoutMs_ = semiSyncMs;
}

bool IPCClient::EndpointReachable(const std::string& dir, const std::string& endpoint) {
    std::string path;
    if (!IPCEndpointPath(dir, endpoint, path)) return false;
    const int fd = ConnectSocket(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

IPCClient::EConnect IPCClient::TryConnect(const std::string& path) {
    std::string error;
    if (!IPCPrepareEndpointDir(dir_, error)) {
        lastErrorText_ = error;
        return EConnect::Refused;
    }
    // A live server whose queue of new connections is full (peers connecting in a burst) answers
    // EAGAIN: it is asked again while it accepts them, for the plain time limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(syncTimeoutMs_);
    int fd = ConnectSocket(path);
    while (fd < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fd = ConnectSocket(path);
    }
    if (fd < 0) {
        lastErrorText_ = "cannot reach " + path + ": " + std::strerror(errno);
        return EConnect::Unreachable;
    }
    if (!IPCPeerIsSameUser(fd, credSource_)) {
        close(fd);
        lastErrorText_ = "the server at " + path + " runs as another user; refused";
        return EConnect::Refused;
    }
    // The login: our hello, the server's welcome.
    IPCFrame hello;
    hello.type = IPC_FRAME_HELLO;
    CArkive ar(hello.body);
    ar.WriteU32(IPC_WIRE_VERSION);
    ar.WriteU32(uint32_t(getpid()));
    std::vector<uint8_t> packet;
    IPCEncodeFrame(hello, packet);
    IPCFrame answer;
    if (!IPCSendPacket(fd, packet) || IPCReceiveFrame(fd, syncTimeoutMs_, answer) != IPCRecv::Frame ||
        answer.type != IPC_FRAME_WELCOME) {
        close(fd);
        lastErrorText_ = "the server at " + path + " did not log us in";
        return EConnect::Refused;
    }
    fd_ = fd;
    return EConnect::Ok;
}

int IPCClient::ConnectLocal(const char* endpoint) {
    if (fd_ >= 0) Disconnect();
    lastErrorText_.clear();
    std::string path;
    if (endpoint == nullptr || !IPCEndpointPath(dir_, endpoint, path)) {
        lastError_ = IPC_ERR_NOT_CONNECTED;
        lastErrorText_ = "bad endpoint name";
        return 0;
    }
    EConnect state = TryConnect(path);
    if (state == EConnect::Unreachable && OnStartServer() != 0) state = TryConnect(path);
    if (state != EConnect::Ok) {
        lastError_ = IPC_ERR_NOT_CONNECTED;
        return 0;
    }
    lastError_ = IPC_OK;
    OnConnect();
    OnLogin();
    return 1;
}

void IPCClient::Disconnect() { ConnectionLost(); }

void IPCClient::ConnectionLost() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    OnLogout();
    OnDisconnect();
}

uint32_t IPCClient::SendSyncMessage(IPCMessage& message) { return Exchange(message, IPC_FRAME_SYNC, syncTimeoutMs_); }

uint32_t IPCClient::SendSemiSyncMessage(IPCMessage& message) {
    return Exchange(message, IPC_FRAME_SEMI_SYNC, semiSyncTimeoutMs_);
}

uint32_t IPCClient::SendSemiSyncMessage(IPCMessage& message, int timeoutMs) {
    return Exchange(message, IPC_FRAME_SEMI_SYNC, timeoutMs);
}

void IPCClient::Queue(std::vector<uint8_t> body) {
    if (incoming_.size() >= IPC_MAX_PENDING_INCOMING) incoming_.pop_front();
    incoming_.push_back(std::move(body));
}

void IPCClient::Keep(std::vector<uint8_t> body) {
    Queue(std::move(body));
    if (window_) window_->PostDeliver();
}

int IPCClient::SendFrame(const IPCFrame& frame) {
    std::vector<uint8_t> packet;
    if (!IPCEncodeFrame(frame, packet)) return lastError_ = IPC_ERR_TOO_LARGE;
    if (!IPCSendPacket(fd_, packet)) {
        ConnectionLost();
        return lastError_ = IPC_ERR_PEER_GONE;
    }
    return lastError_ = IPC_OK;
}

uint32_t IPCClient::Exchange(IPCMessage& message, uint8_t frameType, int timeoutMs) {
    if (fd_ < 0) {
        lastError_ = IPC_ERR_NOT_CONNECTED;
        return 0;
    }
    IPCFrame request;
    request.type = frameType;
    request.sequence = nextSequence_++;
    if (nextSequence_ == 0) nextSequence_ = 1;
    if (message.GetResponse() != nullptr) message.flags |= IPC_MSG_EXPECTS_RESPONSE;
    request.body = message.Pack();
    if (SendFrame(request) != IPC_OK) return 0;
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) {
                lastError_ = IPC_ERR_TIMEOUT;
                return 0;
            }
            wait = int(left);
        }
        IPCFrame frame;
        switch (IPCReceiveFrame(fd_, wait, frame)) {
        case IPCRecv::Timeout: continue; // the deadline check above ends the wait
        case IPCRecv::Closed:
            ConnectionLost();
            lastError_ = IPC_ERR_PEER_GONE;
            return 0;
        case IPCRecv::Bad:
            ConnectionLost();
            lastError_ = IPC_ERR_BAD_REPLY;
            return 0;
        case IPCRecv::Frame: break;
        }
        if (frame.type == IPC_FRAME_ASYNC) {
            Keep(std::move(frame.body));
            continue;
        }
        // A late answer to a request that timed out earlier, or anything else: not ours.
        if (frame.type != IPC_FRAME_REPLY || frame.sequence != request.sequence) continue;
        lastError_ = IPC_OK;
        if (IPCMessage* response = message.GetResponse(); response != nullptr) {
            if (!response->Unpack(frame.body.data(), frame.body.size())) lastError_ = IPC_ERR_BAD_REPLY;
        }
        return frame.value;
    }
}

int IPCClient::SendAsyncMessage(IPCMessage& message) {
    if (fd_ < 0) return lastError_ = IPC_ERR_NOT_CONNECTED;
    IPCFrame frame;
    frame.type = IPC_FRAME_ASYNC;
    frame.body = message.Pack();
    return SendFrame(frame);
}

int IPCClient::SendResponse(uint32_t sequence, uint32_t value, IPCMessage* response) {
    if (fd_ < 0) return lastError_ = IPC_ERR_NOT_CONNECTED;
    IPCFrame frame;
    frame.type = IPC_FRAME_REPLY;
    frame.sequence = sequence;
    frame.value = value;
    if (response) frame.body = response->Pack();
    return SendFrame(frame);
}

void IPCClient::ReadAvailable() {
    // Bounded, so a server that floods the connection cannot keep the thread here.
    for (size_t i = 0; i < IPC_MAX_PENDING_INCOMING && fd_ >= 0; ++i) {
        IPCFrame frame;
        const IPCRecv r = IPCReceiveFrame(fd_, 0, frame);
        if (r == IPCRecv::Timeout) return;
        if (r != IPCRecv::Frame) {
            ConnectionLost();
            return;
        }
        if (frame.type == IPC_FRAME_ASYNC) Queue(std::move(frame.body));
        // Requests of the server are not part of this protocol; replies here are stale.
    }
}

void IPCClient::DeliverIncoming() {
    if (delivering_) return; // a handler that pumps the loop: the outer delivery goes on
    delivering_ = true;
    ReadAvailable();
    while (!incoming_.empty()) {
        std::vector<uint8_t> body = std::move(incoming_.front());
        incoming_.pop_front();
        OnReceivedMessage(body.data(), body.size());
    }
    delivering_ = false;
}

void IPCClient::OnReceivedMessage(const uint8_t*, size_t) {}

int IPCClient::OnStartServer() { return 0; }
