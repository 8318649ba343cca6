// What a drive is for, as ".vlm.backup" stores it: an ordinary drive or card, a backup drive, a former one.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace vlm {

enum class BackupDriveMode { notABackup, backup, retired };

inline constexpr std::array<BackupDriveMode, 3> allBackupDriveModes{BackupDriveMode::notABackup,
                                                                   BackupDriveMode::backup, BackupDriveMode::retired};

std::string rawValue(BackupDriveMode mode);
// Exact, case-sensitive.
std::optional<BackupDriveMode> backupDriveMode(const std::string& raw);

} // namespace vlm
