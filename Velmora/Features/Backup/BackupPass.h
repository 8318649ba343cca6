// The file work of one backup pass: every backup drive, one after another, receives every due project record
// and import folder it does not yet hold (verified by MD5), then the info tags. A drive that fails (no space,
// unreadable size, write errors, removed mid-copy) is reported in the combined error and never stops the
// drives after it. Blocking: runs off the main thread.
#pragma once

#include "TYTime/TYTime.h"
#include "Velmora/Models/Importer/FileCopier.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct BackupDrive {
    std::string name;
    std::optional<std::filesystem::path> backupRoot;            // absent: no backup root on this volume
    std::function<std::optional<std::int64_t>()> freeSpace;     // on the drive's own executor in the app
};

struct BackupPassResult {
    std::exception_ptr error;                  // the combined failure; none when every step succeeded
    std::optional<std::int64_t> leastSpace;    // smallest readable free space after the pass
};

class BackupPass {
public:
    static constexpr std::int64_t minimumFreeSpace = 5'000'000'000;

    BackupPass(std::filesystem::path importsFolder, std::filesystem::path projectsFolder, FileCopierRef copier,
               Date now);

    // Called after each import folder reached a drive (checkpoint counting); on the calling thread here.
    std::function<void()> onImportFolderBackedUp;

    BackupPassResult run(const std::vector<BackupDrive>& drives) const;

private:
    std::exception_ptr backupDrive(const BackupDrive& drive, std::int64_t freeSpace,
                                   std::vector<std::filesystem::path>& infoCopiedEverywhere) const;

    std::filesystem::path m_importsFolder;
    std::filesystem::path m_projectsFolder;
    FileCopierRef m_copier;
    Date m_now;
};

std::optional<std::int64_t> leastSpace(const std::vector<BackupDrive>& drives);

} // namespace vlm
