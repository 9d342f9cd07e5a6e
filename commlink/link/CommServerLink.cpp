/*
 * Reads and writes a module's shared memory through the comm server, in single accesses or as
 * periodic reads registered with the server. A single access goes from Chunked to Access, which
 * sends a CRequestBlock and lets ApplyResponse check and store the answer. Periodic data arrive in
 * OnServerMessage, are stored in the request's buffer and go through the notify window to the
 * window that started the polling. These accesses need a link set by UseLink; EnsureConnected
 * restores that link and the registered reads after a lost connection. ReportResult and
 * OnPeriodicNotice share lastCommError, so the status window hears of changes only.
 */
#include "link/CommServerLink.h"

#include <cstring>

namespace {

// The link's hidden window: periodic notices and the monitor timer.
class CNotifyWindow final : public CMessageTarget {
public:
    explicit CNotifyWindow(CCommServerLink& link) : link_(link) {}
    ~CNotifyWindow() override { DetachFromLoops(); }
    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override {
        return link_.OnNotifyWindowMessage(msg, wParam, lParam);
    }

private:
    CCommServerLink& link_;
};

} // namespace

// Attach here and detach in the destructor form a pair for the lifetime of the object. With a null
// client or link 0 neither is sent, which EnsureConnected uses to silence a reference whose
// connection is gone.
CCommLinkRef::CCommLinkRef(CCommServerClient* c, uint32_t id) : client(c), linkId(id) {
    if (client && linkId != 0) {
        IPCSimpleMessage attach(COMM_MSG_ATTACH, linkId, 0);
        client->SendSyncMessage(attach);
    }
}

CCommLinkRef::~CCommLinkRef() {
    if (client && linkId != 0) {
        IPCSimpleMessage detach(COMM_MSG_DETACH, linkId, 0);
        client->SendSyncMessage(detach);
    }
}

CCommServerLink::CCommServerLink(uint32_t id, CEventLoop& loop, IUiHost& ui, const CCommServerLinkOptions& options)
    : loop_(loop), ui_(ui), options_(options) {
    moduleMode = 0;
    basePlatform = 0;
    isIoController = 0;
    // Created before the client, because the lost handler and Connect below both use its pointer.
    notifyWindow = std::make_unique<CNotifyWindow>(*this);
    client = std::make_unique<CCommServerClient>(loop_, ui_);
    // The options are set before Connect, since connecting may already start the server program
    // and wait for its endpoint.
    if (options_.endpointDir) client->SetEndpointDir(*options_.endpointDir);
    if (options_.serverProgram) client->SetServerProgram(*options_.serverProgram);
    if (options_.credSource) client->SetPeerCredSource(options_.credSource);
    client->SetTimeouts(options_.syncTimeoutMs, options_.semiSyncTimeoutMs);
    client->SetStartWait(options_.startWaitMs, COMM_SERVER_LOOK_MS);
    client->SetMessageHandler([this](const uint8_t* bytes, size_t length) { OnServerMessage(bytes, length); });
    // Said on the loop, not inside the exchange that found it out.
    client->SetLostHandler([this] { loop_.PostMessage(notifyWindow.get(), WM_COMM_CONNECTION_LOST, 0, 0); });
    client->Window().OpenWindow();
    if (client->Connect(notifyWindow.get())) {
        IPCSimpleMessage hello(COMM_MSG_HELLO, COMM_HELLO_PARAM, 0);
        client->SendSyncMessage(hello);
    } else {
        // A failed connect does not fail the construction; it only sets the time before which
        // EnsureConnected makes no new attempt.
        reconnectAfterMs_ = loop_.Clock().MonotonicMs() + options_.reconnectPauseMs;
    }
    // A link handed in is taken as if chosen in the server's selection.
    if (id != 0) UseLink(id);
}

CCommServerLink::~CCommServerLink() {
    // Dropped first, so that a disconnect during the teardown posts nothing to the notify window,
    // which is about to go.
    client->SetLostHandler(nullptr);
    loop_.KillTimer(notifyWindow.get(), TIMER_MONITOR);
    // Sends the detach, so it must come while the client still exists.
    linkRef.reset();
    // Registered reads end with the connection; the server forgets them then.
    modeRequest.reset();
    scanRequest.reset();
    monitorRequest.reset();
    client.reset();
    notifyWindow.reset();
}

