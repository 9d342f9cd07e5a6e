#pragma once
// The history of a plant folder: a git repository in the backup folder itself. Each backup with
// history leaves in the folder, per module, its .twb file and beside it its JSON export
// (MAC_BASE-SLOT.json), and the manifest; it commits them when a module was added or changed. A
// module that was not read keeps its last good file and manifest line. Points of the history
// ("DIR@REV") and plant folders compare module by module, with the differences of `talvo diff`.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "PlantOperations.h"

namespace talvo::cli {

// The tag of the approved state, and the prefix of the dated tag every approval also leaves.
inline constexpr const char* APPROVED_TAG = "approved";
inline constexpr const char* APPROVED_TAG_PREFIX = "approved-";

// One module of a plant point: its manifest line and its .twb file's bytes.
struct SPointModule {
    SPlantModule entry;
    std::string twb;
};

// The modules of a plant at one point, by their file name.
struct SPlantPoint {
    std::string label;  // as given ("plant@approved", "plant")
    std::string commit; // empty for a folder as it is
    std::map<std::string, SPointModule> modules;
};

// Whether a command-line side names a point of a history ("DIR@REV") or a plant folder (a folder
// holding a manifest), rather than a configuration file.
bool IsPlantSide(const std::string& side);
// Loads such a side; false with the reason.
bool LoadPlantPoint(const std::string& side, SPlantPoint& point, std::string& error);

// The differences of one module between two .twb files' bytes, as `talvo diff` lists them; a file
// that does not read is named in the one line.
std::vector<std::string> TwbDifferences(const std::string& a, const std::string& b);
// The differences of the manifest lines that no configuration holds (controller IP, OS version).
std::vector<std::string> EntryDifferences(const SPlantModule& a, const SPlantModule& b);
// "00:E0:62:10:44:02 0:1 "Press" (192.168.1.10)": a module as the history names it.
std::string ModuleLabel(const SPlantModule& m);

// Before a backup with history: the folder's repository opened, or made when the folder has none.
bool PrepareHistory(const std::string& dir, std::string& error);

struct SHistoryRecord {
    bool committed = false;
    std::string commit;  // the new commit, or HEAD when nothing changed
    std::string message; // the commit's message (also when nothing was committed)
    int added = 0, changed = 0, unchanged = 0, failed = 0;
};
// After the backup wrote its files and manifest: JSON exports beside the files, the modules not
// read this time kept as they were (files restored from the last commit when touched), the
// manifest rewritten in a stable order with them, and a commit when anything changed.
bool RecordBackup(const std::string& dir, SHistoryRecord& record, std::string& error);

// One module's change in one commit of the history.
struct SHistoryChange {
    std::string commit; // its id
    int64_t time = 0;   // the commit's time
    std::string author;
    SPlantModule entry;              // the module's manifest line in that commit
    std::string change;              // "added" or "changed"
    std::vector<std::string> fields; // the differences from the commit before
};
// Every module's changes, newest first; false with the reason.
bool ReadHistory(const std::string& dir, std::vector<SHistoryChange>& changes, std::string& error);

} // namespace talvo::cli
