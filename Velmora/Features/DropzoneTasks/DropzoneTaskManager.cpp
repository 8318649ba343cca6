/*
 * A repeating timer starts checkForTasks, which fetches the task list, settles claims left by
 * earlier passes and then takes pending raw-footage tasks one by one: assess, claim, pack. Answers
 * are held in m_assessmentCache, tasks under preparation in m_processingTasks, and claims not yet
 * settled in a JSON file that outlives the process. An entry goes into that file before the claim
 * is sent and leaves it when the task is prepared, its failure is delivered, or a later list shows
 * nothing to report. Searching and packing run on m_files, while the maps and the JSON file are
 * handled outside that queue.
 */
#include "Velmora/Features/DropzoneTasks/DropzoneTaskManager.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/WeakTimer.h"
#include "TYObserver/TYObserver.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/Drives/Drive.h"
#include "Velmora/Models/Uploads/RawFootageUploadFolder.h"
#include "Velmora/Models/Uploads/RawFootageUploader.h"
#include "Velmora/Features/DropzoneTasks/TaskRequests.h"
#include "Velmora/Models/Folders/FolderProvider.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vlm {

namespace fs = std::filesystem;

namespace {
fs::path unreportedPath() { return rawFootageUploadsFolder()->path() / DropzoneTaskManager::unreportedFileName; }
} // namespace

double DropzoneTaskManager::interval() { return Build::isDebug ? 15.0 : 300.0; }

// The clock is fetched once here, so an override of ClockKey has to be in place before make() is
// called.
DropzoneTaskManager::DropzoneTaskManager(BackupFoldersSource backupFolders)
    : m_backupFolders(std::move(backupFolders)), m_clock(Dependencies::get<ClockKey>()),
      m_files(std::make_shared<SerialQueue>("DropzoneTaskFiles")) {}

DropzoneTaskManager::~DropzoneTaskManager() = default;

std::shared_ptr<DropzoneTaskManager> DropzoneTaskManager::make(BackupFoldersSource backupFolders) {
    // The constructor is private, which rules out make_shared. A shared owner is required because
    // the methods use weak_from_this() and shared_from_this().
    return std::shared_ptr<DropzoneTaskManager>(new DropzoneTaskManager(std::move(backupFolders)));
}

// Null drives, drives that are no backup and drives without a folder are passed over. If nothing
// remains, the result is nullopt and not an empty list.
BackupFolders DropzoneTaskManager::backupFoldersOf(const std::vector<std::shared_ptr<Drive>>& drives) {
    std::vector<fs::path> folders;
    for (const auto& drive : drives) {
        if (!drive || drive->backupMode() == BackupDriveMode::notABackup)
            continue;
        if (auto folder = drive->backupFolder())
            folders.push_back(*folder);
    }
    if (folders.empty())
        return std::nullopt;
    return folders;
}

void DropzoneTaskManager::scheduleTaskChecking(std::optional<double> every) {
    const double seconds = every.value_or(interval());
    // The manager owns the timer that holds this function, so a strong pointer here would keep
    // both alive for ever.
    std::weak_ptr<DropzoneTaskManager> weak = weak_from_this();
    std::function<void()> fire = [weak] {
        // The manager is passed as a parameter because a coroutine copies its parameters into its
        // frame. A capture would live in the temporary lambda, which is gone once the coroutine
        // first suspends.
        if (auto self = weak.lock())
            [](std::shared_ptr<DropzoneTaskManager> manager) -> QCoro::Task<void> {
                auto checking = manager->checkForTasks();
                co_await std::move(checking);
            }(self);
    };
    m_timer = WeakTimer::scheduledTimer(seconds, true, fire, m_clock);
    char text[64];
    // %lf prints six decimals, so 300 is logged as "300.000000s".
    std::snprintf(text, sizeof text, "%lfs", seconds);
    VLM_LOGI(std::string("DropzoneTaskManager scheduled with interval: ") + text);
}

