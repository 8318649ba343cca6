// The decisions behind the Status window's items, free of timers and views: the disk space thresholds, the
// backup item's state, space state and texts, the checkpoint count, the Bonjour publishing item and the
// removable-volume permission probe (on Linux: whether the mount's access rights let us list it). Main thread,
// except probeRemovableVolumeAccess, which blocks.
#pragma once

#include "Platform/Volumes/VolumeSource.h"
#include "TYTime/TYTime.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class StatusLevel { ok, warning, error };

// The worst of the items' statuses.
StatusLevel overallStatus(const std::vector<StatusLevel>& items);

// Free bytes in whole gigabytes (10^9, rounded down); absent stays absent.
std::optional<std::int64_t> spaceGB(std::optional<std::int64_t> freeBytes);
// Under 50 GB or unreadable: error; under 100 GB: warning.
StatusLevel diskSpaceStatus(std::optional<std::int64_t> gigabytes);
// The needle's own rotation in degrees: 90 plus min(current, maximum) * 270 / maximum in whole degrees.
int gaugeNeedleDegrees(std::int64_t current, std::int64_t maximum);

class BackupStatus {
public:
    enum class Kind { backupSuccesful, error, ready, running, noBackupDrives };
    enum class SpaceState { ok, warning, critical };

    Kind kind() const { return m_kind; }
    SpaceState spaceState() const { return m_spaceState; }
    StatusLevel status() const { return m_status; }
    std::optional<std::int64_t> leastSpace() const { return m_leastSpace; }
    Date succeededAt() const { return m_succeededAt; }

    // A pass starts; false (and nothing changes) while one runs: triggers are dropped, not queued.
    bool begin();
    void noBackupDrives();
    // The pass's outcome; `error` none for success. The space state is recomputed after a success only.
    void finish(std::exception_ptr error, std::optional<std::int64_t> leastSpace, Date now);
    bool running() const { return m_running; }

    // One import folder reached one drive; true when that makes five since the last checkpoint.
    bool folderBackedUp();

    std::string statusText() const;
    static std::string spaceStateText(SpaceState state);
    // Free space on the gauge, in jumps of 2 GB.
    static std::int64_t gaugeJumps(std::int64_t leastSpace) { return leastSpace / 2'000'000'000; }
    static SpaceState spaceStateFor(std::optional<std::int64_t> leastSpace);

private:
    void setKind(Kind kind);

    Kind m_kind = Kind::ready;
    SpaceState m_spaceState = SpaceState::ok;
    StatusLevel m_status = StatusLevel::ok;
    std::optional<std::int64_t> m_leastSpace;
    std::exception_ptr m_error;
    Date m_succeededAt;
    bool m_running = false;
    int m_sinceCheckpoint = 0;
};

enum class BonjourStatus { unknown, published, failed };
// Warning only when the announcement failed while the video server is switched on.
StatusLevel bonjourPublishingStatus(BonjourStatus status, bool vidServerEnabled);

enum class RemovableVolumeAccess { granted, denied, undetermined };
// Lists the root of every mounted removable or external local volume: one listing that works gives granted;
// none working and one refused by the mount's access rights (EACCES, EPERM) gives denied; else undetermined.
RemovableVolumeAccess probeRemovableVolumeAccess(VolumeSource& volumes);
bool permissionsNeedAttention(RemovableVolumeAccess access, BonjourStatus bonjour, bool vidServerEnabled);

} // namespace vlm
