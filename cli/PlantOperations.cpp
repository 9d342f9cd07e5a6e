#include "PlantOperations.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>

#include "Commands.h"
#include "PlantFolderTrust.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "core/ConfigFile.h"
#include "core/ModuleTransfer.h"
#include "links/ModuleProtocol.h"
#include "links/SelectEthernetDlg.h"
#include "links/ZeiEthernetLink.h"
#include "platform/EventLoop.h"
#include "platform/RecordingUiHost.h"

namespace talvo::cli {

namespace {

constexpr int DISCOVERY_ROUNDS = 3; // queries while a device asked for has not answered

// The host of a worker: no person to ask; the transfers' messages are kept as the module's result.
class CQuietUiHost final : public CRecordingUiHost {
public:
    // The messages since `from`, one line.
    std::string Since(size_t from) const {
        std::string text;
        for (size_t i = from; i < messages.size(); ++i) {
            std::string m = messages[i];
            for (char& c : m)
                if (c == '\n') c = ' ';
            text += (text.empty() ? "" : " / ") + m;
        }
        return text;
    }
};

std::string MacText(const ZEIDeviceRec& d) {
    char text[24];
    const uint8_t* n = d.nodeAddress;
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", n[0], n[1], n[2], n[3], n[4], n[5]);
    return text;
}

std::string IpText(const ZEIDeviceRec& d) {
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", d.address[4], d.address[5], d.address[6], d.address[7]);
    return ip;
}

// Hex digits only, upper case: MACs compare whatever separators were typed.
std::string HexOnly(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c))) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool Matches(const std::string& wanted, const std::string& mac, const std::string& ip) {
    if (wanted == ip) return true;
    return wanted.find('.') == std::string::npos && HexOnly(wanted).size() == 12 && HexOnly(wanted) == HexOnly(mac);
}

std::string NowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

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
    return HexOnly(mac) + "_" + std::to_string(address >> 8) + "-" + std::to_string(address & 0xFF) + ".twb";
}

