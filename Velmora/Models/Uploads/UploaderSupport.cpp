#include "Velmora/Models/Uploads/UploaderSupport.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "VLMAPI/TokenProvider.h"

#include <fmt/format.h>

#include <memory>

namespace vlm {

std::optional<std::string> storedApiKey() { return Dependencies::get<TokenProviderKey>()->token(); }

std::function<void()> signOutOnFailedLogin() {
    auto tokens = Dependencies::get<TokenProviderKey>();
    return [tokens] { tokens->signOut(); };
}

std::function<void(float)> fractionLogger(std::string label) {
    auto last = std::make_shared<float>(-1.0f);
    return [label = std::move(label), last](float fraction) {
        if (fraction >= 1.0f || fraction - *last >= 0.1f - 1e-6f) {
            *last = fraction;
            auto text = fmt::format("{:.2f}", fraction);
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
            VLM_LOGI("upload: " + label + ": " + text);
        }
    };
}

QCoro::Task<std::optional<std::exception_ptr>> failureOf(std::function<QCoro::Task<void>()> upload, CancellationToken token) {
    std::exception_ptr failure;
    try {
        auto uploading = upload();
        co_await std::move(uploading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return std::nullopt;
    if (token.isCancelled() || isCancellation(failure))
        std::rethrow_exception(failure);
    // Spelled out: a bare exception_ptr would be taken as the task's own error and rethrown at the caller.
    co_return std::optional<std::exception_ptr>(failure);
}

} // namespace vlm