void DropzoneTaskManager::observeDriveChanges() {
    // Weak for the same reason as in the timer: the manager owns the observer.
    std::weak_ptr<DropzoneTaskManager> weak = weak_from_this();
    m_driveStatusObserver = TYObserver::make(driveBackupStatusChangedNotification, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->invalidateAllAssessments();
    });
}

void DropzoneTaskManager::invalidateAllAssessments() {
    VLM_LOGI("Invalidating all task assessments due to drive changes");
    m_assessmentCache.clear();
}

QCoro::Task<void> DropzoneTaskManager::checkForTasks() {
    // A tick that arrives during a pass is dropped, not queued; the next tick tries again.
    if (m_checking)
        co_return;
    m_checking = true;
    // Keeps the manager alive across the suspensions below, even if its owner lets go meanwhile.
    auto self = shared_from_this();
    std::vector<std::shared_ptr<DropzoneTask>> tasks;
    std::exception_ptr error;
    try {
        auto fetching = fetchTasks();
        tasks = co_await std::move(fetching);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        VLM_LOGE("Failed to check for tasks: " + errorDescription(error));
        // Each way out has to clear the flag, or every later pass would return at once.
        m_checking = false;
        co_return;
    }
    // Runs before processing because the fetched list is older than any claim this pass will make;
    // the entries looked at are those of earlier passes.
    auto leftovers = reportLeftoverClaims(tasks);
    co_await std::move(leftovers);
    auto processing = processTasks(std::move(tasks));
    co_await std::move(processing);
    m_checking = false;
}

QCoro::Task<std::vector<std::shared_ptr<DropzoneTask>>> DropzoneTaskManager::fetchTasks() {
    auto fetching = taskRequests::fetchTasks();
    co_return co_await std::move(fetching);
}

// The list is taken by value, so the coroutine's frame owns it while it is suspended.
QCoro::Task<void> DropzoneTaskManager::processTasks(std::vector<std::shared_ptr<DropzoneTask>> tasks) {
    for (const auto& task : tasks) {
        auto raw = std::dynamic_pointer_cast<RawFootageTask>(task);
        // The cast gives null for other kinds of task, which are left alone, as are tasks that are
        // not pending.
        if (!raw || m_processingTasks.contains(raw->id) || raw->status != DropzoneTask::TaskStatus::pending)
            continue;
        auto one = processTask(raw);
        co_await std::move(one);
    }
}

QCoro::Task<void> DropzoneTaskManager::processTask(std::shared_ptr<RawFootageTask> task) {
    auto self = shared_from_this();
    const std::string id = std::to_string(task->id);
    // Failed without a claim and without an entry in the file. If the report is not delivered, a
    // later pass that still lists the task as pending comes here again.
    if (task->taskInfo.files.empty()) {
        VLM_LOGI("Task " + id + " has no files requested");
        auto failing = failTask(task, "No files requested");
        co_await std::move(failing);
        co_return;
    }
    auto assessing = checkCanFulfill(task);
    bool canFulfill = co_await std::move(assessing);
    if (canFulfill && !task->fileLocators) {
        // A yes from the cache: this task object was decoded afresh and carries no located files yet.
        auto locating = m_files->run([task, folders = m_backupFolders ? m_backupFolders() : BackupFolders()] {
            // The folders were read in the capture, on the calling side; only the search itself
            // runs on the queue.
            return rawFootage::canFulfill(*task, folders);
        });
        canFulfill = co_await std::move(locating);
        // The files may have gone since the cached yes, so the new answer replaces it and a no
        // ends this attempt below.
        m_assessmentCache[task->id] = {canFulfill, m_clock->now(), task->updatedAt};
    }
    if (!canFulfill) {
        VLM_LOGI("Cannot fulfill task " + id + " - files not available");
        co_return;
    }
    VLM_LOGI("Can fulfill task " + id + " - preparing...");
    m_processingTasks.insert(task->id);
    // Written before the claim is sent. If the process ends, or the claim arrives but its reply is
    // lost, the next pass still knows which task to settle.
    rememberUnreported(*task);
    // co_await is not allowed inside a catch handler, so the exception is carried out and the
    // failure reported below.
    std::exception_ptr error;
    try {
        auto claiming = claimTask(task);
        co_await std::move(claiming);
        // Packing starts only after the claim has gone through; a refused claim throws and skips
        // it.
        auto fulfilling = m_files->run([task] { rawFootage::fulfill(*task); });
        co_await std::move(fulfilling);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        VLM_LOGI("Successfully prepared task " + id);
        forgetUnreported(task->id);
        m_processingTasks.erase(task->id);
        co_return;
    }
    VLM_LOGE("Failed to process task " + id + ": " + errorDescription(error));
    // The id stays in m_processingTasks until the report is over, so the task is not taken up
    // again meanwhile.
    auto failing = failTask(task, errorDescription(error));
    co_await std::move(failing);
    m_processingTasks.erase(task->id);
}