// A file name of a manifest: a plain name ending in .twb, no folder part.
bool PlainTwbName(const std::string& name) {
    if (name.size() < 5 || name.size() > 128 || name.substr(name.size() - 4) != ".twb" || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Whether the two stores' encoded configurations are the same, byte for byte.
bool SameConfiguration(CConfigStore& a, CConfigStore& b) {
    const int fa = a.EncodeAndFingerprint(), fb = b.EncodeAndFingerprint();
    if (fa != fb || a.TotalBlocks() != b.TotalBlocks()) return false;
    return std::memcmp(a.Image(), b.Image(), size_t(a.TotalBlocks()) * CFG_BLOCK_SIZE) == 0;
}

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

Json ResultJson(const SDeviceResult& r) {
    Json modules = Json::array();
    for (const auto& m : r.modules)
        modules.push_back({{"address", m.address},
                           {"ok", m.ok},
                           {"written", m.written},
                           {"status", m.status},
                           {"differences", m.differences},
                           {"record", ModuleJson(m.record)}});
    return {{"mac", r.mac},     {"ip", r.ip},           {"ok", r.ok},
            {"error", r.error}, {"seconds", r.seconds}, {"modules", modules}};
}

bool ParseAddress(const std::string& text, uint16_t& address) {
    unsigned base = 0, slot = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%u:%u%c", &base, &slot, &extra) != 2 || base > 255 || slot > 255) return false;
    address = uint16_t(base << 8 | slot);
    return true;
}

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
    text("device", m.ip);
    text("name", m.name);
    text("osVersion", m.osVersion);
    text("time", m.time);
    if (j.contains("fingerprint") && j["fingerprint"].is_number_integer()) m.fingerprint = j["fingerprint"].get<int>();
    return true;
}

SDeviceResult ResultFromJson(const Json& j) {
    SDeviceResult r;
    r.mac = j.value("mac", "");
    r.ip = j.value("ip", "");
    r.ok = j.value("ok", false);
    r.error = j.value("error", "");
    r.seconds = j.value("seconds", 0.0);
    if (j.contains("modules") && j["modules"].is_array())
        for (const auto& mj : j["modules"]) {
            SModuleResult m;
            m.address = mj.value("address", uint16_t(0));
            m.ok = mj.value("ok", false);
            m.written = mj.value("written", false);
            m.status = mj.value("status", "");
            if (mj.contains("differences") && mj["differences"].is_array())
                for (const auto& d : mj["differences"])
                    if (d.is_string()) m.differences.push_back(d.get<std::string>());
            if (mj.contains("record")) ModuleFromJson(mj["record"], m.record);
            r.modules.push_back(std::move(m));
        }
    return r;
}

bool WriteAll(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}

// The work on one module of a device.
class CDeviceWork {
public:
    CDeviceWork(CModuleLink& link, CQuietUiHost& ui, CEventLoop& loop, const SPlantOptions& options,
                const std::string& mac, const std::string& ip)
        : link_(link), ui_(ui), loop_(loop), options_(options), mac_(mac), ip_(ip) {}

    SModuleResult Backup(uint16_t address) {
        SModuleResult r;
        r.address = address;
        CConfigStore store;
        CModuleState state;
        const size_t before = ui_.messages.size();
        const ETransferResult read = Select(address, store, state);
        if (read != TRANSFER_DONE) {
            r.status = read == TRANSFER_NOTHING
                ? "no configuration: the module is in " + ModeName(link_.moduleMode) + " mode"
                : "not read: " + ui_.Since(before);
            return r;
        }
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
            r.status = "not saved: " + path + ": " + std::strerror(err);
            return r;
        }
        r.ok = true;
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
        CModuleState state;
        const size_t before = ui_.messages.size();
        const ETransferResult read = Select(entry.address, store, state);
        if (read != TRANSFER_DONE) {
            r.status = read == TRANSFER_NOTHING
                ? "no configuration: the module is in " + ModeName(link_.moduleMode) + " mode"
                : "not read: " + ui_.Since(before);
            return r;
        }
        r.ok = SameConfiguration(store, file);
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
            r.status = "not sent: the file breaks the rules of Configure IO";
            return r;
        }
        // Only a module in Program mode takes a configuration; one in Run mode is only read, to
        // tell whether it holds the file already.
        link_.SetModuleAddress(entry.address);
        link_.RefreshModuleMode();
        const uint8_t mode = link_.moduleMode;
        if (mode != MODE_PROGRAM && mode != MODE_RUN) {
            r.status = "not sent: the module is in " + ModeName(mode) + " mode";
            return r;
        }
        CConfigStore store;
        CModuleState state;
        const size_t before = ui_.messages.size();
        const ETransferResult read = CModuleTransfer(link_, store, state, ui_, loop_, nullptr).Read();
        const bool same = read == TRANSFER_DONE && SameConfiguration(store, file);
        if (same) {
            r.ok = true;
            r.status = "unchanged (already the file's)";
            return r;
        }
        if (mode != MODE_PROGRAM || link_.moduleMode != MODE_PROGRAM) {
            r.status = "not sent: the module is in " + ModeName(link_.moduleMode) + " mode and differs from the file";
            return r;
        }
        if (state.oldFirmware != 0) {
            r.status = "not sent: the module cannot take a configuration (" + ui_.Since(before) + ")";
            return r;
        }
        if (options_.dryRun) {
            r.ok = true;
            r.status =
                read == TRANSFER_DONE ? "would change" : "would change (the module's configuration did not read)";
            return r;
        }
        const size_t beforeWrite = ui_.messages.size();
        const ETransferResult written = CModuleTransfer(link_, file, state, ui_, loop_, nullptr).Write();
        r.written = written != TRANSFER_NOTHING;
        r.ok = written == TRANSFER_DONE;
        r.status = r.ok                   ? "written"
            : written == TRANSFER_NOTHING ? "not sent: the module left Program mode"
                                          : "write failed: " + ui_.Since(beforeWrite);
        return r;
    }