// Sends the status window a result only when it differs from the last one: with 0 stored, the
// results 5, 5, 0 give two notices. Without a status window nothing is stored either, so a lasting
// error is still reported once a window is set.
void CCommServerLink::ReportResult(int result) {
    if (result == lastCommError || commStatusWindow == nullptr) return;
    lastCommError = result;
    SendMessage(commStatusWindow, WM_COMM_STATUS_NOTIFY, WPARAM(result), 0);
}

CRequestBlock CCommServerLink::BlockFor(const CModuleRequest& request) {
    CRequestBlock block;
    block.requestKind = request.kind;
    block.address = request.address;
    block.base = request.base;
    block.slot = request.slot;
    block.count = request.count;
    block.rateCode = request.rateCode;
    block.resultCode = 0;
    // The block carries exactly count bytes in both cases: the caller's buffer as it stands, for a
    // read too, or zeros when there is none.
    if (request.data != nullptr)
        block.data.assign(request.data, request.data + request.count);
    else
        block.data.assign(request.count, 0);
    return block;
}

// Checks that the block answers this very request before anything is stored. Each outcome is kept
// in request.result and also returned, and on a failure the caller's buffer stays as it was.
int CCommServerLink::ApplyResponse(CModuleRequest& request, const CRequestBlock& block) {
    if (block.requestKind != request.kind || (block.address & 0xFFFF) != request.address ||
        block.base != request.base || block.slot != request.slot || block.count != request.count)
        return request.result = COMM_LINK_ERR_BAD_RESPONSE;
    if (block.resultCode != 0) return request.result = int(block.resultCode);
    if (request.kind == COMM_REQ_READ) {
        // Exactly count bytes, or nothing is stored and the access failed.
        if (block.data.size() != request.count) return request.result = COMM_LINK_ERR_BAD_RESPONSE;
        if (request.count > 0 && request.data != nullptr) std::memcpy(request.data, block.data.data(), request.count);
    }
    return request.result = 0;
}

// Returns at once on a live connection. Otherwise it makes at most one attempt per pause, then
// says hello, attaches the link again and registers the running periodic reads anew.
bool CCommServerLink::EnsureConnected() {
    if (client->IsConnected()) return true;
    IClock& clock = loop_.Clock();
    if (clock.MonotonicMs() < reconnectAfterMs_) return false;
    const bool connected = client->Connect(notifyWindow.get()) != 0;
    // Counted from the end of the attempt, since starting the server can itself take long. With a
    // pause of 5000 ms and an attempt ending at 80000, calls before 85000 return false without
    // trying. It is set after a success too, so a connection that drops at once is not retried in
    // a tight loop.
    reconnectAfterMs_ = clock.MonotonicMs() + options_.reconnectPauseMs;
    if (!connected) return false;
    IPCSimpleMessage hello(COMM_MSG_HELLO, COMM_HELLO_PARAM, 0);
    client->SendSyncMessage(hello);
    // What the server knew of us went with the connection: the link and the periodic reads.
    if (linkRef) {
        linkRef->client = nullptr; // nothing to detach on the new connection
        linkRef = std::make_unique<CCommLinkRef>(client.get(), linkId);
    }
    for (std::unique_ptr<CModuleRequest>* request : {&modeRequest, &scanRequest, &monitorRequest}) {
        if (*request && linkRef) {
            // The new registration keeps the buffer and rate but gets a new handle, so a notice
            // under the old handle no longer matches any request.
            const CModuleRequest old = **request;
            // A read the server refuses now stays off, so the next start of that polling tries again.
            *request = Register(old.address, old.count, old.data, old.rateCode);
        }
    }
    // Asked again, because the messages sent since the connect may have lost the connection.
    return client->IsConnected();
}

