/*
 * Answers a client's API requests from canned JSON, so that tests can run without the real server.
 * The builder functions make single records, and the install functions put them behind paths of a
 * WebService. Bookings, filmers and the dropzone are fixed once installed, whereas the task routes
 * work on one shared StandInTasks: a PATCH changes its list, and later GET requests and
 * StandInTasks::task see the change. Its mutex guards that list between the handlers and the test.
 */
#include "tests/support/WebService/StandInRoutes.h"

namespace vlm::test {

// `rest` comes without a leading slash: "bookings" gives "/api/f1/bookings".
std::string apiPath(const std::string& rest) { return "/api/f1/" + rest; }

nlohmann::json bookingJson(std::int64_t id, const std::string& name, const std::string& jumpOn, const std::string& link,
                           double createdAt) {
    char uuid[40];
    // The id, padded to twelve digits, forms the last group, so equal ids give equal uuids: 7 ends
    // in 000000000007. The buffer's 40 bytes hold the usual 36 characters and the terminator.
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012lld", static_cast<long long>(id));
    return {{"id", id},           {"uuid", uuid},       {"email", name.substr(0, name.find(' ')) + "@example.com"},
            {"name", name},       {"jump_on", jumpOn},  {"link", link},
            {"created_at", createdAt}, {"updated_at", createdAt}};
}

nlohmann::json filmerJson(std::int64_t id, const std::string& name, bool tandemInstructor, bool videographer) {
    return {{"id", id}, {"name", name}, {"tandem_instructor", tandemInstructor}, {"videographer", videographer}};
}

// Only the name varies. A test that needs another setting can change the returned object before
// passing it to installDropzoneRoute.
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

void installDeviceRegistrationRoute(WebService& service) {
    // Accepts any id and sends it back as the string found in the path; the request's body is not
    // looked at.
    service.route("PUT", apiPath("device_registrations/:id"), [](const WebRequest& request) {
        return WebReply::json(200, {{"device_registration",
                                     {{"id", request.params.at("id")}, {"kind", "edit"}, {"ips", nlohmann::json::array()},
                                      {"os_version", "x"}, {"app_version", "y"}, {"created_at", 0}, {"updated_at", 0}}}});
    });
}

// Each entry of `files` is folder name, file name, download name, in that order; all three are
// strings, so the compiler will not notice a swap. The task is only built here, pending and
// without a computer, and does not enter `tasks` by itself.
nlohmann::json StandInTasks::rawFootageTask(std::int64_t id, std::int64_t bookingId,
                                            const std::vector<std::array<std::string, 3>>& files, double updatedAt,
                                            std::int64_t rawFootageId) {
    auto list = nlohmann::json::array();
    for (const auto& f : files)
        list.push_back({{"folder_name", f[0]}, {"file_name", f[1]}, {"download_file_name", f[2]},
                        {"camera_type", "videographer"}});
    return {{"type", "DropzoneTask::RawFootageTask"}, {"id", id}, {"booking_id", bookingId},
            {"computer_id", nullptr}, {"status", "pending"}, {"status_message", nullptr},
            {"raw_footage_id", rawFootageId}, {"created_at", 1714550400}, {"updated_at", updatedAt},
            {"task_info", {{"files", list}}}};
}

// Returns a copy made under the lock, so the caller can read it while handlers go on changing the
// list. An unknown id gives a JSON null.
nlohmann::json StandInTasks::task(std::int64_t id) {
    std::lock_guard lock(mutex);
    for (const auto& t : tasks)
        if (t["id"] == id)
            return t;
    return nullptr;
}

void installDropzoneTaskRoutes(WebService& service, std::shared_ptr<StandInTasks> tasks) {
    // Each handler holds its own shared_ptr, which keeps the task list alive for as long as the
    // routes exist, even if the test lets go of it.
    service.route("GET", apiPath("dropzone_tasks"), [tasks](const WebRequest&) {
        std::lock_guard lock(tasks->mutex);
        return WebReply::json(200, {{"dropzone_tasks", tasks->tasks}});
    });
    service.route("PATCH", apiPath("dropzone_tasks/:id"), [tasks](const WebRequest& request) {
        const auto id = std::stoll(request.params.at("id"));
        // A body without "dropzone_task" counts as an empty update: the task stays as it is and is
        // still answered with 200.
        const auto update = request.json().value("dropzone_task", nlohmann::json::object());
        std::lock_guard lock(tasks->mutex);
        for (auto& t : tasks->tasks) {
            if (t["id"] != id)
                continue;
            // Only these three fields can be changed; others in the update, such as an id, are
            // ignored. The test is for presence, not value, so an explicit null overwrites the old
            // value.
            for (const char* key : {"status", "computer_id", "status_message"})
                if (update.contains(key))
                    t[key] = update[key];
            return WebReply::json(200, {{"dropzone_task", t}});
        }
        return WebReply::json(404, {{"error", "not found"}});
    });
    service.route("PATCH", apiPath("raw_footages/:id"), [tasks](const WebRequest& request) {
        const auto id = std::stoll(request.params.at("id"));
        std::lock_guard lock(tasks->mutex);
        std::int64_t booking = 0;
        // The loop does not stop at the first match: every task with this footage is completed,
        // and the last one supplies the booking. If none matches, the answer is still 200, with
        // booking_id 0, unlike the 404 for an unknown task.
        for (auto& t : tasks->tasks)
            if (t["raw_footage_id"] == id) {
                t["status"] = "completed";
                booking = t["booking_id"].get<std::int64_t>();
            }
        // The attachment is answered with the bare record.
        return WebReply::json(200, {{"id", id}, {"booking_id", booking}, {"completed", true},
                                    {"created_at", 1714550400}, {"updated_at", 1714550400}});
    });
}

} // namespace vlm::test