private:
    ETransferResult Select(uint16_t address, CConfigStore& store, CModuleState& state) {
        link_.SetModuleAddress(address);
        return CModuleTransfer(link_, store, state, ui_, loop_, nullptr).Read();
    }

    bool LoadFile(const SPlantModule& entry, CConfigStore& file, SModuleResult& r) {
        const std::string path = (std::filesystem::path(options_.dir) / entry.file).string();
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
        return true;
    }

    CModuleLink& link_;
    CQuietUiHost& ui_;
    CEventLoop& loop_;
    const SPlantOptions& options_;
    std::string mac_, ip_;
};

struct SWorker {
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
    size_t index = 0; // into the results
    bool gotResult = false;
};

} // namespace

std::string ModuleText(uint16_t address) { return std::to_string(address >> 8) + ":" + std::to_string(address & 0xFF); }

bool ReadManifest(const std::string& dir, std::vector<SPlantModule>& modules, std::string& error) {
    Json doc;
    const std::string path = (std::filesystem::path(dir) / MANIFEST_NAME).string();
    if (!ReadJsonFile(path, doc, error)) return false;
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
                          const std::function<void(const std::string&)>& progress) {
    const auto started = std::chrono::steady_clock::now();
    SDeviceResult result;
    result.mac = MacText(device);
    result.ip = IpText(device);
    auto finish = [&] {
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        result.ok = result.error.empty();
        for (const auto& m : result.modules) result.ok = result.ok && m.ok;
        return result;
    };
    // As the Ethernet link opens the device chosen in its dialog.
    if (ZEIOpenDevice(&transport, &device, ZEI_API_VERSION, 100, 2, 1) != 0) {
        result.error = "the device did not open";
        return finish();
    }
    {
        CEventLoop loop{SystemClock()};
        CQuietUiHost ui;
        CZeiEthernetLink link(loop, ui, &device);
        CDeviceWork work(link, ui, loop, options, result.mac, result.ip);
        std::vector<uint16_t> addresses;
        if (options.operation == EPlantOperation::Backup) {
            uint16_t list[MODULE_LIST_MAX];
            std::fill(std::begin(list), std::end(list), MODULE_ADDRESS_NONE);
            const int count = std::clamp(link.ReadModuleList(list), 0, MODULE_LIST_MAX);
            if (count == 0 && !ui.messages.empty()) result.error = "no module list: " + ui.Since(0);
            addresses.assign(list, list + count);
        } else {
            for (const auto& m : manifest)
                if (HexOnly(m.mac) == HexOnly(result.mac)) addresses.push_back(m.address);
        }
        for (size_t i = 0; i < addresses.size(); ++i) {
            SModuleResult r;
            if (options.operation == EPlantOperation::Backup) {
                r = work.Backup(addresses[i]);
            } else {
                const SPlantModule* entry = nullptr;
                for (const auto& m : manifest)
                    if (HexOnly(m.mac) == HexOnly(result.mac) && m.address == addresses[i]) entry = &m;
                r = options.operation == EPlantOperation::Verify ? work.Verify(*entry) : work.Deploy(*entry);
            }
            if (progress)
                progress(std::to_string(i + 1) + "/" + std::to_string(addresses.size()) + "  " + ModuleText(r.address) +
                         "  " + r.status);
            result.modules.push_back(std::move(r));
        }
        if (addresses.empty() && result.error.empty() && progress) progress("no TALVO module");
    }
    ZEICloseDevice(&device);
    return finish();
}

