/*
 * Turns a drive's backup mode into its stored text and back, the reading side comparing against
 * rawValue() so that both directions share one spelling.
 */
#include "Velmora/Features/Drives/BackupDriveMode.h"

namespace vlm {

std::string rawValue(BackupDriveMode mode) {
    switch (mode) {
    case BackupDriveMode::notABackup:
        return "notABackup";
    case BackupDriveMode::backup:
        return "backup";
    case BackupDriveMode::retired:
        return "retired";
    }
    return "backup";
}

std::optional<BackupDriveMode> backupDriveMode(const std::string& raw) {
    // A mode left out of allBackupDriveModes could be written but not read back.
    for (const auto mode : allBackupDriveModes)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

} // namespace vlm
