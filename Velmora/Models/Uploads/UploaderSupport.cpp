#include "Velmora/Models/Uploads/UploaderSupport.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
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

} // namespace vlm
