#pragma once
// The module link over the programming software's comm server: every link operation becomes
// messages to the server, which holds the PLC connections and passes shared-RAM requests to the
// PLC CPU whose base holds the module. Pollings are periodic reads registered with the server;
// their data arrive as notices on the link's hidden window, on the thread that runs the windows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "link/CommServerClient.h"
#include "links/ModuleLink.h"
#include "messages/CommMessages.h"
#include "platform/EventLoop.h"
#include "platform/UiHost.h"

// Results of this link beside the server's own result codes and the IPC library's.
inline constexpr int COMM_LINK_ERR_NO_LINK = 0x8110;      // no comm-server link selected: nothing was sent
inline constexpr int COMM_LINK_ERR_BAD_RESPONSE = 0x8111; // the answer does not fit the request (other
                                                          // module or address, or more or fewer data bytes)

// Window values in messages: the server's dialogs get no window of ours (a pointer means nothing
// in another process), only whether they belong to the desktop.
inline constexpr uint32_t COMM_WINDOW_NONE = 0;
inline constexpr uint32_t COMM_WINDOW_DESKTOP = 1;
inline constexpr uint32_t COMM_WINDOW_WORKBENCH = 2;

// The message of the hidden window that carries a periodic notice (wParam type, lParam request).
inline constexpr uint32_t WM_COMM_PERIODIC_NOTICE = WM_APP + 0x120;

// The message of the hidden window that says the connection to the server was lost.
inline constexpr uint32_t WM_COMM_CONNECTION_LOST = WM_APP + 0x121;
// After a failed attempt to connect again, the next one waits this long, so that the accesses of
// a transfer do not each try (and perhaps start the server's program) again.
inline constexpr int COMM_RECONNECT_PAUSE_MS = 5000;

// Rate codes of the periodic reads.
inline constexpr uint8_t COMM_RATE_STATUS = 0;
inline constexpr uint8_t COMM_RATE_SCAN = 1;
inline constexpr uint8_t COMM_RATE_MODE = 5;

// The link in use in the server: attached when created, detached when destroyed.
class CCommLinkRef {
public:
    CCommLinkRef(CCommServerClient* client, uint32_t linkId);
    ~CCommLinkRef();
    CCommLinkRef(const CCommLinkRef&) = delete;
    CCommLinkRef& operator=(const CCommLinkRef&) = delete;
    CCommServerClient* client;
    uint32_t linkId;
};

// One shared-RAM request of the module: a single access or a registered periodic read.
struct CModuleRequest {
    uint16_t kind = COMM_REQ_READ;
    uint8_t base = 0;
    uint8_t slot = 0;
    uint16_t address = 0;
    uint8_t count = 0;
    uint8_t* data = nullptr; // count bytes: the bytes to write, or where read data go
    uint8_t rateCode = 0;
    CMessageTarget* noticeWindow = nullptr;
    int result = 0;
    uint32_t handle = 0;       // ours, echoed by the server in notices
    uint32_t registration = 0; // the server's, from message 37
    uint32_t linkId = 0;       // the link it was registered on
};

struct CCommServerLinkOptions {
    std::optional<std::string> endpointDir;   // default IPCEndpointDir()
    std::optional<std::string> serverProgram; // default CCommServerClient::DefaultServerProgram()
    int syncTimeoutMs = IPC_SYNC_TIMEOUT_MS;
    int semiSyncTimeoutMs = IPC_SEMI_SYNC_TIMEOUT_MS;
    int dialogTimeoutMs = 10 * 60 * 1000; // the server's dialogs wait for a person
    int startWaitMs = COMM_SERVER_START_WAIT_MS;
    int reconnectPauseMs = COMM_RECONNECT_PAUSE_MS;
    IPCPeerCredSource credSource; // default SO_PEERCRED
};

class CCommServerLink : public CModuleLink {
public:
    // Connects to the comm server (starting its program when needed) and, for a nonzero
    // `linkId`, attaches that link just as SelectDevice attaches a chosen one.
    CCommServerLink(uint32_t linkId, CEventLoop& loop, IUiHost& ui, const CCommServerLinkOptions& options = {});
    ~CCommServerLink() override;

    int SelectDevice() override;
    int IsDeviceOpen() override { return linkRef ? 1 : 0; }
    int ReadModuleList(uint16_t* addresses) override;
    void SetModuleAddress(uint16_t address) override { moduleAddress = address; }
    int RefreshModuleMode() override;
    uint8_t SendCommand(uint8_t command, uint8_t* result) override;
    int WriteSharedRAM(uint16_t address, uint8_t count, const uint8_t* data) override;
    int ReadSharedRAM(uint16_t address, uint8_t count, uint8_t* data) override;
    void StartModePolling(HWND window) override;
    void StopModePolling() override;
    void StartScanTimePolling(HWND window) override;
    void StopScanTimePolling() override;
    void StartMonitorPolling(HWND window) override;
    void StopMonitorPolling() override;
    void GetAddressLabel(std::string& text) override { text = "Comm Link:"; }
    void GetAddressText(std::string& text) override;
    void GetDeviceTypeName(std::string& text) override;
    int SelfTest() override;

    // Own members, in order.
    std::unique_ptr<CCommServerClient> client;
    std::unique_ptr<CCommLinkRef> linkRef;
    std::unique_ptr<CModuleRequest> modeRequest;
    std::unique_ptr<CModuleRequest> scanRequest;
    std::unique_ptr<CModuleRequest> monitorRequest;
    std::unique_ptr<CMessageTarget> notifyWindow;
    uint32_t linkId = 0;

    // Applies one response block to `request`: the result of the access, with read data stored
    // only when the block answers this very request with exactly `count` bytes.
    static int ApplyResponse(CModuleRequest& request, const CRequestBlock& block);
    // The request block for `request`.
    static CRequestBlock BlockFor(const CModuleRequest& request);

    // The server's messages (message 39 is acted on; everything else is ignored).
    void OnServerMessage(const uint8_t* bytes, size_t length);
    LRESULT OnNotifyWindowMessage(uint32_t msg, WPARAM wParam, LPARAM lParam);

private:
    enum : uintptr_t { TIMER_MONITOR = 1 };
    int Access(uint16_t kind, uint16_t address, uint8_t count, uint8_t* data, uint32_t waitFlag);
    int Chunked(uint16_t kind, uint16_t address, uint8_t count, uint8_t* data, uint32_t waitFlag);
    void ReportResult(int result);
    std::unique_ptr<CModuleRequest> Register(uint16_t address, uint8_t count, uint8_t* data, uint8_t rate);
    void Unregister(std::unique_ptr<CModuleRequest>& request);
    // Attaches link `id` in place of the one in use and takes its platform from its family.
    void UseLink(uint32_t id);
    // Connected to the server, or connected again after the connection was lost: the hello, the
    // link in use attached again and the pollings in use registered again. False when not connected.
    bool EnsureConnected();
    uint32_t Family();
    void OnPeriodicNotice(uint16_t type, CModuleRequest* request);

    CEventLoop& loop_;
    IUiHost& ui_;
    CCommServerLinkOptions options_;
    uint32_t nextHandle_ = 1;
    uint8_t scanBytes_[4] = {};
    int64_t reconnectAfterMs_ = 0; // no new attempt before this monotonic time
};

// The exported factory of libOXPLink.so: a new link on the calling thread's event loop and UI host.
extern "C" __attribute__((visibility("default"))) CModuleLink* CreateOXPLink(uint32_t linkId);
