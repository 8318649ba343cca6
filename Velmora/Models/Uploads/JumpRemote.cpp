/*
 * Deletes a jump on the web service and sets its favourite flag, both by claim id. Each call reads
 * the API key first and throws notAuthed before anything is logged or sent if there is none. The
 * deletion keeps its own retry loop and turns repeated failure into destroyFailed, while the
 * favourite change is sent once and lets the client's error through. Both hand the client a
 * callback that signs the user out through the same token provider that supplied the key.
 */
#include "Velmora/Models/Uploads/JumpRemote.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/Jump.h"
#include "VLMAPI/NoContent.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"
#include "Velmora/Models/Uploads/UpdateJumpParams.h"

namespace vlm {

namespace {

std::string claimText(const QUuid& claimId) { return uuidText(claimId); }

} // namespace

QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string> customerName, CancellationToken token) {
    auto tokens = Dependencies::get<TokenProviderKey>();
    const auto apiKey = tokens->token();
    if (!apiKey)
        throw JumpRemoteFail(JumpRemoteFail::Case::notAuthed);
    const auto name = customerName ? *customerName : "Unknown customer (claim " + claimText(claimId) + ")";
    VLM_LOGI("Destroy Jump. " + name);
    auto clock = Dependencies::get<ClockKey>();
    // Key and request are fixed here and reused by every attempt, so a key that changes during the
    // waits is not picked up.
    auto request = APIRequest::authorized(HTTPMethod::delete_, Dependencies::get<EndpointsKey>()->manipulateJump(claimId),
                                          *apiKey);
    APIClient<NoContent> client(RequestTimeout::regular);
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // The error is carried out of the handler because C++ allows no co_await inside a catch
        // block, and the wait below needs one.
        std::exception_ptr failure;
        try {
            auto sending = client.fetch(request, false, [tokens] { tokens->signOut(); }, {}, token);
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            VLM_LOGI("Destroy Jump succeeded on attempt " + std::to_string(attempt) + ". " + name);
            co_return;
        }
        // A cancellation is neither logged as a failed attempt nor retried; it leaves with its own
        // type, so callers can tell it from destroyFailed.
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        VLM_LOGW("Destroy Jump failed on attempt " + std::to_string(attempt) + ". " + name + " - " +
                 detailedDescription(failure));
        auto waiting = clock->sleep(std::chrono::seconds(attempt * attempt), token);
        co_await std::move(waiting);
    }
    VLM_LOGE("Destroy Jump failed after " + std::to_string(kAttempts) + " attempts. " + name);
    throw JumpRemoteFail(JumpRemoteFail::Case::destroyFailed);
}

QCoro::Task<void> updateJumpFavourite(QUuid claimId, bool favourite, std::optional<std::string> favouriteComment) {
    auto tokens = Dependencies::get<TokenProviderKey>();
    const auto apiKey = tokens->token();
    if (!apiKey)
        throw JumpRemoteFail(JumpRemoteFail::Case::notAuthed);
    VLM_LOGI("Update Favourite Jump. ClaimID: " + claimText(claimId) + ", favourite:" + (favourite ? "1" : "0"));
    // A missing comment travels as empty text, so a call without one still sends the comment
    // field's value.
    const UpdateJumpFavouriteWrapper body{{claimId, favourite, favouriteComment.value_or("")}};
    auto request = APIRequest::withBody(HTTPMethod::patch, Dependencies::get<EndpointsKey>()->manipulateJump(claimId),
                                        *apiKey, body);
    APIClient<JumpResponse> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, [tokens] { tokens->signOut(); });
    co_await std::move(sending);
}

} // namespace vlm
