#pragma once
// The server side of the transport, for servers of our own (the simulated comm server): it listens
// on an endpoint, accepts clients of the same user only, logs them in and hands each request to
// OnRequest on its own thread. Replies may be delayed; a connection may be dropped on purpose.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/IPCWire.h"

inline constexpr size_t IPC_SERVER_MAX_CLIENTS = 16; // connections of one user at a time
// Connections of one user that have not logged in yet: a newer one takes the place of the oldest,
// so peers that never log in cannot keep the others out.
inline constexpr size_t IPC_SERVER_MAX_PENDING = 4;
inline constexpr int IPC_SERVER_LOGIN_LIMIT_MS = 2000; // a connection must log in this soon
// What may wait for a client that does not read; beyond it the client is dropped, so a slow reader
// never holds up the others.
inline constexpr size_t IPC_SERVER_MAX_QUEUED_BYTES = size_t(1) << 20;

class IPCServer {
public:
    using ConnId = uint32_t;

    struct SReply {
        uint32_t value = 0;
        std::vector<uint8_t> response; // the response message's bytes, or empty
        uint32_t delayMs = 0;          // the reply leaves this much later
        bool dropConnection = false;   // close the connection instead of answering
    };

    IPCServer();
    virtual ~IPCServer();
    IPCServer(const IPCServer&) = delete;
    IPCServer& operator=(const IPCServer&) = delete;

    // Prepares `dir` (IPCPrepareEndpointDir), takes over a stale socket file of `endpoint` and
    // starts serving; false with a message when the endpoint is in use by a live server.
    bool Start(const std::string& dir, const std::string& endpoint, std::string& error);
    // Stops serving, closes every connection and removes the socket file.
    void Stop();
    bool Running() const { return running_.load(); }
    const std::string& Path() const { return path_; }

    // Before Start: where the clients' credentials come from (default SO_PEERCRED).
    void SetPeerCredSource(IPCPeerCredSource source) { credSource_ = std::move(source); }
    // Before Start: how soon a connection must log in (default IPC_SERVER_LOGIN_LIMIT_MS).
    void SetLoginLimitMs(int ms) { loginLimitMs_ = ms; }
    // Clients turned away (another user, too many, no proper login).
    uint32_t RefusedCount() const { return refused_.load(); }
    size_t ClientCount() const { return clientCount_.load(); }

protected:
    // Called on the serving thread, with ServerLock() held.
    virtual SReply OnRequest(ConnId conn, uint8_t frameType, const uint8_t* message, size_t length) = 0;
    virtual void OnAsync(ConnId, const uint8_t*, size_t) {}
    virtual void OnConnected(ConnId, const IPCPeerCred&) {}
    virtual void OnDisconnected(ConnId) {}
    // Periodic work; returns the milliseconds until it wants to run again.
    virtual int OnIdle(int64_t nowMs) {
        (void)nowMs;
        return 100;
    }

    // For the hooks (serving thread): a one-way message to a client; false when it is gone.
    bool SendAsync(ConnId conn, const std::vector<uint8_t>& message);
    // Closes a client's connection after the current hook.
    void Drop(ConnId conn);

    // Held around every hook; a derived server takes it to change its state from other threads.
    std::recursive_mutex& ServerLock() { return lock_; }
    static int64_t NowMs();

private:
    struct SConn {
        int fd = -1;
        bool loggedIn = false;
        bool drop = false;
        uid_t uid = 0;
        int64_t acceptedMs = 0;
        std::deque<std::vector<uint8_t>> outbox; // packets the client has not taken yet
        size_t queuedBytes = 0;
    };
    struct SDelayed {
        int64_t dueMs;
        ConnId conn;
        std::vector<uint8_t> packet;
        bool drop;
    };
    void Loop();
    void Accept();
    void Serve(ConnId id);
    void CloseConn(ConnId id);
    void FlushDelayed(int64_t now);
    // Sends a packet without waiting, queueing what the client cannot take now; false (and the
    // client dropped) when it is gone or its queue is full.
    bool Queue(SConn& c, std::vector<uint8_t> packet);
    void FlushOutbox(SConn& c);
    void DropLateLogins(int64_t now);

    std::recursive_mutex lock_;
    std::map<ConnId, SConn> conns_;
    std::vector<SDelayed> delayed_;
    ConnId nextConn_ = 1;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> refused_{0};
    std::atomic<size_t> clientCount_{0};
    IPCPeerCredSource credSource_;
    int64_t nextIdleMs_ = 0;
    int loginLimitMs_ = IPC_SERVER_LOGIN_LIMIT_MS;
};
