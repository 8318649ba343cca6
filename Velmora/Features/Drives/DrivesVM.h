// The drives the machine has mounted, kept in step with the volume layer: one Drive per external volume and one
// DriveVM per drive, made when a volume appears, which is what starts a card's automatic import. Learns of
// changes from disk events (throttled: 500 ms on arrival, 2000 ms on departure), from dismissed drive errors,
// and from a scan every 5 s that catches what the events missed. Scans run one at a time; a trigger that
// arrives during a scan runs one more scan after it. Main thread.
#pragma once

#include "Platform/Volumes/VolumeSource.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/WeakTimer.h"
#include "TYObserver/NotificationCenter.h"
#include "Velmora/Features/Drives/Drive.h"
#include "Velmora/Features/Drives/DriveVM.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class ImportListVM;

inline constexpr const char* diskAppearedNotification = "DiskMonitorDiskAppeared";
inline constexpr const char* disksDisappearedNotification = "DiskMonitorDisksDisappeared";

// Turns the volume layer's disk events into the two notifications on the default centre, on the main thread.
class DiskMonitor {
public:
    explicit DiskMonitor(const VolumeSourceRef& volumes);

private:
    std::shared_ptr<void> m_watch;
};

class DrivesVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(int driveCount READ driveCount NOTIFY drivesChanged)

public:
    static constexpr double scanInterval = 5.0;
    static constexpr std::chrono::milliseconds appearedWindow{500};
    static constexpr std::chrono::milliseconds disappearedWindow{2000};
    static constexpr std::chrono::seconds keepEjectedFor{15};

    // Starts monitoring, the first scan and the scan timer.
    explicit DrivesVM(ImportListVM* importListVM);
    ~DrivesVM() override;

    const std::vector<DriveRef>& drives() const { return m_drives; }
    void setDrives(std::vector<DriveRef> drives);
    const std::map<std::string, DriveVMRef>& driveVMs() const { return m_driveVMs; }
    // Ordinary, not ignored drives; nothing (not an empty list) when none qualifies.
    std::optional<std::vector<DriveVMRef>> driveVMsForStatus() const;

    void startMonitoring();
    // One full scan, or, while one runs, a request for one more after it.
    QCoro::Task<void> updateDriveList(bool fromTimer);
    QCoro::Task<void> updateDrives(std::vector<MediaVolume> mediaVolumes);
    void updateDriveVMs();

    // The external volumes of the layer, in its order (blocking; any thread).
    static std::vector<MediaVolume> getMediaVolumes(VolumeSource& volumes);

    bool scanning() const { return m_scanning; }
    int scansRun() const { return m_scansRun; }

signals:
    void drivesChanged();
    void driveVMsChanged();

private:
    int driveCount() const { return int(m_drives.size()); }
    void scheduleThrottled(std::shared_ptr<Clock::Timer>& pending, std::chrono::milliseconds window);
    void startScan(bool fromTimer);
    QCoro::Task<void> scan(bool fromTimer);

    ImportListVM* m_importListVM;
    VolumeSourceRef m_volumes;
    std::shared_ptr<Clock> m_clock;
    std::vector<DriveRef> m_drives;
    std::map<std::string, DriveVMRef> m_driveVMs;
    std::shared_ptr<WeakTimer> m_scanTimer;
    std::unique_ptr<DiskMonitor> m_diskMonitor;
    std::vector<NotificationCenter::Token> m_observers;
    std::shared_ptr<Clock::Timer> m_appearedPending;
    std::shared_ptr<Clock::Timer> m_disappearedPending;
    std::shared_ptr<Clock::Timer> m_expiryTimer;
    SerialQueue m_scanQueue{"volume scan"};
    bool m_scanning = false;
    bool m_rescanRequested = false;
    bool m_rescanFromTimerOnly = true;
    int m_scansRun = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vlm