// One exchange with the server for a piece that Chunked has cut to size. The result is 0, a link
// error, an IPC error or the server's own result code.
int CCommServerLink::Access(uint16_t kind, uint16_t address, uint8_t count, uint8_t* data, uint32_t waitFlag) {
    if (!linkRef) return COMM_LINK_ERR_NO_LINK;
    if (!EnsureConnected()) return IPC_ERR_NOT_CONNECTED;
    CModuleRequest request;
    request.kind = kind;
    // The high byte of moduleAddress is the base and the low byte the slot: 0x0203 gives base 2,
    // slot 3. ReadModuleList builds its addresses in the same form.
    request.base = uint8_t(moduleAddress >> 8);
    request.slot = uint8_t(moduleAddress & 0xFF);
    request.address = address;
    request.count = count;
    request.data = data;
    CModuleRequestMsg msg;
    msg.linkId = linkId;
    msg.waitFlag = waitFlag;
    msg.block = BlockFor(request);
    // The optional keeps the wait cursor up until the method returns, and only for accesses with a
    // wait flag: writes pass 1, reads 0.
    std::optional<CWaitCursor> wait;
    if (waitFlag != 0) wait.emplace(ui_);
    client->SendSemiSyncMessage(msg);
    // The response block means something only after a completed exchange, so the IPC error is
    // looked at first.
    if (client->LastError() != IPC_OK) return client->LastError();
    return ApplyResponse(request, msg.response.block);
}

// Splits an access into pieces of at most COMM_MAX_CHUNK bytes and stops at the first error;
// pieces done before it stay read or written. If the limit were 100, 250 bytes would go as 100,
// 100 and 50, at offsets 0, 100 and 200. A count of 0 sends nothing and returns 0.
int CCommServerLink::Chunked(uint16_t kind, uint16_t address, uint8_t count, uint8_t* data, uint32_t waitFlag) {
    int rc = 0;
    for (size_t done = 0; done < count;) {
        const uint8_t n = uint8_t(count - done < COMM_MAX_CHUNK ? count - done : COMM_MAX_CHUNK);
        rc = Access(kind, uint16_t(address + done), n, data ? data + done : nullptr, waitFlag);
        if (rc != 0) break;
        done += n;
    }
    return rc;
}

int CCommServerLink::WriteSharedRAM(uint16_t address, uint8_t count, const uint8_t* data) {
    // The request only reads the bytes to write.
    const int rc = Chunked(COMM_REQ_WRITE, address, count, const_cast<uint8_t*>(data), 1);
    ReportResult(rc);
    return rc;
}

int CCommServerLink::ReadSharedRAM(uint16_t address, uint8_t count, uint8_t* data) {
    const int rc = Chunked(COMM_REQ_READ, address, count, data, 0);
    ReportResult(rc);
    return rc;
}

int CCommServerLink::RefreshModuleMode() {
    uint8_t mode = 0;
    int rc = 0;
    // Reads the mode byte at address 0 up to three times, until it is not 0. Only the last result
    // counts: a failed read followed by a good one shows no message box.
    for (int reads = 0; reads < 3 && mode == 0; ++reads) rc = ReadSharedRAM(0, 1, &mode);
    if (rc != 0) ui_.MessageBox(ownerWindow, "Error reading shared ram!", "", MB_OK);
    const uint8_t now = rc != 0 ? uint8_t(MODE_UNKNOWN) : mode;
    const bool changed = now != moduleMode;
    moduleMode = now;
    return changed ? 1 : 0;
}

// Writes the command to address 1 and reads that byte back until it becomes 0 or 0xFF. The return
// value is 0xFF when the write fails, three reads fail or about five seconds pass. A byte of 0xFF
// also ends the wait, and the caller sees it only through `result`.
uint8_t CCommServerLink::SendCommand(uint8_t command, uint8_t* result) {
    uint8_t byte = command;
    if (WriteSharedRAM(1, 1, &byte) != 0) return 0xFF;
    IClock& clock = loop_.Clock();
    const int64_t start = clock.WallSeconds();
    int failures = 0;
    int64_t elapsed = 0;
    while (byte != 0 && byte != 0xFF) {
        if (failures > 2) return 0xFF;
        // Leaves with elapsed at 5 or more, which the test after the loop turns into 0xFF.
        if (elapsed > 4) break;
        if (ReadSharedRAM(1, 1, &byte) != 0) ++failures;
        if (result != nullptr) *result = byte;
        elapsed = clock.WallSeconds() - start;
    }
    if (failures < 3 && elapsed < 5) {
        // Brings moduleMode up to date for the caller, as the command may have changed it.
        RefreshModuleMode();
        return 0;
    }
    return 0xFF;
}

