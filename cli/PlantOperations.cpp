#include "PlantOperations.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "Commands.h"
#include "Interrupt.h"
#include "OnlineSession.h"
#include "PlantFolderTrust.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "core/ConfigFile.h"
#include "core/ModuleSession.h"
#include "links/DeviceFinder.h"
#include "links/ModuleProtocol.h"
#include "links/ZeiEthernetLink.h"
#include "platform/EventLoop.h"
#include "platform/Process.h"
#include "platform/RecordingUiHost.h"

namespace talvo::cli {

namespace {

constexpr int DISCOVERY_ROUNDS = 3; // queries while a device asked for has not answered

// The host of a worker: no person to ask; the transfers' messages are kept as the module's result.
class CQuietUiHost final : public CRecordingUiHost {
public:
    // The messages since `from`, one line.
    std::string Since(size_t from) const {
        // Callers note messages.size() before a transfer and pass it here, which leaves out the
        // messages of earlier modules.
        std::string text;
        for (size_t i = from; i < messages.size(); ++i) {
            std::string m = messages[i];
            // The text ends up in one row of the summary table, so a line break inside a message
            // must not survive.
            for (char& c : m)
                if (c == '\n') c = ' ';
            text += (text.empty() ? "" : " / ") + m;
        }
        return text;
    }
};

std::string NowText() { return ManifestTimeText(std::time(nullptr)); }

std::string ModeName(uint8_t mode) {
    switch (mode) {
    case MODE_STARTUP: return "Startup";
    case MODE_PROGRAM: return "Program";
    case MODE_RUN: return "Run";
    case MODE_BOOT: return "Boot";
    default: return "unknown";
    }
}

// A .twb name made of the MAC and the address only: nothing from outside reaches the path.
std::string FileNameFor(const std::string& mac, uint16_t address) {
    return DeviceHexDigits(mac) + "_" + std::to_string(address >> 8) + "-" + std::to_string(address & 0xFF) + ".twb";
}

// A file name of a manifest: a plain name ending in .twb, no folder part.
bool PlainTwbName(const std::string& name) {
    // Five characters are the shortest name with something before ".twb". The allowed characters
    // exclude both kinds of slash, and a leading dot is refused, so joining the name to the folder
    // cannot lead out of it.
    if (name.size() < 5 || name.size() > 128 || name.substr(name.size() - 4) != ".twb" || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Whether the two stores' encoded configurations are the same, byte for byte.
bool SameConfiguration(CConfigStore& a, CConfigStore& b) {
    // Both stores are encoded before their block counts and images are used. Equal block counts
    // are required before memcmp, since its length is taken from the first store only.
    const int fa = a.EncodeAndFingerprint(), fb = b.EncodeAndFingerprint();
    if (fa != fb || a.TotalBlocks() != b.TotalBlocks()) return false;
    return std::memcmp(a.Image(), b.Image(), size_t(a.TotalBlocks()) * CFG_BLOCK_SIZE) == 0;
}

// Used both for the manifest and for the record inside a worker's result. ModuleFromJson reads the
// same keys, so a key changed here must change there too.
Json ModuleJson(const SPlantModule& m) {
    return {{"device", m.ip},
            {"mac", m.mac},
            {"module", ModuleText(m.address)},
            {"name", m.name},
            {"osVersion", m.osVersion},
            {"fingerprint", m.fingerprint},
            {"file", m.file},
            {"time", m.time}};
}

Json ModuleResultJson(const SModuleResult& m) {
    return {{"address", m.address},         {"ok", m.ok},
            {"written", m.written},         {"state", m.state},
            {"status", m.status},           {"seconds", m.seconds},
            {"differences", m.differences}, {"record", ModuleJson(m.record)}};
}

Json ResultJson(const SDeviceResult& r) {
    Json modules = Json::array();
    for (const auto& m : r.modules) modules.push_back(ModuleResultJson(m));
    return {{"mac", r.mac},     {"ip", r.ip},           {"ok", r.ok},        {"started", r.started},
            {"error", r.error}, {"seconds", r.seconds}, {"modules", modules}};
}

// The trailing %c catches extra text: "2:5" gives two conversions and becomes 0x0205, while "2:5x"
// gives three and is refused. The address is set only on success.
bool ParseAddress(const std::string& text, uint16_t& address) {
    unsigned base = 0, slot = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &base, &slot, &extra) != 2 || base > 255 || slot > 255) return false;
    address = uint16_t(base << 8 | slot);
    return true;
}

// Only mac, module and file are required. On failure m may already be partly filled, so callers
// must not use it as a whole entry.
bool ModuleFromJson(const Json& j, SPlantModule& m) {
    if (!j.is_object()) return false;
    auto text = [&](const char* key, std::string& out) {
        if (!j.contains(key) || !j[key].is_string()) return false;
        out = j[key].get<std::string>();
        return true;
    };
    std::string module;
    if (!text("mac", m.mac) || !text("module", module) || !text("file", m.file) || !ParseAddress(module, m.address))
        return false;
    // These are informative only, so a missing one leaves its field untouched and the result is
    // ignored.
    text("device", m.ip);
    text("name", m.name);
    text("osVersion", m.osVersion);
    text("time", m.time);
    // LoadFile compares only a fingerprint of zero or more; a negative value stands for none
    // known.
    if (j.contains("fingerprint") && j["fingerprint"].is_number_integer()) m.fingerprint = j["fingerprint"].get<int>();
    return true;
}

SModuleResult ModuleResultFromJson(const Json& mj) {
    SModuleResult m;
    m.address = mj.value("address", uint16_t(0));
    m.ok = mj.value("ok", false);
    m.written = mj.value("written", false);
    m.state = mj.value("state", "");
    m.status = mj.value("status", "");
    m.seconds = mj.value("seconds", 0.0);
    if (mj.contains("differences") && mj["differences"].is_array())
        for (const auto& d : mj["differences"])
            if (d.is_string()) m.differences.push_back(d.get<std::string>());
    if (mj.contains("record")) ModuleFromJson(mj["record"], m.record);
    return m;
}

SDeviceResult ResultFromJson(const Json& j) {
    SDeviceResult r;
    r.mac = j.value("mac", "");
    r.ip = j.value("ip", "");
    r.ok = j.value("ok", false);
    r.started = j.value("started", false);
    r.error = j.value("error", "");
    r.seconds = j.value("seconds", 0.0);
    if (j.contains("modules") && j["modules"].is_array())
        for (const auto& mj : j["modules"])
            if (mj.is_object()) r.modules.push_back(ModuleResultFromJson(mj));
    return r;
}

bool WriteAll(int fd, const std::string& text) { return WriteAllTo(fd, text); }

// The module's failure, or its interruption when the run was interrupted under way.
void Failed(SModuleResult& r, const std::string& status) {
    r.ok = false;
    if (Interrupted()) {
        r.state = STATE_INTERRUPTED;
        r.status = "interrupted: " + status;
    } else {
        r.state = STATE_FAILED;
        r.status = status;
    }
}

// The work on one module of a device.
class CDeviceWork {
public:
    CDeviceWork(CModuleSession& session, CGatedZei& zei, const SPlantOptions& options, const std::string& mac,
                const std::string& ip)
        : session_(session), link_(session.Link()), zei_(zei), options_(options), mac_(mac), ip_(ip) {}

