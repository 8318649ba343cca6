/*
 * Keeps the list of attached drives and one controller per volume key in step with the mounted
 * volumes. Disk events, a repeating timer and dismissed errors all lead to startScan, and requests
 * made during a scan are merged into one follow-up. A scan lists volumes on its own queue, updates
 * the drives, then updates the controllers, which is where imports begin. Coroutines hold a shared
 * alive flag and test it after each await before touching members, because the object may be gone
 * by then.
 */
#include "Velmora/Features/Drives/DrivesVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace vlm {

DiskMonitor::DiskMonitor(const VolumeSourceRef& volumes) {
    m_watch = volumes->watch([](VolumeEvent event) {
        // The notification is posted from the main thread, whichever thread the volume source
        // reports on.
        postToMain([event] {
            postNotification(event == VolumeEvent::appeared ? diskAppearedNotification : disksDisappearedNotification);
        });
    });
}

DrivesVM::DrivesVM(ImportListVM* importListVM)
    : m_importListVM(importListVM), m_volumes(Dependencies::get<VolumeSourceKey>()),
      m_clock(Dependencies::get<ClockKey>()) {
    // Monitoring starts before the first scan, so a card inserted while that scan runs still
    // triggers another.
    startMonitoring();
    startScan(false);
    QPointer<DrivesVM> weak(this);
    m_scanTimer = WeakTimer::scheduledTimer(
        scanInterval, true,
        std::function<void()>([weak] {
            if (weak)
                weak->startScan(true);
        }),
        m_clock);
}

DrivesVM::~DrivesVM() {
    *m_alive = false;
    // The observers capture a bare this, so they must be removed before the object goes; suspended
    // coroutines learn of it from the flag above.
    for (const auto token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
}

void DrivesVM::setDrives(std::vector<DriveRef> drives) {
    // Compared pairwise, so a changed order counts as a change. The new list is stored either way,
    // since its drive objects can differ even when their volumes match.
    const bool same = drives.size() == m_drives.size() &&
                      std::equal(drives.begin(), drives.end(), m_drives.begin(),
                                 [](const DriveRef& a, const DriveRef& b) { return a->sameVolume(*b); });
    m_drives = std::move(drives);
    if (!same)
        emit drivesChanged();
}

// Ignored and backup drives are filtered on each call. With none left the result is nullopt, not
// an empty list, and the status model hides its panel.
std::optional<std::vector<DriveVMRef>> DrivesVM::driveVMsForStatus() const {
    std::vector<DriveVMRef> shown;
    for (const auto& [key, vm] : m_driveVMs)
        if (vm->drive()->backupMode() == BackupDriveMode::notABackup && !vm->drive()->isIgnored())
            shown.push_back(vm);
    if (shown.empty())
        return std::nullopt;
    return shown;
}

// The first event opens the window and later ones do not extend it: five events within one window
// cause one scan, at its end.
void DrivesVM::scheduleThrottled(std::shared_ptr<Clock::Timer>& pending, std::chrono::milliseconds window) {
    if (pending)
        return; // the scan at the end of this window covers the burst
    QPointer<DrivesVM> weak(this);
    // Points at a member of this object, so the timer must test weak before using it. Clearing it
    // before the scan lets events during that scan open a new window.
    std::shared_ptr<Clock::Timer>* slot = &pending;
    pending = m_clock->schedule(window, [weak, slot] {
        if (!weak)
            return;
        slot->reset();
        weak->startScan(false);
    });
}

void DrivesVM::startMonitoring() {
    // A timer scan can call this again, and leftover observers would then handle each notification
    // twice.
    for (const auto token : m_observers)
        NotificationCenter::defaultCenter().removeObserver(token);
    m_observers.clear();
    auto& center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(diskAppearedNotification, nullptr, NotificationQueue::main,
                                             [this](const Notification&) {
                                                 scheduleThrottled(m_appearedPending, appearedWindow);
                                             }));
    m_observers.push_back(center.addObserver(disksDisappearedNotification, nullptr, NotificationQueue::main,
                                             [this](const Notification&) {
                                                 scheduleThrottled(m_disappearedPending, disappearedWindow);
                                             }));
    m_observers.push_back(center.addObserver(driveVMDismissedErrorNotification, nullptr, NotificationQueue::main,
                                             [this](const Notification&) { startScan(false); }));
    m_diskMonitor = std::make_unique<DiskMonitor>(m_volumes);
}