void CCommServerLink::UseLink(uint32_t id) {
    // Reset before the new reference is made, so the old link is detached before the new one is
    // attached. Assigning directly would attach first and detach afterwards.
    linkRef.reset();
    linkId = id;
    linkRef = std::make_unique<CCommLinkRef>(client.get(), linkId);
    // The PLC family gives the platform the module list and firmware files are read for.
    switch (Family()) {
    case COMM_FAMILY_M7: basePlatform = 4; break;
    case COMM_FAMILY_N1M: basePlatform = 10; break;
    default: basePlatform = 2; break;
    }
}

uint32_t CCommServerLink::Family() {
    IPCSimpleMessage property(COMM_MSG_PROPERTY, linkId, COMM_PROPERTY_FAMILY);
    const uint32_t value = client->SendSyncMessage(property);
    // A failed query counts as family 0, so callers need not look at LastError themselves.
    return client->LastError() == IPC_OK ? value : 0;
}

// The result tells whether there is a link to work with, not whether a new one was chosen: when
// the dialog is cancelled or fails, an existing link stays in use and gives 1.
int CCommServerLink::SelectDevice() {
    EnsureConnected();
    IPCSimpleMessage select(COMM_MSG_SELECT_LINK, ownerWindow ? COMM_WINDOW_WORKBENCH : COMM_WINDOW_NONE, 0);
    const uint32_t chosen = client->SendSemiSyncMessage(select, options_.dialogTimeoutMs);
    if (chosen == 0 || client->LastError() != IPC_OK) return linkRef ? 1 : 0;
    UseLink(chosen);
    return 1;
}

// Returns how many module addresses were stored; `addresses` must have room for MODULE_LIST_MAX
// entries. 0 also stands for no link, no connection or an unusable answer.
int CCommServerLink::ReadModuleList(uint16_t* addresses) {
    if (!linkRef || addresses == nullptr || !EnsureConnected()) return 0;
    const bool n1m = basePlatform == 10;
    CMemoryItem item;
    item.memoryKind = 21;
    item.address = n1m ? 268 : 270;
    item.elementCount = n1m ? 64 : (basePlatform == 4 ? 44 : 8);
    item.data.assign(n1m ? 64 : 100, 0);
    const size_t bufferSize = item.data.size();
    CMemoryReadMsg msg;
    msg.linkId = linkId;
    msg.listHandle = nextHandle_++;
    msg.flags = 1;
    msg.list.items.push_back(item);
    {
        CWaitCursor wait(ui_);
        client->SendSemiSyncMessage(msg);
    }
    if (client->LastError() != IPC_OK || msg.response.list.items.size() != 1) return 0;
    const std::vector<uint8_t>& buffer = msg.response.list.items[0].data;
    if (buffer.size() != bufferSize) return 0;
    int found = 0;
    if (n1m) {
        // Two bytes per position here, with the first pair skipped: a match at i = 6 gives address
        // 3.
        for (size_t i = 2; i + 1 < buffer.size() && found < MODULE_LIST_MAX; i += 2)
            if (buffer[i] == 0x38 && buffer[i + 1] == 0x01) addresses[found++] = uint16_t(i / 2);
    } else {
        for (size_t i = 0; i < item.elementCount && i < buffer.size() && found < MODULE_LIST_MAX; ++i) {
            const bool talvo = (basePlatform == 2 && buffer[i] == 0x51) || (basePlatform == 4 && buffer[i] == 0x1A);
            // One byte per position, 11 positions to a base: i = 25 gives base 2, slot 3, so 2 *
            // 256 + 3 = 515.
            if (talvo) addresses[found++] = uint16_t((i / 11) * 256 + i % 11);
        }
    }
    return found;
}

