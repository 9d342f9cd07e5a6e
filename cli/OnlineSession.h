#pragma once
// What the online subcommands share: the gate in front of the ZEI library that lets an interrupted
// command end between two requests, the progress line, and the session that opens a device,
// selects a module and runs a command on the module session (core/ModuleSession.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "core/ModuleSession.h"
#include "links/ZeiApi.h"
#include "platform/EventLoop.h"
#include "platform/RecordingUiHost.h"

namespace talvo::cli {

struct OnlineOptions {
    std::string device;
    std::string serial;
    std::string module;
    bool json = false;
    bool yes = false;
    bool progress = false; // progress also when standard error is no terminal
};

// The progress of a transfer on standard error: one line redrawn on a terminal; with --progress
// on a pipe, a line per tenth. Nothing otherwise.
class CProgressLine {
public:
    explicit CProgressLine(bool asked);
    bool Shown() const { return shown_; }
    // What the next figures count ("Reading the configuration", "pieces").
    void Begin(std::string what, std::string unit);
    void Show(uint32_t done, uint32_t total);
    // A line of its own (a firmware stage).
    void Note(const std::string& text);
    // Ends an open line.
    void End();

private:
    bool shown_ = false;
    bool tty_ = false;
    bool open_ = false;
    int lastTenth_ = -1;
    std::string what_, unit_;
};

// The ZEI library with a gate: once the command is interrupted, requests that would start
// something new on the module (every shared-RAM write: data, or a command byte) are refused
// without being sent, while the reads that finish a command's handshake still go out. It also
// reports each command byte that is sent.
class CGatedZei final : public IZeiApi {
public:
    explicit CGatedZei(IZeiApi& inner) : inner_(inner) {}
    bool gate = true;                       // refuse writes once interrupted
    std::function<void(uint8_t)> onCommand; // a command byte was sent
    int refused = 0;                        // writes refused so far

    int32_t Open(uint16_t v) override { return inner_.Open(v); }
    int32_t Close() override { return inner_.Close(); }
    int32_t OpenTransport(ZEITransportRec* t, uint16_t v, void* s) override { return inner_.OpenTransport(t, v, s); }
    int32_t CloseTransport(ZEITransportRec* t) override { return inner_.CloseTransport(t); }
    int32_t OpenDevice(ZEITransportRec* t, ZEIDeviceRec* d, uint16_t v, uint16_t timeout, uint16_t retries,
                       uint32_t ab) override {
        return inner_.OpenDevice(t, d, v, timeout, retries, ab);
    }
    int32_t CloseDevice(ZEIDeviceRec* d) override { return inner_.CloseDevice(d); }
    int32_t QueryDevices(ZEITransportRec* t, ZEIDeviceRec* d, uint16_t* n, uint16_t v) override {
        return inner_.QueryDevices(t, d, n, v);
    }
    int32_t ReadDeviceDef(ZEIDeviceRec* d, uint8_t* b, uint16_t n) override { return inner_.ReadDeviceDef(d, b, n); }
    int32_t GetResponse(ZEIDeviceRec* d, uint8_t* b, int* n, uint32_t f) override {
        return inner_.GetResponse(d, b, n, f);
    }
    int32_t ReadBaseDef(ZEIDeviceRec* d, uint8_t* b, uint16_t* n) override { return inner_.ReadBaseDef(d, b, n); }
    int32_t ReadSetupData(ZEIDeviceRec* d, uint16_t type, uint8_t* b, uint16_t* n) override {
        return inner_.ReadSetupData(d, type, b, n);
    }
    int32_t ReadSharedRAM(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                          uint8_t* buffer) override {
        return inner_.ReadSharedRAM(d, base, slot, address, length, buffer);
    }
    int32_t WriteSharedRAM(ZEIDeviceRec* d, uint16_t base, uint16_t slot, uint16_t address, uint16_t length,
                           const uint8_t* data) override;

private:
    IZeiApi& inner_;
};

// What the command line hears from the module session: progress on the progress line; the
// firmware's stages, confirmation and stop as the command sets them.
class CCliSessionHost final : public ISessionHost {
public:
    explicit CCliSessionHost(CProgressLine& progress) : progress_(progress) {}
    std::function<void(const CProgress&)> onProgress; // replaces the progress line when set
    std::function<void(EFirmwareStage)> onStage;
    std::function<bool(const SFirmwareQuestion&)> confirm;
    std::function<bool()> stop;