    SModuleResult Backup(uint16_t address) {
        SModuleResult r;
        r.address = address;
        CConfigStore store;
        const STransferOutcome read = Select(address, store);
        if (read.transfer != TRANSFER_DONE) {
            Failed(r,
                   read.transfer == TRANSFER_NOTHING
                       ? "no configuration: the module is in " + ModeName(link_.moduleMode) + " mode"
                       : "not read: " + read.Text());
            return r;
        }
        const CModuleState& state = session_.State();
        SPlantModule& m = r.record;
        m.mac = mac_;
        m.ip = ip_;
        m.address = address;
        m.name = store.IOConfig() != nullptr ? store.IOConfig()->name : std::string();
        m.osVersion = FormatVersion(state.info + INFO_OFF_OS_VERSION);
        m.fingerprint = store.EncodeAndFingerprint();
        m.file = FileNameFor(mac_, address);
        m.time = NowText();
        const std::string path = (std::filesystem::path(options_.dir) / m.file).string();
        if (const int err = WriteTwbFile(path, store); err != 0) {
            r.state = STATE_FAILED;
            r.status = "not saved: " + path + ": " + std::strerror(err);
            return r;
        }
        r.ok = true;
        r.state = "backed up";
        r.status = "backed up";
        return r;
    }

    SModuleResult Verify(const SPlantModule& entry) {
        SModuleResult r;
        r.address = entry.address;
        r.record = entry;
        CConfigStore file;
        if (!LoadFile(entry, file, r)) return r;
        CConfigStore store;
        const STransferOutcome read = Select(entry.address, store);
        if (read.transfer != TRANSFER_DONE) {
            Failed(r,
                   read.transfer == TRANSFER_NOTHING
                       ? "no configuration: the module is in " + ModeName(link_.moduleMode) + " mode"
                       : "not read: " + read.Text());
            return r;
        }
        r.ok = SameConfiguration(store, file);
        r.state = r.ok ? "same" : "differs";
        r.status = r.ok ? "same as file" : "differs from file";
        if (!r.ok) {
            // The module first, as talvo verify lists them.
            ConfigSide module, saved;
            StoreSide(store, module);
            StoreSide(file, saved);
            r.differences = SideDifferences(module, saved);
        }
        return r;
    }