// Returns a request only when the server has accepted it. The server's data are later written
// straight to `data`, so that buffer must live as long as the request; the pollings pass members
// of the link.
std::unique_ptr<CModuleRequest> CCommServerLink::Register(uint16_t address, uint8_t count, uint8_t* data,
                                                          uint8_t rate) {
    auto request = std::make_unique<CModuleRequest>();
    request->kind = COMM_REQ_READ;
    request->base = uint8_t(moduleAddress >> 8);
    request->slot = uint8_t(moduleAddress & 0xFF);
    request->address = address;
    request->count = count;
    request->data = data;
    request->rateCode = rate;
    request->noticeWindow = notifyWindow.get();
    // The handle is our number, by which OnServerMessage finds the request; the registration is
    // the server's, needed by Unregister to end the read.
    request->handle = nextHandle_++;
    request->linkId = linkId;
    CRegisterMsg msg;
    msg.linkId = linkId;
    msg.requestHandle = request->handle;
    msg.block = BlockFor(*request);
    request->registration = client->SendSyncMessage(msg);
    // Refused or not answered: polling stays off, so a later start tries again.
    if (client->LastError() != IPC_OK || request->registration == 0) return nullptr;
    return request;
}

void CCommServerLink::Unregister(std::unique_ptr<CModuleRequest>& request) {
    // Uses the link the read was registered under, which may differ from linkId after another
    // UseLink.
    IPCSimpleMessage stop(COMM_MSG_UNREGISTER, request->linkId, request->registration);
    client->SendSyncMessage(stop);
    request.reset();
}

// A second start while the polling runs changes nothing, not even the window. If the registration
// fails, modeRequest stays empty and the caller has to start again.
void CCommServerLink::StartModePolling(HWND window) {
    if (modeRequest) return;
    modeNotifyWindow = window;
    if (!linkRef || !EnsureConnected()) return;
    modeRequest = Register(0, 1, &moduleMode, COMM_RATE_MODE);
}

void CCommServerLink::StopModePolling() {
    if (!modeRequest) return;
    Unregister(modeRequest);
    modeNotifyWindow = nullptr;
}

void CCommServerLink::StartScanTimePolling(HWND window) {
    if (scanRequest) return;
    scanNotifyWindow = window;
    if (!linkRef || !EnsureConnected()) return;
    // Four bytes from address 6 hold two 16-bit values, low byte first, which OnServerMessage
    // splits into scanTime and maxScanTime.
    scanRequest = Register(6, 4, scanBytes_, COMM_RATE_SCAN);
}

void CCommServerLink::StopScanTimePolling() {
    if (!scanRequest) return;
    Unregister(scanRequest);
    scanNotifyWindow = nullptr;
}

// Fills both mirrors with direct reads first, so the window has data at its first notice, and only
// then starts the timer and the periodic read. The first notice carries 1, later ones 0.
void CCommServerLink::StartMonitorPolling(HWND window) {
    if (monitorRequest) return;
    monitorNotifyWindow = window;
    ReadSharedRAM(STATUS_BLOCK_ADDR, STATUS_BLOCK_SIZE, statusMirror);
    ReadSharedRAM(OUTPUT_BLOCK_ADDR, OUTPUT_BLOCK_SIZE, outputMirror);
    // Makes both copies equal, so the first timer tick does not write the outputs just read back
    // to the module.
    std::memcpy(outputSent, outputMirror, OUTPUT_BLOCK_SIZE);
    SendMessage(monitorNotifyWindow, WM_MODULE_DATA_NOTIFY, 1, 0);
    loop_.SetTimer(notifyWindow.get(), TIMER_MONITOR, MONITOR_POLL_MS);
    if (!linkRef || !EnsureConnected()) return;
    monitorRequest = Register(STATUS_BLOCK_ADDR, STATUS_BLOCK_SIZE, statusMirror, COMM_RATE_STATUS);
}

