// The errors of the backup feature: drive-level failures, the verification failure of a folder copy, and the
// combination of a pass's failures into one error. Value types; any thread.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class BackupFail : public std::runtime_error {
public:
    enum class Case { unableToGetSize, notEnoughSpaceOnBackupDrive, multipleFailures, noUrlForDriveBackup,
                      backupNotValidated };

    static BackupFail unableToGetSize(const std::string& driveName);
    static BackupFail notEnoughSpaceOnBackupDrive(const std::string& driveName);
    static BackupFail multipleFailures(std::size_t count, const std::exception_ptr& first);
    static BackupFail noUrlForDriveBackup();
    static BackupFail backupNotValidated();

    Case failCase() const { return m_case; }
    std::size_t count() const { return m_count; }
    const std::exception_ptr& first() const { return m_first; }

private:
    BackupFail(Case failCase, const std::string& description, std::size_t count = 0, std::exception_ptr first = {})
        : std::runtime_error(description), m_case(failCase), m_count(count), m_first(std::move(first)) {}

    Case m_case;
    std::size_t m_count;
    std::exception_ptr m_first;
};

// The description of any error a backup step can collect.
std::string describe(const std::exception_ptr& error);

// None for an empty list, the error itself for one, multipleFailures (count, first) for more.
std::exception_ptr combineFailures(const std::vector<std::exception_ptr>& errors);

} // namespace vlm
