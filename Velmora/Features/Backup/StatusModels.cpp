/*
 * Turns raw readings (free bytes, the announcement's state, mounted volumes, the outcome of a
 * backup pass) into status levels, texts and gauge angles. The free functions keep no state.
 * BackupStatus is a small state machine: begin() opens a pass, and noBackupDrives() or finish()
 * must close it, or later begin() calls are refused. Its changes of kind go through setKind(),
 * which derives the status level at the same time.
 */
#include "Velmora/Features/Backup/StatusModels.h"

#include "TYHelpers/DateHelpers.h"
#include "Velmora/Features/Backup/BackupFail.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>

namespace vlm {

// Relies on StatusLevel being declared from mildest to worst, since std::max compares the
// enumerators by position. An empty list gives ok.
StatusLevel overallStatus(const std::vector<StatusLevel>& items) {
    StatusLevel worst = StatusLevel::ok;
    for (const auto level : items)
        worst = std::max(worst, level);
    return worst;
}

std::optional<std::int64_t> spaceGB(std::optional<std::int64_t> freeBytes) {
    if (!freeBytes)
        return std::nullopt;
    // Integer division, so 49,999,999,999 bytes becomes 49 and diskSpaceStatus() reports an error,
    // while 50,000,000,000 becomes 50 and only warns.
    return *freeBytes / 1'000'000'000;
}

StatusLevel diskSpaceStatus(std::optional<std::int64_t> gigabytes) {
    if (!gigabytes || *gigabytes < 50)
        return StatusLevel::error;
    return *gigabytes < 100 ? StatusLevel::warning : StatusLevel::ok;
}

int gaugeNeedleDegrees(std::int64_t current, std::int64_t maximum) {
    if (maximum <= 0)
        return 90;
    // Multiplies before dividing to keep whole-number precision: 50 of 200 is 13500 / 200 = 67, so
    // 157 degrees. Anything at or above the maximum stops at 360.
    return 90 + int(std::min(current, maximum) * 270 / maximum);
}

bool BackupStatus::begin() {
    if (m_running)
        return false;
    m_running = true;
    // Folders counted in an earlier pass don't carry over into this one's first checkpoint.
    m_sinceCheckpoint = 0;
    setKind(Kind::running);
    return true;
}

void BackupStatus::noBackupDrives() {
    setKind(Kind::noBackupDrives);
    m_running = false;
}

void BackupStatus::finish(std::exception_ptr error, std::optional<std::int64_t> leastSpace, Date now) {
    m_leastSpace = leastSpace;
    // Stored on success too, as a null pointer, so an earlier failure's error is dropped.
    m_error = error;
    if (error) {
        setKind(Kind::error);
    } else {
        m_succeededAt = now;
        setKind(Kind::backupSuccesful);
        m_spaceState = spaceStateFor(m_leastSpace);
    }
    m_running = false;
}

bool BackupStatus::folderBackedUp() {
    // Counts before comparing: calls one to four return false, the fifth returns true and restarts
    // the count.
    if (++m_sinceCheckpoint > 4) {
        m_sinceCheckpoint = 0;
        return true;
    }
    return false;
}

BackupStatus::SpaceState BackupStatus::spaceStateFor(std::optional<std::int64_t> leastSpace) {
    if (!leastSpace)
        return SpaceState::ok;
    if (*leastSpace < 150'000'000'000)
        return SpaceState::critical;
    return *leastSpace < 300'000'000'000 ? SpaceState::warning : SpaceState::ok;
}

void BackupStatus::setKind(Kind kind) {
    m_kind = kind;
    // These two kinds are errors whatever the space state; the others, running included, show the
    // level of the last known space state.
    if (kind == Kind::noBackupDrives || kind == Kind::error)
        m_status = StatusLevel::error;
    else
        m_status = m_spaceState == SpaceState::ok        ? StatusLevel::ok
                   : m_spaceState == SpaceState::warning ? StatusLevel::warning
                                                         : StatusLevel::error;
}

std::string BackupStatus::statusText() const {
    switch (m_kind) {
    case Kind::backupSuccesful:
        return "Succesful backup at: " + presentableShortDateTimeString(m_succeededAt);
    case Kind::error:
        return "Backup error\n" + describe(m_error);
    case Kind::ready:
        return "Backups will start shortly";
    case Kind::running:
        return "Running";
    case Kind::noBackupDrives:
        return "No Backup drives connected\nClick on settings to configure";
    }
    return {};
}

std::string BackupStatus::spaceStateText(SpaceState state) {
    switch (state) {
    case SpaceState::ok:
        return "OK";
    case SpaceState::warning:
        return "Warning - Backup drive is running out of space";
    case SpaceState::critical:
        return "Warning - Backup drive is nearly full";
    }
    return {};
}

StatusLevel bonjourPublishingStatus(BonjourStatus status, bool vidServerEnabled) {
    return status == BonjourStatus::failed && vidServerEnabled ? StatusLevel::warning : StatusLevel::ok;
}

RemovableVolumeAccess probeRemovableVolumeAccess(VolumeSource& volumes) {
    std::vector<VolumeInfo> mounted;
    try {
        mounted = volumes.mountedVolumes();
    } catch (const std::exception&) {
        // A failed volume listing proves nothing about access, so it isn't reported as a refusal.
        return RemovableVolumeAccess::undetermined;
    }
    bool granted = false, refused = false;
    for (const auto& volume : mounted) {
        if (volume.isHidden)
            continue;
        // An unknown isInternal does not count as external; such a volume qualifies only by being
        // ejectable.
        const bool candidate = volume.isEjectable.value_or(false) ||
                               (volume.isInternal && !*volume.isInternal && volume.isLocal.value_or(false));
        if (!candidate)
            continue;
        if (DIR* dir = ::opendir(volume.mountPoint.c_str())) {
            ::closedir(dir);
            // The loop goes on, but one success outweighs any refusal, whatever the mount order.
            granted = true;
        } else if (errno == EACCES || errno == EPERM) {
            // Other failures, such as a mount point that has vanished, count neither way.
            refused = true;
        }
    }
    if (granted)
        return RemovableVolumeAccess::granted;
    return refused ? RemovableVolumeAccess::denied : RemovableVolumeAccess::undetermined;
}

bool permissionsNeedAttention(RemovableVolumeAccess access, BonjourStatus bonjour, bool vidServerEnabled) {
    return access == RemovableVolumeAccess::denied || bonjourPublishingStatus(bonjour, vidServerEnabled) != StatusLevel::ok;
}

} // namespace vlm
