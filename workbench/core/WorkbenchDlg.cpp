#include "core/WorkbenchDlg.h"
#include "config/Captions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "config/ConfigValidator.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"
#include "core/CompareFileDlg.h"
#include "core/FirmwareDownload.h"
#include "links/SharedRamLink.h"

namespace {

// Read Module and Read File over changes ask the question of a module change, word for word.
constexpr const char* MSG_DISCARD_FOR_MODULE = "Selecting a new module will discard changes.\n\nContinue?";
constexpr const char* TITLE_ERROR = CAPTION_ERROR;
constexpr const char* TITLE_ATTENTION = CAPTION_ATTENTION;
constexpr const char* TITLE_OOPS = CAPTION_OOPS;
constexpr const char* TWB_FILTER = "TALVO Files (*.twb)|*.twb|All Files (*.*)|*.*||";
constexpr const char* CEB_FILTER = "TALVO Firmware Files (*.ceb)|*.ceb|All Files (*.*)|*.*||";
constexpr const char* DASHES = "--------";

// The format must hold exactly one conversion for a long, such as %ld; a result beyond 31
// characters is cut.
std::string Printf(const char* format, long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string OctalAddress(int32_t address) {
    char text[16];
    // Octal digits after the V: 1024 becomes "V2000". Callers handle the unmapped address -1
    // before coming here.
    std::snprintf(text, sizeof text, "V%o", unsigned(address));
    return text;
}

// Splits a path into the request's folder (with its trailing '/') and name.
void SplitPath(const std::string& path, CFileRequest& request) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        request.defaultFolder.clear();
        request.defaultName = path;
    } else {
        request.defaultFolder = path.substr(0, slash + 1);
        request.defaultName = path.substr(slash + 1);
    }
}

// Marks a long operation of the window for its lifetime.
class CBusyWindow {
public:
    // A depth rather than a flag, because operations nest: UpdateFirmware holds one mark while
    // ReadModuleConfig adds and removes its own, and the window must stay busy after the inner one
    // ends.
    explicit CBusyWindow(int& depth) : depth_(depth) { ++depth_; }
    ~CBusyWindow() { --depth_; }
    CBusyWindow(const CBusyWindow&) = delete;
    CBusyWindow& operator=(const CBusyWindow&) = delete;

private:
    int& depth_;
};

} // namespace

// One state for the whole process, created on first use, so the click count and the switched-off
// reminder outlive a single window.
CWorkbenchProcessState& WorkbenchProcessState() {
    static CWorkbenchProcessState state;
    return state;
}

// What the window hears from its module session: its long operations keep the person's input
// away and show the wait cursor, their progress keeps the windows painting, and the shared-RAM
// test asks before it goes on.
class CWorkbenchDlg::CWindowSessionHost final : public ISessionHost {
public:
    explicit CWindowSessionHost(CWorkbenchDlg& window) : w_(window) {}
    void BeginLongOperation() override {
        w_.ui_.BeginBusy(&w_);
        w_.ui_.BeginWaitCursor();
    }
    void EndLongOperation() override {
        w_.ui_.EndWaitCursor();
        w_.ui_.EndBusy(&w_);
    }
    void Progress(const CProgress& progress) override { w_.ui_.KeepAlive(progress); }
    bool ContinueTest(const std::string& question) override {
        return w_.Message(question, TITLE_ERROR, MB_YESNO) != IDNO;
    }
    // The firmware update: the backup is saved before the confirmation, which shows where; the
    // window takes no input while the download runs.
    bool PrepareFirmware() override { return w_.SaveFirmwareBackup(); }
    bool ConfirmFirmware(const SFirmwareQuestion& q) override {
        const CFirmwareBackupOutcome& b = w_.backupOutcome_;
        std::string backup = b.state == BACKUP_SAVED ? b.path
            : b.state == BACKUP_UNKNOWN              ? "None: the configuration was not read from this module."
                                                     : "None.";
        CConfirmFirmwareUpdateDlg confirm(q.currentVersion, q.newVersion, q.path, std::move(backup));
        const bool go = w_.ui_.RunModal(&w_, confirm) == IDOK;
        // Nothing happens: the backup made for it goes again.
        if (!go && b.state == BACKUP_SAVED && std::remove(b.path.c_str()) == 0)
            w_.backupOutcome_.state = BACKUP_REMOVED;
        return go;
    }
    void FirmwareStage(EFirmwareStage stage) override {
        if (stage == STAGE_BOOT && w_.view_.windowEnabled) {
            w_.view_.windowEnabled = false;
            w_.NotifyViewChanged();
        }
    }
    IUiHost* StatusWindowHost() override { return w_.firmwareRun_ ? &w_.ui_ : nullptr; }

private:
    CWorkbenchDlg& w_;
};

CWorkbenchDlg::CWorkbenchDlg(CModuleLink* link, IUiHost& ui, CEventLoop& loop, std::string folder, std::string fileName,
                             std::unique_ptr<CWorkbenchWindowFactory> windows)
    : link_(link), ui_(ui), loop_(loop), folder_(std::move(folder)), fileName_(std::move(fileName)),
      sessionHost_(std::make_unique<CWindowSessionHost>(*this)),
      session_(std::make_unique<CModuleSession>(loop, *sessionHost_, this)), state_(session_->State()) {
    std::fill(std::begin(moduleAddresses_), std::end(moduleAddresses_), MODULE_ADDRESS_NONE);
    SetWindowFactory(std::move(windows));
}

