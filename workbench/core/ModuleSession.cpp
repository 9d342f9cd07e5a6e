#include "core/ModuleSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/FirmwareDownload.h"
#include "links/ZeiLink.h"
#include "platform/RecordingUiHost.h"

namespace {

uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// "%d.%d.%d" without the dashes of an all-zero version (the firmware confirmation shows numbers).
std::string VersionText(const uint8_t* v) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", v[0], v[1], v[2] | (v[3] << 8));
    return text;
}

constexpr uint32_t MODE_CHANGE_PAUSE_MS = 100; // the module takes its time to change modes

CModuleSession::Probe& SessionProbe() {
    static CModuleSession::Probe probe;
    return probe;
}
constexpr int SHARED_RAM_TEST_PASSES = 50;

} // namespace

// What the sequences below the session need of a host, for a session: their failures are kept
// as the operation's result, their long operations and progress go to the session's host, and
// they are never shown a dialog.
class CModuleSession::CHostBridge final : public CRecordingUiHost {
public:
    explicit CHostBridge(ISessionHost& host) : host_(host) {}
    std::vector<std::string>* collect = nullptr;

    int MessageBox(CMessageTarget*, std::string_view text, std::string_view, uint32_t) override {
        if (collect != nullptr) collect->emplace_back(text);
        return IDOK;
    }
    void BeginBusy(CMessageTarget*) override {
        if (depth_++ == 0) host_.BeginLongOperation();
    }
    void EndBusy(CMessageTarget*) override {
        if (--depth_ == 0) host_.EndLongOperation();
    }
    void KeepAlive(const CProgress& progress) override { host_.Progress(progress); }
    // The firmware's status window, where the session's host shows one.
    void ShowModeless(CMessageTarget* owner, IModelessWindow& window) override {
        if (IUiHost* shown = host_.StatusWindowHost()) shown->ShowModeless(owner, window);
    }
    void CloseModeless(IModelessWindow& window) override {
        if (IUiHost* shown = host_.StatusWindowHost()) shown->CloseModeless(window);
    }

private:
    ISessionHost& host_;
    int depth_ = 0;
};

std::string SSessionResult::Text() const {
    std::string text;
    for (std::string f : failures) {
        for (char& c : f)
            if (c == '\n') c = ' ';
        text += (text.empty() ? "" : " / ") + f;
    }
    return text;
}

bool ModeAllows(uint8_t mode, ESessionOperation operation) {
    const bool program = mode == MODE_PROGRAM, run = mode == MODE_RUN, boot = mode == MODE_BOOT;
    switch (operation) {
    case OP_READ: return program || run;
    case OP_WRITE: return program;
    case OP_MODE: return program || run;
    case OP_MONITOR: return run;
    case OP_FIRMWARE: return program || boot;
    case OP_HARDWARE_INFO: return program || run || boot;
    case OP_EDIT: return program || run || mode == MODE_OFFLINE;
    }
    return false;
}

std::string ModeLabelText(uint8_t mode) {
    switch (mode) {
    case MODE_STARTUP: return "Startup";
    case MODE_PROGRAM: return "Program";
    case MODE_RUN: return "Run";
    case MODE_BOOT: return "Boot";
    case MODE_OFFLINE: return "** Offline **";
    default: return "";
    }
}

CModuleSession::CModuleSession(CModuleLink& link, CEventLoop& loop, ISessionHost& host, CMessageTarget* owner)
    : link_(&link), loop_(loop), host_(host), owner_(owner), bridge_(std::make_unique<CHostBridge>(host)) {}

CModuleSession::CModuleSession(CEventLoop& loop, ISessionHost& host, CMessageTarget* owner)
    : link_(nullptr), loop_(loop), host_(host), owner_(owner), bridge_(std::make_unique<CHostBridge>(host)) {}

CModuleSession::~CModuleSession() = default;

void CModuleSession::SetProbe(Probe probe) { SessionProbe() = std::move(probe); }

void CModuleSession::Probed(const char* operation) const {
    if (SessionProbe()) SessionProbe()(operation, link_->moduleAddress);
}

CModuleTransfer CModuleSession::Transfer(CConfigStore& store) {
    return CModuleTransfer(*link_, store, state_, *bridge_, loop_, owner_);
}

