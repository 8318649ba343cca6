/*
 * Connects the evictor to the application: backup notifications or a manual call start a coroutine
 * on the main thread, which builds an Evictor and runs it on a serial queue. While it works there,
 * its questions about loaded projects travel back to the main thread and block the queue until
 * answered. The running flag admits one eviction at a time, and the shared `gone` flag lets
 * waiting questions end when this object is destroyed.
 */
#include "Velmora/Features/Backup/EvictorVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/DateHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/AskMain.h"
#include "Velmora/Features/Backup/BackupManager.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/MainHardDrive.h"

#include <QPointer>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include <sys/statvfs.h>

namespace vlm {

namespace {

// Asks the main thread from the evictor's queue; the pass ends with an error when the evictor goes or the
// application closes first.
template <class R>
R askMainOrEnd(const std::shared_ptr<std::atomic<bool>>& gone, std::function<R()> fn) {
    auto answer = askMain<R>(gone, std::move(fn));
    // Throwing matters here: a default answer such as an empty set would read as "no project is
    // loaded", and the pass would go on to delete folders that are in use.
    if (!answer)
        throw std::runtime_error("the application is closing");
    return std::move(*answer);
}

} // namespace

EvictorVM::EvictorVM(int targetToKeep, ProjectList projects, std::function<std::optional<std::int64_t>()> diskFreeSpace,
                     QObject* parent)
    : StatusItem(parent), m_target(targetToKeep), m_projects(std::move(projects)),
      m_diskFreeSpace(std::move(diskFreeSpace)), m_queue(std::make_shared<SerialQueue>("vlm.eviction")) {
    if (!m_diskFreeSpace)
        m_diskFreeSpace = [] { return MainHardDrive::diskFreeSpace(); };
}

// The flag is shared, so questions still pending on the queue can read it after this object is
// gone. It is set before the members, the queue among them, are destroyed.
EvictorVM::~EvictorVM() { *m_gone = true; }

int EvictorVM::targetForRootVolume() {
    struct statvfs info {};
    if (::statvfs("/", &info) != 0)
        return Evictor::targetForVolumeSize(std::nullopt);
    // f_blocks is counted in units of f_frsize. Multiplying as doubles avoids integer overflow:
    // 250,000,000 blocks of 4096 bytes make 1,024,000,000,000 bytes, which selects 200.
    return Evictor::targetForVolumeSize(double(info.f_blocks) * double(info.f_frsize));
}

void EvictorVM::start() {
    QPointer<EvictorVM> self(this);
    auto trigger = [self](const Notification&) {
        if (!self)
            return;
        auto run = self->runEviction();
        Q_UNUSED(run);
    };
    m_backupObserver = TYObserver::make(backupManagerDidBackupNotification, nullptr, trigger);
    // Checkpoints arrive while a backup pass may still be going, so an eviction can overlap with
    // it; each works on its own queue.
    m_checkpointObserver = TYObserver::make(backupManagerCheckpointNotification, nullptr, trigger);
}

void EvictorVM::runNow() {
    auto run = runEviction();
    Q_UNUSED(run);
}

void EvictorVM::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    emit runningEvictionChanged();
}

QCoro::Task<void> EvictorVM::runEviction() {
    if (m_running)
        co_return;
    setRunning(true);
    QPointer<EvictorVM> self(this);
    // The hooks run on the queue and may outlive this object, so they capture copies of the flag
    // and the project list, not `this`.
    const auto gone = m_gone;
    const auto projects = m_projects;
    EvictorHooks hooks;
    // A hook is set only when the project list offers the function; wrapping an empty one would
    // throw when it is called.
    if (projects.deleteProject)
        hooks.projectPathDeleter = [gone, projects](const std::filesystem::path& folder) {
            return askMainOrEnd<bool>(gone, [projects, folder] { return projects.deleteProject(folder); });
        };
    if (projects.activeFiles)
        hooks.activeFiles = [gone, projects] {
            return askMainOrEnd<std::set<std::filesystem::path>>(gone, projects.activeFiles);
        };
    if (projects.loadedProjectFolders)
        hooks.loadedProjectFolders = [gone, projects] {
            return askMainOrEnd<std::set<std::filesystem::path>>(gone, projects.loadedProjectFolders);
        };
    // Called directly on the eviction queue, without a hop to the main thread, so the function has
    // to be callable from there.
    hooks.diskFreeSpace = m_diskFreeSpace;
    const auto clock = Dependencies::get<ClockKey>();
    const Evictor evictor(projectsFolder()->path(), importsFolder()->path(), m_target, std::move(hooks));
    auto work = m_queue->run([evictor, now = clock->now()] { return evictor.run(now); });
    EvictionCounts counts;
    try {
        counts = co_await std::move(work);
    } catch (const std::exception& e) {
        // The passes log and go on; only the closing application's refusal to answer gets here.
        VLM_LOGE(fmt::format("Eviction ended early: {}", e.what()));
        // Without this reset the flag would stay up and every later run would return at its first
        // test.
        if (self)
            setRunning(false);
        co_return;
    }
    if (!self)
        co_return;
    // Results are stored before the flag drops, and the notification comes last, so a listener
    // finds the new counts and can already start another run.
    m_counts = counts;
    m_lastRun = clock->now();
    emit resultsChanged();
    setRunning(false);
    postNotification(didRunEvictionNotification);
}

QString EvictorVM::lastRunText() const {
    if (!m_lastRun)
        return QStringLiteral("Waiting to run");
    return QStringLiteral("Last eviction: ") + QString::fromStdString(presentableShortDateTimeString(*m_lastRun));
}

// Only tells whether a manual run is offered; runNow itself does not check it.
bool EvictorVM::canRunNow() const { return Build::isDebug; }

} // namespace vlm