void CWorkbenchDlg::SetWindowFactory(std::unique_ptr<CWorkbenchWindowFactory> windows) {
    // A null factory is replaced by the default one, so the rest of the class uses windows_
    // without checking it.
    windows_ = windows != nullptr ? std::move(windows) : std::make_unique<CWorkbenchWindowFactory>();
}

CWorkbenchDlg::~CWorkbenchDlg() {
    DetachFromLoops();
    if (link_ == nullptr) return;
    // Leave nothing in the link that points at this window.
    if (link_->modeNotifyWindow == this) link_->StopModePolling();
    // Each registration is dropped only while it still names this window; one that another window
    // has taken over stays.
    if (link_->scanNotifyWindow == this) link_->StopScanTimePolling();
    if (link_->commStatusWindow == this) link_->commStatusWindow = nullptr;
    if (link_->ownerWindow == this) link_->ownerWindow = nullptr;
}

// ---- Opening, messages, leaving ----------------------------------------------------------------

void CWorkbenchDlg::OnInitDialog() {
    view_.aboutMenuItem = true;
    if (link_ != nullptr) link_->ownerWindow = this;
    const bool open = link_ != nullptr && link_->IsDeviceOpen();
    // Posted rather than called, so that list filling or device selection starts from the loop
    // after this function has returned. A device that is already open needs no selection.
    loop_.PostMessage(this, open ? WM_FILL_MODULE_LIST : WM_START_DEVICE_SELECTION);
}

LRESULT CWorkbenchDlg::OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) {
    // The window's own requests wait until a long operation has ended (a host that ran the loop
    // inside one would deliver them there); the link's notifications are shown at once.
    if (busy_ != 0 && (msg == WM_START_DEVICE_SELECTION || msg == WM_FILL_MODULE_LIST || msg == WM_OPEN_IO_MAP)) {
        // Goes back into the queue with its parameters unchanged, and may come round several times
        // until busy_ is 0.
        loop_.PostMessage(this, msg, wParam, lParam);
        return 0;
    }
    switch (msg) {
    case WM_START_DEVICE_SELECTION: StartDeviceSelection(); break;
    case WM_FILL_MODULE_LIST: FillModuleList(); break;
    case WM_OPEN_IO_MAP: OpenIOMap(); break;
    case WM_MODULE_MODE_NOTIFY: RefreshDisplay(); break;
    case WM_MODULE_DATA_NOTIFY:
        // Only wParam 0 updates the scan times here; other data notifications are ignored by this
        // window.
        if (wParam == 0 && link_ != nullptr) {
            view_.scanTime = Printf("%ld us", link_->scanTime);
            view_.maxScanTime = Printf("%ld us", link_->maxScanTime);
            NotifyViewChanged();
        }
        break;
    // The result travels in an unsigned parameter; going through the signed type brings a negative
    // error code back as negative.
    case WM_COMM_STATUS_NOTIFY: ApplyCommStatus(int(LPARAM(wParam))); break;
    default: break;
    }
    return 0;
}

// Tries the given link first, then an offline one from the factory. A SelectDevice result of 0
// means nothing was selected; when both attempts end that way, or the factory has no offline link,
// the window closes with 0.
void CWorkbenchDlg::StartDeviceSelection() {
    if (link_ == nullptr || link_->SelectDevice() == 0) {
        std::unique_ptr<CModuleLink> offline = windows_->CreateOfflineLink(ui_);
        if (offline == nullptr) {
            EndDialog(0);
            return;
        }
        ownedLink_ = std::move(offline);
        link_ = ownedLink_.get();
        // OnInitDialog registered the window with the earlier link only, so the new one needs its
        // owner set here.
        link_->ownerWindow = this;
        if (link_->SelectDevice() == 0) {
            EndDialog(0);
            return;
        }
    }
    FillModuleList();
}

// OK and Cancel leave the same way and both end with IDOK; the question about unsaved changes is
// asked in Leave.
void CWorkbenchDlg::OnOK() {
    if (TakesInput()) Leave();
}

void CWorkbenchDlg::OnCancel() {
    if (TakesInput()) Leave();
}

void CWorkbenchDlg::OnEditInfo() {
    if (Acts(BTN_EDIT_INFO)) EditModuleInfo();
}

void CWorkbenchDlg::OnReadFile() {
    if (Acts(BTN_READ_FILE) && MayDiscardChanges(MSG_DISCARD_FOR_MODULE)) ReadConfigFile();
}

