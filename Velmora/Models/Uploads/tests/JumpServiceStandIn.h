// The web service's jump endpoints for uploader tests, on a WebService beside the ObjectStore: jumps by claim
// id (GET, POST, PATCH, DELETE), video edits and photos (POST, DELETE), with the state a test reads back.
#pragma once

#include "tests/support/ObjectStore/ObjectStore.h"
#include "tests/support/WebService/WebService.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test {

class JumpServiceStandIn {
public:
    struct Edit {
        std::int64_t id;
        nlohmann::json body; // the video_edit object sent
    };
    struct PhotoRecord {
        std::int64_t id;
        nlohmann::json body;
    };

    explicit JumpServiceStandIn(WebService& service) {
        service.route("GET", "/api/f1/jumps/:claim", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            if (!m_jump || m_uuid != r.params.at("claim"))
                return WebReply::json(404, {{"error", "not found"}});
            return WebReply::json(200, {{"jump", jumpJson()}});
        });
        service.route("POST", "/api/f1/jumps", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            m_jump = r.json()["jump"];
            m_uuid = (*m_jump)["uuid"].get<std::string>();
            m_bookingId = (*m_jump)["booking_id"].get<std::int64_t>();
            return WebReply::json(201, {{"jump", jumpJson()}});
        });
        service.route("PATCH", "/api/f1/jumps/:claim", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            if (!m_jump || m_uuid != r.params.at("claim"))
                return WebReply::json(404, {{"error", "not found"}});
            const auto body = r.json()["jump"];
            for (const auto& [key, value] : body.items())
                (*m_jump)[key] = value;
            if (body.contains("upload_completed_at") && !withholdCompletion)
                m_completedAt = 1714570000;
            patches.push_back(body);
            return WebReply::json(200, {{"jump", jumpJson()}});
        });
        service.route("DELETE", "/api/f1/jumps/:claim", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            deletedClaims.push_back(r.params.at("claim"));
            if (!m_jump || m_uuid != r.params.at("claim"))
                return WebReply::json(404, {{"error", "not found"}});
            m_jump.reset();
            edits.clear();
            photos.clear();
            m_completedAt.reset();
            return WebReply::empty(204);
        });
        service.route("POST", "/api/f1/video_edits", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            const auto body = r.json()["video_edit"];
            edits.push_back({m_next++, body});
            return WebReply::json(201, {{"video_edit", editJson(edits.back())}});
        });
        service.route("DELETE", "/api/f1/video_edits/:id", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            const auto id = std::stoll(r.params.at("id"));
            std::erase_if(edits, [id](const Edit& e) { return e.id == id; });
            return WebReply::empty(204);
        });
        service.route("POST", "/api/f1/photos", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            photos.push_back({m_next++, r.json()["photo"]});
            return WebReply::json(201, {{"photo", photoJson(photos.back())}});
        });
        service.route("DELETE", "/api/f1/photos/:id", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            const auto id = std::stoll(r.params.at("id"));
            std::erase_if(photos, [id](const PhotoRecord& p) { return p.id == id; });
            return WebReply::empty(204);
        });
    }

    bool hasJump() const {
        std::lock_guard lock(m_mutex);
        return m_jump.has_value();
    }
    nlohmann::json jump() const {
        std::lock_guard lock(m_mutex);
        return m_jump.value_or(nlohmann::json());
    }
    // Sizes the service records for uploaded videos, by signed id; a test may leave one out.
    std::function<std::optional<std::int64_t>(const std::string& signedId)> videoSize;
    // Records each video's size as the object store received it, as the service does.
    void recordSizesFrom(const ObjectStore& store) {
        videoSize = [&store](const std::string& signedId) -> std::optional<std::int64_t> {
            for (const auto& u : store.uploads())
                if (u.signedId == signedId)
                    return std::int64_t(u.byteSize);
            return std::nullopt;
        };
    }
    bool withholdCompletion = false;

    std::vector<Edit> edits;
    std::vector<PhotoRecord> photos;
    std::vector<nlohmann::json> patches;
    std::vector<std::string> deletedClaims; // every DELETE of a jump, by the claim in its address

private:
    nlohmann::json editJson(const Edit& e) const {
        nlohmann::json j{{"id", e.id},
                         {"jump_id", 9},
                         {"kind", e.body["kind"]},
                         {"render_source", e.body["render_source"]},
                         {"portrait", e.body["portrait"]},
                         {"render_id", e.body["render_id"]},
                         {"created_at", 1714564800},
                         {"updated_at", 1714564800}};
        if (videoSize)
            if (auto size = videoSize(e.body["video"].get<std::string>()))
                j["video_size"] = *size;
        return j;
    }
    nlohmann::json photoJson(const PhotoRecord& p) const {
        return {{"id", p.id}, {"stable_name", p.body["stable_name"]}, {"created_at", 1714564800}, {"updated_at", 1714564800}};
    }
    nlohmann::json jumpJson() const {
        auto edited = nlohmann::json::array();
        for (const auto& e : edits)
            edited.push_back(editJson(e));
        auto pictured = nlohmann::json::array();
        for (const auto& p : photos)
            pictured.push_back(photoJson(p));
        nlohmann::json j{{"id", 9},
                         {"uuid", m_uuid},
                         {"booking_id", m_bookingId},
                         {"created_at", 1714564800},
                         {"updated_at", 1714564800},
                         {"video_edits", edited},
                         {"photos", pictured}};
        if (m_completedAt)
            j["upload_completed_at"] = *m_completedAt;
        return j;
    }

    mutable std::mutex m_mutex;
    std::optional<nlohmann::json> m_jump;
    std::string m_uuid;
    std::int64_t m_bookingId = 0;
    std::optional<std::int64_t> m_completedAt;
    std::int64_t m_next = 100;
};

} // namespace vlm::test
