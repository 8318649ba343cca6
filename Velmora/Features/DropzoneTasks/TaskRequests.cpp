/*
 * Sends the dropzone-task requests as coroutines over APIClient, with the stored key in each
 * request and a shared sign-out callback for a refused login. requireToken runs inside the
 * coroutine body, so a missing key reaches the caller as an exception when the task is awaited,
 * not at the call.
 */
#include "Velmora/Features/DropzoneTasks/TaskRequests.h"

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"
#include "Velmora/Models/Uploads/UploaderSupport.h"

namespace vlm::taskRequests {

namespace {

std::string requireToken() {
    auto token = storedApiKey();
    if (!token)
        throw DropzoneTaskFail(DropzoneTaskFail::Case::noToken);
    return *token;
}

} // namespace

QCoro::Task<std::vector<std::shared_ptr<DropzoneTask>>> fetchTasks(CancellationToken token) {
    const auto key = requireToken();
    auto request = APIRequest::authorized(HTTPMethod::get, Dependencies::get<EndpointsKey>()->dropzoneTasks(), key);
    APIClient<DropzoneTasksResponse> client(RequestTimeout::regular);
    auto fetching = client.fetch(request, false, signOutOnFailedLogin(), {}, std::move(token));
    auto response = co_await std::move(fetching);
    // The explicit move is needed because a member of a local is not moved implicitly on return;
    // without it the vector would be copied.
    co_return std::move(response.dropzoneTasks);
}

QCoro::Task<void> updateTask(std::int64_t taskId, DropzoneTaskUpdate update, CancellationToken token) {
    const auto key = requireToken();
    auto request = APIRequest::withBody(HTTPMethod::patch, Dependencies::get<EndpointsKey>()->manipulateDropzoneTask(taskId),
                                        key, UpdateDropzoneTaskRequest{std::move(update)});
    APIClient<DropzoneTaskResponse> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, std::move(token));
    co_await std::move(sending);
}

} // namespace vlm::taskRequests