    void Progress(const CProgress& p) override {
        if (onProgress)
            onProgress(p);
        else
            progress_.Show(p.done, p.total);
    }
    void FirmwareStage(EFirmwareStage stage) override {
        if (onStage) onStage(stage);
    }
    bool ConfirmFirmware(const SFirmwareQuestion& q) override { return confirm ? confirm(q) : false; }
    bool StopRequested() override { return stop ? stop() : false; }

private:
    CProgressLine& progress_;
};

// Everything an online command needs: the loop, the gated library, the link and the module
// session on it. Run opens the device named by the options, selects the module and reads its
// configuration, then runs the command's work.
class COnlineSession {
public:
    explicit COnlineSession(const OnlineOptions& options);
    ~COnlineSession();

    // Opens the device and, when `needModule`, selects the module and reads its configuration;
    // then runs `work`. Returns work's exit status, or `failure` when work did not run.
    int Run(bool needModule, const std::function<int(COnlineSession&)>& work, int failure = EXIT_FAILED);

    CModuleSession& Module() { return *module_; }
    CModuleLink& Link() { return *link_; }
    CCliSessionHost& Host() { return host_; }
    CGatedZei& Zei() { return zei_; }
    CProgressLine& Progress() { return progress_; }
    CEventLoop& Loop() { return loop_; }
    // The module's configuration as the selection read it, and how that read went.
    CConfigStore& Store() { return store_; }
    const STransferOutcome& Selection() const { return selection_; }
    bool SelectionFailed() const { return selection_.transfer == TRANSFER_FAILED; }
    // The device's modules as the main window lists them; whether the base definition was read.
    const std::vector<SModuleEntry>& Modules() const { return modules_; }
    bool ListFailed() const { return listFailed_; }
    // Whether work ran (the device was opened and the module selected).
    bool WorkRan() const { return workRan_; }

private:
    // Finds and opens the device; false with the reason printed.
    bool OpenDevice();

    const OnlineOptions& options_;
    bool workRan_ = false;
    bool listFailed_ = false;
    CEventLoop loop_;
    CRecordingUiHost linkUi_; // the link's own messages are the session's results
    CGatedZei zei_;
    CProgressLine progress_;
    CCliSessionHost host_;
    std::unique_ptr<CModuleLink> link_;
    std::unique_ptr<CModuleSession> module_;
    CConfigStore store_;
    STransferOutcome selection_;
    std::vector<SModuleEntry> modules_;
};

void AddDeviceOptions(CLI::App* sub, OnlineOptions& o, bool module);
// --device or --serial given, usable, and the broadcast setting readable; false with a message.
bool CheckDevice(const OnlineOptions& o);
// The broadcast destination setting: empty when usable, else the message naming it.
std::string BroadcastSettingProblem();
// "BASE:SLOT" as a module address (slot in the low byte, base in the high byte).
bool ParseModule(const std::string& text, uint16_t& address);
// "program", "run", "boot", ...; "unknown" for a mode that could not be read.
std::string ModeName(uint8_t mode);
// The mode as the main window's label shows it ("Program mode"); for a mode that could not be
// read, says that.
std::string ModeText(uint8_t mode);
// "--device D --module M" as given, for the next command to type.
std::string DeviceArguments(const OnlineOptions& o);
// The module's mode does not allow `operation` (as the main window's buttons): says so and what
// to do, and is true.
bool Refused(uint8_t mode, ESessionOperation operation, const OnlineOptions& o, const std::string& nothing,
             const std::string& needed, const char* switchTo);
// Ethernet address "00 E0 62 ..." as "00:E0:62:...".
std::string MacText(const std::string& listed);

void AddMonitorCommands(CLI::App& app, CommandSet& commands);

} // namespace talvo::cli