    SModuleResult Deploy(const SPlantModule& entry) {
        SModuleResult r;
        r.address = entry.address;
        r.record = entry;
        CConfigStore file;
        if (!LoadFile(entry, file, r)) return r;
        if (std::string error; !FileKeepsRules((std::filesystem::path(options_.dir) / entry.file).string(), error)) {
            r.state = STATE_FAILED;
            r.status = "not sent: the file breaks the rules of Configure IO";
            return r;
        }
        // Only a module in Program mode takes a configuration; one in Run mode is only read, to
        // tell whether it holds the file already.
        session_.State() = CModuleState{};
        session_.SelectModule(entry.address);
        const uint8_t mode = link_.moduleMode;
        if (mode != MODE_PROGRAM && mode != MODE_RUN) {
            Failed(r, "not sent: the module is in " + ModeName(mode) + " mode");
            return r;
        }
        CConfigStore store;
        const STransferOutcome readOutcome = session_.Read(store);
        const ETransferResult read = readOutcome.transfer;
        if (Interrupted()) return NotWritten(r);
        const bool same = read == TRANSFER_DONE && SameConfiguration(store, file);
        if (same) {
            r.ok = true;
            r.state = "unchanged";
            r.status = "unchanged (already the file's)";
            return r;
        }
        if (mode != MODE_PROGRAM || link_.moduleMode != MODE_PROGRAM) {
            r.state = STATE_FAILED;
            r.status = "not sent: the module is in " + ModeName(link_.moduleMode) + " mode and differs from the file";
            return r;
        }
        if (session_.State().oldFirmware != 0) {
            r.state = STATE_FAILED;
            r.status = "not sent: the module cannot take a configuration (" + readOutcome.Text() + ")";
            return r;
        }
        if (options_.dryRun) {
            r.ok = true;
            r.state = "would change";
            r.status =
                read == TRANSFER_DONE ? "would change" : "would change (the module's configuration did not read)";
            return r;
        }
        // Which commands went out tells, after an interruption, what the module holds.
        bool writing = false, endSent = false;
        zei_.onCommand = [&](uint8_t command) {
            if (command == CMD_CONFIG_WRITE_FIRST) writing = true;
            if (command == CMD_CONFIG_WRITE_END) endSent = true;
        };
        const STransferOutcome writeOutcome = session_.Write(file);
        const ETransferResult written = writeOutcome.transfer;
        zei_.onCommand = nullptr;
        r.written = written != TRANSFER_NOTHING;
        if (Interrupted() && written != TRANSFER_DONE) {
            if (!writing) return NotWritten(r);
            r.state = endSent ? "written" : STATE_INTERRUPTED;
            r.status = endSent ? "interrupted after the write: the module holds the file's configuration, but its "
                                 "read-back was not finished (talvo verify checks it)"
                               : "interrupted mid-write: the write was stopped before its end; the module keeps the "
                                 "configuration it had";
            return r;
        }
        r.ok = written == TRANSFER_DONE;
        r.state = r.ok ? "written" : STATE_FAILED;
        r.status = r.ok                   ? "written"
            : written == TRANSFER_NOTHING ? "not sent: the module left Program mode"
                                          : "write failed: " + writeOutcome.Text();
        return r;
    }

private:
    // A module of its own: what the session kept of the one before does not carry over.
    STransferOutcome Select(uint16_t address, CConfigStore& store) {
        session_.State() = CModuleState{};
        session_.SelectModule(address, false);
        return session_.Read(store);
    }

    static SModuleResult& NotWritten(SModuleResult& r) {
        r.ok = false;
        r.written = false;
        r.state = STATE_NOT_STARTED;
        r.status = "not written (interrupted before the write); the module keeps its configuration";
        return r;
    }

    bool LoadFile(const SPlantModule& entry, CConfigStore& file, SModuleResult& r) {
        const std::string path = (std::filesystem::path(options_.dir) / entry.file).string();
        r.state = STATE_FAILED;
        if (std::string problem; !CheckPlantFile(path, problem)) {
            r.status = "file " + entry.file + " " + problem;
            return false;
        }
        const TwbReadResult rc = ReadTwbFile(path, file);
        if (rc != TWB_OK) {
            r.status = "file " + entry.file + ": " + (rc == TWB_OPEN_FAILED ? "cannot be read" : TwbReadMessage(rc));
            return false;
        }
        if (file.EncodeAndFingerprint() != entry.fingerprint) {
            r.status = "file " + entry.file + " is not the one of the manifest (other fingerprint)";
            return false;
        }
        r.state.clear();
        return true;
    }

