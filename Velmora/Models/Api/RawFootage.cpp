#include "Velmora/Models/Api/RawFootage.h"

namespace vlm {

RawFootage RawFootage::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    RawFootage f;
    f.id = r.required<std::int64_t>("id");
    f.bookingId = r.required<std::int64_t>("bookingId");
    f.completed = r.required<bool>("completed");
    f.completedAt = r.optional<Date>("completedAt");
    f.notifiedAt = r.optional<Date>("notifiedAt");
    f.createdAt = r.required<Date>("createdAt");
    f.updatedAt = r.required<Date>("updatedAt");
    return f;
}

nlohmann::json RawFootage::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.set("bookingId", bookingId);
    w.set("completed", completed);
    w.setDate("completedAt", completedAt);
    w.setDate("notifiedAt", notifiedAt);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    return w.take();
}

RawFootageResponse RawFootageResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<RawFootage>("rawFootage")};
}

nlohmann::json RawFootageFile::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("folderName", folderName);
    w.set("fileName", fileName);
    return w.take();
}

nlohmann::json RawFootageUpdate::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.setOptional("zipFile", zipFile);
    if (files) {
        auto list = nlohmann::json::array();
        for (const auto& f : *files)
            list.push_back(f.toJson(coding));
        w.set("files", std::move(list));
    }
    return w.take();
}

nlohmann::json RawFootageUpdateRequest::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("rawFootage", rawFootage.toJson(coding));
    return w.take();
}

} // namespace vlm
