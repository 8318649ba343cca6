// Runs the evictor after every backup pass and backup checkpoint (it has no timer of its own): one run at a
// time, a trigger during a run is dropped; the passes run on a queue of their own and ask the project list on
// the main thread; "didRunEviction" is posted at the end of each run. The Status window's eviction item (its
// status stays ok). Main thread.
#pragma once

#include "TYHelpers/SerialQueue.h"
#include "TYObserver/TYObserver.h"
#include "Velmora/Features/Backup/Evictor.h"
#include "Velmora/Features/Backup/StatusItems.h"

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace vlm {

class EvictorVM : public StatusItem {
    Q_OBJECT
    Q_PROPERTY(bool hasCounts READ hasCounts NOTIFY resultsChanged)
    Q_PROPERTY(int nonEvictableProjectCount READ nonEvictableValue NOTIFY resultsChanged)
    Q_PROPERTY(int evictableProjectCount READ evictableValue NOTIFY resultsChanged)
    Q_PROPERTY(QString lastRunText READ lastRunText NOTIFY resultsChanged)
    Q_PROPERTY(bool runningEviction READ runningEviction NOTIFY runningEvictionChanged)
    Q_PROPERTY(bool canRunNow READ canRunNow CONSTANT)

public:
    // What the evictor asks the project list; each is called on the main thread.
    struct ProjectList {
        std::function<bool(const std::filesystem::path&)> deleteProject;
        std::function<std::set<std::filesystem::path>()> activeFiles;
        std::function<std::set<std::filesystem::path>()> loadedProjectFolders;
    };

    // The free space is the main hard drive's unless given.
    EvictorVM(int targetToKeep, ProjectList projects,
              std::function<std::optional<std::int64_t>()> diskFreeSpace = {}, QObject* parent = nullptr);
    // Ends the waits of a run under way on the main thread, which then stops at its next question.
    ~EvictorVM() override;

    // The target for the volume that holds "/", read once.
    static int targetForRootVolume();

    // Observes the two backup notifications.
    void start();
    QCoro::Task<void> runEviction();
    Q_INVOKABLE void runNow();

    bool runningEviction() const { return m_running; }
    std::optional<EvictionCounts> counts() const { return m_counts; }
    std::optional<Date> lastRun() const { return m_lastRun; }
    QString view() const override { return QStringLiteral("EvictionView"); }
    // "Waiting to run" before the first run, then "Last eviction: " and its end time.
    QString lastRunText() const;

signals:
    void resultsChanged();
    void runningEvictionChanged();

private:
    bool hasCounts() const { return m_counts.has_value(); }
    int nonEvictableValue() const { return m_counts ? m_counts->nonEvictableProjectCount : 0; }
    int evictableValue() const { return m_counts ? m_counts->evictableProjectCount : 0; }
    bool canRunNow() const;
    void setRunning(bool running);

    int m_target;
    ProjectList m_projects;
    std::function<std::optional<std::int64_t>()> m_diskFreeSpace;
    std::optional<EvictionCounts> m_counts;
    std::optional<Date> m_lastRun;
    bool m_running = false;
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TYObserver> m_backupObserver;
    std::shared_ptr<TYObserver> m_checkpointObserver;
    std::shared_ptr<SerialQueue> m_queue;
};

} // namespace vlm