bool RunPlant(const SPlantOptions& options, std::vector<SDeviceResult>& results, std::string& error) {
    results.clear();
    std::vector<SPlantModule> manifest;
    std::vector<std::string> wanted = options.devices;
    if (options.operation != EPlantOperation::Backup) {
        if (!CheckPlantFolder(options.dir, error) || !ReadManifest(options.dir, manifest, error)) return false;
        if (wanted.empty())
            for (const auto& m : manifest) {
                bool known = false;
                for (const auto& w : wanted) known = known || HexOnly(w) == HexOnly(m.mac);
                if (!known) wanted.push_back(m.mac);
            }
    } else if (!PrepareBackupFolder(options.dir, error)) {
        return false;
    }

    // Discovery, then the library is closed again: every worker opens its own. A query or its
    // answers may be lost on the way, so the network is asked more than once: the first answers
    // start their workers at once, and the later rounds (while a device asked for is missing, or
    // when all devices are wanted) run while those work.
    std::vector<ZEIDeviceRec> found;
    auto isFound = [&](const std::string& w) {
        for (const auto& d : found)
            if (Matches(w, MacText(d), IpText(d))) return true;
        return false;
    };
    auto missingWanted = [&] {
        for (const auto& w : wanted)
            if (!isFound(w)) return true;
        return false;
    };
    // Adds the devices that answer and were not found before; false when no query could be made.
    auto discover = [&]() {
        ZEIOpen(ZEI_API_VERSION);
        ZEITransportRec transport{};
        transport.kind = ZEI_TRANSPORT_SOCKET;
        transport.protocol = ZEI_PROTOCOL_UDP;
        if (ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr) != 0) {
            ZEIClose();
            return false;
        }
        ZEISetQueryTimeout(options.queryTimeoutMs);
        std::vector<ZEIDeviceRec> list(256);
        uint16_t count = uint16_t(list.size());
        if (ZEIQueryDevices(&transport, list.data(), &count, ZEI_API_VERSION) == 0)
            list.resize(std::min<size_t>(count, list.size()));
        else
            list.clear();
        ZEICloseTransport(&transport);
        ZEIClose();
        for (const auto& d : list) {
            bool take = wanted.empty();
            for (const auto& w : wanted) take = take || Matches(w, MacText(d), IpText(d));
            bool seen = false;
            for (const auto& f : found) seen = seen || MacText(f) == MacText(d);
            if (take && !seen) found.push_back(d);
        }
        return true;
    };

    std::vector<SDeviceResult> deviceResults; // one per device found, in the order found
    std::vector<SWorker> workers;
    auto startWorker = [&](const ZEIDeviceRec& d) {
        std::fflush(stdout);
        std::fflush(stderr);
        SDeviceResult placeholder;
        placeholder.mac = MacText(d);
        placeholder.ip = IpText(d);
        deviceResults.push_back(placeholder);
        int fds[2];
        if (pipe(fds) != 0) {
            deviceResults.back().error = "no worker (pipe failed)";
            return;
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            deviceResults.back().error = "no worker (fork failed)";
            return;
        }
        if (pid == 0) {
            // The worker: a library, transport, loop and link of its own; everything it says goes
            // through the pipe, as JSON lines.
            close(fds[0]);
            for (const auto& w : workers) close(w.fd);
            const int out = fds[1];
            int code = 1;
            try {
                ZEIOpen(ZEI_API_VERSION);
                ZEITransportRec transport{};
                transport.kind = ZEI_TRANSPORT_SOCKET;
                transport.protocol = ZEI_PROTOCOL_UDP;
                SDeviceResult r;
                if (ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr) != 0) {
                    r.mac = MacText(d);
                    r.ip = IpText(d);
                    r.error = "the network transport did not open";
                } else {
                    r = RunOnDevice(transport, d, options, manifest, [out](const std::string& line) {
                        WriteAll(out, Json{{"progress", line}}.dump() + "\n");
                    });
                    ZEICloseTransport(&transport);
                }
                ZEIClose();
                code = WriteAll(out, Json{{"result", ResultJson(r)}}.dump() + "\n") ? 0 : 1;
            } catch (...) {
                code = 1;
            }
            close(out);
            _exit(code);
        }
        close(fds[1]);
        SWorker w;
        w.pid = pid;
        w.fd = fds[0];
        w.index = deviceResults.size() - 1;
        workers.push_back(std::move(w));
    };

    if (!discover()) {
        error = "the network transport did not open";
        return false;
    }
    size_t started = 0;
    for (int round = 1;; ++round) {
        for (; started < found.size(); ++started) startWorker(found[started]);
        if (round >= DISCOVERY_ROUNDS || (!wanted.empty() && !missingWanted())) break;
        discover();
    }

    // Progress lines as they come, from every worker.
    size_t open = workers.size();
    while (open > 0) {
        std::vector<pollfd> polls;
        std::vector<size_t> which;
        for (size_t i = 0; i < workers.size(); ++i)
            if (workers[i].fd >= 0) {
                polls.push_back({workers[i].fd, POLLIN, 0});
                which.push_back(i);
            }
        if (poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t k = 0; k < polls.size(); ++k) {
            if (polls[k].revents == 0) continue;
            SWorker& w = workers[which[k]];
            char chunk[4096];
            const ssize_t n = read(w.fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                w.buffer.append(chunk, size_t(n));
                for (size_t nl; (nl = w.buffer.find('\n')) != std::string::npos;) {
                    const std::string line = w.buffer.substr(0, nl);
                    w.buffer.erase(0, nl + 1);
                    const Json j = Json::parse(line, nullptr, false);
                    if (j.is_discarded() || !j.is_object()) continue;
                    SDeviceResult& r = deviceResults[w.index];
                    if (j.contains("progress") && j["progress"].is_string()) {
                        if (options.progress) options.progress(r.mac, j["progress"].get<std::string>());
                    } else if (j.contains("result") && j["result"].is_object()) {
                        r = ResultFromJson(j["result"]);
                        w.gotResult = true;
                    }
                }
                continue;
            }
            close(w.fd);
            w.fd = -1;
            --open;
        }
    }
    for (auto& w : workers) {
        int status = 0;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {}
        if (!w.gotResult) {
            deviceResults[w.index].ok = false;
            deviceResults[w.index].error = "the worker ended without a result";
        }
    }
    // The devices asked for that never answered come first, then those found.
    for (const auto& w : wanted) {
        if (!isFound(w)) {
            SDeviceResult r;
            (w.find('.') != std::string::npos ? r.ip : r.mac) = w;
            r.error = "not found";
            results.push_back(r);
        }
    }
    const size_t missing = results.size();
    for (auto& r : deviceResults) results.push_back(std::move(r));

    if (options.operation == EPlantOperation::Backup) {
        Json modules = Json::array(), failures = Json::array();
        for (size_t i = missing; i < results.size(); ++i) {
            for (const auto& m : results[i].modules) {
                if (m.ok)
                    modules.push_back(ModuleJson(m.record));
                else
                    failures.push_back(
                        {{"mac", results[i].mac}, {"module", ModuleText(m.address)}, {"status", m.status}});
            }
            if (!results[i].error.empty()) failures.push_back({{"mac", results[i].mac}, {"status", results[i].error}});
        }
        for (size_t i = 0; i < missing; ++i)
            failures.push_back(
                {{"device", results[i].ip.empty() ? results[i].mac : results[i].ip}, {"status", results[i].error}});
        const Json doc = {{"created", NowText()}, {"modules", modules}, {"failures", failures}};
        const std::string path = (std::filesystem::path(options.dir) / MANIFEST_NAME).string();
        if (!WriteOutput(path, doc.dump(2) + "\n", error)) return false;
    }
    return true;
}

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
        std::string outcome = r.ok ? "ok" : !r.error.empty() ? r.error : "";
        if (!r.ok && r.error.empty())
            for (const auto& m : r.modules)
                if (!m.ok) {
                    outcome += (outcome.empty() ? "" : "; ") + ModuleText(m.address) + " " + m.status;
                }
        failedDevices += r.ok ? 0 : 1;
        std::snprintf(line, sizeof line, "%-17s  %-15s  %7zu  %6d  %6zu  %7.1f  ", r.mac.empty() ? "-" : r.mac.c_str(),
                      r.ip.empty() ? "-" : r.ip.c_str(), r.modules.size(), ok, r.modules.size() - size_t(ok),
                      r.seconds);
        text += line + outcome + "\n";
    }
    text += std::to_string(results.size() - size_t(failedDevices)) + " of " + std::to_string(results.size()) +
        (results.size() == 1 ? " device succeeded\n" : " devices succeeded\n");
    return text;
}

} // namespace talvo::cli
