#pragma once
// The module session: the one way every face reaches a TALVO module. The desktop's windows, the
// talvo command and the plant workers all call it: open a device (by the name a person gives it),
// list its modules, and for one module read, write (with its read-back), verify against a
// configuration, switch the mode, read the information and the hardware information, download
// firmware, test the shared RAM, sample the monitor and command the outputs.
//
// Every operation returns what happened: success, or the failure with the texts a person is to
// see (the Parts' own messages, in the order they arose) and, for a write, the pieces that failed.
// Nothing is shown on the way; a face shows the texts as it shows things (a message box each on
// the desktop, a line on standard error). Progress, the firmware's confirmation and a request to
// stop come through one narrow interface, ISessionHost. The wire is the same whichever face asks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "core/FirmwareDownload.h"
#include "core/FirmwareUpdate.h"
#include "core/ModuleTransfer.h"
#include "links/DeviceFinder.h"
#include "links/ModuleBlocks.h"
#include "links/ModuleLink.h"
#include "platform/EventLoop.h"
#include "platform/UiHost.h"

// The stages of a firmware download, in order.
enum EFirmwareStage { STAGE_BOOT, STAGE_ERASE, STAGE_DOWNLOAD, STAGE_VALIDATE, STAGE_RESTART };

// What the confirmation of a firmware download shows.
struct SFirmwareQuestion {
    std::string currentVersion; // "%d.%d.%d"
    std::string newVersion;
    std::string path;
};

// What a face hears and is asked while a session's operation runs.
class ISessionHost {
public:
    virtual ~ISessionHost() = default;
    // A long operation starts and ends (a transfer, a mode change, a download): the face keeps
    // the person's input away meanwhile. `owner` is the window the operation belongs to, if any.
    virtual void BeginLongOperation() {}
    virtual void EndLongOperation() {}
    // After every piece and in every wait of a long operation.
    virtual void Progress(const CProgress& /*progress*/) {}
    // A firmware download goes on to its next stage.
    virtual void FirmwareStage(EFirmwareStage /*stage*/) {}
    // A firmware download is about to start (the file checked, the module's information read):
    // false ends it with nothing sent. The desktop saves its backup of the module's configuration
    // here, before it asks.
    virtual bool PrepareFirmware() { return true; }
    // Asked before a firmware download starts: true to go on.
    virtual bool ConfirmFirmware(const SFirmwareQuestion& /*question*/) { return false; }
    // The host that shows the download's status window (with its Cancel); none: it is not shown.
    virtual IUiHost* StatusWindowHost() { return nullptr; }
    // Asked before every record of a firmware download: true stops it there (as Cancel).
    virtual bool StopRequested() { return false; }
    // A pass of the shared-RAM test found a fault (the question's text): true to go on testing.
    virtual bool ContinueTest(const std::string& /*question*/) { return false; }
};

// The outcome of an operation: the texts of its failures in order (empty: it succeeded).
struct SSessionResult {
    std::vector<std::string> failures;
    bool Ok() const { return failures.empty(); }
    // The failures as one line ("A / B").
    std::string Text() const;
};

struct STransferOutcome : SSessionResult {
    ETransferResult transfer = TRANSFER_NOTHING;
    // A write: the pieces (0-based, of 128 bytes) that were not taken in its last pass.
    std::vector<unsigned> failedPieces;
};

struct SVerifyOutcome : STransferOutcome {
    bool same = false; // the module holds the configuration, byte for byte
};

struct SFirmwareOutcome : SSessionResult {
    EFirmwareResult download = FIRMWARE_FAILED;
    bool prepared = true;  // false: PrepareFirmware said no; nothing was sent
    bool confirmed = true; // false: the person declined; nothing was sent
    bool started = false;  // the module was sent into Boot mode
};

struct SSharedRamTestOutcome : SSessionResult {
    int passes = 0;
    uint32_t doTestResult = 0; // what CMD_DO_TEST left at the data window
};

// A module of the device as the main window lists it.
struct SModuleEntry {
    std::string text; // "Base 0 : Slot 1", "Slot 3" on an N1M base, "** Offline **"
    uint16_t address = MODULE_ADDRESS_NONE;
};

// The operations a module takes in a mode (the main window's enables).
enum ESessionOperation { OP_READ, OP_WRITE, OP_MODE, OP_MONITOR, OP_FIRMWARE, OP_HARDWARE_INFO, OP_EDIT };
bool ModeAllows(uint8_t mode, ESessionOperation operation);
// "Startup", "Program", "Run", "Boot", "** Offline **"; empty for a mode not known.
std::string ModeLabelText(uint8_t mode);

