/*
 * Converts the service's jump records between C++ structs and JSON. Each fromJson pulls its
 * members through one JsonReader, and a nested record is read by required<T>, which calls that
 * record's own fromJson under the same coding. One bad required member at any depth therefore
 * fails the whole answer with DecodingError. The toJson methods write the same field names, so a
 * record can be read back under the coding it was written with. The response structs only unwrap
 * one named member.
 */
#include "VLMAPI/Jump.h"

#include "VLMAPI/WebEnum.h"

namespace vlm {

VideoEdit VideoEdit::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "VideoEdit");
    VideoEdit v;
    v.jumpId = r.required<std::int64_t>("jumpId");
    v.id = r.required<std::int64_t>("id");
    v.kind = requiredEnum<RenderKind>(r, "kind");
    v.renderSource = requiredEnum<RenderSource>(r, "renderSource");
    v.portrait = r.required<bool>("portrait");
    v.renderId = r.required<QUuid>("renderId");
    v.createdAt = r.required<Date>("createdAt");
    v.updatedAt = r.required<Date>("updatedAt");
    // Missing or null leaves the size empty, but a value that isn't an integer still throws.
    v.videoSize = r.optional<std::int64_t>("videoSize");
    return v;
}

nlohmann::json VideoEdit::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("jumpId", jumpId);
    w.set("id", id);
    w.set("kind", enumString(kind));
    w.set("renderSource", enumString(renderSource));
    w.set("portrait", portrait);
    w.set("renderId", uuidText(renderId));
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    w.setOptional("videoSize", videoSize);
    return w.take();
}

Photo Photo::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "Photo");
    // The values fill Photo by position, so they must follow its declaration order. Swapping the
    // two dates would still compile.
    return {r.required<std::int64_t>("id"), r.required<std::string>("stableName"), r.required<Date>("createdAt"),
            r.required<Date>("updatedAt")};
}

nlohmann::json Photo::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.set("stableName", stableName);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    return w.take();
}

// A linear scan that hands back a copy, so the result stays valid when videoEdits changes later,
// and changes to it don't reach the jump.
std::optional<VideoEdit> Jump::videoEdit(const RenderType& type) const {
    for (const auto& v : videoEdits)
        if (v.kind == type.kind && v.renderSource == type.source)
            return v;
    return std::nullopt;
}

Jump Jump::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "Jump");
    Jump j;
    j.id = r.required<std::int64_t>("id");
    j.uuid = r.required<QUuid>("uuid");
    j.bookingId = r.required<std::int64_t>("bookingId");
    j.createdAt = r.required<Date>("createdAt");
    j.updatedAt = r.required<Date>("updatedAt");
    j.uploadCompletedAt = r.optional<Date>("uploadCompletedAt");
    // The list must be there but may be empty: [] is accepted, while a missing or null list, or a
    // null element inside it, throws.
    j.videoEdits = r.required<std::vector<VideoEdit>>("videoEdits");
    // The list is a temporary that lives until the loop ends, so its photos can be moved out, each
    // into its own shared, from then on immutable object.
    for (auto& p : r.required<std::vector<Photo>>("photos"))
        j.photos.push_back(std::make_shared<const Photo>(std::move(p)));
    return j;
}

nlohmann::json Jump::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.set("uuid", uuidText(uuid));
    w.set("bookingId", bookingId);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    // Picks the overload for optional dates, which leaves the key out when there is none; fromJson
    // reads that as empty again.
    w.setDate("uploadCompletedAt", uploadCompletedAt);
    // An empty list is still written as [], which fromJson needs because it requires the key.
    w.set("videoEdits", encodeList(videoEdits, coding));
    auto photoList = nlohmann::json::array();
    // Done by hand because photos holds pointers, while encodeList calls toJson on the elements
    // themselves. Every pointer must be set, as it is dereferenced here.
    for (const auto& p : photos)
        photoList.push_back(p->toJson(coding));
    w.set("photos", photoList);
    return w.take();
}

JumpResponse JumpResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    // typeName serves as the context, so an answer that isn't an object is reported as "Expected
    // an object for JumpResponse".
    JsonReader r(json, coding, typeName);
    return {r.required<Jump>("jump")};
}

VideoEditResponse VideoEditResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<VideoEdit>("videoEdit")};
}

PhotoResponse PhotoResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {std::make_shared<const Photo>(r.required<Photo>("photo"))};
}

RawFootage RawFootage::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "RawFootage");
    RawFootage f;
    f.id = r.required<std::int64_t>("id");
    f.bookingId = r.required<std::int64_t>("bookingId");
    f.completed = r.required<bool>("completed");
    // Read independently of completed: a footage marked completed without a time is accepted, and
    // so is the reverse.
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

} // namespace vlm
