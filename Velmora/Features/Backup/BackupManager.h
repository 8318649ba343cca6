// Runs the backup passes of the application: 10 s after start, every 300 s (20 s in debug builds), when a
// drive's backup mode changes and on "Run now"; one pass at a time, a trigger during a pass is dropped. The
// pass's file work runs on a queue of its own; the state, the status and the two notifications
// ("BackupManagerDidBackup" after every pass that had a backup drive, "BackupManagerBackupCheckpoint" after
// every five import folders) are on the main thread. The Status window's backup item. Main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/WeakTimer.h"
#include "TYObserver/TYObserver.h"
#include "Velmora/Features/Backup/BackupPass.h"
#include "Velmora/Features/Backup/StatusItems.h"
#include "Velmora/Models/Importer/FileCopier.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace vlm {

inline constexpr const char* backupManagerDidBackupNotification = "BackupManagerDidBackup";
inline constexpr const char* backupManagerCheckpointNotification = "BackupManagerBackupCheckpoint";

class BackupManager : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(int state READ stateValue NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(int spaceState READ spaceStateValue NOTIFY stateChanged)
    Q_PROPERTY(QString spaceStateText READ spaceStateText NOTIFY stateChanged)
    Q_PROPERTY(bool hasLeastSpace READ hasLeastSpace NOTIFY stateChanged)
    Q_PROPERTY(qint64 gaugeJumps READ gaugeJumps NOTIFY stateChanged)
    Q_PROPERTY(int needleDegrees READ needleDegrees NOTIFY stateChanged)
    Q_PROPERTY(QString backedUpAt READ backedUpAt NOTIFY stateChanged)

public:
    static constexpr double firstPassDelay = 10;
    static constexpr std::int64_t gaugeMaximum = 200;
    static double passInterval();

    // The attached drives in backup mode, in the drive list's order, with their backup roots (read on the
    // main thread at the start of a pass).
    using DrivesSource = std::function<std::vector<BackupDrive>()>;
    // Drive-mode changes arrive as this notification.
    static constexpr const char* driveBackupStatusChanged = "vlm.drive.backupStatusChanged";

    explicit BackupManager(DrivesSource drives, FileCopierRef copier = nullptr, QObject* parent = nullptr);
    // Cancels the copy under way (it leaves no file under a final name) and waits for the pass to stop.
    ~BackupManager() override;

    // The timer, the drive-mode observer and the first pass 10 s later.
    void start();
    // One pass; returns at once while one runs.
    QCoro::Task<void> runBackup();
    Q_INVOKABLE void runNow();

    const BackupStatus& backupStatus() const { return m_state; }
    QString view() const override { return QStringLiteral("BackupStatusView"); }
    QString statusText() const { return QString::fromStdString(m_state.statusText()); }

signals:
    void stateChanged();

private:
    void publish();
    void folderBackedUp();
    int stateValue() const { return int(m_state.kind()); }
    int spaceStateValue() const { return int(m_state.spaceState()); }
    QString spaceStateText() const { return QString::fromStdString(BackupStatus::spaceStateText(m_state.spaceState())); }
    bool hasLeastSpace() const { return m_state.leastSpace().has_value(); }
    qint64 gaugeJumps() const { return BackupStatus::gaugeJumps(m_state.leastSpace().value_or(0)); }
    int needleDegrees() const { return gaugeNeedleDegrees(gaugeJumps(), gaugeMaximum); }
    QString backedUpAt() const;

    DrivesSource m_drives;
    FileCopierRef m_copier;
    BackupStatus m_state;
    std::shared_ptr<WeakTimer> m_timer;
    std::shared_ptr<TYObserver> m_driveObserver;
    CancellationSource m_cancel;
    std::shared_ptr<SerialQueue> m_queue;
};

} // namespace vlm