std::vector<uint16_t> CModuleSession::ModuleAddresses(bool* listFailed) {
    uint16_t addresses[MODULE_LIST_MAX];
    std::fill(std::begin(addresses), std::end(addresses), MODULE_ADDRESS_NONE);
    const int count = std::clamp(link_->ReadModuleList(addresses), 0, MODULE_LIST_MAX);
    if (listFailed != nullptr) {
        auto* zei = dynamic_cast<CZeiLink*>(link_);
        *listFailed = zei != nullptr && zei->LastBaseDefResult() != 0;
    }
    // The offline link lists its one address however it counts.
    if (link_->moduleMode == MODE_OFFLINE) return {addresses[0]};
    return std::vector<uint16_t>(addresses, addresses + count);
}

std::vector<SModuleEntry> CModuleSession::ListModules(bool* listFailed) {
    const std::vector<uint16_t> addresses = ModuleAddresses(listFailed);
    std::vector<SModuleEntry> list;
    if (link_->moduleMode == MODE_OFFLINE) {
        list.push_back({"** Offline **", addresses[0]});
        return list;
    }
    for (const uint16_t a : addresses) {
        char text[32];
        if (link_->basePlatform == 10)
            std::snprintf(text, sizeof text, "Slot %d", a);
        else
            std::snprintf(text, sizeof text, "Base %d : Slot %d", a >> 8, a & 0xFF);
        list.push_back({text, a});
    }
    // The list keeps its entries sorted by text, character by character.
    std::stable_sort(list.begin(), list.end(),
                     [](const SModuleEntry& a, const SModuleEntry& b) { return a.text < b.text; });
    return list;
}

void CModuleSession::SelectModule(uint16_t address, bool readMode) {
    link_->StopModePolling();
    link_->StopScanTimePolling();
    link_->SetModuleAddress(address);
    if (readMode) link_->RefreshModuleMode();
}

STransferOutcome CModuleSession::Read(CConfigStore& store) {
    Probed("Read");
    STransferOutcome out;
    bridge_->collect = &out.failures;
    out.transfer = Transfer(store).Read();
    bridge_->collect = nullptr;
    return out;
}

STransferOutcome CModuleSession::Write(CConfigStore& store) {
    Probed("Write");
    STransferOutcome out;
    bridge_->collect = &out.failures;
    CModuleTransfer transfer = Transfer(store);
    out.transfer = transfer.Write();
    out.failedPieces = transfer.FailedPieces();
    bridge_->collect = nullptr;
    return out;
}

SVerifyOutcome CModuleSession::Verify(CConfigStore& file, CConfigStore* moduleStore) {
    Probed("Verify");
    CConfigStore own;
    CConfigStore& store = moduleStore != nullptr ? *moduleStore : own;
    SVerifyOutcome out;
    static_cast<STransferOutcome&>(out) = Read(store);
    if (out.transfer != TRANSFER_DONE) return out;
    const int fm = store.EncodeAndFingerprint(), ff = file.EncodeAndFingerprint();
    out.same = fm == ff && store.TotalBlocks() == file.TotalBlocks() &&
        std::memcmp(store.Image(), file.Image(), size_t(store.TotalBlocks()) * CFG_BLOCK_SIZE) == 0;
    return out;
}

SSessionResult CModuleSession::ToggleMode() {
    Probed("Mode");
    SSessionResult out;
    link_->StopModePolling();
    link_->RefreshModuleMode();
    uint8_t command = 0;
    if (link_->moduleMode == MODE_PROGRAM)
        command = CMD_GOTO_RUN;
    else if (link_->moduleMode == MODE_RUN)
        command = CMD_GOTO_PROGRAM;
    if (command == 0) return out;
    {
        CBusyScope busy(*bridge_, owner_);
        CEventLoop::CTimerHold noTicks(loop_);
        if (link_->SendCommand(command, nullptr) != 0) out.failures.emplace_back("Error sending mode command!");
        WaitKeepingAlive(*bridge_, loop_.Clock(), MODE_CHANGE_PAUSE_MS, CProgress{});
    }
    link_->RefreshModuleMode();
    return out;
}

bool CModuleSession::ReadScanTimes(uint16_t& scanTime, uint16_t& maxScanTime) {
    uint8_t times[4] = {};
    if (link_->ReadSharedRAM(SR_SCAN_TIME, 4, times) != 0) return false;
    scanTime = uint16_t(times[0] | times[1] << 8);
    maxScanTime = uint16_t(times[2] | times[3] << 8);
    return true;
}

SSessionResult CModuleSession::ReadHardwareInfo(uint8_t (&block)[HW_INFO_SIZE]) {
    Probed("HardwareInfo");
    SSessionResult out;
    std::memset(block, 0xFF, sizeof block);
    uint8_t result = 0;
    link_->SendCommand(CMD_READ_HW_INFO, &result);
    if (result != CMD_RESULT_REFUSED && link_->ReadSharedRAM(SR_DATA_WINDOW, HW_INFO_SIZE, block) != 0)
        out.failures.emplace_back("Error reading shared ram!");
    return out;
}