void DrivesVM::startScan(bool fromTimer) {
    if (m_scanning) {
        m_rescanRequested = true;
        // True only while every waiting request came from the timer: true and then an event gives
        // false, and a later timer tick cannot turn it back.
        m_rescanFromTimerOnly = m_rescanFromTimerOnly && fromTimer;
        return;
    }
    [](DrivesVM* self, std::shared_ptr<bool> alive, bool fromTimer) -> QCoro::Task<void> {
        auto scanning = self->updateDriveList(fromTimer);
        co_await std::move(scanning);
        (void)alive;
    }(this, m_alive, fromTimer);
}

QCoro::Task<void> DrivesVM::updateDriveList(bool fromTimer) {
    if (m_scanning) {
        m_rescanRequested = true;
        m_rescanFromTimerOnly = m_rescanFromTimerOnly && fromTimer;
        co_return;
    }
    m_scanning = true;
    auto alive = m_alive;
    bool timer = fromTimer;
    for (;;) {
        auto scanning = scan(timer);
        co_await std::move(scanning);
        if (!*alive)
            co_return;
        if (!m_rescanRequested)
            break;
        // Read before the reset below. Any number of requests made during the last scan become
        // this single extra round. Nothing is awaited between the last test and clearing
        // m_scanning, so no request is lost.
        timer = m_rescanFromTimerOnly;
        m_rescanRequested = false;
        m_rescanFromTimerOnly = true;
    }
    m_scanning = false;
}

QCoro::Task<void> DrivesVM::scan(bool fromTimer) {
    auto alive = m_alive;
    auto volumes = m_volumes;
    // The job captures the volume source and not this, so it can finish even if the drive list is
    // destroyed meanwhile.
    auto listing = m_scanQueue.run([volumes] { return getMediaVolumes(*volumes); });
    auto mediaVolumes = co_await std::move(listing);
    if (!*alive)
        co_return;
    ++m_scansRun;
    std::set<std::string> earlier;
    // The keys must be collected before updateDrives replaces the list they are compared with.
    if (fromTimer)
        for (const auto& d : m_drives)
            earlier.insert(d->mediaVolume().volumeKey());
    auto updating = updateDrives(std::move(mediaVolumes));
    co_await std::move(updating);
    if (!*alive)
        co_return;
    updateDriveVMs();
    if (fromTimer) {
        std::set<std::string> later;
        for (const auto& d : m_drives)
            later.insert(d->mediaVolume().volumeKey());
        // A timer scan that finds a difference means the disk events did not report it in time, so
        // the watch is set up afresh. A merged scan that includes an event has fromTimer false and
        // skips this test.
        if (later != earlier) {
            VLM_LOGW("DrivesChanged from timer, not events. Restarting monitoring");
            startMonitoring();
        }
        co_return;
    }
    std::string keys;
    for (std::size_t i = 0; i < m_drives.size(); ++i)
        keys.append(i ? "\n" : "").append(m_drives[i]->mediaVolume().volumeKey());
    VLM_LOGI("Drives:\n " + keys);
}

