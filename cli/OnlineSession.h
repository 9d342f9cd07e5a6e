#pragma once
// What the online subcommands share: the console UI host that counts failures and keeps the
// windows' automatically answered questions off the terminal, the gate in front of the ZEI library
// that lets an interrupted command end between two requests, the progress line, and the session
// that opens a device, selects a module and runs a command inside the main window's logic.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "core/WorkbenchDlg.h"
#include "links/ZeiApi.h"
#include "platform/ConsoleUiHost.h"
#include "platform/EventLoop.h"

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

// The console host, counting the failures it shows so a command can fail on them.
class CCliUiHost final : public IUiHost {
public:
    explicit CCliUiHost(CConsoleUiOptions options) : console_(std::move(options)) {}
    CConsoleUiHost& Console() { return console_; }
    int Errors() const { return errors_; }
    // Failures also counts the plain boxes with only an OK button: the module transfers report
    // their failures that way ("Error reading configuration!", "Configuration was corrupted!").
    int Failures() const { return failures_; }
    // The texts of the failures shown, in order.
    const std::vector<std::string>& FailureTexts() const { return failureTexts_; }
    // While set, nothing is shown: the messages are kept in `held` ("caption: text"), for the
    // command to show those that concern what it was asked.
    bool quiet = false;
    std::vector<std::string> held;
    // Called on every KeepAlive of a long operation.
    std::function<void(const CProgress&)> onKeepAlive;

    int MessageBox(CMessageTarget* owner, std::string_view text, std::string_view caption, uint32_t flags) override;
    std::optional<std::string> OpenFile(CMessageTarget* o, const CFileRequest& r) override {
        return console_.OpenFile(o, r);
    }
    std::optional<std::string> SaveFile(CMessageTarget* o, const CFileRequest& r) override {
        return console_.SaveFile(o, r);
    }
    int RunModal(CMessageTarget* o, IModalDialog& d) override { return console_.RunModal(o, d); }
    std::optional<std::pair<int, int>> RangePrompt(CMessageTarget* o, int lo, int hi) override {
        return console_.RangePrompt(o, lo, hi);
    }
    bool PrintText(CMessageTarget* o, std::string_view t, const CFontSpec& f) override {
        return console_.PrintText(o, t, f);
    }
    std::optional<CFontSpec> ChooseFont(CMessageTarget* o, const CFontSpec& f) override {
        return console_.ChooseFont(o, f);
    }
    void BeginWaitCursor() override { console_.BeginWaitCursor(); }
    void EndWaitCursor() override { console_.EndWaitCursor(); }
    void ShowModeless(CMessageTarget* o, IModelessWindow& w) override { console_.ShowModeless(o, w); }
    void CloseModeless(IModelessWindow& w) override { console_.CloseModeless(w); }
    void KeepAlive(const CProgress& progress) override {
        if (onKeepAlive) onKeepAlive(progress);
    }

private:
    CConsoleUiHost console_;
    int errors_ = 0;
    int failures_ = 0;
    std::vector<std::string> failureTexts_;
};

// Everything an online command needs: the loop, the console host, the gated library, the link and
// the main window.
class COnlineSession {
public:
    explicit COnlineSession(const OnlineOptions& options);
    ~COnlineSession();

    // Opens the device and, when `needModule`, selects the module; then runs `work` inside the
    // main window and leaves it. Returns work's exit status, or `failure` when work did not run.
    int Run(bool needModule, const std::function<int(CWorkbenchDlg&)>& work, int failure = EXIT_FAILED);

    CCliUiHost& Ui() { return ui_; }
    CGatedZei& Zei() { return zei_; }
    CProgressLine& Progress() { return progress_; }
    CEventLoop& Loop() { return loop_; }
    // Whether the module's selection (and the read of its configuration) reported a failure.
    bool SelectionFailed() const { return selectionFailed_; }
    // Whether work ran (the device was opened and the module selected).
    bool WorkRan() const { return workRan_; }
    // Called with the main window before it runs (hooks, window factory).
    std::function<void(CWorkbenchDlg&)> configure_;

private:
    void LeaveWithoutQuestion(CWorkbenchDlg& w);

    const OnlineOptions& options_;
    bool selectionFailed_ = false;
    bool workRan_ = false;
    CEventLoop loop_;
    CCliUiHost ui_;
    CGatedZei zei_;
    CProgressLine progress_;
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
// The mode as the main window's label shows it; for a mode that could not be read, says that.
std::string ModeText(const CWorkbenchDlg& w);
// "--device D --module M" as given, for the next command to type.
std::string DeviceArguments(const OnlineOptions& o);
// The main window's button for an action is disabled: says so and what to do, and is true.
bool Refused(const CWorkbenchDlg& w, WorkbenchButton button, const OnlineOptions& o, const std::string& nothing,
             const std::string& needed, const char* switchTo);
// Ethernet address "00 E0 62 ..." as "00:E0:62:...".
std::string MacText(const std::string& listed);

void AddMonitorCommands(CLI::App& app, CommandSet& commands);

} // namespace talvo::cli
