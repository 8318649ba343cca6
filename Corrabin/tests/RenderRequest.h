// A render request to the service object in this process, for the tests.
#pragma once

#include "Corrabin/Corrabin.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vlm::test {

// One render request to the service and its reply, which comes from the request's worker.
class RenderRequest {
public:
    RenderRequest(Corrabin& service, const std::string& name, const std::filesystem::path& output,
                  const RenderPlan& plan, RenderFormat format = {Resolution::_720p, false},
                  const ImageRenderConfig& config = {}) {
        service.exportRender(name, "token-" + name, SecurePath(output), SecureRenderPlan(plan), SecureRenderFormat(format),
                             SecureImageRenderConfig(config), XPCListenerEndpoint(1),
                             [state = m_state](std::optional<XPCRemoteError> error) {
                                 std::lock_guard lock(state->mutex);
                                 state->reply = std::move(error);
                             });
    }
    bool answered() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->reply.has_value();
    }
    // The reply's error (none: success); only once answered.
    std::optional<XPCRemoteError> error() const {
        std::lock_guard lock(m_state->mutex);
        return *m_state->reply;
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<std::optional<XPCRemoteError>> reply;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vlm::test
