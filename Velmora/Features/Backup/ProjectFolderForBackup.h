// One project folder as backup and eviction see it: its record copied to a backup drive under
// "projects"/"vlm_<day>_<customer>_<id>", verified by MD5, the marker on this machine, and the eviction test.
// A value; blocking file work, call off the main thread.
#pragma once

#include "TYTime/TYTime.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Project/MinimalProjectInfo.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace vlm {

struct ProjectFolderForBackup {
    std::filesystem::path folder;

    static std::string backupFolderName(const std::optional<MinimalProjectInfo>& info, const std::string& folderName,
                                        Date day);
    // Project folder names (ids) that hold a copy of their record on the drive.
    static std::set<std::string> idsBackedUpOn(const std::filesystem::path& backupRoot);

    // Not yet marked, or marked but missing on the drive, and approved.
    bool isDue(const std::set<std::string>& idsOnDrive) const;
    // Copies "project2.json" (verified by MD5) and then marks the folder. Throws the file error.
    std::filesystem::path backup(const std::filesystem::path& backupRoot, const FileCopier& copier, Date now) const;
    bool evictable(Date now) const;
    // Created later than the other; an unreadable record counts as the oldest.
    bool isNewer(const ProjectFolderForBackup& other) const;
    Date createdOrDistantPast() const;
};

} // namespace vlm
