// The requests of the dropzone tasks to the web service: the task list, the claim and status updates of one
// task, and the failure report that is tried again (6 tries, 60 s apart on the injected clock) before it
// counts as not delivered. Each reads the API key first and fails with DropzoneTaskFail before sending when
// none is stored; a 401 signs the token provider out. Main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Api/DropzoneTask.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class DropzoneTaskFail : public std::runtime_error {
public:
    enum class Case { noToken };
    explicit DropzoneTaskFail(Case c) : std::runtime_error("No authentication token available"), m_case(c) {}
    Case which() const { return m_case; }

private:
    Case m_case;
};

namespace taskRequests {

inline constexpr int reportAttempts = 6;
inline constexpr std::chrono::seconds reportPause{60};

QCoro::Task<std::vector<std::shared_ptr<DropzoneTask>>> fetchTasks(CancellationToken token = {});
// PATCH "dropzone_tasks/<id>" with the update; the reply is decoded and dropped.
QCoro::Task<void> updateTask(std::int64_t taskId, DropzoneTaskUpdate update, CancellationToken token = {});
// Status failed with the message, tried up to reportAttempts times; throws the last error (or
// CancellationError). Each failed try logs "Could not report failure for task <id> (attempt n/6): <why>".
QCoro::Task<void> reportFailed(std::int64_t taskId, std::string message, CancellationToken token = {});

} // namespace taskRequests

// The failure report of an abandoned upload folder (RawFootageUploadFolder's reporter).
QCoro::Task<void> reportRawFootageFailure(std::int64_t taskId, std::string message);

} // namespace vlm
