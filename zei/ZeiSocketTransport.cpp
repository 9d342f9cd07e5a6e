// ZeiSocketTransport.cpp - the datagram transport over POSIX sockets (UDP; IPX
// where the kernel still has it).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if __has_include(<netipx/ipx.h>)
#include <netipx/ipx.h>
#define ZEI_HAVE_IPX 1
#endif

#include "ZeiInternal.h"
#include "platform/BroadcastSetting.h"

namespace zei {

namespace {

// The record keeps its own family numbers because the host's may differ: on Linux AF_IPX is 4, not
// 6. The conversions below translate between the two.
constexpr uint16_t WIRE_AF_INET = 2; // family numbers of the record's address forms
constexpr uint16_t WIRE_AF_IPX = 6;

// The record's 16-byte IPv4 form: u16 family (LE), u16 port (network order),
// 4-byte address (network order), 8 zero bytes.
sockaddr_in InetFromWire(const uint8_t* w) {
    // Port and address are in network order on both sides, so their bytes are copied without
    // swapping. memcpy also copes with the unaligned fields of a packed record. The family word in
    // w is not looked at.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_port, w + 2, 2);
    std::memcpy(&a.sin_addr.s_addr, w + 4, 4);
    return a;
}

// Writes all 16 bytes, the eight trailing zeros included, so w must have room for
// ZEI_SOCKADDR_IN_SIZE.
void InetToWire(const sockaddr_in& a, uint8_t* w) {
    std::memset(w, 0, ZEI_SOCKADDR_IN_SIZE);
    ZeiPutU16(w, WIRE_AF_INET);
    std::memcpy(w + 2, &a.sin_port, 2);
    std::memcpy(w + 4, &a.sin_addr.s_addr, 4);
}

#ifdef ZEI_HAVE_IPX
// The record's 14-byte IPX form: u16 family, 4-byte network, 6-byte node,
// u16 socket (network order).
sockaddr_ipx IpxFromWire(const uint8_t* w) {
    // Copied field by field because the layouts differ: the system structure does not keep the
    // fields in the record's order.
    sockaddr_ipx a{};
    a.sipx_family = AF_IPX;
    std::memcpy(&a.sipx_network, w + 2, 4);
    std::memcpy(a.sipx_node, w + 6, 6);
    std::memcpy(&a.sipx_port, w + 12, 2);
    return a;
}

void IpxToWire(const sockaddr_ipx& a, uint8_t* w) {
    std::memset(w, 0, ZEI_SOCKADDR_IPX_SIZE);
    ZeiPutU16(w, WIRE_AF_IPX);
    std::memcpy(w + 2, &a.sipx_network, 4);
    std::memcpy(w + 6, a.sipx_node, 6);
    std::memcpy(w + 12, &a.sipx_port, 2);
}
#endif

constexpr int BROADCAST_RECEIVE_ROOM = 4 << 20; // bytes

// Turns the current errno into a result and closes fd, which must not be used afterwards; -1 means
// there is nothing to close. errno is saved first because close may change it, and a zero becomes
// EIO so that a failure cannot pass for success.
int32_t Fail(int fd) {
    const int err = errno != 0 ? errno : EIO;
    if (fd >= 0) close(fd);
    return err;
}

// Broadcast option or connect, then non-blocking; stores the handle.
int32_t FinishSocket(ZEIDeviceRec* device, int fd, const sockaddr* dest, socklen_t destLen) {
    if (device->broadcast) {
        const int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return Fail(fd);
        // Every device of a plant answers a query at once: room for thousands of answers, so that
        // none is dropped before it is read (the system may grant less; not checked).
        const int room = BROADCAST_RECEIVE_ROOM;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    } else if (connect(fd, dest, destLen) != 0) {
        return Fail(fd);
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Fail(fd);
    device->socket = ZeiHandleFromFd(fd);
    return 0;
}

int32_t OpenUdp(ZEITransportRec* transport, ZEIDeviceRec* device) {
    const sockaddr_in dest = InetFromWire(device->address);
    // Left at zero, the local address means any interface and a port chosen by the system; a
    // source address given on the transport replaces both.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (transport->sourceAddress != nullptr) {
        const sockaddr_in src = InetFromWire(static_cast<const uint8_t*>(transport->sourceAddress));
        local.sin_port = src.sin_port;
        local.sin_addr = src.sin_addr;
    }
    errno = 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(-1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Fail(fd);
    // For a broadcast record dest goes unused, because FinishSocket does not connect it.
    return FinishSocket(device, fd, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
}

int32_t OpenIpx([[maybe_unused]] ZEITransportRec* transport, [[maybe_unused]] ZEIDeviceRec* device) {
#ifdef ZEI_HAVE_IPX
    errno = 0;
    const int fd = socket(AF_IPX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(-1);
    sockaddr_ipx local{};
    local.sipx_family = AF_IPX;
    if (transport->sourceAddress != nullptr) local = IpxFromWire(static_cast<const uint8_t*>(transport->sourceAddress));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Fail(fd);
    const sockaddr_ipx dest = IpxFromWire(device->address);
    return FinishSocket(device, fd, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
#else
    return EAFNOSUPPORT;
#endif
}

} // namespace

bool ZeiBroadcastAddress(uint32_t* ipv4HostOrder, uint16_t* port) {
    SBroadcastAddress address;
    const bool usable = ReadBroadcastSetting(ZEI_UDP_PORT, address);
    *ipv4HostOrder = address.ipv4;
    *port = address.port;
    return usable;
}

// POSIX sockets need no library start; the count of open socket transports
// is still kept, so the start and stop points are the platform's hooks.
int32_t ZeiSocketLibraryStart() {
    ZeiState().socketLibraryRunning = true;
    return 0;
}

void ZeiSocketLibraryStop() { ZeiState().socketLibraryRunning = false; }

namespace {

int32_t SocketOpen(ZEITransportRec* transport, ZEIDeviceRec* device) {
    // The transport's protocol decides, not the family word in the device's address.
    if (transport->protocol == ZEI_PROTOCOL_UDP) return OpenUdp(transport, device);
    if (transport->protocol == ZEI_PROTOCOL_IPX) return OpenIpx(transport, device);
    return ZEI_ERR_PROTOCOL;
}

int32_t SocketClose(ZEIDeviceRec* device) {
    const int fd = ZeiFdFromHandle(device->socket);
    // Cleared before the close, so the record counts as closed even if close reports an error, and
    // closing it again returns 0.
    device->socket = 0;
    if (fd < 0) return 0;
    if (close(fd) != 0) return errno;
    return 0;
}

// Sends one datagram without waiting. A broadcast record sends to the broadcast address even when
// it was opened on a particular device's address; that address only filters the replies.
int32_t SocketSend(ZEITransportRec* transport, ZEIDeviceRec* device, const uint8_t* packet, size_t n) {
    const int fd = ZeiFdFromHandle(device->socket);
    if (fd < 0) return EBADF;
    ssize_t sent;
    if (!device->broadcast) {
        sent = send(fd, packet, n, MSG_NOSIGNAL);
    } else if (transport->protocol == ZEI_PROTOCOL_UDP) {
        uint32_t ip = 0;
        uint16_t port = 0;
        // Looked up for each broadcast, so a changed environment variable takes effect with the
        // next send.
        if (!ZeiBroadcastAddress(&ip, &port)) return EINVAL;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(ip);
        sent = sendto(fd, packet, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else {
#ifdef ZEI_HAVE_IPX
        sockaddr_ipx to{};
        to.sipx_family = AF_IPX;
        // The broadcast goes to the network of the local source address if one is given; otherwise
        // the network stays 0, which in IPX means the local one.
        if (transport->sourceAddress != nullptr)
            std::memcpy(&to.sipx_network, static_cast<const uint8_t*>(transport->sourceAddress) + 2, 4);
        std::memset(to.sipx_node, 0xFF, sizeof to.sipx_node);
        to.sipx_port = htons(ZEI_IPX_SOCKET);
        sent = sendto(fd, packet, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
#else
        return EAFNOSUPPORT;
#endif
    }
    // The number of bytes sent is not compared, as a datagram goes out whole or not at all.
    if (sent < 0) return errno;
    return 0;
}

// Whether a broadcast record's reply came from someone else than the device the record was
// opened for. A record without a peer address (discovery's own) takes every sender.
bool IsForeignSender(const ZEIDeviceRec* device, const uint8_t* sender, size_t senderLen) {
    const uint16_t family = ZeiGetU16(device->address);
    if (family == WIRE_AF_INET) {
        static const uint8_t none[4] = {};
        // Port and host are wildcards separately: with a host set and port 0, a reply from any
        // port of that host is accepted.
        const bool anyPort = std::memcmp(device->address + 2, none, 2) == 0;
        const bool anyHost = std::memcmp(device->address + 4, none, 4) == 0;
        if (anyPort && anyHost) return false; // no peer address at all
        if (senderLen != ZEI_SOCKADDR_IN_SIZE || ZeiGetU16(sender) != WIRE_AF_INET) return true;
        return (!anyHost && std::memcmp(sender + 4, device->address + 4, 4) != 0) ||
            (!anyPort && std::memcmp(sender + 2, device->address + 2, 2) != 0);
    }
    if (family == WIRE_AF_IPX) {
        // The 12 bytes are network (4), node (6) and socket (2), and all must match; there are no
        // wildcards here.
        return senderLen != ZEI_SOCKADDR_IPX_SIZE || ZeiGetU16(sender) != WIRE_AF_IPX ||
            std::memcmp(sender + 2, device->address + 2, 12) != 0; // network, node, socket
    }
    // A record with any other family has nothing to compare with, so it accepts every sender.
    return false;
}

ssize_t ReadDatagram(int fd, const ZEIDeviceRec* device, uint8_t* buffer, size_t cap, uint8_t* sender,
                     size_t* senderLen) {
    // A connected socket needs no sender, so sender and *senderLen stay untouched. A datagram
    // longer than cap is cut to it without an error.
    if (!device->broadcast) return recv(fd, buffer, cap, 0);
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    // After a failure nothing else is called before the return, so SocketReceive still finds
    // recvfrom's errno.
    const ssize_t got = recvfrom(fd, buffer, cap, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got >= 0) {
        if (from.ss_family == AF_INET) {
            InetToWire(reinterpret_cast<const sockaddr_in&>(from), sender);
            *senderLen = ZEI_SOCKADDR_IN_SIZE;
        }
#ifdef ZEI_HAVE_IPX
        else if (from.ss_family == AF_IPX) {
            IpxToWire(reinterpret_cast<const sockaddr_ipx&>(from), sender);
            *senderLen = ZEI_SOCKADDR_IPX_SIZE;
        }
#endif
    }
    return got;
}

int32_t SocketReceive(ZEITransportRec*, ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t waitMs,
                      int* foreign) {
    *foreign = 0;
    const int fd = ZeiFdFromHandle(device->socket);
    if (fd < 0) {
        *length = 0;
        return EBADF;
    }
    const size_t cap = *length > 0 ? static_cast<size_t>(*length) : 0;
    // Sized for the 16-byte IPv4 form, which leaves room for the 14-byte IPX form too.
    uint8_t sender[ZEI_SOCKADDR_IN_SIZE] = {};
    size_t senderLen = 0;
    // The first try does not wait, so a datagram already queued is taken at once, and with waitMs
    // 0 this is the only try.
    ssize_t got = ReadDatagram(fd, device, buffer, cap, sender, &senderLen);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitMs > 0) {
        // Sleep in poll until a datagram is readable or the wait is over.
        pollfd p{fd, POLLIN, 0};
        // The wait is capped because a larger value would become a negative int, which poll takes
        // as "no time limit". Its result is not needed: after a time-out or a signal the second
        // read simply finds nothing.
        poll(&p, 1, waitMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(waitMs));
        got = ReadDatagram(fd, device, buffer, cap, sender, &senderLen);
    }
    if (got < 0) {
        // "Nothing yet" leaves *length as it was, so the caller can try again with the same
        // capacity; the other errors set it to 0. On a connected UDP socket these include
        // ECONNREFUSED, when the peer's host reports that the port is closed.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return ZEI_ERR_NO_DATA;
        *length = 0;
        return errno;
    }
    *length = static_cast<int>(got);
    if (!device->broadcast) return 0; // a connected socket hears its peer only
    // A stray is still delivered, with its bytes and length and result 0; *foreign is what tells
    // the caller that it is no answer.
    if (IsForeignSender(device, sender, senderLen)) {
        *foreign = 1;
        return 0;
    }
    if (device->senderAddressBuffer != 0) {
        auto* out = static_cast<uint8_t*>(ZeiHandleGet(device->senderAddressBuffer));
        if (out != nullptr) {
            // With a capacity of 8 and a 16-byte address, 8 bytes are copied and
            // ZEI_ERR_BUFFER_SMALL is returned, although the packet and its *length have already
            // been delivered.
            const size_t n = device->senderAddressCapacity < senderLen ? device->senderAddressCapacity : senderLen;
            std::memcpy(out, sender, n);
            if (n < senderLen) return ZEI_ERR_BUFFER_SMALL;
        }
    }
    return 0;
}

} // namespace

// The entries are matched by position, so their order must follow the members of CZeiTransportOps.
const CZeiTransportOps ZEI_SOCKET_OPS{SocketOpen, SocketClose, SocketSend, SocketReceive};

} // namespace zei