QCoro::Task<void> DropzoneTaskManager::failTask(std::shared_ptr<RawFootageTask> task, std::string message) {
    // A report that fails is not thrown on, which lets processTask keep its promise not to throw.
    std::exception_ptr error;
    try {
        auto reporting = updateTaskStatus(task, DropzoneTask::TaskStatus::failed, std::move(message));
        co_await std::move(reporting);
    } catch (...) {
        error = std::current_exception();
    }
    // Delivered: nothing is left to tell. Not delivered: the entry stays and a later pass tells it.
    if (!error)
        forgetUnreported(task->id);
}

QCoro::Task<bool> DropzoneTaskManager::checkCanFulfill(std::shared_ptr<RawFootageTask> task) {
    const BackupFolders folders = m_backupFolders ? m_backupFolders() : BackupFolders();
    const std::string id = std::to_string(task->id);
    // A hit needs the same updatedAt. An answer stored for 10:00 is passed over once the list says
    // 10:05, and the files are searched again. lastChecked plays no part in this.
    if (auto it = m_assessmentCache.find(task->id);
        it != m_assessmentCache.end() && it->second.taskUpdatedAt == task->updatedAt) {
        VLM_LOGI("Using cached assessment for task " + id + ": " + (it->second.canFulfill ? "1" : "0"));
        co_return it->second.canFulfill;
    }
    VLM_LOGI("Checking fulfillment for task " + id + "...");
    auto self = shared_from_this();
    auto searching = m_files->run([task, folders] { return rawFootage::canFulfill(*task, folders); });
    const bool answer = co_await std::move(searching);
    m_assessmentCache[task->id] = {answer, m_clock->now(), task->updatedAt};
    co_return answer;
}

QCoro::Task<void> DropzoneTaskManager::claimTask(std::shared_ptr<RawFootageTask> task) {
    // Sends this computer's id, which reportLeftoverClaims later compares to recognise its own
    // claims.
    DropzoneTaskUpdate update{Defaults::computerId.read(), DropzoneTask::TaskStatus::inProgress,
                              std::string("Preparing files...")};
    auto sending = taskRequests::updateTask(task->id, std::move(update));
    co_await std::move(sending);
    VLM_LOGI("Claimed task " + std::to_string(task->id));
}

QCoro::Task<void> DropzoneTaskManager::updateTaskStatus(std::shared_ptr<DropzoneTask> task,
                                                         DropzoneTask::TaskStatus status, std::string message) {
    // Failures go through the uploader's reporter, other states straight to the service. No
    // computer id is given there; claimTask is the one that names it.
    if (status == DropzoneTask::TaskStatus::failed) {
        auto reporting = RawFootageUploader::reportTaskFailed(task->id, std::move(message));
        co_await std::move(reporting);
    } else {
        auto sending = taskRequests::updateTask(task->id, DropzoneTaskUpdate{std::nullopt, status, std::move(message)});
        co_await std::move(sending);
    }
    VLM_LOGI("Updated task " + std::to_string(task->id) + " to " +
             (status == DropzoneTask::TaskStatus::inProgress ? std::string("inProgress") : taskStatusText(status)));
}

