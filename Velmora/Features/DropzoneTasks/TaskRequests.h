// The requests of the dropzone tasks to the web service: the task list and the claim and status updates of one
// task (a failure report goes through RawFootageUploader::reportTaskFailed, which tries it again). Each reads
// the API key first and fails with DropzoneTaskFail before sending when none is stored; a 401 signs the token
// provider out. Main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Api/DropzoneTask.h"

#include <QCoroTask>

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

QCoro::Task<std::vector<std::shared_ptr<DropzoneTask>>> fetchTasks(CancellationToken token = {});
// PATCH "dropzone_tasks/<id>" with the update; the reply is decoded and dropped.
QCoro::Task<void> updateTask(std::int64_t taskId, DropzoneTaskUpdate update, CancellationToken token = {});

} // namespace taskRequests

} // namespace vlm