void CCommServerLink::StopMonitorPolling() {
    // Stopped before the check for a request, because StartMonitorPolling sets the timer even when
    // the registration then fails.
    loop_.KillTimer(notifyWindow.get(), TIMER_MONITOR);
    if (!monitorRequest) return;
    Unregister(monitorRequest);
    monitorNotifyWindow = nullptr;
}

void CCommServerLink::GetAddressText(std::string& text) {
    if (!linkRef || !EnsureConnected()) return;
    IPCSimpleRequest msg(COMM_MSG_LINK_NAME, linkId, 0, std::make_unique<IPCGetStringResp>(COMM_MSG_LINK_NAME));
    client->SendSyncMessage(msg);
    if (client->LastError() != IPC_OK) return;
    const std::string& name = static_cast<IPCGetStringResp*>(msg.GetResponse())->text;
    // Cuts at the first NUL or after 49 characters, whichever comes first; without a NUL, find
    // gives npos and 49 wins. On any failure above, `text` keeps its old value.
    text = name.substr(0, std::min<size_t>(name.find('\0'), 49));
}

void CCommServerLink::GetDeviceTypeName(std::string& text) {
    if (!linkRef || !EnsureConnected()) return;
    IPCSimpleMessage property(COMM_MSG_PROPERTY, linkId, COMM_PROPERTY_FAMILY);
    const uint32_t family = client->SendSyncMessage(property);
    if (client->LastError() != IPC_OK) return;
    switch (family) {
    case COMM_FAMILY_M5_A: text = "KC31"; break;
    case COMM_FAMILY_M5_B: text = "KC32"; break;
    case COMM_FAMILY_M7: text = "KC51"; break;
    case COMM_FAMILY_N1M: text = "N1R???"; break;
    default: break;
    }
}

void CCommServerLink::OnServerMessage(const uint8_t* bytes, size_t length) {
    uint16_t id = 0;
    if (!IPCMessage::PeekId(bytes, length, id) || id != COMM_MSG_PERIODIC_DATA) return;
    CPeriodicDataMsg msg;
    if (!msg.Unpack(bytes, length)) return;
    CModuleRequest* request = nullptr;
    // Only the three running pollings are searched, so a late notice for a stopped one is dropped.
    for (CModuleRequest* r : {modeRequest.get(), scanRequest.get(), monitorRequest.get()})
        if (r != nullptr && r->handle == msg.requestHandle) request = r;
    if (request == nullptr) return;
    if (msg.noticeType == COMM_NOTICE_NEW_DATA) {
        // Data that do not answer this request are dropped, and so is the notice.
        if (ApplyResponse(*request, msg.block) != 0) return;
        if (request == scanRequest.get()) {
            // Low byte first: 0x2C, 0x01 gives 0x012C = 300.
            scanTime = uint16_t(scanBytes_[0] | (scanBytes_[1] << 8));
            maxScanTime = uint16_t(scanBytes_[2] | (scanBytes_[3] << 8));
        }
    }
    SendMessage(notifyWindow.get(), WM_COMM_PERIODIC_NOTICE, msg.noticeType, reinterpret_cast<LPARAM>(request));
}

void CCommServerLink::OnPeriodicNotice(uint16_t type, CModuleRequest* request) {
    if (type == COMM_NOTICE_NEW_DATA) {
        if (request == modeRequest.get())
            SendMessage(modeNotifyWindow, WM_MODULE_MODE_NOTIFY, 0, 0);
        else if (request == scanRequest.get())
            SendMessage(scanNotifyWindow, WM_MODULE_DATA_NOTIFY, 0, 0);
        else if (request == monitorRequest.get())
            SendMessage(monitorNotifyWindow, WM_MODULE_DATA_NOTIFY, 0, 0);
        // The first good data after an error send the status window a single 0; further data find
        // 0 stored and stay silent.
        if (lastCommError != 0 && commStatusWindow != nullptr) {
            SendMessage(commStatusWindow, WM_COMM_STATUS_NOTIFY, 0, 0);
            lastCommError = 0;
        }
    } else if (type == COMM_NOTICE_READ_FAILED) {
        // -1 stands for a failed periodic read, so repeated failures give one notice until good
        // data or another result come in between.
        if (lastCommError != -1 && commStatusWindow != nullptr) {
            SendMessage(commStatusWindow, WM_COMM_STATUS_NOTIFY, WPARAM(-1), 0);
            lastCommError = -1;
        }
    }
}

