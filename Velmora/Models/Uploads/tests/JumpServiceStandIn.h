// The web service's jump endpoints for uploader tests, on a WebService beside the ObjectStore: jumps by claim
// id (GET, POST, PATCH, DELETE; several at once, numbered from 9), video edits and photos (POST, DELETE), with
// the state a test reads back. Destroying it stops the service, whose routes would otherwise run on a freed
// stand-in.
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

    explicit JumpServiceStandIn(WebService& service) : m_service(service) {
        service.route("GET", "/api/f1/jumps/:claim", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            const auto* jump = find(r.params.at("claim"));
            if (!jump)
                return WebReply::json(404, {{"error", "not found"}});
            return WebReply::json(200, {{"jump", jumpJson(*jump)}});
        });
        service.route("POST", "/api/f1/jumps", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            Jump jump;
            jump.body = r.json()["jump"];
            jump.uuid = jump.body["uuid"].get<std::string>();
            jump.bookingId = jump.body["booking_id"].get<std::int64_t>();
            std::erase_if(m_jumps, [&](const Jump& j) { return j.uuid == jump.uuid; });
            jump.id = m_nextJumpId++;
            m_jumps.push_back(std::move(jump));
            return WebReply::json(201, {{"jump", jumpJson(m_jumps.back())}});
        });
        service.route("PATCH", "/api/f1/jumps/:claim", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            auto* jump = find(r.params.at("claim"));
            if (!jump)
                return WebReply::json(404, {{"error", "not found"}});
            const auto body = r.json()["jump"];
            for (const auto& [key, value] : body.items())
                jump->body[key] = value;
            if (body.contains("upload_completed_at") && !withholdCompletion)
                jump->completedAt = 1714570000;
            patches.push_back(body);
            return WebReply::json(200, {{"jump", jumpJson(*jump)}});
        });
        service.route("DELETE", "/api/f1/jumps/:claim", [this](const WebRequest& r) {
            std::lock_guard lock(m_mutex);
            deletedClaims.push_back(r.params.at("claim"));
            const auto* jump = find(r.params.at("claim"));
            if (!jump)
                return WebReply::json(404, {{"error", "not found"}});
            const auto id = jump->id;
            std::erase_if(edits, [id](const Edit& e) { return e.body.value("jump_id", id) == id; });
            std::erase_if(photos, [id](const PhotoRecord& p) { return p.body.value("jump_id", id) == id; });
            std::erase_if(m_jumps, [id](const Jump& j) { return j.id == id; });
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

    // Whether a jump is kept; the last one created while several are.
    bool hasJump() const {
        std::lock_guard lock(m_mutex);
        return !m_jumps.empty();
    }
    nlohmann::json jump() const {
        std::lock_guard lock(m_mutex);
        return m_jumps.empty() ? nlohmann::json() : m_jumps.back().body;
    }
    // The jump of that claim as the service answers it (its video edits and photos in it); null when none.
    nlohmann::json jump(const std::string& claim) const {
        std::lock_guard lock(m_mutex);
        const auto* found = const_cast<JumpServiceStandIn*>(this)->find(claim);
        return found ? jumpJson(*found) : nlohmann::json();
    }
    std::size_t jumpCount() const {
        std::lock_guard lock(m_mutex);
        return m_jumps.size();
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
    ~JumpServiceStandIn() { m_service.stop(); }
    JumpServiceStandIn(const JumpServiceStandIn&) = delete;
    JumpServiceStandIn& operator=(const JumpServiceStandIn&) = delete;

    bool withholdCompletion = false;

    // Of every jump, in the order they came (each body names its jump in "jump_id").
    std::vector<Edit> edits;
    std::vector<PhotoRecord> photos;
    std::vector<nlohmann::json> patches;
    std::vector<std::string> deletedClaims; // every DELETE of a jump, by the claim in its address

private:
    struct Jump {
        std::int64_t id = 0;
        std::string uuid;
        std::int64_t bookingId = 0;
        nlohmann::json body;
        std::optional<std::int64_t> completedAt;
    };

    Jump* find(const std::string& claim) {
        for (auto& j : m_jumps)
            if (j.uuid == claim)
                return &j;
        return nullptr;
    }
    nlohmann::json editJson(const Edit& e) const {
        nlohmann::json j{{"id", e.id},
                         {"jump_id", e.body.value("jump_id", std::int64_t(9))},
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
    // The jump with the edits and photos that name it (those that name none belong to every jump).
    nlohmann::json jumpJson(const Jump& jump) const {
        auto edited = nlohmann::json::array();
        for (const auto& e : edits)
            if (e.body.value("jump_id", jump.id) == jump.id)
                edited.push_back(editJson(e));
        auto pictured = nlohmann::json::array();
        for (const auto& p : photos)
            if (p.body.value("jump_id", jump.id) == jump.id)
                pictured.push_back(photoJson(p));
        nlohmann::json j{{"id", jump.id},
                         {"uuid", jump.uuid},
                         {"booking_id", jump.bookingId},
                         {"created_at", 1714564800},
                         {"updated_at", 1714564800},
                         {"video_edits", edited},
                         {"photos", pictured}};
        if (jump.completedAt)
            j["upload_completed_at"] = *jump.completedAt;
        return j;
    }

    WebService& m_service;
    mutable std::mutex m_mutex;
    std::vector<Jump> m_jumps;
    std::int64_t m_nextJumpId = 9;
    std::int64_t m_next = 100;
};

} // namespace vlm::test
