/*
 * Builds the backup errors, each pairing a case to branch on with a text for what().
 * combineFailures folds a list of collected errors into one through multipleFailures, which takes
 * the first error's wording from describe.
 */
#include "Velmora/Features/Backup/BackupFail.h"

#include "TYHelpers/DomainError.h"

#include <fmt/format.h>

namespace vlm {

BackupFail BackupFail::unableToGetSize(const std::string& driveName) {
    return BackupFail(Case::unableToGetSize, "Unable to get size of - " + driveName);
}

BackupFail BackupFail::notEnoughSpaceOnBackupDrive(const std::string& driveName) {
    return BackupFail(Case::notEnoughSpaceOnBackupDrive, "Not enough free space on - " + driveName);
}

BackupFail BackupFail::multipleFailures(std::size_t count, const std::exception_ptr& first) {
    // Only this case fills count and first; the others leave them 0 and null.
    return BackupFail(Case::multipleFailures, fmt::format("{} backup failures. First: {}", count, describe(first)),
                      count, first);
}

BackupFail BackupFail::noUrlForDriveBackup() { return BackupFail(Case::noUrlForDriveBackup, "No url for Backup Drive"); }

BackupFail BackupFail::backupNotValidated() { return BackupFail(Case::backupNotValidated, "Bckup not validated"); }

std::string describe(const std::exception_ptr& error) { return errorDescription(error); }

std::exception_ptr combineFailures(const std::vector<std::exception_ptr>& errors) {
    // The null result must be tested before any rethrow, since std::rethrow_exception requires a
    // non-null pointer.
    if (errors.empty())
        return {};
    // A lone error keeps its own type, so handlers for that type still match.
    if (errors.size() == 1)
        return errors.front();
    // Order matters: three errors give "3 backup failures. First: ..." and only the front one is
    // kept.
    return std::make_exception_ptr(BackupFail::multipleFailures(errors.size(), errors.front()));
}

} // namespace vlm