std::string CModuleSession::ReadOsVersion() {
    const uint8_t mode = link_->moduleMode;
    uint8_t support = 0;
    if ((mode != MODE_PROGRAM && mode != MODE_RUN) || link_->ReadSharedRAM(SR_TRANSFER_SUPPORT, 1, &support) != 0 ||
        support == 0)
        return {};
    uint8_t info[MODULE_INFO_SIZE] = {};
    uint8_t result = 0;
    if (link_->SendCommand(CMD_READ_INFO, &result) != 0 || result == CMD_RESULT_REFUSED ||
        link_->ReadSharedRAM(SR_DATA_WINDOW, MODULE_INFO_SIZE, info) != 0)
        return {};
    return FormatVersion(info + INFO_OFF_OS_VERSION);
}

int CModuleSession::QueryOutputReads() { return ::QueryOutputReads(*link_); }

int CModuleSession::SetOutputReads(int enable) { return ::SetOutputReads(*link_, enable); }

SFirmwareOutcome CModuleSession::DownloadFirmware(const std::string& path) {
    Probed("Firmware");
    SFirmwareOutcome out;
    link_->StopModePolling();
    link_->StopScanTimePolling();
    CFirmwareFile file;
    const FirmwareFileResult rc = OpenFirmwareFile(path, link_->basePlatform, file);
    if (rc == FW_OPEN_FAILED) {
        out.failures.emplace_back("Error opening M5TALVO.CEB!");
        return out;
    }
    if (rc == FW_INVALID) {
        out.failures.emplace_back("M5TALVO.CEB is invalid!");
        return out;
    }
    bridge_->collect = &out.failures;
    CFirmwareDownload download(*link_, *bridge_, loop_, owner_);
    uint8_t info[MODULE_INFO_SIZE];
    download.ReadModuleInfo(state_.oldFirmware != 0, info);
    if (!host_.PrepareFirmware()) {
        out.prepared = false;
        bridge_->collect = nullptr;
        return out;
    }
    if (state_.oldFirmware == 0 && GetU32(info + INFO_OFF_SKIP_CONFIRM) != 0xFFFFFFFF) {
        out.confirmed =
            host_.ConfirmFirmware({VersionText(info + INFO_OFF_OS_VERSION), VersionText(file.newVersion), path});
        if (!out.confirmed) {
            bridge_->collect = nullptr;
            return out;
        }
    }
    out.started = true;
    download.onStage = [this](int stage) { host_.FirmwareStage(EFirmwareStage(stage)); };
    download.stopRequested = [this] { return host_.StopRequested(); };
    out.download = download.Download(file);
    bridge_->collect = nullptr;
    return out;
}

SSharedRamTestOutcome CModuleSession::TestSharedRam(const std::function<uint8_t()>& random) {
    Probed("TestSharedRam");
    SSharedRamTestOutcome out;
    bool stop = false;
    for (int pass = 0; pass < SHARED_RAM_TEST_PASSES && !stop; ++pass) {
        uint8_t written[SR_PIECE_SIZE], read[SR_PIECE_SIZE];
        for (uint8_t& b : written) b = random();
        const char* question = nullptr;
        if (link_->WriteSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, written) != 0)
            question = "Error writing shared ram\n\nContinue test?";
        else if (link_->ReadSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, read) != 0)
            question = "Error reading shared ram!\n\nContinue test?";
        else if (std::memcmp(written, read, sizeof read) != 0)
            question = "Error - Read data doesn't match write data!\n\nContinue test?";
        ++out.passes;
        if (question != nullptr) {
            out.failures.emplace_back(question);
            if (!host_.ContinueTest(question)) stop = true;
        }
    }
    uint8_t pattern[SR_SIZE - 2];
    for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = uint8_t(i + 2);
    link_->WriteSharedRAM(2, uint8_t(sizeof pattern), pattern);
    link_->SendCommand(CMD_DO_TEST, nullptr);
    uint8_t result[4] = {};
    link_->ReadSharedRAM(SR_DATA_WINDOW, 4, result);
    out.doTestResult = GetU32(result);
    return out;
}

void CModuleSession::StartMonitor(CMessageTarget* receiver) {
    Probed("Monitor");
    link_->StartMonitorPolling(receiver);
}

void CModuleSession::StopMonitor() { link_->StopMonitorPolling(); }