LRESULT CCommServerLink::OnNotifyWindowMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMM_PERIODIC_NOTICE) {
        auto* request = reinterpret_cast<CModuleRequest*>(lParam);
        // Only a request that is still registered.
        if (request == modeRequest.get() || request == scanRequest.get() || request == monitorRequest.get())
            OnPeriodicNotice(uint16_t(wParam), request);
        return 0;
    }
    if (msg == WM_COMM_CONNECTION_LOST) {
        // The pollings' notices end with the connection: the windows show it at once.
        if (!client->IsConnected()) ReportResult(IPC_ERR_PEER_GONE);
        return 0;
    }
    if (msg == WM_TIMER && wParam == TIMER_MONITOR) {
        if (std::memcmp(outputMirror, outputSent, OUTPUT_BLOCK_SIZE) != 0) {
            // Copied before the write, so a change made to outputMirror during the exchange still
            // differs at the next tick and is sent then.
            std::memcpy(outputSent, outputMirror, OUTPUT_BLOCK_SIZE);
            WriteSharedRAM(OUTPUT_BLOCK_ADDR, OUTPUT_BLOCK_SIZE, outputSent);
        }
    }
    return 0;
}

// Returns 1 only when the user answers yes to all three questions. It works on the first link the
// server reports and leaves linkId and linkRef alone.
int CCommServerLink::SelfTest() {
    std::vector<uint32_t> links;
    for (uint32_t previous = 0;;) {
        IPCSimpleMessage next(COMM_MSG_NEXT_LINK, previous, 0);
        const uint32_t id = client->SendSyncMessage(next);
        // Each id is sent back as `previous` to get the next, and 0 ends the list. The limit of
        // 4096 ends the loop for a server that never answers 0.
        if (id == 0 || client->LastError() != IPC_OK || links.size() >= 4096) break;
        links.push_back(id);
        previous = id;
    }
    if (links.empty()) {
        ui_.MessageBox(nullptr, "No links reported from CommServer\n\nCannot complete test!", "Bummer...", MB_OK);
        return 0;
    }
    const uint32_t first = links.front();
    IPCSimpleRequest nameMsg(COMM_MSG_LINK_NAME, first, 0, std::make_unique<IPCGetStringResp>(COMM_MSG_LINK_NAME));
    client->SendSyncMessage(nameMsg);
    std::string name;
    if (client->LastError() == IPC_OK) {
        name = static_cast<IPCGetStringResp*>(nameMsg.GetResponse())->text;
        name = name.substr(0, std::min<size_t>(name.find('\0'), 31));
    }
    const std::string question = "The CommServer reported " + std::to_string(links.size()) +
        " links, and the first link is named " + name + "\n\nDoes this sound about right?";
    if (ui_.MessageBox(ownerWindow, question, "Heeeey!", MB_YESNO) != IDYES) return 0;
    ui_.MessageBox(nullptr, "Preparing to invoke link status dialog using Windows desktop as parent", "Yeah, so....",
                   MB_OK);
    IPCSimpleMessage status(COMM_MSG_STATUS_DIALOG, COMM_WINDOW_DESKTOP, first);
    client->SendSemiSyncMessage(status, options_.dialogTimeoutMs);
    if (ui_.MessageBox(nullptr, "Did the status dialog come up?", "Because it matters.", MB_YESNO) != IDYES) return 0;
    ui_.MessageBox(nullptr, "Preparing to invoke the edit dialog using NULL as parent", "I'm bored now...", MB_OK);
    IPCSimpleMessage edit(COMM_MSG_EDIT_DIALOG, COMM_WINDOW_NONE, first);
    client->SendSemiSyncMessage(edit, options_.dialogTimeoutMs);
    return ui_.MessageBox(nullptr, "Did the edit dialog come up?", "Only weak minds are bored", MB_YESNO) == IDYES ? 1
                                                                                                                   : 0;
}
