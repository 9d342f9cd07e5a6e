#pragma once
// The main window "TALVO Workbench": its state, the handlers of its controls and the view state
// (every text, colour and enable) a view shows. Everything runs on the windows' thread.
//
// A host creates it with the link, the UI host and the event loop, and runs it with
// IUiHost::RunModal. OnInitDialog posts the start of device selection (or of the module list) to
// the window; the host's loop delivers it. The view forwards the user's actions to the On...
// handlers and reads View() after each of them (or on onViewChanged).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "core/ConfigFile.h"
#include "core/FirmwareUpdate.h"
#include "core/ModuleInfoDlgs.h"
#include "core/ModuleSession.h"
#include "core/ModuleTransfer.h"
#include "core/StatusLabel.h"
#include "core/WorkbenchWindows.h"
#include "links/ModuleLink.h"
#include "links/ModuleProtocol.h"
#include "platform/EventLoop.h"
#include "platform/UiHost.h"

class CIOConfigBlock;

inline constexpr uint32_t WM_START_DEVICE_SELECTION = 0x8064;
inline constexpr uint32_t WM_FILL_MODULE_LIST = 0x8001;
inline constexpr uint32_t WM_OPEN_IO_MAP = 0x8000;

// The buttons whose enable state the display refresh decides.
enum WorkbenchButton : int {
    BTN_EDIT_INFO,
    BTN_CONFIG_IO,
    BTN_IO_MAP,
    BTN_PRESET_TABLES,
    BTN_PULSE_PROFILES,
    BTN_READ_FILE,
    BTN_WRITE_FILE,
    BTN_MONITOR,
    BTN_READ_MODULE,
    BTN_WRITE_MODULE,
    BTN_UPDATE_FIRMWARE,
    BTN_HARDWARE_INFO,
    BTN_RESCAN,
    BTN_MODE,
    BTN_COUNT
};

struct CModuleListEntry {
    std::string text;
    uint16_t address;
};

// Everything the main window shows.
struct CWorkbenchView {
    // "Current PLC"
    std::string typeText;
    std::string addressLabel = "Address:";
    std::string addressText;
    CStatusLabel commStatus;
    // "Installed Modules": entries sorted by text; -1 = none selected.
    std::vector<CModuleListEntry> modules;
    int selectedModule = -1;
    // "Config Information"
    std::string totalBlocks;
    std::string freeBlocks;
    CStatusLabel configStatus{"**Changed**", COLOUR_WHITE, COLOUR_RED};
    // "Current Module"
    std::string name;
    std::string description;
    // "Module Status"
    CStatusLabel modeLabel{"PGM", COLOUR_BLACK, COLOUR_YELLOW};
    std::string scanTime;
    std::string maxScanTime;
    std::string booterVersion = "--------";
    std::string osVersion = "--------";
    // "Module Configuration": Ch1/Fn1 .. Ch2/Fn2, Out 0 .. Out 3
    std::array<std::string, 4> inputTexts;
    std::array<std::string, 4> outputTexts;
    std::string inputsAddress;
    CStatusLabel outputsAddress;
    std::string totalPresetTables;
    std::string totalPulseProfiles;
    // "Utility Functions"
    std::string modeButtonText = "------";
    std::array<bool, BTN_COUNT> enabled{};
    // For each disabled button, what enables it (its tooltip); empty while it is enabled.
    std::array<std::string, BTN_COUNT> enabledBy{};
    bool testSrVisible = false;
    // False while the firmware download runs.
    bool windowEnabled = true;
    // The system menu's "&About TALVO Workbench..." item, added on opening.
    bool aboutMenuItem = false;
};

// Values that live as long as the library is loaded, across openings of the main window.
struct CWorkbenchProcessState {
    bool mapOutputsReminder = true;
    uint32_t lastTotalBlocksClick = 0; // tick count
    int quickClicks = 0;
};
CWorkbenchProcessState& WorkbenchProcessState();

// What enables a disabled button of the main window in module mode `mode` (-1: no module
// selected), as its tooltip says.
std::string WorkbenchEnabledBy(int mode, WorkbenchButton button);

class CWorkbenchDlg : public IModalDialog, public CMessageTarget {
public:
    // `link` may be null (nothing to reach). The window copies folder and file name. `windows`
    // creates the windows it opens (null: the workbench's own, CWorkbenchWindowFactory).
    CWorkbenchDlg(CModuleLink* link, IUiHost& ui, CEventLoop& loop, std::string folder, std::string fileName,
                  std::unique_ptr<CWorkbenchWindowFactory> windows = nullptr);
    ~CWorkbenchDlg() override;

    static constexpr const char* TITLE = "TALVO Workbench";

    using ViewType = CWorkbenchView;
    const CWorkbenchView& View() const { return view_; }

    void SetWindowFactory(std::unique_ptr<CWorkbenchWindowFactory> windows);
    CWorkbenchWindowFactory& WindowFactory() { return *windows_; }
    // The folder in which Update Firmware looks for the platform's firmware (trailing '/');
    // by default the folder of the workbench library.
    void SetFirmwareFolder(std::string folder) { firmwareFolder_ = std::move(folder); }
    // Before a firmware download the module's configuration (as last read from or written to the
    // module) is saved to a .twb file: `path`, or, when empty, FirmwareBackupName in the folder of
    // the configuration files. `make` false: no backup. Made unless told otherwise.
    void SetFirmwareBackup(bool make, std::string path = {});
    const CFirmwareBackupOutcome& FirmwareBackup() const { return backupOutcome_; }

