#include "tests/support/WebService/StandInRoutes.h"

namespace vlm::test {

std::string apiPath(const std::string& rest) { return "/api/f1/" + rest; }

nlohmann::json bookingJson(std::int64_t id, const std::string& name, const std::string& jumpOn, const std::string& link,
                           double createdAt) {
    char uuid[40];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012lld", static_cast<long long>(id));
    return {{"id", id},           {"uuid", uuid},       {"email", name.substr(0, name.find(' ')) + "@example.com"},
            {"name", name},       {"jump_on", jumpOn},  {"link", link},
            {"created_at", createdAt}, {"updated_at", createdAt}};
}

nlohmann::json filmerJson(std::int64_t id, const std::string& name, bool tandemInstructor, bool videographer) {
    return {{"id", id}, {"name", name}, {"tandem_instructor", tandemInstructor}, {"videographer", videographer}};
}

nlohmann::json dropzoneJson(const std::string& name) {
    return {{"id", 12},
            {"name", name},
            {"account_name", "example"},
            {"url", "https://example.com"},
            {"allow_upload_unpaid", false},
            {"allow_vip_upgrade", true},
            {"allow_auto_approve", false},
            {"enabled_merch_store", false},
            {"combo_display_name", "VIP"},
            {"display_email_addresses", true},
            {"edit_expects_selfie_landing", false},
            {"edit_uses_slowmo", true},
            {"upload_resolution", "_1080p"},
            {"audio_mix_style", "mostly_music"},
            {"tv_preview_display", "all_edits"},
            {"tv_autoplay_volume", 30},
            {"tv_manualplay_volume", 80},
            {"tv_advert_urls", nlohmann::json::array()},
            {"created_at", 1714550400},
            {"updated_at", 1714550400}};
}

void installBookingsRoutes(WebService& service, nlohmann::json bookings, nlohmann::json filmers) {
    service.script("GET", apiPath("bookings"), {WebReply::json(200, {{"bookings", std::move(bookings)}})});
    service.script("GET", apiPath("filmers"), {WebReply::json(200, {{"filmers", std::move(filmers)}})});
}

void installDropzoneRoute(WebService& service, nlohmann::json dropzone) {
    service.script("GET", apiPath("dropzone"), {WebReply::json(200, {{"dropzone", std::move(dropzone)}})});
}

} // namespace vlm::test