std::map<std::int64_t, std::int64_t> DropzoneTaskManager::unreportedTasks() const {
    std::map<std::int64_t, std::int64_t> entries;
    // A missing file means no entries. If the content is broken, the error is logged and the
    // entries read before the bad one are returned.
    try {
        std::ifstream in(unreportedPath(), std::ios::binary);
        if (!in)
            return entries;
        std::stringstream text;
        text << in.rdbuf();
        const auto json = nlohmann::json::parse(text.str());
        for (const auto& e : json)
            entries[e.at("taskId").get<std::int64_t>()] = e.at("bookingId").get<std::int64_t>();
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Cannot read the list of unreported tasks: ") + e.what());
    }
    return entries;
}

void DropzoneTaskManager::writeUnreported(const std::map<std::int64_t, std::int64_t>& entries) const {
    std::error_code ec;
    if (entries.empty()) {
        // With an error code the call does not throw, and removing a file that is not there is no
        // error.
        fs::remove(unreportedPath(), ec);
        return;
    }
    // Task 3 of booking 7 becomes {"bookingId": 7, "taskId": 3}, the shape unreportedTasks() reads
    // back.
    auto list = nlohmann::json::array();
    for (const auto& [task, booking] : entries)
        list.push_back({{"bookingId", booking}, {"taskId", task}});
    try {
        fs::create_directories(unreportedPath().parent_path(), ec);
        writeFileAtomically(unreportedPath(), QByteArray::fromStdString(list.dump(2)));
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Cannot write the list of unreported tasks: ") + e.what());
    }
}

// Reads, changes and rewrites the whole list without suspending in between. The task id is the
// key, so remembering a task twice leaves one entry.
void DropzoneTaskManager::rememberUnreported(const RawFootageTask& task) {
    auto entries = unreportedTasks();
    entries[task.id] = task.bookingId;
    writeUnreported(entries);
}

void DropzoneTaskManager::forgetUnreported(std::int64_t taskId) {
    auto entries = unreportedTasks();
    // erase returns 0 for an unknown id, and the file is then left untouched.
    if (entries.erase(taskId))
        writeUnreported(entries);
}

QCoro::Task<void> DropzoneTaskManager::reportLeftoverClaims(const std::vector<std::shared_ptr<DropzoneTask>>& tasks) {
    // A copy, so forgetUnreported can rewrite the file while the loop goes on.
    auto entries = unreportedTasks();
    if (entries.empty())
        co_return;
    const QUuid self = Defaults::computerId.read();
    for (const auto& [taskId, bookingId] : entries) {
        if (m_processingTasks.contains(taskId))
            continue;
        std::shared_ptr<DropzoneTask> listed;
        for (const auto& t : tasks)
            if (t->id == taskId)
                listed = t;
        // Stuck means in progress with this computer's id or none. A task that is pending because
        // the claim never arrived, is held by another computer or is gone from the list only loses
        // its entry; a pending one can then be claimed again in this same pass.
        const bool stuck = listed && listed->status == DropzoneTask::TaskStatus::inProgress &&
                           (!listed->computerId || *listed->computerId == self);
        // Prepared after all (the record is written last), or no longer ours to tell: nothing to report.
        if (!stuck || RawFootageUploadFolder::forTask(bookingId, taskId).isComplete()) {
            forgetUnreported(taskId);
            continue;
        }
        // Sent once, without the reporter's repeats: on failure the entry stays, the loop moves on
        // to the next one, and a later pass tries again.
        std::exception_ptr error;
        try {
            auto sending = taskRequests::updateTask(
                taskId, DropzoneTaskUpdate{std::nullopt, DropzoneTask::TaskStatus::failed,
                                           std::string("Preparing the files did not finish on this computer")});
            co_await std::move(sending);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            VLM_LOGE("Could not report failed task " + std::to_string(taskId) + ": " + errorDescription(error));
            continue;
        }
        VLM_LOGI("Reported failed task " + std::to_string(taskId) + " that this computer had claimed");
        forgetUnreported(taskId);
    }
}

} // namespace vlm
