// Polls the web service's dropzone tasks (every 300 s, 15 s in debug builds), decides for each pending
// raw-footage task whether this machine holds every requested file (imports folder, then backup drives), with
// the answer cached per task while the task's updatedAt stays and the drives' backup modes stay, claims the
// task and has its files packed into an upload folder for the upload queue. A task that cannot be fulfilled is
// left alone for another machine or a later pass. One check pass at a time. Main thread; file work runs on a
// queue of its own.
//
// A task this machine claimed is never left "in_progress" by it: until the task is prepared, or reported
// failed, its id stays in ".unreported_task_failures.json" (in the uploads folder), and each pass reports
// such a task failed when the list still shows it in progress (the claim arrived but the preparation or its
// failure report did not).
#pragma once

#include "TYHelpers/Clock.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Features/DropzoneTasks/RawFootageFulfilment.h"
#include "Velmora/Models/Api/DropzoneTask.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlm {

class Drive;
class TYObserver;
class WeakTimer;

class DropzoneTaskManager : public std::enable_shared_from_this<DropzoneTaskManager> {
public:
    struct TaskAssessment {
        bool canFulfill = false;
        Date lastChecked;
        Date taskUpdatedAt;
    };
    // Read on the main thread at every assessment.
    using BackupFoldersSource = std::function<BackupFolders()>;

    static constexpr const char* unreportedFileName = ".unreported_task_failures.json";
    static double interval();

    static std::shared_ptr<DropzoneTaskManager> make(BackupFoldersSource backupFolders);
    // The backup folders of the backup and retired drives of a drive list, in its order; none without such.
    static BackupFolders backupFoldersOf(const std::vector<std::shared_ptr<Drive>>& drives);
    ~DropzoneTaskManager();

    // Every `seconds` (the build's interval() unless given).
    void scheduleTaskChecking(std::optional<double> seconds = std::nullopt);
    void observeDriveChanges();

    // One pass; never throws.
    QCoro::Task<void> checkForTasks();
    QCoro::Task<std::vector<std::shared_ptr<DropzoneTask>>> fetchTasks();
    QCoro::Task<void> processTasks(std::vector<std::shared_ptr<DropzoneTask>> tasks);
    // Never throws.
    QCoro::Task<void> processTask(std::shared_ptr<RawFootageTask> task);
    QCoro::Task<bool> checkCanFulfill(std::shared_ptr<RawFootageTask> task);
    QCoro::Task<void> claimTask(std::shared_ptr<RawFootageTask> task);
    // Reports the status; `failed` is tried again up to six times, 60 s apart.
    QCoro::Task<void> updateTaskStatus(std::shared_ptr<DropzoneTask> task, DropzoneTask::TaskStatus status,
                                       std::string message);
    void invalidateAllAssessments();

    bool checking() const { return m_checking; }
    const std::map<std::int64_t, TaskAssessment>& assessmentCache() const { return m_assessmentCache; }
    const std::set<std::int64_t>& processingTasks() const { return m_processingTasks; }
    // Task id -> booking id of claimed tasks not yet prepared nor reported failed.
    std::map<std::int64_t, std::int64_t> unreportedTasks() const;

private:
    explicit DropzoneTaskManager(BackupFoldersSource backupFolders);
    QCoro::Task<void> failTask(std::shared_ptr<RawFootageTask> task, std::string message);
    QCoro::Task<void> reportLeftoverClaims(const std::vector<std::shared_ptr<DropzoneTask>>& tasks);
    void rememberUnreported(const RawFootageTask& task);
    void forgetUnreported(std::int64_t taskId);
    void writeUnreported(const std::map<std::int64_t, std::int64_t>& entries) const;

    BackupFoldersSource m_backupFolders;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<SerialQueue> m_files;
    std::map<std::int64_t, TaskAssessment> m_assessmentCache;
    std::set<std::int64_t> m_processingTasks;
    std::shared_ptr<WeakTimer> m_timer;
    std::shared_ptr<TYObserver> m_driveStatusObserver;
    bool m_checking = false;
};

} // namespace vlm
