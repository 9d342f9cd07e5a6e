/*
 * Packs frames into packets and parses them back, finds and checks the endpoint directory, reads
 * the peer's credentials, and sends and receives single packets with the waiting this needs. The
 * functions keep no state between calls; descriptors stay owned by the caller, and a failure comes
 * back as a result without closing anything. Sending takes a packet already encoded, while
 * receiving decodes the packet itself.
 */
#include "ipc/IPCWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// Low byte first on any machine: 0x01020304 is stored as 04 03 02 01.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, uint16_t(x));
    Put16(v, uint16_t(x >> 16));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | (uint32_t(Get16(p + 2)) << 16); }

} // namespace

bool IPCEncodeFrame(const IPCFrame& frame, std::vector<uint8_t>& packet) {
    if (frame.body.size() > IPC_MAX_BODY) return false;
    packet.clear();
    packet.reserve(IPC_FRAME_HEADER + frame.body.size());
    // Header offsets: type 0, version 1, reserved 2, sequence 4, value 8, body length 12; the body
    // starts at 16. IPCDecodeFrame reads the same offsets, so both change together.
    packet.push_back(frame.type);
    packet.push_back(IPC_WIRE_VERSION);
    Put16(packet, 0);
    Put32(packet, frame.sequence);
    Put32(packet, frame.value);
    Put32(packet, uint32_t(frame.body.size()));
    packet.insert(packet.end(), frame.body.begin(), frame.body.end());
    return true;
}

bool IPCDecodeFrame(const uint8_t* packet, size_t length, IPCFrame& frame) {
    if (packet == nullptr || length < IPC_FRAME_HEADER || length > IPC_MAX_FRAME) return false;
    const uint8_t type = packet[0];
    if (type < IPC_FRAME_HELLO || type > IPC_FRAME_ASYNC) return false;
    if (packet[1] != IPC_WIRE_VERSION || Get16(packet + 2) != 0) return false;
    const uint32_t bodyLength = Get32(packet + 12);
    // The subtraction cannot wrap, as shorter packets were turned away above. A packet of 20 bytes
    // must announce a body of 4.
    if (bodyLength != length - IPC_FRAME_HEADER) return false;
    frame.type = type;
    frame.sequence = Get32(packet + 4);
    frame.value = Get32(packet + 8);
    frame.body.assign(packet + IPC_FRAME_HEADER, packet + length);
    return true;
}

std::string IPCEndpointDir() {
    // A variable set to an empty string counts as unset; XDG_RUNTIME_DIR is used only when it is
    // an absolute path.
    if (const char* dir = std::getenv("TALVO_IPC_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/')
        return std::string(run) + "/talvo";
    return "/tmp/talvo-" + std::to_string(unsigned(geteuid()));
}

bool IPCPrepareEndpointDir(const std::string& dir, std::string& error) {
    if (dir.empty()) {
        error = "no endpoint directory";
        return false;
    }
    // An existing entry is no error here, but it has to pass the same checks as a new directory.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test.
    if (lstat(dir.c_str(), &st) != 0) {
        error = "cannot inspect " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a directory";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = dir + " belongs to another user";
        return false;
    }
    // Any group or other bit is enough to refuse: 0750 & 077 leaves 050.
    if ((st.st_mode & 077) != 0) {
        error = dir + " is open to other users (mode must be 0700)";
        return false;
    }
    return true;
}

bool IPCEndpointPath(const std::string& dir, const std::string& endpoint, std::string& path) {
    // A slash or a dot name would lead out of the endpoint directory.
    if (endpoint.empty() || endpoint.find('/') != std::string::npos || endpoint == "." || endpoint == "..")
        return false;
    path = dir + "/" + endpoint;
    // Strictly less, to leave room for the terminating zero that Start copies along with the path.
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

bool IPCSocketPeerCred(int fd, IPCPeerCred& cred) {
    ucred uc{};
    socklen_t len = sizeof uc;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &uc, &len) != 0 || len != sizeof uc) return false;
    cred.pid = uc.pid;
    cred.uid = uc.uid;
    cred.gid = uc.gid;
    return true;
}

bool IPCPeerIsSameUser(int fd, const IPCPeerCredSource& source) {
    IPCPeerCred cred;
    const bool known = source ? source(fd, cred) : IPCSocketPeerCred(fd, cred);
    // Credentials that cannot be read count as another user.
    return known && cred.uid == geteuid();
}

bool IPCSendPacket(int fd, const std::vector<uint8_t>& packet) {
    if (fd < 0) return false;
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a peer that is gone would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        if (n == ssize_t(packet.size())) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The send buffer is full: wait up to 5000 ms for room and try again, otherwise give
            // up.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 5000) > 0 && (p.revents & POLLOUT)) continue;
        }
        return false;
    }
}

IPCRecv IPCReceiveFrame(int fd, int timeoutMs, IPCFrame& frame) {
    if (fd < 0) return IPCRecv::Closed;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return IPCRecv::Closed;
        if (r == 0) return IPCRecv::Timeout;
        break;
    }
    // One byte more than the largest frame, so an oversized packet shows as such (MSG_TRUNC gives
    // the real length).
    uint8_t buf[IPC_MAX_FRAME + 1];
    for (;;) {
        // MSG_DONTWAIT keeps the time limit in poll alone; if there is nothing to read after all,
        // recv returns instead of blocking.
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Readable without data: a hang-up shows in revents.
            return (p.revents & (POLLHUP | POLLERR)) ? IPCRecv::Closed : IPCRecv::Timeout;
        }
        if (n <= 0) return IPCRecv::Closed; // 0: orderly shutdown of the peer
        if (size_t(n) > IPC_MAX_FRAME) return IPCRecv::Bad;
        return IPCDecodeFrame(buf, size_t(n), frame) ? IPCRecv::Frame : IPCRecv::Bad;
    }
}