class CModuleSession {
public:
    // `ui` is the host the link's own dialogs and messages use (the device selection); the
    // operations report through `host`. `owner`: the window the operations belong to (may be null).
    CModuleSession(CModuleLink& link, CEventLoop& loop, ISessionHost& host, CMessageTarget* owner = nullptr);
    // Without a link yet (SetLink gives it one before the first operation).
    CModuleSession(CEventLoop& loop, ISessionHost& host, CMessageTarget* owner);
    ~CModuleSession();
    CModuleSession(const CModuleSession&) = delete;
    CModuleSession& operator=(const CModuleSession&) = delete;

    // Told of every operation any session of the process carries out on a module: its name
    // ("Read", "Write", "Verify", "Mode", "HardwareInfo", "Firmware", "TestSharedRam", "Monitor")
    // and the module's address. Lets a test see which face reached a module through a session.
    using Probe = std::function<void(const char* operation, uint16_t moduleAddress)>;
    static void SetProbe(Probe probe);

    CModuleLink& Link() const { return *link_; }
    // Another link (the main window's offline link): what the session keeps stays.
    void SetLink(CModuleLink& link) { link_ = &link; }
    CEventLoop& Loop() const { return loop_; }
    // What the session keeps across operations: the old-firmware flag, the information block,
    // the output-read state.
    CModuleState& State() { return state_; }
    const CModuleState& State() const { return state_; }

    // ---- The device
    // The TALVO modules of the device, sorted as the main window lists them. `listFailed`: the
    // link could not read the base definition.
    std::vector<SModuleEntry> ListModules(bool* listFailed = nullptr);
    // The same modules' addresses in the order of the base definition.
    std::vector<uint16_t> ModuleAddresses(bool* listFailed = nullptr);

    // ---- One module
    // Makes `address` the link's module (the mode and scan-time pollings stopped) and, with
    // `readMode`, reads its mode; nothing else. Read and Write read the mode themselves.
    void SelectModule(uint16_t address, bool readMode = true);
    // Read Module into `store` (reset first).
    STransferOutcome Read(CConfigStore& store);
    // Write Module from `store`, with its read-back.
    STransferOutcome Write(CConfigStore& store);
    // Reads the module's configuration and compares it with `file` byte for byte. `moduleStore`
    // (when given) receives what was read.
    SVerifyOutcome Verify(CConfigStore& file, CConfigStore* moduleStore = nullptr);
    // Switches Program to Run or back (mode polling stopped meanwhile). Fails with "Error sending
    // mode command!" when the module did not take the command.
    SSessionResult ToggleMode();
    // Reads the scan time and the maximum scan time (microseconds).
    bool ReadScanTimes(uint16_t& scanTime, uint16_t& maxScanTime);
    // The hardware information block (6 bytes, all 0xFF when the module gives none).
    SSessionResult ReadHardwareInfo(uint8_t (&block)[HW_INFO_SIZE]);
    // The module's OS version as the information block gives it, when the module is in Program or
    // Run mode and can transfer its configuration; empty otherwise. Touches no configuration.
    std::string ReadOsVersion();
    // The module's reading of PLC outputs (-2 not applicable, -1 unknown, 0 suspended, 1 enabled).
    int QueryOutputReads();
    int SetOutputReads(int enable);
    // The firmware download of `path` (checked against the link's platform). The module's
    // information block is read for the confirmation unless the module cannot transfer or is in
    // Boot mode; ISessionHost::ConfirmFirmware is asked unless the module asks for no confirmation.
    SFirmwareOutcome DownloadFirmware(const std::string& path);
    // The hidden shared-RAM test: up to 50 passes of random bytes, then the module's own test.
    SSharedRamTestOutcome TestSharedRam(const std::function<uint8_t()>& random);

    // ---- Monitor and output commands
    // The link's monitor polling to `receiver` (WM_MODULE_DATA_NOTIFY), and its end.
    void StartMonitor(CMessageTarget* receiver);
    void StopMonitor();
    // The status and output blocks as the polling mirrors them.
    CModuleBlocks Blocks() const { return CModuleBlocks(*link_); }

private:
    class CHostBridge;
    CModuleTransfer Transfer(CConfigStore& store);
    void Probed(const char* operation) const;

    CModuleLink* link_;
    CEventLoop& loop_;
    ISessionHost& host_;
    CMessageTarget* owner_;
    std::unique_ptr<CHostBridge> bridge_;
    CModuleState state_;
};
