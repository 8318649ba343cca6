#include "Velmora/Features/DropzoneTasks/TaskRequests.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"

namespace vlm::taskRequests {

namespace {

std::string requireToken() {
    auto token = Dependencies::get<TokenProviderKey>()->token();
    if (!token)
        throw DropzoneTaskFail(DropzoneTaskFail::Case::noToken);
    return *token;
}

std::function<void()> signOutHandler() {
    auto tokens = Dependencies::get<TokenProviderKey>();
    return [tokens] { tokens->signOut(); };
}

} // namespace

QCoro::Task<std::vector<std::shared_ptr<DropzoneTask>>> fetchTasks(CancellationToken token) {
    const auto key = requireToken();
    auto request = APIRequest::authorized(HTTPMethod::get, Dependencies::get<EndpointsKey>()->dropzoneTasks(), key);
    APIClient<DropzoneTasksResponse> client(RequestTimeout::regular);
    auto fetching = client.fetch(request, false, signOutHandler(), {}, std::move(token));
    auto response = co_await std::move(fetching);
    co_return std::move(response.dropzoneTasks);
}

QCoro::Task<void> updateTask(std::int64_t taskId, DropzoneTaskUpdate update, CancellationToken token) {
    const auto key = requireToken();
    auto request = APIRequest::withBody(HTTPMethod::patch, Dependencies::get<EndpointsKey>()->manipulateDropzoneTask(taskId),
                                        key, UpdateDropzoneTaskRequest{std::move(update)});
    APIClient<DropzoneTaskResponse> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutHandler(), {}, std::move(token));
    co_await std::move(sending);
}

QCoro::Task<void> reportFailed(std::int64_t taskId, std::string message, CancellationToken token) {
    const auto clock = Dependencies::get<ClockKey>();
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr error;
        try {
            auto sending = updateTask(taskId, DropzoneTaskUpdate{std::nullopt, DropzoneTask::TaskStatus::failed, message},
                                      token);
            co_await std::move(sending);
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
        if (token.isCancelled())
            throw CancellationError();
        VLM_LOGE("Could not report failure for task " + std::to_string(taskId) + " (attempt " + std::to_string(attempt) +
                 "/" + std::to_string(reportAttempts) + "): " + detailedDescription(error));
        if (attempt >= reportAttempts)
            std::rethrow_exception(error);
        auto sleeping = clock->sleep(reportPause, token);
        co_await std::move(sleeping);
    }
}

} // namespace vlm::taskRequests

namespace vlm {

QCoro::Task<void> reportRawFootageFailure(std::int64_t taskId, std::string message) {
    auto reporting = taskRequests::reportFailed(taskId, std::move(message));
    co_await std::move(reporting);
    VLM_LOGI("Successfully reported upload failure to server for task " + std::to_string(taskId));
}

} // namespace vlm
