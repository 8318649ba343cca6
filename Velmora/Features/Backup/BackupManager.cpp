/*
 * Decides when a backup pass runs and carries its outcome back to the interface. A repeating
 * timer, a drive-mode notification and a delayed first call all lead to the same coroutine, which
 * reads the drive list, hands a BackupPass to the serial queue and suspends until the result is
 * back. The state object turns away a second pass while one runs, and every change to it is
 * followed by a publish so that the status item and the bound properties agree.
 */
#include "Velmora/Features/Backup/BackupManager.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/DateHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DispatchHelpers.h"
#include "TYHelpers/MainThread.h"
#include "TYObserver/NotificationCenter.h"
#include "Velmora/Models/Folders/FolderProvider.h"

#include <QPointer>

namespace vlm {

namespace {

// Every copy of a pass answers to the manager's cancellation, so a quit does not wait for a whole pass.
class CancellableCopier final : public FileCopier {
public:
    CancellableCopier(FileCopierRef inner, CancellationToken token) : m_inner(std::move(inner)), m_token(token) {}
    // The caller's token is ignored in favour of the stored one, so code deep in a pass needs no
    // knowledge of the manager to be stopped by it.
    Result copy(const std::filesystem::path& source, const std::filesystem::path& folder, const CancellationToken&,
                const BeforeRename& beforeRename) const override {
        return m_inner->copy(source, folder, m_token, beforeRename);
    }

private:
    FileCopierRef m_inner;
    CancellationToken m_token;
};

} // namespace

double BackupManager::passInterval() { return Build::isDebug ? 20 : 300; }

BackupManager::BackupManager(DrivesSource drives, FileCopierRef copier, QObject* parent)
    : StatusItem(parent), m_drives(std::move(drives)), m_queue(std::make_shared<SerialQueue>("vlm.backup")) {
    // Set in the body because m_cancel is declared after m_copier: in the initialiser list its
    // token would be taken before the source exists.
    m_copier = std::make_shared<CancellableCopier>(copier ? std::move(copier) : std::make_shared<FileCopier>(),
                                                   m_cancel.token());
}

BackupManager::~BackupManager() {
    // Cancelling has to come first; otherwise dropping the queue would wait for the copy under way
    // to run to its end.
    m_cancel.cancel();
    m_queue.reset();
}

void BackupManager::start() {
    QPointer<BackupManager> self(this);
    // The delayed call can fire after the manager is gone, hence the guarded pointer in place of a
    // captured `this`.
    auto pass = [self] {
        if (!self)
            return;
        auto run = self->runBackup();
        Q_UNUSED(run);
    };
    m_timer = WeakTimer::scheduledTimer(passInterval(), true, pass);
    m_driveObserver = TYObserver::make(driveBackupStatusChanged, nullptr, [pass](const Notification&) { pass(); });
    asyncAfter(firstPassDelay, pass);
}

void BackupManager::runNow() {
    auto run = runBackup();
    Q_UNUSED(run);
}

void BackupManager::publish() {
    setStatus(m_state.status());
    emit stateChanged();
}

void BackupManager::folderBackedUp() {
    if (m_state.folderBackedUp())
        postNotification(backupManagerCheckpointNotification);
}

QCoro::Task<void> BackupManager::runBackup() {
    if (!m_state.begin())
        co_return;
    publish();
    const auto drives = m_drives();
    // This path posts no did-backup notification, so listeners such as the evictor are not woken
    // by a pass that copied nothing.
    if (drives.empty()) {
        m_state.noBackupDrives();
        publish();
        co_return;
    }
    QPointer<BackupManager> self(this);
    const auto clock = Dependencies::get<ClockKey>();
    BackupPass pass(importsFolder()->path(), projectsFolder()->path(), m_copier, clock->now());
    // Called on a worker thread, so the guarded pointer is only tested after the hop to the main
    // thread, where the manager lives.
    pass.onImportFolderBackedUp = [self] {
        postToMain([self] {
            if (self)
                self->folderBackedUp();
        });
    };
    auto work = m_queue->run([pass = std::move(pass), drives] { return pass.run(drives); });
    const BackupPassResult result = co_await std::move(work);
    // The manager may have been destroyed during the wait; no member may be touched before this
    // test.
    if (!self)
        co_return;
    // The clock is read again, so the recorded time is the end of the pass, not its start.
    m_state.finish(result.error, result.leastSpace, clock->now());
    publish();
    postNotification(backupManagerDidBackupNotification);
}

QString BackupManager::backedUpAt() const {
    if (m_state.kind() != BackupStatus::Kind::backupSuccesful)
        return {};
    return QString::fromStdString(presentableShortDateTimeString(m_state.succeededAt()));
}

} // namespace vlm