bool CWorkbenchDlg::MayDiscardChanges(const char* question) {
    return ConfigStatus() != CONFIG_STATUS_CHANGED ||
        Message(question, TITLE_ATTENTION, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void CWorkbenchDlg::OnWriteFile() {
    if (Acts(BTN_WRITE_FILE)) WriteConfigFile();
}

void CWorkbenchDlg::OnHardwareInfo() {
    if (Acts(BTN_HARDWARE_INFO)) ShowHardwareInfo();
}

void CWorkbenchDlg::OnTestSr() {
    if (TakesInput() && view_.testSrVisible) TestSharedRam();
}

void CWorkbenchDlg::Leave() {
    if (ConfigStatus() == CONFIG_STATUS_CHANGED &&
        Message("Exiting now will discard configuration changes.\n\nContinue?", TITLE_ATTENTION,
                MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    // The link can outlive the dialog, so its reports to this window end before the dialog does.
    if (link_ != nullptr) {
        link_->StopModePolling();
        link_->StopScanTimePolling();
        link_->commStatusWindow = nullptr;
    }
    EndDialog(IDOK);
}

int CWorkbenchDlg::Message(const std::string& text, const char* caption, uint32_t flags) {
    return ui_.MessageBox(this, text, caption, flags);
}

// ---- Device and module selection ---------------------------------------------------------------

void CWorkbenchDlg::FillModuleList() {
    if (link_ == nullptr) return;
    CWaitCursor wait(ui_);
    // Clears the old addresses first, so entries beyond the new count do not keep modules of an
    // earlier scan.
    std::fill(std::begin(moduleAddresses_), std::end(moduleAddresses_), MODULE_ADDRESS_NONE);
    // A negative count is treated as an empty list, and a larger one is cut to MODULE_LIST_MAX.
    const int count = std::clamp(link_->ReadModuleList(moduleAddresses_), 0, MODULE_LIST_MAX);
    moduleCount_ = uint8_t(count);
    view_.modules.clear();
    if (link_->moduleMode == MODE_OFFLINE) {
        view_.modules.push_back({"** Offline **", moduleAddresses_[0]});
    } else {
        for (int i = 0; i < count; ++i) {
            const uint16_t a = moduleAddresses_[i];
            char text[32];
            // On platform 10 the whole address is the slot number. Elsewhere the high byte is the
            // base and the low byte the slot, so 0x0103 reads "Base 1 : Slot 3".
            if (link_->basePlatform == 10)
                std::snprintf(text, sizeof text, "Slot %d", a);
            else
                std::snprintf(text, sizeof text, "Base %d : Slot %d", a >> 8, a & 0xFF);
            view_.modules.push_back({text, a});
        }
    }
    // The list keeps its entries sorted by text, character by character.
    std::stable_sort(view_.modules.begin(), view_.modules.end(),
                     [](const CModuleListEntry& a, const CModuleListEntry& b) { return a.text < b.text; });
    // Chosen after the sort, so this is the first entry by text: of slots 2 and 10 it is "Slot
    // 10".
    view_.selectedModule = count > 0 ? 0 : -1;
    SelectionRule();
}

void CWorkbenchDlg::OnSelectModule(int index) {
    if (!TakesInput()) return;
    // An index outside the list counts as no selection, and SelectionRule then empties the window.
    view_.selectedModule = index >= 0 && index < int(view_.modules.size()) ? index : -1;
    SelectionRule();
}

void CWorkbenchDlg::SelectNoModule() {
    ResetStore();
    moduleImage_.reset();
    if (link_ != nullptr) {
        link_->StopModePolling();
        link_->StopScanTimePolling();
        link_->commStatusWindow = nullptr;
        link_->SetModuleAddress(MODULE_ADDRESS_NONE);
    }
    TakeCurrentFingerprint();
    RefreshDisplay();
}

void CWorkbenchDlg::SelectionRule() {
    CWaitCursor wait(ui_);
    if (link_ == nullptr || view_.selectedModule < 0) {
        SelectNoModule();
        return;
    }
    const uint16_t address = view_.modules[size_t(view_.selectedModule)].address;
    if (address == link_->moduleAddress) {
        RefreshDisplay();
        return;
    }
    if (ConfigStatus() == CONFIG_STATUS_CHANGED &&
        Message(MSG_DISCARD_FOR_MODULE, TITLE_ATTENTION, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        view_.selectedModule = -1;
        for (size_t i = 0; i < view_.modules.size(); ++i)
            if (view_.modules[i].address == link_->moduleAddress) view_.selectedModule = int(i);
        RefreshDisplay();
        return;
    }
    ResetStore();
    STransferOutcome outcome;
    {
        CBusyWindow busy(busy_);
        link_->commStatusWindow = nullptr;
        Session().SelectModule(address);
        outcome = Session().Read(store_);
    }
    ShowFailures(outcome, CAPTION_DEFAULT, MB_OK);
    Bookkeep(outcome.transfer, true);
    link_->StartModePolling(this);
    link_->StartScanTimePolling(this);
    RegisterCommStatus();
}

// Makes this window the receiver of communication results and shows a good state, or the offline
// text, until the link reports otherwise. The link must not be null.
void CWorkbenchDlg::RegisterCommStatus() {
    link_->commStatusWindow = this;
    link_->lastCommError = -1;
    ApplyCommStatus(0);
    link_->lastCommError = 0;
}

void CWorkbenchDlg::ApplyCommStatus(int result) {
    // Offline mode takes precedence over the result, so an offline link never shows "Ok" or "Comm
    // Error".
    if (link_ != nullptr && link_->moduleMode == MODE_OFFLINE)
        view_.commStatus.SetText("** Offline **", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE);
    else if (result != 0)
        view_.commStatus.SetText("Comm Error", COLOUR_WHITE, COLOUR_RED);
    else
        view_.commStatus.SetText("Ok", COLOUR_BLACK, COLOUR_GREEN);
    NotifyViewChanged();
}

void CWorkbenchDlg::OnSelectPlc() {
    if (!TakesInput()) return;
    if (link_ == nullptr) return;
    if (ConfigStatus() == CONFIG_STATUS_CHANGED &&
        Message("Selecting a new PLC will discard changes.\n\nContinue?", TITLE_ATTENTION,
                MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    // Giving up the selection leaves the current module, store and list as they were.
    if (link_->SelectDevice() == 0) return;
    view_.selectedModule = -1;
    // Clears the link's module address before the list is filled. Otherwise a module at the same
    // address on the new device would pass for the current one in SelectionRule and would not be
    // read.
    SelectNoModule();
    FillModuleList();
}

void CWorkbenchDlg::OnRescan() {
    if (link_ == nullptr || !Acts(BTN_RESCAN) || !link_->IsDeviceOpen()) return;
    // The refill selects the first entry of the new list. If that is the module in use its edits
    // stay; otherwise SelectionRule asks before discarding them.
    FillModuleList();
}

// ---- Fingerprints ------------------------------------------------------------------------------

void CWorkbenchDlg::SetModuleFingerprint(int value) { fingerprints_.SetModule(value); }
void CWorkbenchDlg::SetFileFingerprint(int value) { fingerprints_.SetFile(value); }
void CWorkbenchDlg::SetCurrentFingerprint(int value) { fingerprints_.SetCurrent(value); }
// Call this after changing the store; ConfigStatus otherwise goes on judging the contents from
// before the change.
void CWorkbenchDlg::TakeCurrentFingerprint() { SetCurrentFingerprint(store_.EncodeAndFingerprint()); }

void CWorkbenchDlg::ResetStore() {
    store_.Reset(true);
    configFile_.clear();
}

CReportHeading CWorkbenchDlg::ReportHeading() {
    CReportHeading heading;
    if (const CIOConfigBlock* io = store_.IOConfig()) heading.configuration = io->name;
    if (view_.selectedModule >= 0 && view_.selectedModule < int(view_.modules.size()))
        heading.module = view_.modules[size_t(view_.selectedModule)].text;
    if (link_ != nullptr) {
        std::string type, address;
        link_->GetDeviceTypeName(type);
        link_->GetAddressText(address);
        heading.controller = type.empty() ? address : address.empty() ? type : type + " " + address;
    }
    // The file the configuration came from or went to, and whether it was changed since.
    if (!configFile_.empty())
        heading.file = configFile_ + (fingerprints_.File() == fingerprints_.Current() ? "" : " (changed since)");
    return heading;
}

// ---- Module transfers --------------------------------------------------------------------------

void CWorkbenchDlg::OnReadModule() {
    if (!Acts(BTN_READ_MODULE) || !MayDiscardChanges(MSG_DISCARD_FOR_MODULE)) return;
    CWaitCursor wait(ui_);
    ReadModuleConfig();
}

void CWorkbenchDlg::OnWriteModule() {
    if (!Acts(BTN_WRITE_MODULE)) return;
    CWaitCursor wait(ui_);
    WriteModuleConfig();
}

CModuleSession& CWorkbenchDlg::Session() {
    session_->SetLink(*link_);
    return *session_;
}

void CWorkbenchDlg::ShowFailures(const SSessionResult& result, const char* caption, uint32_t flags) {
    for (const std::string& text : result.failures) Message(text, caption, flags);
}

void CWorkbenchDlg::Bookkeep(ETransferResult result, bool read) {
    const int fingerprint = store_.EncodeAndFingerprint();
    if (result == TRANSFER_DONE) {
        SetModuleFingerprint(fingerprint);
        moduleImage_.emplace(store_.Image(), store_.Image() + CFG_IMAGE_SIZE);
    } else if (read && result == TRANSFER_NOTHING && link_->moduleMode == MODE_OFFLINE) {
        // Offline the fresh configuration is where the work starts: unchanged until edited.
        SetModuleFingerprint(fingerprint);
        moduleImage_.reset();
    } else if (read || result == TRANSFER_FAILED) {
        // Nothing was read (a module in Startup or Boot), or a failure was reported: what the
        // window holds is not the module's configuration. A write that sent nothing leaves the
        // module as it was.
        SetModuleFingerprint(-1);
        moduleImage_.reset();
    }
    SetCurrentFingerprint(fingerprint);
    RefreshDisplay();
}

void CWorkbenchDlg::ReadModuleConfig() {
    if (link_ == nullptr) return;
    // Read aside: a read that fails leaves the configuration, the module information and the
    // status as they were (its message says it failed).
    CConfigStore read;
    uint8_t info[MODULE_INFO_SIZE];
    std::memcpy(info, state_.info, sizeof info);
    STransferOutcome outcome;
    {
        CBusyWindow busy(busy_);
        outcome = Session().Read(read);
    }
    ShowFailures(outcome, CAPTION_DEFAULT, MB_OK);
    const ETransferResult result = outcome.transfer;
    if (result == TRANSFER_FAILED) {
        std::memcpy(state_.info, info, sizeof info);
        RefreshDisplay();
        return;
    }
    store_.Swap(read);
    Bookkeep(result, true);
}

void CWorkbenchDlg::WriteModuleConfig() {
    if (link_ == nullptr) return;
    STransferOutcome outcome;
    {
        CBusyWindow busy(busy_);
        outcome = Session().Write(store_);
    }
    // One message per piece that failed, in order.
    ShowFailures(outcome, CAPTION_DEFAULT, MB_OK);
    Bookkeep(outcome.transfer, false);
}

// Needs a link: it asks the module for its mode and redraws, without the null test its callers
// make.
void CWorkbenchDlg::RefreshMode() {
    link_->RefreshModuleMode();
    RefreshDisplay();
}

void CWorkbenchDlg::OnModeButton() {
    if (!Acts(BTN_MODE)) return;
    CWaitCursor wait(ui_);
    ToggleModuleMode();
}

void CWorkbenchDlg::ToggleModuleMode() {
    if (link_ == nullptr) return;
    SSessionResult toggled;
    {
        // The module takes its time to change modes; the windows keep painting meanwhile.
        CBusyWindow busyWindow(busy_);
        toggled = Session().ToggleMode();
    }
    ShowFailures(toggled, "", MB_OK);
    RefreshDisplay();
    link_->StartModePolling(this);
}

int CWorkbenchDlg::QueryOutputReads() {
    if (link_ == nullptr) return OUTPUT_READS_UNKNOWN;
    return Session().QueryOutputReads();
}

int CWorkbenchDlg::SetOutputReads(int enable) {
    if (link_ == nullptr) return OUTPUT_READS_UNKNOWN;
    return Session().SetOutputReads(enable);
}

// ---- Configuration files -----------------------------------------------------------------------

void CWorkbenchDlg::ReadConfigFile() {
    CFileRequest request;
    request.title = "Open";
    request.filter = TWB_FILTER;
    request.defaultExtension = "twb";
    request.fileMustExist = true;
    SplitPath(TwbProposedPath(folder_, fileName_), request);
    std::optional<std::string> path = ui_.OpenFile(this, request);
    if (!path) return;
    TwbRememberChoice(*path, folder_, fileName_);
    // Read aside: a file that cannot be read leaves the configuration and its status as they were.
    CConfigStore read;
    const TwbReadResult rc = ReadTwbFile(*path, read);
    if (rc != TWB_OK) {
        Message(TwbReadMessage(rc), TITLE_ERROR, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    store_.Swap(read);
    configFile_ = *path;
    SetFileFingerprint(store_.EncodeAndFingerprint());
    SetCurrentFingerprint(store_.EncodeAndFingerprint());
    RefreshDisplay();
    // A file that decodes may still break the rules (edited by hand, checksum adjusted): it stays
    // loaded, and the user learns what the module would be given.
    const std::string warning = ConfigRuleWarning(store_);
    if (!warning.empty()) Message(warning, TITLE_ATTENTION, MB_OK | MB_ICONEXCLAMATION);
}

void CWorkbenchDlg::WriteConfigFile() {
    CFileRequest request;
    request.title = "Save As";
    request.filter = TWB_FILTER;
    request.defaultExtension = "twb";
    request.askBeforeOverwrite = true;
    SplitPath(TwbProposedPath(folder_, fileName_), request);
    std::optional<std::string> path = ui_.SaveFile(this, request);
    if (!path) return;
    TwbRememberChoice(*path, folder_, fileName_);
    const int rc = WriteTwbFile(*path, store_);
    if (rc != 0) {
        // Nothing was written (the previous file, if any, is intact): the file fingerprint stays.
        Message("Error writing configuration to file!\n\n" + std::string(std::strerror(rc)), TITLE_ERROR,
                MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    configFile_ = *path;
    SetFileFingerprint(store_.EncodeAndFingerprint());
    SetCurrentFingerprint(store_.EncodeAndFingerprint());
    RefreshDisplay();
}

// ---- Windows opened from the main window -------------------------------------------------------

void CWorkbenchDlg::OnConfigIO() {
    if (!Acts(BTN_CONFIG_IO)) return;
    std::unique_ptr<IModalDialog> configure = windows_->CreateConfigureIO(ui_, store_);
    if (configure == nullptr) return;
    const bool ok = ui_.RunModal(this, *configure) == IDOK;
    configure.reset();
    CIOConfigBlock* io = store_.IOConfig();
    CWorkbenchProcessState& process = WorkbenchProcessState();
    // The reminder appears only after OK, on a link that is not an I/O controller, when the
    // configuration uses PLC outputs that have no address yet, and while it has not been switched
    // off.
    if (ok && link_ != nullptr && link_->isIoController == 0 && io != nullptr && io->outputMapAddress == -1 &&
        io->UsesPlcOutputs() && process.mapOutputsReminder) {
        if (std::unique_ptr<IMapOutputsPrompt> prompt = windows_->CreateMapOutputsPrompt(ui_)) {
            // Posted, so the map opens only after this handler has retaken the fingerprint and
            // redrawn the window.
            if (ui_.RunModal(this, *prompt) == IDOK) loop_.PostMessage(this, WM_OPEN_IO_MAP);
            // Read after either answer, so declining the map can still switch the reminder off for
            // the rest of the process.
            if (prompt->DontShowAgain()) process.mapOutputsReminder = false;
        }
    }
    // Done whichever way the dialog was closed, so the fingerprint covers anything it changed in
    // the store.
    TakeCurrentFingerprint();
    RefreshDisplay();
}

void CWorkbenchDlg::OnIOMap() {
    if (!Acts(BTN_IO_MAP)) return;
    OpenIOMap();
}

void CWorkbenchDlg::OpenIOMap() {
    CIOConfigBlock* io = store_.IOConfig();
    if (io == nullptr || link_ == nullptr) return;
    std::unique_ptr<IModalDialog> map = windows_->CreateIOMap(ui_, *io, link_->isIoController, ReportHeading());
    if (map != nullptr && ui_.RunModal(this, *map) == IDOK) {
        TakeCurrentFingerprint();
        RefreshDisplay();
    }
}

// Takes ownership of the list window and frees it on return. It goes by Changed instead of the
// dialog's result, so edits count however the window was closed.
void CWorkbenchDlg::RunStoreList(std::unique_ptr<IStoreListDlg> list) {
    if (list == nullptr) return;
    ui_.RunModal(this, *list);
    if (list->Changed()) {
        TakeCurrentFingerprint();
        RefreshDisplay();
    }
}

void CWorkbenchDlg::OnPresetTables() {
    if (!Acts(BTN_PRESET_TABLES)) return;
    RunStoreList(windows_->CreatePresetTables(ui_, store_));
}

void CWorkbenchDlg::OnPulseProfiles() {
    if (!Acts(BTN_PULSE_PROFILES)) return;
    RunStoreList(windows_->CreatePulseProfiles(ui_, store_));
}

void CWorkbenchDlg::OnMonitor() {
    if (!Acts(BTN_MONITOR) || link_ == nullptr) return;
    std::unique_ptr<IModalDialog> monitor = windows_->CreateMonitor(ui_, *link_, store_.IOConfig());
    if (monitor == nullptr) return;
    // The monitor polls through the same link, so this window withdraws its own reports first and
    // registers again once the monitor is gone.
    link_->StopModePolling();
    link_->StopScanTimePolling();
    link_->commStatusWindow = nullptr;
    ui_.RunModal(this, *monitor);
    monitor.reset();
    // Output reads may be suspended by the time the monitor closes, so the state is queried again
    // and the user may turn them back on. I/O controllers skip this.
    if (link_->isIoController == 0) {
        state_.outputReadState = QueryOutputReads();
        if (state_.outputReadState == OUTPUT_READS_SUSPENDED &&
            Message("TALVO reading of controller outputs is currently suspended.\n\n"
                    "Would you like me to re-enable them?",
                    TITLE_ATTENTION, MB_YESNO) == IDYES)
            state_.outputReadState = SetOutputReads(1);
    }
    link_->StartModePolling(this);
    link_->StartScanTimePolling(this);
    RegisterCommStatus();
    RefreshDisplay();
}

void CWorkbenchDlg::OnClearConfig() {
    if (!TakesInput()) return;
    // Asks each time, even without pending changes, as the store is emptied either way.
    if (Message("Clear current config and lose changes?", TITLE_ATTENTION, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    ResetStore();
    store_.ClearImage();
    // Only the current fingerprint is retaken. Those of the module and the file stay, so the
    // cleared store is still compared with what they hold.
    TakeCurrentFingerprint();
    RefreshDisplay();
}

void CWorkbenchDlg::OnTotalBlocksClick() {
    if (!TakesInput()) return;
    CWorkbenchProcessState& process = WorkbenchProcessState();
    const uint32_t now = loop_.Clock().TickCount();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
    // gives 512. The fourth click counted as quick makes the shared RAM test visible.
    if (now - process.lastTotalBlocksClick < 5000) {
        ++process.quickClicks;
        if (process.quickClicks > 3 && !view_.testSrVisible) {
            view_.testSrVisible = true;
            NotifyViewChanged();
        }
    }
    process.lastTotalBlocksClick = now;
}

void CWorkbenchDlg::OnSysCommand(uint32_t id) {
    if (!TakesInput()) return;
    // Windows uses the low four bits of a system command itself, so all of 16 to 31 stand for the
    // one menu item 16.
    if (id >= 16 && id <= 31) ShowAbout();
}

// ---- Module information tools ------------------------------------------------------------------

void CWorkbenchDlg::OnUpdateFirmware() {
    if (!Acts(BTN_UPDATE_FIRMWARE)) return;
    UpdateFirmware();
}

void CWorkbenchDlg::ShowHardwareInfo() {
    if (link_ == nullptr) return;
    uint8_t block[HW_INFO_SIZE];
    const SSessionResult read = Session().ReadHardwareInfo(block);
    if (!read.Ok()) {
        ShowFailures(read, TITLE_ERROR, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CHardwareInfoDlg dialog(block);
    ui_.RunModal(this, dialog);
}

void CWorkbenchDlg::EditModuleInfo() {
    CIOConfigBlock* io = store_.IOConfig();
    if (io == nullptr) return;
    CEditModuleInfoDlg dialog(io->name, io->description);
    // The texts reach the store only after OK; any other result leaves both store and fingerprint
    // untouched.
    if (ui_.RunModal(this, dialog) != IDOK) return;
    io->description = dialog.Description();
    io->name = dialog.Name();
    TakeCurrentFingerprint();
    RefreshDisplay();
}

void CWorkbenchDlg::OnCompareWithFile() {
    if (!TakesInput()) return;
    CFileRequest request;
    request.title = CCompareFileDlg::TITLE;
    request.filter = CCompareFileDlg::FILTER;
    request.fileMustExist = true;
    SplitPath(TwbProposedPath(folder_, fileName_), request);
    const std::optional<std::string> path = ui_.OpenFile(this, request);
    if (!path) return;
    CCompareFileDlg dialog(store_, *path);
    ui_.RunModal(this, dialog);
}

void CWorkbenchDlg::ShowAbout() {
    CAboutDlg dialog;
    ui_.RunModal(this, dialog);
}

void CWorkbenchDlg::TestSharedRam() {
    if (link_ == nullptr) return;
    CWaitCursor wait(ui_);
    // Every fault of a pass is asked about at once (No stops the test after that pass).
    const SSharedRamTestOutcome tested = Session().TestSharedRam([this] { return uint8_t(random_()); });
    char text[32];
    std::snprintf(text, sizeof text, "DoTest returned %08X", tested.doTestResult);
    Message(text, "", MB_OK);
}

// ---- Firmware update ---------------------------------------------------------------------------

void CWorkbenchDlg::UpdateFirmware() {
    if (link_ == nullptr) return;
    CBusyWindow busy(busy_);
    CModuleLink& link = *link_;
    ui_.BeginWaitCursor();
    link.StopModePolling();
    link.StopScanTimePolling();
    link.commStatusWindow = nullptr;

    CFileRequest request;
    request.title = "Open";
    request.filter = CEB_FILTER;
    request.defaultExtension = "CEB";
    request.fileMustExist = true;
    const std::string libraryFolder = firmwareFolder_.empty() ? WorkbenchLibraryFolder() : firmwareFolder_;
    SplitPath(FirmwareProposedPath(libraryFolder, link.basePlatform), request);
    std::optional<std::string> path = ui_.OpenFile(this, request);
    bool sent = false;
    if (path) {
        firmwareRun_ = true;
        const SFirmwareOutcome outcome = Session().DownloadFirmware(*path);
        firmwareRun_ = false;
        if (view_.windowEnabled == false) {
            view_.windowEnabled = true;
            NotifyViewChanged();
        }
        sent = outcome.started;
        ShowFailures(outcome, TITLE_OOPS, MB_OK | MB_ICONEXCLAMATION);
    }
    // The module is read again once the download has changed it; an update that sent nothing
    // leaves the configuration on screen, edits and all.
    link.RefreshModuleMode();
    if (sent)
        ReadModuleConfig();
    else
        RefreshDisplay();
    link.StartModePolling(this);
    link.StartScanTimePolling(this);
    RegisterCommStatus();
    ui_.EndWaitCursor();
}

void CWorkbenchDlg::SetFirmwareBackup(bool make, std::string path) {
    makeBackup_ = make;
    backupPath_ = std::move(path);
}

bool CWorkbenchDlg::SaveFirmwareBackup() {
    backupOutcome_ = {};
    if (!makeBackup_) return true;
    // Only a configuration known to be the module's is saved: read from it, or written to it and
    // read back, and nothing read since that says otherwise.
    if (!moduleImage_ || link_->moduleMode == MODE_BOOT) {
        backupOutcome_.state = BACKUP_UNKNOWN;
        return true;
    }
    std::string path = backupPath_;
    if (path.empty()) {
        path = FirmwareBackupName(link_->moduleAddress, std::time(nullptr));
        if (!folder_.empty()) path = (std::filesystem::path(folder_) / path).string();
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error) path = absolute.lexically_normal().string();
    }
    backupOutcome_.path = path;
    if (int rc = WriteTwbImage(path, moduleImage_->data()); rc != 0) {
        backupOutcome_.state = BACKUP_FAILED;
        backupOutcome_.error = rc;
        Message("The module's configuration cannot be saved to " + path + ": " + std::strerror(rc) +
                    ".\n\nNothing was downloaded.",
                TITLE_OOPS, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    backupOutcome_.state = BACKUP_SAVED;
    return true;
}

// ---- Display -----------------------------------------------------------------------------------

// What enables `button` while it is disabled in `mode` (MODULE_ADDRESS_NONE's row: no module).
std::string WorkbenchEnabledBy(int mode, WorkbenchButton button) {
    const bool editing = button <= BTN_WRITE_FILE; // Edit, Config IO, I/O Map, tables, profiles, files
    switch (mode) {
    case MODE_STARTUP: return "The module is starting up: wait until it shows Program or Run.";
    case MODE_PROGRAM:
        if (button == BTN_MONITOR) return "Monitor I/O works in Run mode: press Goto RUN! first.";
        break;
    case MODE_RUN:
        if (button == BTN_WRITE_MODULE)
            return "Writing the configuration needs Program mode: press Goto PROGRAM! first.";
        if (button == BTN_UPDATE_FIRMWARE)
            return "Updating the firmware needs Program mode: press Goto PROGRAM! first.";
        break;
    case MODE_BOOT: return "The module is in Boot mode (no firmware running): Update Firmware installs it.";
    case MODE_OFFLINE:
        if (!editing) return "Offline: choose a PLC or IO controller with Select PLC to reach a module.";
        break;
    default: break;
    }
    return "Select a module in Installed Modules first.";
}

void CWorkbenchDlg::RefreshDisplay() {
    CWorkbenchView& v = view_;
    if (link_ == nullptr || link_->moduleAddress == MODULE_ADDRESS_NONE) {
        v.name.clear();
        v.description.clear();
        v.addressLabel.clear();
        v.addressText.clear();
        v.typeText.clear();
        v.inputsAddress.clear();
        for (std::string& t : v.inputTexts) t.clear();
        v.booterVersion = v.osVersion = DASHES;
        v.totalPresetTables = v.totalPulseProfiles = "----";
        v.modeLabel.SetText("", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE);
        v.configStatus.SetText("", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE);
        v.modeButtonText = "------";
        v.enabled.fill(false);
        for (int b = 0; b < BTN_COUNT; ++b) v.enabledBy[size_t(b)] = WorkbenchEnabledBy(-1, WorkbenchButton(b));
        v.outputsAddress.SetText("", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE);
        v.commStatus.SetText("", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE);
        NotifyViewChanged();
        return;
    }

    // 1. Mode label, mode button and the enables.
    struct ModeRow {
        const char* label;
        LabelColour text, background;
        const char* button;
        bool editing, monitor, read, write, firmware, hardware, rescan;
    };
    static const ModeRow STARTUP{"Startup", COLOUR_WHITE, COLOUR_RED, "--------", false, false,
                                 false,     false,        false,      false,      false};
    static const ModeRow PROGRAM{"Program", COLOUR_BLACK, COLOUR_YELLOW, "Goto RUN!", true, false,
                                 true,      true,         true,          true,        true};
    static const ModeRow RUN{"Run", COLOUR_BLACK, COLOUR_GREEN, "Goto PROGRAM!", true, true, true, false,
                             false, true,         true};
    static const ModeRow BOOT{"Boot", COLOUR_WHITE, COLOUR_RED, "--------", false, false,
                              false,  false,        true,       true,       false};
    static const ModeRow OFFLINE{"** Offline **",
                                 COLOUR_BUTTON_TEXT,
                                 COLOUR_BUTTON_FACE,
                                 "--------",
                                 true,
                                 false,
                                 false,
                                 false,
                                 false,
                                 false,
                                 false};
    const ModeRow* row = nullptr;
    switch (link_->moduleMode) {
    case MODE_STARTUP: row = &STARTUP; break;
    case MODE_PROGRAM: row = &PROGRAM; break;
    case MODE_RUN: row = &RUN; break;
    case MODE_BOOT: row = &BOOT; break;
    case MODE_OFFLINE: row = &OFFLINE; break;
    default: break; // unknown (a failed read): everything stays as it was
    }
    if (row != nullptr) {
        v.modeLabel.SetText(row->label, row->text, row->background);
        v.modeButtonText = row->button;
        v.enabled[BTN_MODE] = link_->moduleMode == MODE_PROGRAM || link_->moduleMode == MODE_RUN;
        for (WorkbenchButton b : {BTN_EDIT_INFO, BTN_CONFIG_IO, BTN_IO_MAP, BTN_PRESET_TABLES, BTN_PULSE_PROFILES,
                                  BTN_READ_FILE, BTN_WRITE_FILE})
            v.enabled[b] = row->editing;
        v.enabled[BTN_MONITOR] = row->monitor;
        v.enabled[BTN_READ_MODULE] = row->read;
        v.enabled[BTN_WRITE_MODULE] = row->write;
        v.enabled[BTN_UPDATE_FIRMWARE] = row->firmware;
        v.enabled[BTN_HARDWARE_INFO] = row->hardware;
        v.enabled[BTN_RESCAN] = row->rescan;
        for (int b = 0; b < BTN_COUNT; ++b)
            v.enabledBy[size_t(b)] =
                v.enabled[size_t(b)] ? std::string() : WorkbenchEnabledBy(link_->moduleMode, WorkbenchButton(b));
    }

    // 2. The device.
    link_->GetAddressLabel(v.addressLabel);
    link_->GetAddressText(v.addressText);
    link_->GetDeviceTypeName(v.typeText);

    // 3. The IO configuration.
    if (const CIOConfigBlock* io = store_.IOConfig()) {
        v.name = io->name;
        v.description = io->description;
        v.inputsAddress = io->inputMapAddress == -1 ? DASHES : OctalAddress(io->inputMapAddress);
        if (io->outputMapAddress == -1)
            v.outputsAddress.SetText(DASHES, COLOUR_BLACK, COLOUR_BUTTON_FACE);
        else
            v.outputsAddress.SetText(
                OctalAddress(io->outputMapAddress), COLOUR_BLACK,
                state_.outputReadState == OUTPUT_READS_SUSPENDED ? COLOUR_YELLOW : COLOUR_BUTTON_FACE);
        for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
            // "%s\n%s": the function's description, then its scaling's, each empty when absent.
            std::string text;
            if (const CInputFunction* f = io->Function(slot)) f->Description(text);
            text += "\n";
            if (const CScaling* s = io->Scaling(slot)) text += s->DescribeScaling();
            v.inputTexts[size_t(slot)] = text;
        }
        for (int out = 0; out < IO_OUTPUT_COUNT; ++out) io->DescribeOutput(out, v.outputTexts[size_t(out)]);
        v.freeBlocks = Printf("%ld", 256L - store_.TotalBlocks());
        v.totalBlocks = Printf("%ld", 256L);
    }
    // 4. Tables and profiles.
    v.totalPresetTables = Printf("%ld", store_.PresetTableCount());
    v.totalPulseProfiles = Printf("%ld", store_.PulseProfileCount());
    // 5. Versions.
    v.osVersion = FormatVersion(state_.info + INFO_OFF_OS_VERSION);
    v.booterVersion = FormatVersion(state_.info + INFO_OFF_BOOTER_VERSION);
    // 6. Configuration status.
    v.configStatus.SetState(ConfigStatusLabel(ConfigStatus(), link_->moduleMode == MODE_OFFLINE));
    NotifyViewChanged();
}
