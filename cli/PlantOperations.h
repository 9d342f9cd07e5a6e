#pragma once
// Plant-wide backup, verify and deploy: every TALVO module of many ZEI devices. A device is worked
// on by a worker process of its own (its own ZEI library state, loop and link; the library serves
// one thread at a time), its modules one after the other as the link requires; at most `jobs`
// workers run side by side and report to the parent through a pipe. A device that fails, or whose
// worker dies, fails alone. An interruption (SIGINT, SIGTERM) starts no further device, lets each
// worker stop at its next request, and keeps the record of what was done.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/JsonConfig.h"
#include "zei.h"

namespace talvo::cli {

enum class EPlantOperation { Backup, Verify, Deploy };

// One module in a plant folder: a line of its manifest.
struct SPlantModule {
    std::string mac;       // "00:E0:62:10:44:02"
    std::string ip;        // as found at the backup
    uint16_t address = 0;  // base << 8 | slot
    std::string name;      // the configuration's name
    std::string osVersion; // "2.3.41", "--------" when unknown
    int fingerprint = -1;  // the configuration's fingerprint
    std::string file;      // the .twb file's name inside the folder
    std::string time;      // when it was read, UTC, ISO 8601
};

// What became of a module, in one word for a plant's monitoring (the --json summary):
//   backup  "backed up"; verify "same", "differs"; deploy "written", "unchanged", "would change";
//   any     "failed", "not started" (the run was interrupted before it), "interrupted" (during it).
inline constexpr const char* STATE_FAILED = "failed";
inline constexpr const char* STATE_NOT_STARTED = "not started";
inline constexpr const char* STATE_INTERRUPTED = "interrupted";
// The failure text of a device or module that an interruption kept from being started.
inline constexpr const char* NOT_STARTED_TEXT = "not started (interrupted)";

struct SModuleResult {
    uint16_t address = 0;
    bool ok = false;
    bool written = false;                 // deploy: something was sent to the module
    std::string state;                    // one of the words above
    std::string status;                   // what happened, one short line
    double seconds = 0;                   // how long the module took
    std::vector<std::string> differences; // verify: how the module differs from its file
    SPlantModule record;                  // backup: the manifest line
};

struct SDeviceResult {
    std::string mac, ip;
    bool ok = false;
    bool started = false; // a worker took it (false: not found, or not started after an interruption)
    std::string error;    // a failure of the device as a whole (not found, no module list)
    std::vector<SModuleResult> modules;
    double seconds = 0;
};

// Workers side by side: the default and the most that are allowed. From the plant benchmark on
// loopback: each worker adds about 6 MB to the summed RSS of the process tree (most of it the
// program's code, shared; about 0.6 MB of its PSS), while 16 workers read 1,000 controllers at
// about 4 ms a module, within 1.4 times of 32 or 64 workers. 16 keep the tree's RSS near 150 MB;
// the ceiling keeps it near 1 GB (about 70 MB PSS) for slow networks that want more at once.
inline constexpr int PLANT_JOBS_DEFAULT = 16;
inline constexpr int PLANT_JOBS_MAX = 128;

struct SPlantOptions {
    EPlantOperation operation = EPlantOperation::Backup;
    std::string dir;
    bool dryRun = false;
    std::vector<std::string> devices; // IP or MAC addresses; empty: every device found (backup)
    int jobs = PLANT_JOBS_DEFAULT;    // devices worked on at the same time, 1..PLANT_JOBS_MAX
    // Called in the parent: the number of devices found so far, after each discovery round.
    std::function<void(size_t)> onFound;
    // Called in the parent as each module of a device is done (the module `index` of `count`).
    std::function<void(const SDeviceResult&, const SModuleResult&, size_t, size_t)> onModule;
    // Called in the parent when a device is done, or failed as a whole.
    std::function<void(const SDeviceResult&)> onDevice;
    uint32_t queryTimeoutMs = 500; // how long discovery waits for answers
};

// How a run ended, beside the results per device.
struct SPlantRun {
    bool interrupted = false;        // SIGINT or SIGTERM came: devices were left out or stopped
    bool manifestIncomplete = false; // verify, deploy: the manifest came from an interrupted backup
    size_t manifestModules = 0;      // verify, deploy: the modules the manifest lists
    size_t manifestKept = 0;         // interrupted backup: lines kept from the folder's earlier manifest
};

// "BASE:SLOT" of an address.
std::string ModuleText(uint16_t address);
// A time (seconds since 1970) as a manifest writes it, UTC: "2027-01-05T02:30:00Z".
std::string ManifestTimeText(int64_t seconds);
// The manifest's name in a plant folder.
inline constexpr const char* MANIFEST_NAME = "manifest.json";

// Reads a plant folder's manifest; false with the reason in `error`. File names that are not a
// plain .twb name inside the folder, and modules without a fingerprint, are refused. `incomplete`
// (when given) tells whether the backup that wrote it was interrupted: it lists only the modules
// read before.
bool ReadManifest(const std::string& dir, std::vector<SPlantModule>& modules, std::string& error,
                  bool* incomplete = nullptr);
// The same for a manifest already parsed; `name` names it in the reasons.
bool ParseManifest(const Json& doc, const std::string& name, std::vector<SPlantModule>& modules, std::string& error);
// A manifest's line of a module.
Json ManifestLine(const SPlantModule& module);

// Works on one device on the calling thread, with a loop and a link of its own: for a backup every
// TALVO module of the device, for verify and deploy the modules of `manifest` that belong to it.
// `device` is a record as discovery gives it; it is opened on `transport`.
SDeviceResult RunOnDevice(ZEITransportRec& transport, ZEIDeviceRec device, const SPlantOptions& options,
                          const std::vector<SPlantModule>& manifest,
                          const std::function<void(const SModuleResult&, size_t, size_t)>& progress);

// The whole operation: discovery, a worker per device, for a backup the manifest at the end.
// Returns the results per device (also those not found); false with `error` when the operation
// could not start at all (no transport, unreadable manifest, folder not writable).
bool RunPlant(const SPlantOptions& options, std::vector<SDeviceResult>& results, std::string& error,
              SPlantRun* run = nullptr);

// The table printed at the end, one line per device.
std::string SummaryTable(const std::vector<SDeviceResult>& results, EPlantOperation operation);
// The same as JSON for a plant's monitoring: per device and module the state, fingerprint, seconds
// and failure text, and the totals.
std::string SummaryJson(const std::vector<SDeviceResult>& results, EPlantOperation operation, const SPlantRun& run);

} // namespace talvo::cli
