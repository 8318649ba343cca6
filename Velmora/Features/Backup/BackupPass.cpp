/*
 * Brings each backup drive up to date in turn and gathers failures instead of stopping at them.
 * For one drive it lists what is still due, then runs three steps in order: project records,
 * import folders, info tags. An exception from one folder is stored and its neighbours go on; the
 * stored errors are combined per step, per drive and finally for the pass. Info tags are counted
 * across drives, and that count alone decides whether they are removed from this machine.
 */
#include "Velmora/Features/Backup/BackupPass.h"

#include "Platform/Log/Log.h"
#include "Velmora/Features/Backup/BackupFail.h"
#include "Velmora/Features/Backup/BackupFiles.h"
#include "Velmora/Features/Backup/ImportFolderForBackup.h"
#include "Velmora/Features/Backup/ProjectFolderForBackup.h"

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <map>

namespace vlm {

namespace fs = std::filesystem;

// A drive without a reader or with an unreadable size is passed over, not counted as zero:
// readings of 120, none and 80 give 80. The result is empty when no drive could be read.
std::optional<std::int64_t> leastSpace(const std::vector<BackupDrive>& drives) {
    std::optional<std::int64_t> least;
    for (const auto& drive : drives) {
        const auto space = drive.freeSpace ? drive.freeSpace() : std::nullopt;
        if (space && (!least || *space < *least))
            least = space;
    }
    return least;
}

BackupPass::BackupPass(fs::path importsFolder, fs::path projectsFolder, FileCopierRef copier, Date now)
    : m_importsFolder(std::move(importsFolder)), m_projectsFolder(std::move(projectsFolder)),
      m_copier(std::move(copier)), m_now(now) {}

BackupPassResult BackupPass::run(const std::vector<BackupDrive>& drives) const {
    BackupPassResult result;
    std::vector<std::exception_ptr> errors;
    // Info tags leave this machine only once every drive of the pass holds them.
    std::map<fs::path, int> infoCopies;
    int drivesTakingCopies = 0;
    for (const auto& drive : drives) {
        const auto space = drive.freeSpace ? drive.freeSpace() : std::nullopt;
        if (!space) {
            errors.push_back(std::make_exception_ptr(BackupFail::unableToGetSize(drive.name)));
            continue;
        }
        // The limit itself is refused: exactly 5,000,000,000 free bytes skips the drive, one byte
        // more lets it take copies. This is tested once, before the drive's first copy.
        if (*space <= minimumFreeSpace) {
            VLM_LOGI(fmt::format("Not enough space on {}, {}", drive.name, *space));
            errors.push_back(std::make_exception_ptr(BackupFail::notEnoughSpaceOnBackupDrive(drive.name)));
            continue;
        }
        ++drivesTakingCopies;
        // Kept outside the try so that the folders whose tags did land are still counted when the
        // drive fails later on.
        std::vector<fs::path> infoCopied;
        try {
            if (auto error = backupDrive(drive, *space, infoCopied))
                errors.push_back(error);
        } catch (...) {
            errors.push_back(std::current_exception());
        }
        for (const auto& folder : infoCopied)
            ++infoCopies[folder];
    }
    // A drive that failed or was skipped keeps the tags on this machine for the next pass.
    if (drivesTakingCopies == static_cast<int>(drives.size())) {
        // With three drives that all took copies, a folder counted three times loses its local
        // tags, while one counted twice keeps them because some drive lacks them. If one of the
        // three was skipped, this loop is not reached at all.
        for (const auto& [folder, count] : infoCopies) {
            if (count == drivesTakingCopies)
                ImportFolderForBackup{folder}.removeInfo();
        }
    }
    // Measured afresh, as the copies have used up space since the readings at the top of the loop.
    result.leastSpace = leastSpace(drives);
    result.error = combineFailures(errors);
    return result;
}

std::exception_ptr BackupPass::backupDrive(const BackupDrive& drive, std::int64_t,
                                           std::vector<fs::path>& infoCopied) const {
    std::vector<std::exception_ptr> errors;
    // `atOnce` folders are backed up side by side; each folder's own order (its copies verified, then its record)
    // stands, and the copier still bounds the copies under way.
    const auto step = [&](const char* prefix, const std::vector<fs::path>& folders, const auto& work,
                          std::size_t atOnce = 1) {
        // One slot per folder, sized before any work starts: parallel tasks write to different
        // elements, so no lock is needed and nothing is reallocated under them.
        std::vector<std::exception_ptr> stepErrors(folders.size());
        const auto backUp = [&](std::size_t index) {
            try {
                // Thrown inside the try, so a missing root is reported for each folder that is
                // due, and a drive with nothing due reports no error.
                if (!drive.backupRoot)
                    throw BackupFail::noUrlForDriveBackup();
                work(folders[index], *drive.backupRoot);
            } catch (...) {
                stepErrors[index] = std::current_exception();
                VLM_LOGE(fmt::format("{}{}, {}", prefix, drive.name, describe(stepErrors[index])));
            }
        };
        std::vector<std::future<void>> running(folders.size());
        for (std::size_t index = 0; index < folders.size(); ++index) {
            if (atOnce <= 1) {
                backUp(index);
                continue;
            }
            // A sliding window in list order. With two at once, folder 2 waits for folder 0 and
            // folder 3 for folder 1, so no more than two run together. A slow folder 0 holds back
            // folder 2 even when folder 1 has already ended.
            if (index >= atOnce)
                running[index - atOnce].wait();
            running[index] = std::async(std::launch::async, backUp, index);
        }
        // All tasks must have ended before stepErrors is read, since they write to it and hold
        // references to this scope. Folders run inline left an invalid future, on which wait()
        // must not be called.
        for (auto& folder : running)
            if (folder.valid())
                folder.wait();
        std::erase(stepErrors, nullptr);
        if (auto combined = combineFailures(stepErrors))
            errors.push_back(combined);
    };

    // Lists are made per drive: a folder that an earlier drive took is still due for this one.
    const std::set<std::string> idsOnDrive =
        drive.backupRoot ? ProjectFolderForBackup::idsBackedUpOn(*drive.backupRoot) : std::set<std::string>{};
    std::vector<fs::path> projects, imports, withInfo;
    for (const auto& folder : listFolders(m_projectsFolder)) {
        if (ProjectFolderForBackup{folder}.isDue(idsOnDrive))
            projects.push_back(folder);
    }
    for (const auto& folder : listFolders(m_importsFolder)) {
        const ImportFolderForBackup importFolder{folder};
        if (importFolder.isDue(m_now) && !(drive.backupRoot && importFolder.isBackedUpOn(*drive.backupRoot)))
            imports.push_back(folder);
        // Collected whether or not the folder is due, so tags added after a folder's backup still
        // reach the drive.
        std::error_code ec;
        if (fs::exists(fs::symlink_status(folder / "_info", ec)))
            withInfo.push_back(folder);
    }

    step("Project Backup Failed: ", projects, [&](const fs::path& folder, const fs::path& root) {
        ProjectFolderForBackup{folder}.backup(root, *m_copier, m_now);
    });
    // Two import folders at a time: the next one's copies start while the last copies of one flush.
    step(
        "Import Backup Failed: ", imports,
        [&](const fs::path& folder, const fs::path& root) {
            // The callback follows only a backup that did not throw. Two folders run side by side
            // here, so it can be called from two threads at once and has to bear that.
            ImportFolderForBackup{folder}.backup(root, *m_copier);
            if (onImportFolderBackedUp)
                onImportFolderBackedUp();
        },
        2);
    // This step runs one folder at a time, on the calling thread, which is what lets it append to
    // infoCopied without a lock. The append comes after the move, so a failed one is not counted.
    step("Move Info Failed: ", withInfo, [&](const fs::path& folder, const fs::path& root) {
        ImportFolderForBackup{folder}.moveInfo(root, *m_copier, false);
        infoCopied.push_back(folder);
    });
    return combineFailures(errors);
}

} // namespace vlm
