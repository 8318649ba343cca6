#include "Velmora/Models/Project/Project.h"

#include "Platform/Log/Log.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/JsonCoding.h"

#include <fmt/format.h>

namespace vlm {

void Project::deleteProject(bool destroyJump) {
    // First, so that a save waiting in its throttle no longer writes the folder back.
    if (!m_deleted) {
        m_deleted = true;
        emit deletedChanged();
        // Nothing is written any more: no save problem, and work waiting for a save ends.
        setSaveFailure(std::nullopt);
        m_approvalAwaitsSave = false;
        wakeSaveWaiters();
    }
    VLM_LOGI(fmt::format("Deleting Project: {}. DestroyJump: {}", uuidText(m_id), destroyJump ? 1 : 0));
    m_processor->cancel();
    std::filesystem::remove_all(m_projectPath);
    postNotification(didDeleteProject, this);
    if (destroyJump) {
        std::optional<std::string> customer;
        if (m_booking)
            customer = m_booking->name;
        [](ProjectRef self, std::optional<std::string> customer) -> QCoro::Task<void> {
            auto destroy = self->destroyJump(std::move(customer));
            co_await std::move(destroy);
        }(shared_from_this(), std::move(customer));
    }
}

} // namespace vlm
