#pragma once
// Whether a plant folder (the .twb files and manifest of backup, verify and deploy) can be trusted:
// what deploy sends to the modules must be what the user's own backup wrote, never a file that
// another user of the machine placed or changed. So the folder, the manifest and every file must
// belong to the user (or to root) and be writable by nobody else, and no folder on the way to it
// may let another user swap it (each is the user's or root's, and writable by others only when
// sticky, as /tmp is). The files are plain files, never links.
#include <string>

namespace talvo::cli {

// The folder of a backup: made when missing (each missing folder with mode 0700), then checked as
// below, where it must belong to the user. False with the reason and how to mend it.
bool PrepareBackupFolder(const std::string& dir, std::string& error);

// The folder of verify and deploy and its manifest (a missing manifest is left to its reader).
bool CheckPlantFolder(const std::string& dir, std::string& error);

// One file of a plant folder. False with the reason (without the path).
bool CheckPlantFile(const std::string& path, std::string& problem);

// For the time of a plant operation, files are made writable by the user alone whatever the umask
// says (a umask of 002 would otherwise give a backup's files to the group, and verify and deploy
// would refuse them).
class CPlantFileMask {
public:
    CPlantFileMask();
    ~CPlantFileMask();
    CPlantFileMask(const CPlantFileMask&) = delete;
    CPlantFileMask& operator=(const CPlantFileMask&) = delete;

private:
    unsigned previous_;
};

} // namespace talvo::cli
