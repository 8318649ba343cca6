// Routes and sample records of the stand-in web service. Each feature installs its own routes with a
// function in a file of its own here (bookings and filmers, dropzone, device registrations, log intake; the
// object-storage and upload routes come beside them), so a test installs what it needs and scripts the rest.
#pragma once

#include "tests/support/WebService/WebService.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

namespace vlm::test {

// "/api/f1/<rest>": where the JSON API lives on the stand-in (a debug build's layout).
std::string apiPath(const std::string& rest);

// A booking as the service sends it (snake case, dates as seconds since 1970).
nlohmann::json bookingJson(std::int64_t id, const std::string& name, const std::string& jumpOn, const std::string& link,
                           double createdAt = 1714550400);
nlohmann::json filmerJson(std::int64_t id, const std::string& name, bool tandemInstructor, bool videographer);
// A dropzone settings record with every required member.
nlohmann::json dropzoneJson(const std::string& name = "Skydive Example");

// GET bookings and filmers answer with these lists.
void installBookingsRoutes(WebService& service, nlohmann::json bookings, nlohmann::json filmers);
// GET dropzone answers with this record.
void installDropzoneRoute(WebService& service, nlohmann::json dropzone);

// PUT device_registrations/:id answers the registration of that id (an edit computer, no LAN certificate).
void installDeviceRegistrationRoute(WebService& service);

// Dropzone tasks kept by the stand-in: GET dropzone_tasks lists `tasks`, PATCH dropzone_tasks/:id applies
// status, computer_id and status_message to the listed task and answers it; PATCH raw_footages/:id answers a
// raw-footage record and marks every task of that record completed. Thread-safe.
struct StandInTasks {
    std::mutex mutex;
    nlohmann::json tasks = nlohmann::json::array();
    // Files as {folder name, file name, download name}.
    static nlohmann::json rawFootageTask(std::int64_t id, std::int64_t bookingId,
                                         const std::vector<std::array<std::string, 3>>& files,
                                         double updatedAt = 1714550400, std::int64_t rawFootageId = 900);
    nlohmann::json task(std::int64_t id);
};
void installDropzoneTaskRoutes(WebService& service, std::shared_ptr<StandInTasks> tasks);

} // namespace vlm::test
