#pragma once
// The transport under the messages: one Unix-domain SOCK_SEQPACKET socket per connection, one frame
// per packet (docs/ipc-wire-format.md). Also the endpoint directory, which only its user may
// enter, and the check of the peer's credentials.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Results of the library (IPCClient::LastError); 0 = ok. They lie above the ZEI result codes so
// that a link can report them as communication results.
inline constexpr int IPC_OK = 0;
inline constexpr int IPC_ERR_NOT_CONNECTED = 0x8101; // no connection (never made, refused or closed)
inline constexpr int IPC_ERR_TIMEOUT = 0x8102;       // the server did not answer in time
inline constexpr int IPC_ERR_PEER_GONE = 0x8103;     // the connection ended during the exchange
inline constexpr int IPC_ERR_BAD_REPLY = 0x8104;     // the answer could not be decoded
inline constexpr int IPC_ERR_TOO_LARGE = 0x8105;     // the message does not fit in one frame
inline constexpr int IPC_ERR_SEND = 0x8106;          // the frame could not be sent

// The endpoint of the comm server.
inline constexpr const char* IPC_COMM_SERVER_ENDPOINT = "IPCCommServer";

// Frames.
inline constexpr uint8_t IPC_WIRE_VERSION = 1;
inline constexpr size_t IPC_FRAME_HEADER = 16;
inline constexpr size_t IPC_MAX_FRAME = 8192;
inline constexpr size_t IPC_MAX_BODY = IPC_MAX_FRAME - IPC_FRAME_HEADER;

enum IPCFrameType : uint8_t {
    IPC_FRAME_HELLO = 1,     // client -> server after connecting: u32 wire version, u32 pid
    IPC_FRAME_WELCOME = 2,   // server -> client: u32 wire version, u32 pid (the login)
    IPC_FRAME_SYNC = 3,      // request, answered by one IPC_FRAME_REPLY with the same sequence
    IPC_FRAME_SEMI_SYNC = 4, // the same, for exchanges that may take long (dialogs)
    IPC_FRAME_REPLY = 5,     // value = the u32 reply value; body = the response message or empty
    IPC_FRAME_ASYNC = 6,     // one-way message, either direction (server notices)
};

struct IPCFrame {
    uint8_t type = 0;
    uint32_t sequence = 0;
    uint32_t value = 0;
    std::vector<uint8_t> body;
};

// The packet of a frame; false when the body is longer than IPC_MAX_BODY.
bool IPCEncodeFrame(const IPCFrame& frame, std::vector<uint8_t>& packet);
// Parses one received packet; false for a wrong version, an unknown type, nonzero reserved bits or
// a length field that disagrees with the packet.
bool IPCDecodeFrame(const uint8_t* packet, size_t length, IPCFrame& frame);

// The directory of the endpoints: the setting TALVO_IPC_DIR when set, else $XDG_RUNTIME_DIR/talvo,
// else /tmp/talvo-<uid>.
std::string IPCEndpointDir();
// Makes sure `dir` exists (created with mode 0700 when missing; its parent must exist), is a real
// directory owned by the effective user and not open to group or others. False with a message.
bool IPCPrepareEndpointDir(const std::string& dir, std::string& error);
// The socket path of `endpoint` in `dir`; false when the name is not a plain name or the path does
// not fit a socket address.
bool IPCEndpointPath(const std::string& dir, const std::string& endpoint, std::string& path);

// Where the peer's credentials come from; the default asks the socket (SO_PEERCRED). Tests put in
// a source that reports another user.
struct IPCPeerCred {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
using IPCPeerCredSource = std::function<bool(int fd, IPCPeerCred& cred)>;
bool IPCSocketPeerCred(int fd, IPCPeerCred& cred);
// True only when the peer's credentials can be read and its user is the effective user.
bool IPCPeerIsSameUser(int fd, const IPCPeerCredSource& source);

// Sends one packet; false on any failure (the peer gone included).
bool IPCSendPacket(int fd, const std::vector<uint8_t>& packet);
// Waits up to `timeoutMs` (negative = no limit) for one packet and decodes it.
enum class IPCRecv { Frame, Timeout, Closed, Bad };
IPCRecv IPCReceiveFrame(int fd, int timeoutMs, IPCFrame& frame);