    CModuleSession& session_;
    CModuleLink& link_;
    CGatedZei& zei_;
    const SPlantOptions& options_;
    std::string mac_, ip_;
};

// A device record as a line of hex digits, to pass it between processes.
std::string RecordLine(const ZEIDeviceRec& d) {
    static const char* digits = "0123456789ABCDEF";
    const auto* b = reinterpret_cast<const uint8_t*>(&d);
    std::string line;
    for (size_t i = 0; i < sizeof d; ++i) {
        line += digits[b[i] >> 4];
        line += digits[b[i] & 15];
    }
    return line + "\n";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool RecordFromLine(const std::string& line, ZEIDeviceRec& d) {
    if (line.size() != 2 * sizeof d) return false;
    auto* b = reinterpret_cast<uint8_t*>(&d);
    for (size_t i = 0; i < sizeof d; ++i) {
        const int hi = HexDigit(line[2 * i]), lo = HexDigit(line[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        b[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

// The later discovery rounds, in a process of their own that sends each device it finds to the
// parent as a line (RecordLine).
class CLaterRounds {
public:
    ~CLaterRounds() {
        Stop();
        while (Running()) Read();
    }

    // Runs `body` (with the pipe's end to write to) in a child process.
    void Start(const std::function<void(int)>& body) {
        process_.Start([&body](int out) {
            WatchInterruptsInWorker();
            try {
                body(out);
            } catch (...) {}
            return 0;
        });
    }
    int Fd() const { return process_.Fd(); }
    bool Running() const { return process_.Running(); }
    // Asks the rounds to end after the query under way.
    void Stop() {
        if (!stopped_) process_.Terminate();
        stopped_ = true;
    }
    // The devices sent since the last call (waits for the first word); at the end the process is
    // reaped.
    std::vector<ZEIDeviceRec> Read() {
        std::vector<ZEIDeviceRec> devices;
        if (!process_.ReadSome(buffer_)) return devices;
        for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
            ZEIDeviceRec d{};
            if (RecordFromLine(buffer_.substr(0, nl), d)) devices.push_back(d);
            buffer_.erase(0, nl + 1);
        }
        return devices;
    }

private:
    CWorkerProcess process_;
    bool stopped_ = false;
    std::string buffer_;
};

// What a device that no worker took holds in its result: for verify and deploy, its modules of the
// manifest, not started.
SDeviceResult NotStarted(const ZEIDeviceRec& d, const std::vector<SPlantModule>& manifest) {
    SDeviceResult r;
    r.mac = DeviceMacText(d);
    r.ip = DeviceIpText(d);
    r.error = NOT_STARTED_TEXT;
    for (const auto& m : manifest)
        if (DeviceHexDigits(m.mac) == DeviceHexDigits(r.mac)) {
            SModuleResult mr;
            mr.address = m.address;
            mr.record = m;
            mr.state = STATE_NOT_STARTED;
            mr.status = NOT_STARTED_TEXT;
            r.modules.push_back(std::move(mr));
        }
    return r;
}

// The workers: one process per device, at most `jobs` at a time. Each one opens a library,
// transport, loop and link of its own and tells the parent what it does as JSON lines through a
// pipe: a line per module done, then the device's result.
class CWorkerPool {
public:
    CWorkerPool(const SPlantOptions& options, const std::vector<SPlantModule>& manifest,
                std::vector<SDeviceResult>& results)
        : options_(options), manifest_(manifest), results_(results) {}
    ~CWorkerPool() { Finish(); }

    size_t Running() const { return running_; }

    // Starts a worker on device `d`, whose result is results[index]; a worker that cannot be made
    // leaves the reason there.
    void Start(const ZEIDeviceRec& d, size_t index, int alsoClose = -1) {
        std::fflush(stdout);
        std::fflush(stderr);
        SDeviceResult& r = results_[index];
        r.started = true;
        std::vector<int> others{alsoClose};
        for (const auto& w : workers_) others.push_back(w.process.Fd());
        CWorkerProcess process;
        if (const int err = process.Start([&](int out) { return RunWorker(d, out); }, others); err != 0) {
            r.error = std::string("no worker (") + std::strerror(err) + ")";
            return Done(r);
        }
        workers_.push_back({std::move(process), {}, index, false});
        ++running_;
    }

    // Reads what the workers say, waiting at most `ms` for the first word; `extra` (when not -1)
    // is watched too, and `onExtra` called when it can be read.
    void Pump(int ms, int extra = -1, const std::function<void()>& onExtra = nullptr) {
        std::vector<int> fds;
        for (const auto& w : workers_) fds.push_back(w.process.Fd());
        fds.push_back(extra);
        std::vector<bool> ready;
        if (!WaitReadable(fds, ms, ready)) return;
        for (size_t i = 0; i < workers_.size(); ++i)
            if (ready[i]) Read(workers_[i]);
        if (ready.back() && onExtra) onExtra();
    }

    // Asks the running workers to stop at their next request (once): a signal from the terminal
    // reaches them anyway, one sent to this process alone does not.
    void Interrupt() {
        if (interruptSent_) return;
        interruptSent_ = true;
        for (auto& w : workers_) w.process.Terminate();
    }

    // Waits for every worker to end.
    void Finish() {
        while (running_ > 0) Pump(100);
    }

private:
    struct SWorker {
        CWorkerProcess process;
        std::string buffer;
        size_t index = 0; // into the results
        bool gotResult = false;
    };

    // In the worker (which does not outlive the command: a second Ctrl-C ends the parent at once).
    int RunWorker(const ZEIDeviceRec& d, int out) {
        WatchInterruptsInWorker();
        int code = 1;
        try {
            ZEIOpen(ZEI_API_VERSION);
            ZEITransportRec transport{};
            transport.kind = ZEI_TRANSPORT_SOCKET;
            transport.protocol = ZEI_PROTOCOL_UDP;
            SDeviceResult r;
            if (ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr) != 0) {
                r.mac = DeviceMacText(d);
                r.ip = DeviceIpText(d);
                r.started = true;
                r.error = "the network transport did not open";
            } else {
                r = RunOnDevice(
                    transport, d, options_, manifest_, [out](const SModuleResult& m, size_t index, size_t count) {
                        WriteAll(
                            out,
                            Json{{"module", ModuleResultJson(m)}, {"index", index}, {"count", count}}.dump() + "\n");
                    });
                ZEICloseTransport(&transport);
            }
            ZEIClose();
            code = WriteAll(out, Json{{"result", ResultJson(r)}}.dump() + "\n") ? 0 : 1;
        } catch (...) {
            code = 1;
        }
        return code;
    }

    void Read(SWorker& w) {
        if (w.process.ReadSome(w.buffer)) {
            for (size_t nl; (nl = w.buffer.find('\n')) != std::string::npos;) {
                const std::string line = w.buffer.substr(0, nl);
                w.buffer.erase(0, nl + 1);
                Take(w, Json::parse(line, nullptr, false));
            }
            return;
        }
        // The worker has ended (and is reaped): its result is complete, or it died.
        --running_;
        SDeviceResult& r = results_[w.index];
        if (!w.gotResult) {
            r.ok = false;
            r.error = "the worker ended without a result";
        }
        Done(r);
    }

    void Take(SWorker& w, const Json& j) {
        if (j.is_discarded() || !j.is_object()) return;
        SDeviceResult& r = results_[w.index];
        if (j.contains("module") && j["module"].is_object()) {
            const SModuleResult m = ModuleResultFromJson(j["module"]);
            if (options_.onModule) options_.onModule(r, m, j.value("index", size_t(0)), j.value("count", size_t(0)));
        } else if (j.contains("result") && j["result"].is_object()) {
            r = ResultFromJson(j["result"]);
            r.started = true;
            w.gotResult = true;
        }
    }

    void Done(const SDeviceResult& r) {
        if (options_.onDevice) options_.onDevice(r);
    }

    const SPlantOptions& options_;
    const std::vector<SPlantModule>& manifest_;
    std::vector<SDeviceResult>& results_;
    std::vector<SWorker> workers_;
    size_t running_ = 0;
    bool interruptSent_ = false;
};

// A backup's manifest: every module read, the failures, and whether the run was cut short (then
// it lists only the modules read before the interruption). An interrupted backup into a folder
// that holds an earlier backup keeps the earlier lines of the modules it did not read again: their
// files are untouched, so the folder's record of them stays whole.
bool WriteManifest(const SPlantOptions& options, const std::vector<SDeviceResult>& results, size_t missing,
                   bool interrupted, size_t& kept, std::string& error) {
    Json modules = Json::array(), failures = Json::array();
    std::vector<std::pair<std::string, uint16_t>> read;
    for (size_t i = missing; i < results.size(); ++i) {
        for (const auto& m : results[i].modules) {
            if (m.ok) {
                modules.push_back(ModuleJson(m.record));
                read.emplace_back(DeviceHexDigits(m.record.mac), m.record.address);
            } else {
                failures.push_back({{"mac", results[i].mac}, {"module", ModuleText(m.address)}, {"status", m.status}});
            }
        }
        if (!results[i].error.empty()) failures.push_back({{"mac", results[i].mac}, {"status", results[i].error}});
    }
    kept = 0;
    std::vector<SPlantModule> earlier;
    if (std::string ignored; interrupted && ReadManifest(options.dir, earlier, ignored))
        for (const SPlantModule& m : earlier) {
            const bool again =
                std::find(read.begin(), read.end(), std::make_pair(DeviceHexDigits(m.mac), m.address)) != read.end();
            if (again || !std::filesystem::is_regular_file(std::filesystem::path(options.dir) / m.file)) continue;
            modules.push_back(ModuleJson(m));
            ++kept;
        }
    for (size_t i = 0; i < missing; ++i)
        failures.push_back(
            {{"device", results[i].ip.empty() ? results[i].mac : results[i].ip}, {"status", results[i].error}});
    Json doc = {{"created", NowText()}};
    if (interrupted) doc["incomplete"] = true;
    if (kept > 0) doc["keptFromEarlier"] = kept; // lines of the earlier backup, with their own times
    doc["modules"] = modules;
    doc["failures"] = failures;
    const std::string path = (std::filesystem::path(options.dir) / MANIFEST_NAME).string();
    return WriteOutput(path, doc.dump(2) + "\n", error);
}

} // namespace

constexpr const char* NOT_A_CONTROLLER = "not a controller that holds TALVO modules";

std::string ManifestTimeText(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The inverse of ParseAddress: 0x0205 gives "2:5".
std::string ModuleText(uint16_t address) { return std::to_string(address >> 8) + ":" + std::to_string(address & 0xFF); }

bool ReadManifest(const std::string& dir, std::vector<SPlantModule>& modules, std::string& error, bool* incomplete) {
    Json doc;
    const std::string path = (std::filesystem::path(dir) / MANIFEST_NAME).string();
    if (!ReadJsonFile(path, doc, error)) return false;
    if (incomplete != nullptr)
        *incomplete = doc.is_object() && doc.contains("incomplete") && doc["incomplete"].is_boolean() &&
            doc["incomplete"].get<bool>();
    return ParseManifest(doc, path, modules, error);
}

Json ManifestLine(const SPlantModule& module) { return ModuleJson(module); }

bool ParseManifest(const Json& doc, const std::string& path, std::vector<SPlantModule>& modules, std::string& error) {
    if (!doc.is_object() || !doc.contains("modules") || !doc["modules"].is_array()) {
        error = path + ": no \"modules\" list";
        return false;
    }
    modules.clear();
    for (size_t i = 0; i < doc["modules"].size(); ++i) {
        SPlantModule m;
        if (!ModuleFromJson(doc["modules"][i], m)) {
            error = path + ": module " + std::to_string(i + 1) + " lacks mac, module (BASE:SLOT) or file";
            return false;
        }
        if (m.fingerprint < 0 || m.fingerprint > 0xFFFF) {
            error = path + ": module " + std::to_string(i + 1) +
                " has no fingerprint; every module of a manifest needs the one its backup gave";
            return false;
        }
        if (!PlainTwbName(m.file)) {
            error =
                path + ": module " + std::to_string(i + 1) + ": \"" + m.file + "\" is not a .twb file of the folder";
            return false;
        }
        modules.push_back(std::move(m));
    }
    return true;
}

SDeviceResult RunOnDevice(ZEITransportRec& transport, ZEIDeviceRec device, const SPlantOptions& options,
                          const std::vector<SPlantModule>& manifest,
                          const std::function<void(const SModuleResult&, size_t, size_t)>& progress) {
    const auto started = std::chrono::steady_clock::now();
    SDeviceResult result;
    result.mac = DeviceMacText(device);
    result.ip = DeviceIpText(device);
    result.started = true;
    auto finish = [&] {
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        result.ok = result.error.empty();
        for (const auto& m : result.modules) result.ok = result.ok && m.ok;
        return result;
    };
    // As the Ethernet link opens the device chosen in its dialog.
    if (OpenZeiDevice(ZeiLibrary(), transport, device, ETHERNET_OPENING) != 0) {
        result.error = "the device did not open";
        return finish();
    }
    {
        CEventLoop loop{SystemClock()};
        CQuietUiHost ui;
        // Once interrupted, no request that starts something on a module goes out.
        CGatedZei zei(ZeiLibrary());
        CZeiEthernetLink link(loop, ui, &device, zei);
        ISessionHost unattended; // no person: nothing to show, nothing to ask
        CModuleSession session(link, loop, unattended);
        CDeviceWork work(session, zei, options, result.mac, result.ip);
        std::vector<uint16_t> addresses;
        if (options.operation == EPlantOperation::Backup) {
            bool listFailed = false;
            addresses = session.ModuleAddresses(&listFailed);
            if (addresses.empty() && listFailed) result.error = "no module list: " + ui.Since(0);
        } else {
            for (const auto& m : manifest)
                if (DeviceHexDigits(m.mac) == DeviceHexDigits(result.mac)) addresses.push_back(m.address);
        }
        for (size_t i = 0; i < addresses.size(); ++i) {
            const auto moduleStarted = std::chrono::steady_clock::now();
            const SPlantModule* entry = nullptr;
            for (const auto& m : manifest)
                if (DeviceHexDigits(m.mac) == DeviceHexDigits(result.mac) && m.address == addresses[i]) entry = &m;
            SModuleResult r;
            if (Interrupted()) {
                r.address = addresses[i];
                if (entry != nullptr) r.record = *entry;
                r.state = STATE_NOT_STARTED;
                r.status = NOT_STARTED_TEXT;
            } else if (options.operation == EPlantOperation::Backup) {
                r = work.Backup(addresses[i]);
            } else {
                r = options.operation == EPlantOperation::Verify ? work.Verify(*entry) : work.Deploy(*entry);
            }
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - moduleStarted).count();
            if (progress) progress(r, i, addresses.size());
            result.modules.push_back(std::move(r));
        }
    }
    ZEICloseDevice(&device);
    return finish();
}

bool RunPlant(const SPlantOptions& options, std::vector<SDeviceResult>& results, std::string& error, SPlantRun* run) {
    const CPlantFileMask ownFiles;
    results.clear();
    SPlantRun runInfo;
    std::vector<SPlantModule> manifest;
    std::vector<std::string> wanted = options.devices;
    if (options.jobs < 1 || options.jobs > PLANT_JOBS_MAX) {
        error = "--jobs takes 1 to " + std::to_string(PLANT_JOBS_MAX) + " (not " + std::to_string(options.jobs) + ")";
        return false;
    }
    if (options.operation != EPlantOperation::Backup) {
        if (!CheckPlantFolder(options.dir, error) ||
            !ReadManifest(options.dir, manifest, error, &runInfo.manifestIncomplete))
            return false;
        runInfo.manifestModules = manifest.size();
        if (wanted.empty())
            for (const auto& m : manifest) {
                bool known = false;
                for (const auto& w : wanted) known = known || DeviceHexDigits(w) == DeviceHexDigits(m.mac);
                if (!known) wanted.push_back(m.mac);
            }
    } else if (!PrepareBackupFolder(options.dir, error)) {
        return false;
    }
    if (run != nullptr) *run = runInfo;

    // Discovery, then the library is closed again: every worker opens its own. A query or its
    // answers may be lost on the way, so the network is asked more than once: the first answers
    // start their workers at once, and the later rounds (while a device asked for is missing, or
    // when all devices are wanted) run in a process of their own while those work (a process, as
    // the workers are forked from this one, which must not be inside the library then).
    std::vector<ZEIDeviceRec> found;
    // Devices whose definition says they hold no TALVO modules (not a base controller or a
    // PC-based controller): never worked on, and named only when they were asked for.
    std::vector<ZEIDeviceRec> others;
    auto isIn = [&](const std::vector<ZEIDeviceRec>& list, const std::string& w) {
        for (const auto& d : list)
            if (DeviceTextMatches(w, DeviceMacText(d), DeviceIpText(d))) return true;
        return false;
    };
    auto isFound = [&](const std::string& w) { return isIn(found, w) || isIn(others, w); };
    auto missingWanted = [&] {
        for (const auto& w : wanted)
            if (!isFound(w)) return true;
        return false;
    };
    // Adds a device that answered, unless it is not wanted or was found before; true when added.
    auto take = [&](const ZEIDeviceRec& d) {
        bool wantedOne = wanted.empty();
        for (const auto& w : wanted) wantedOne = wantedOne || DeviceTextMatches(w, DeviceMacText(d), DeviceIpText(d));
        for (const auto& f : found)
            if (DeviceMacText(f) == DeviceMacText(d)) return false;
        if (wantedOne) found.push_back(d);
        return wantedOne;
    };
    // One query: the devices that answered and were not met before, in the order they did, less
    // those set aside as no controllers; false when none could be made.
    auto query = [&](std::vector<ZEIDeviceRec>& list) {
        list.clear();
        ZEIOpen(ZEI_API_VERSION);
        ZEITransportRec transport{};
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        if (ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr) != 0) {
            ZEIClose();
            return false;
        }
        ZEISetQueryTimeout(options.queryTimeoutMs);
        // Room for every answer: a plant of any size is found whole.
        CDeviceFinder finder(ZeiLibrary());
        std::vector<ZEIDeviceRec> fresh;
        for (const ZEIDeviceRec& d : finder.Query(transport).records) {
            bool met = false;
            for (const auto* known : {&found, &others, &fresh})
                for (const auto& f : *known) met = met || DeviceMacText(f) == DeviceMacText(d);
            if (!met) fresh.push_back(d);
        }
        // A device that did not say what it is is tried: its worker fails alone, saying why.
        const std::vector<SClassifiedDevice> looked = finder.Classify(transport, fresh);
        for (size_t i = 0; i < fresh.size(); ++i)
            (looked[i].Read() && !looked[i].Controller() ? others : list).push_back(fresh[i]);
        ZEICloseTransport(&transport);
        ZEIClose();
        return true;
    };

    std::vector<ZEIDeviceRec> answered;
    if (!query(answered)) {
        error = "the network transport did not open";
        return false;
    }
    for (const auto& d : answered) take(d);
    if (options.onFound) options.onFound(found.size());
    // At most `jobs` workers at a time, in the order the devices were found. Once interrupted, no
    // further worker starts.
    std::vector<SDeviceResult> deviceResults; // one per device found, in the order found
    {
        CLaterRounds rounds;
        if (wanted.empty() || missingWanted())
            rounds.Start([&](int out) {
                for (int round = 2; round <= DISCOVERY_ROUNDS && !Interrupted(); ++round) {
                    if (!wanted.empty() && !missingWanted()) break;
                    std::vector<ZEIDeviceRec> list;
                    query(list);
                    for (const auto& d : list)
                        if (take(d) && !WriteAll(out, RecordLine(d))) return;
                }
            });
        CWorkerPool pool(options, manifest, deviceResults);
        size_t started = 0, reported = found.size();
        for (;;) {
            const bool interrupted = Interrupted();
            if (interrupted) {
                pool.Interrupt();
                rounds.Stop();
            }
            while (!interrupted && pool.Running() < size_t(options.jobs) && started < found.size()) {
                SDeviceResult r;
                r.mac = DeviceMacText(found[started]);
                r.ip = DeviceIpText(found[started]);
                deviceResults.push_back(std::move(r));
                pool.Start(found[started], deviceResults.size() - 1, rounds.Fd());
                ++started;
            }
            if (found.size() != reported && options.onFound) options.onFound(reported = found.size());
            const bool more = rounds.Running() || started < found.size();
            if ((interrupted || !more) && pool.Running() == 0) break;
            pool.Pump(100, rounds.Fd(), [&] {
                for (const ZEIDeviceRec& d : rounds.Read()) take(d);
            });
        }
        runInfo.interrupted = Interrupted();
        for (; started < found.size(); ++started) deviceResults.push_back(NotStarted(found[started], manifest));
    }
    if (run != nullptr) *run = runInfo;
    // The devices asked for that never answered or hold no TALVO modules come first, then those found.
    for (const auto& w : wanted) {
        if (isIn(others, w) && !isIn(found, w)) {
            SDeviceResult r;
            (w.find('.') != std::string::npos ? r.ip : r.mac) = w;
            r.error = NOT_A_CONTROLLER;
            results.push_back(r);
        } else if (!isFound(w)) {
            SDeviceResult r;
            (w.find('.') != std::string::npos ? r.ip : r.mac) = w;
            r.error = "not found";
            results.push_back(r);
        }
    }
    const size_t missing = results.size();
    for (auto& r : deviceResults) results.push_back(std::move(r));
    if (options.operation == EPlantOperation::Backup) {
        const bool written = WriteManifest(options, results, missing, runInfo.interrupted, runInfo.manifestKept, error);
        if (run != nullptr) *run = runInfo;
        return written;
    }
    return true;
}

// One row per device in the order of results, then a count. The fourth column's heading follows
// the operation, but it counts the modules that are ok in each case.
std::string SummaryTable(const std::vector<SDeviceResult>& results, EPlantOperation operation) {
    const char* doneWord = operation == EPlantOperation::Backup ? "READ"
        : operation == EPlantOperation::Verify                  ? "SAME"
                                                                : "DONE";
    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%-17s  %-15s  %7s  %6s  %6s  %7s  %s\n", "DEVICE", "IP", "MODULES", doneWord,
                  "FAILED", "SECONDS", "RESULT");
    text += line;
    int failedDevices = 0;
    for (const auto& r : results) {
        int ok = 0;
        for (const auto& m : r.modules) ok += m.ok ? 1 : 0;
        // A device error takes precedence. Without one, each failed module is listed with its
        // status, joined by semicolons, for example "1:3 differs from file; 1:4 differs from
        // file".
        std::string outcome = r.ok ? "ok" : !r.error.empty() ? r.error : "";
        if (!r.ok && r.error.empty())
            for (const auto& m : r.modules)
                if (!m.ok) {
                    outcome += (outcome.empty() ? "" : "; ") + ModuleText(m.address) + " " + m.status;
                }
        failedDevices += r.ok ? 0 : 1;
        // Only the fixed columns go through the 256-byte buffer. The outcome has no length limit
        // and is appended as a string, so it is not cut off.
        std::snprintf(line, sizeof line, "%-17s  %-15s  %7zu  %6d  %6zu  %7.1f  ", r.mac.empty() ? "-" : r.mac.c_str(),
                      r.ip.empty() ? "-" : r.ip.c_str(), r.modules.size(), ok, r.modules.size() - size_t(ok),
                      r.seconds);
        text += line + outcome + "\n";
    }
    // With five devices of which two failed, it reads "3 of 5 devices succeeded".
    text += std::to_string(results.size() - size_t(failedDevices)) + " of " + std::to_string(results.size()) +
        (results.size() == 1 ? " device succeeded\n" : " devices succeeded\n");
    return text;
}

std::string SummaryJson(const std::vector<SDeviceResult>& results, EPlantOperation operation, const SPlantRun& run) {
    Json controllers = Json::array();
    std::map<std::string, int> states;
    size_t succeeded = 0, moduleCount = 0;
    for (const auto& r : results) {
        Json modules = Json::array();
        bool cut = false;
        for (const auto& m : r.modules) {
            const std::string state = m.state.empty() ? (m.ok ? "ok" : STATE_FAILED) : m.state;
            cut = cut || state == STATE_NOT_STARTED || state == STATE_INTERRUPTED;
            ++states[state];
            ++moduleCount;
            Json mj = {{"module", ModuleText(m.address)},
                       {"state", state},
                       {"ok", m.ok},
                       {"fingerprint", m.record.fingerprint >= 0 ? Json(m.record.fingerprint) : Json(nullptr)},
                       {"seconds", m.seconds},
                       {"failure", m.ok ? std::string() : m.status}};
            if (operation == EPlantOperation::Deploy) mj["written"] = m.written;
            if (!m.differences.empty()) mj["differences"] = m.differences;
            if (!m.record.file.empty()) mj["file"] = m.record.file;
            modules.push_back(std::move(mj));
        }
        const char* state = r.ok                        ? "ok"
            : !r.started && r.error == "not found"      ? "not found"
            : !r.started && r.error == NOT_A_CONTROLLER ? "not a controller"
            : !r.started                                ? STATE_NOT_STARTED
            : cut                                       ? STATE_INTERRUPTED
                                                        : STATE_FAILED;
        succeeded += r.ok ? 1 : 0;
        controllers.push_back({{"mac", r.mac},
                               {"ip", r.ip},
                               {"state", state},
                               {"ok", r.ok},
                               {"seconds", r.seconds},
                               {"failure", r.error},
                               {"modules", modules}});
    }
    const char* name = operation == EPlantOperation::Backup ? "backup"
        : operation == EPlantOperation::Verify              ? "verify"
                                                            : "deploy";
    Json doc = {{"operation", name}, {"interrupted", run.interrupted}};
    if (operation != EPlantOperation::Backup) doc["manifestIncomplete"] = run.manifestIncomplete;
    doc["controllers"] = controllers;
    Json byState = Json::object();
    for (const auto& [state, n] : states) byState[state] = n;
    doc["totals"] = {
        {"controllers", results.size()}, {"succeeded", succeeded}, {"modules", moduleCount}, {"states", byState}};
    return doc.dump(2) + "\n";
}

} // namespace talvo::cli