QCoro::Task<void> DrivesVM::updateDrives(std::vector<MediaVolume> mediaVolumes) {
    auto alive = m_alive;
    std::vector<DriveRef> kept;
    for (const auto& drive : m_drives) {
        // A volume still mounted keeps its existing drive object, which is how updateDriveVMs
        // recognises it and leaves a running import alone. A missing one is invalidated, and an
        // import's clean-up checks for that.
        const bool listed = std::find(mediaVolumes.begin(), mediaVolumes.end(), drive->mediaVolume()) !=
                            mediaVolumes.end();
        if (listed)
            kept.push_back(drive);
        else
            drive->invalidate();
    }
    std::vector<MediaVolume> keptVolumes;
    for (const auto& d : kept)
        keptVolumes.push_back(d->mediaVolume());
    for (const auto& volume : mediaVolumes) {
        if (std::find(keptVolumes.begin(), keptVolumes.end(), volume) != keptVolumes.end())
            continue;
        auto making = Drive::make(volume);
        auto drive = co_await std::move(making);
        if (!*alive)
            co_return;
        kept.push_back(drive);
        // Noted at once, so a volume listed twice gets only one drive.
        keptVolumes.push_back(volume);
        VLM_LOGI("External volume found at: " + volume.urlText());
    }
    std::stable_sort(kept.begin(), kept.end(), [](const DriveRef& a, const DriveRef& b) { return Drive::less(*a, *b); });
    setDrives(std::move(kept));
}

void DrivesVM::updateDriveVMs() {
    const auto now = m_clock->now();
    std::optional<std::chrono::system_clock::time_point> earliestExpiry;
    bool changed = false;
    for (auto it = m_driveVMs.begin(); it != m_driveVMs.end();) {
        const auto& drive = it->second->drive();
        // Compares the drive references, not their volumes, so a card put back as a new drive does
        // not count as the old one.
        const bool listed = std::any_of(m_drives.begin(), m_drives.end(), [&](const DriveRef& d) { return d == drive; });
        if (listed) {
            ++it;
            continue;
        }
        const auto ejectedAt = drive->ejectedAt();
        // A recently ejected card keeps its row for a while. If keepEjectedFor were 10 seconds, a
        // card ejected 4 seconds ago would stay and the next pass would be due in 6.1 seconds; at
        // exactly 10 it goes.
        if (ejectedAt && *ejectedAt + keepEjectedFor > now) {
            const auto expiry = *ejectedAt + keepEjectedFor;
            if (!earliestExpiry || expiry < *earliestExpiry)
                earliestExpiry = expiry;
            ++it;
            continue;
        }
        // Only the list's share is dropped; an import still running holds its own and finishes.
        it = m_driveVMs.erase(it);
        changed = true;
    }
    for (const auto& drive : m_drives) {
        const std::string key = drive->mediaVolume().volumeKey();
        const auto existing = m_driveVMs.find(key);
        // A card put back while its ejected predecessor's entry is still shown gets its own controller.
        if (existing != m_driveVMs.end() && existing->second->drive() == drive)
            continue;
        auto vm = std::make_shared<DriveVM>(drive, m_importListVM);
        m_driveVMs[key] = vm;
        changed = true;
        vm->checkForPossibleImport();
    }
    if (earliestExpiry) {
        QPointer<DrivesVM> weak(this);
        // The extra 100 milliseconds put the timer past the expiry, so that pass removes the entry
        // instead of finding it just short of its time.
        const auto delay = std::chrono::duration_cast<Clock::Duration>(*earliestExpiry - now) +
                           std::chrono::milliseconds(100);
        m_expiryTimer = m_clock->schedule(delay, [weak] {
            if (weak)
                weak->updateDriveVMs();
        });
    }
    // Emitted once after all changes, so listeners see the finished set, with the states the first
    // checks have already set.
    if (changed)
        emit driveVMsChanged();
}

std::vector<MediaVolume> DrivesVM::getMediaVolumes(VolumeSource& volumes) {
    std::vector<VolumeInfo> infos;
    try {
        infos = volumes.mountedVolumes();
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Error retrieving volume information: ") + e.what());
        // A failed listing is logged and counts as no volumes for this scan.
        return {};
    }
    std::vector<MediaVolume> kept;
    for (const auto& info : infos) {
        if (info.isHidden || info.isDiskImage || info.isLocal != true)
            continue;
        // An ejectable card in an internal reader passes, as does any external volume; a fixed
        // internal disk does not. Unknown write protection below is taken as writable.
        if (!(info.isInternal == false || info.isEjectable == true))
            continue;
        kept.push_back(MediaVolume::fromMount(info.mountPoint, info.device, info.readOnly.value_or(false)));
    }
    return kept;
}

} // namespace vlm