    // Opening, leaving.
    void OnInitDialog() override;
    // The handlers of the person's actions act only while the window takes input: not while a
    // long operation of it runs (a transfer, a firmware download), and a button only while it is
    // enabled (or, Test SR, shown).
    void OnOK() override;     // Quit (the default button)
    void OnCancel() override; // window close
    void Leave();

    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    // Control handlers.
    void OnSelectPlc();
    void OnRescan();
    void OnSelectModule(int index); // a list entry, -1 for none
    void OnEditInfo();
    void OnConfigIO();
    void OnIOMap();
    void OnPresetTables();
    void OnPulseProfiles();
    void OnWriteModule();
    void OnReadModule();
    void OnWriteFile();
    void OnReadFile();
    void OnModeButton();
    void OnMonitor();
    void OnUpdateFirmware();
    void OnHardwareInfo();
    void OnClearConfig();
    void OnTestSr();
    void OnTotalBlocksClick();
    void OnSysCommand(uint32_t id); // 16..31 open the About box
    // File menu, Compare with File...: the differences between the configuration on screen and a
    // .twb or .json file the person chooses; changes nothing.
    void OnCompareWithFile();

    // The sequences behind the controls. ReadModuleConfig and WriteModuleConfig end with the
    // fingerprint bookkeeping and a refresh.
    void ReadModuleConfig();
    void WriteModuleConfig();
    void ToggleModuleMode();
    int QueryOutputReads();
    int SetOutputReads(int enable);
    void ReadConfigFile();
    void WriteConfigFile();
    void UpdateFirmware();
    void ShowHardwareInfo();
    void EditModuleInfo();
    void ShowAbout();
    void TestSharedRam();
    void FillModuleList();
    void RefreshDisplay();

    void SetModuleFingerprint(int value);
    void SetFileFingerprint(int value);
    void SetCurrentFingerprint(int value);

    // State.
    CModuleLink* Link() const { return link_; }
    bool OwnsLink() const { return ownedLink_ != nullptr; }
    CConfigStore& Store() { return store_; }
    const CConfigFingerprints& Fingerprints() const { return fingerprints_; }
    int ConfigStatus() const { return fingerprints_.Status(); }
    int OldFirmware() const { return session_->State().oldFirmware; }
    const uint8_t* ModuleInfo() const { return session_->State().info; }
    int OutputReadState() const { return session_->State().outputReadState; }
    const std::string& Folder() const { return folder_; }
    const std::string& FileName() const { return fileName_; }
    int ModuleCount() const { return moduleCount_; }
    // Whether a long operation of the window runs (its handlers then do nothing).
    bool Busy() const { return busy_ != 0; }
    const uint16_t* ModuleAddresses() const { return moduleAddresses_; }

private:
    void StartDeviceSelection();
    void SelectionRule();
    void SelectNoModule();
    void RegisterCommStatus();
    void ApplyCommStatus(int result);
    void ResetStore();
    // What the printed memory map report names on its pages.
    CReportHeading ReportHeading();
    // The fingerprint bookkeeping after a module transfer (`read`: a read, else a write), and the
    // refresh.
    void Bookkeep(ETransferResult result, bool read);
    // Whether the person agrees to lose the changes to the configuration (asked only while it is
    // changed), before `action` replaces it.
    bool MayDiscardChanges(const char* question);
    // The backup before a firmware download; false when it was asked for and could not be written.
    bool SaveFirmwareBackup();
    // The module session on the window's current link.
    CModuleSession& Session();
    // Shows the failures of an operation, a message box each, in order.
    void ShowFailures(const SSessionResult& result, const char* caption, uint32_t flags);
    // Whether the person's actions reach the window now; and a button's.
    bool TakesInput() const { return busy_ == 0 && view_.windowEnabled; }
    bool Acts(WorkbenchButton button) const { return TakesInput() && view_.enabled[button]; }
    void TakeCurrentFingerprint();
    void RefreshMode();
    void OpenIOMap();
    void RunStoreList(std::unique_ptr<IStoreListDlg> list);
    int Message(const std::string& text, const char* caption, uint32_t flags);

    CModuleLink* link_;
    std::unique_ptr<CModuleLink> ownedLink_; // the offline link, once it replaced the given one
    IUiHost& ui_;
    CEventLoop& loop_;
    CConfigStore store_;
    uint16_t moduleAddresses_[MODULE_LIST_MAX];
    uint8_t moduleCount_ = 0;
    std::string folder_;
    std::string fileName_;
    std::string configFile_; // the file the configuration was last read from or written to
    class CWindowSessionHost;
    std::unique_ptr<CWindowSessionHost> sessionHost_;
    std::unique_ptr<CModuleSession> session_;
    CModuleState& state_;      // the session's
    bool firmwareRun_ = false; // a firmware update runs: its status window is shown
    int busy_ = 0;
    CConfigFingerprints fingerprints_;
    CWorkbenchView view_;
    std::unique_ptr<CWorkbenchWindowFactory> windows_;
    std::string firmwareFolder_;
    // The configuration the module holds, as last read from it or written to it (encoded).
    std::optional<std::vector<uint8_t>> moduleImage_;
    bool makeBackup_ = true;
    std::string backupPath_;
    CFirmwareBackupOutcome backupOutcome_;
    std::mt19937 random_{std::random_device{}()};
};
