#pragma once
// One connection to a local server's endpoint. Single-threaded: every member runs on the thread
// that owns the client's window (a CWindowTarget); nothing runs behind the caller's back.
//
// SendSyncMessage / SendSemiSyncMessage send a request and wait for its answer, fill the response
// message attached to the request (if any) and return the server's u32 reply value. A wait ends
// when the answer comes, when the connection ends (a dead server) or at the time limit; then the
// call returns 0 and LastError() tells why. Messages the server sends on its own that arrive
// during a wait are kept and delivered later through the window, in order, to OnReceivedMessage.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ipc/IPCMessage.h"
#include "ipc/IPCWire.h"

class IPCClient;

// What a client needs of the window that delivers its incoming messages on the owner's thread
// (CWindowTarget): to be told the client, and to be asked for a delivery.
class IIPCDeliveryWindow {
public:
    virtual void SetClient(IPCClient* client) = 0;
    virtual void PostDeliver() = 0;

protected:
    ~IIPCDeliveryWindow() = default;
};

inline constexpr int IPC_SYNC_TIMEOUT_MS = 10000;        // a plain request
inline constexpr int IPC_SEMI_SYNC_TIMEOUT_MS = 30000;   // a request that may take longer
inline constexpr size_t IPC_MAX_PENDING_INCOMING = 1024; // kept undelivered messages; older ones are dropped

class IPCClient {
public:
    IPCClient();
    virtual ~IPCClient();
    IPCClient(const IPCClient&) = delete;
    IPCClient& operator=(const IPCClient&) = delete;

    // Connects to `endpoint` in the endpoint directory; when it cannot be reached, asks
    // OnStartServer to start the server and tries once more. Nonzero when connected (the server's
    // user was checked and the login exchanged).
    int ConnectLocal(const char* endpoint);
    void Disconnect();
    bool IsConnected() const { return fd_ >= 0; }

    uint32_t SendSyncMessage(IPCMessage& message);
    uint32_t SendSemiSyncMessage(IPCMessage& message);
    // The same with a time limit of its own (negative = none).
    uint32_t SendSemiSyncMessage(IPCMessage& message, int timeoutMs);
    // A one-way message; IPC_OK or an error.
    int SendAsyncMessage(IPCMessage& message);
    // Answers a request the server sent (`sequence` as received); IPC_OK or an error.
    int SendResponse(uint32_t sequence, uint32_t value, IPCMessage* response);

    // The outcome of the last call: IPC_OK or an IPC_ERR_* code; with a text for a refused connect.
    int LastError() const { return lastError_; }
    const std::string& LastErrorText() const { return lastErrorText_; }

    // Incoming messages are delivered through `window` (on its thread); without one they wait.
    void SetWindowTarget(IIPCDeliveryWindow* window);
    // Reads what has arrived (without waiting) and hands every kept message to OnReceivedMessage.
    void DeliverIncoming();
    size_t PendingIncoming() const { return incoming_.size(); }

    void SetTimeouts(int syncMs, int semiSyncMs);
    // Default: IPCEndpointDir().
    void SetEndpointDir(std::string dir) { dir_ = std::move(dir); }
    const std::string& EndpointDir() const { return dir_; }
    void SetPeerCredSource(IPCPeerCredSource source) { credSource_ = std::move(source); }
    // Whether `endpoint` in `dir` accepts connections now (a probe connection, closed at once).
    static bool EndpointReachable(const std::string& dir, const std::string& endpoint);

protected:
    // A message the server sent on its own (the first u16 of the bytes is its id).
    virtual void OnReceivedMessage(const uint8_t* bytes, size_t length);
    // Starts the server; nonzero when it is now reachable.
    virtual int OnStartServer();
    virtual void OnConnect() {}
    virtual void OnDisconnect() {}
    virtual void OnLogin() {}
    virtual void OnLogout() {}

private:
    enum class EConnect { Ok, Unreachable, Refused };
    EConnect TryConnect(const std::string& path);
    uint32_t Exchange(IPCMessage& message, uint8_t frameType, int timeoutMs);
    // Queues an asynchronous message, dropping the oldest beyond IPC_MAX_PENDING_INCOMING.
    void Queue(std::vector<uint8_t> body);
    // Queues it and has the window deliver it.
    void Keep(std::vector<uint8_t> body);
    // Sends one frame; the result is also lastError_, and a failed send ends the connection.
    int SendFrame(const IPCFrame& frame);
    void ConnectionLost();
    void ReadAvailable();

    int fd_ = -1;
    uint32_t nextSequence_ = 1;
    int lastError_ = IPC_OK;
    std::string lastErrorText_;
    int syncTimeoutMs_ = IPC_SYNC_TIMEOUT_MS;
    int semiSyncTimeoutMs_ = IPC_SEMI_SYNC_TIMEOUT_MS;
    std::string dir_;
    IPCPeerCredSource credSource_;
    IIPCDeliveryWindow* window_ = nullptr;
    std::deque<std::vector<uint8_t>> incoming_;
    bool delivering_ = false;
};
