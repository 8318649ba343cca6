/*
 * Turns the JSON of dropzone tasks into objects and back. Reading goes through JsonReader, and
 * what breaks a rule in this code ends in DecodingError instead of a half-filled object. The two
 * response types unwrap their outer key and hand each task to DropzoneTask::decode, which picks
 * the class from the "type" text and lets readBase fill the shared fields. Status words go through
 * one pair of functions in both directions, so tasks and updates use the same vocabulary.
 */
#include "Velmora/Models/Api/DropzoneTask.h"

namespace vlm {

namespace {

// An absent camera type is accepted and gives nullopt, but a text that enumFromText does not know
// throws. An unknown camera is therefore reported rather than mistaken for none.
std::optional<CameraType> readCameraType(const JsonReader& r) {
    auto text = r.optional<std::string>("cameraType");
    if (!text)
        return std::nullopt;
    auto type = enumFromText<CameraType>(*text);
    if (!type)
        throw DecodingError("Cannot initialize CameraType from invalid String value " + *text);
    return type;
}

} // namespace

RawFileInfo RawFileInfo::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "RawFileInfo");
    return {r.required<std::string>("folderName"), r.required<std::string>("fileName"),
            r.required<std::string>("downloadFileName"), readCameraType(r)};
}

nlohmann::json RawFileInfo::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("folderName", folderName);
    w.set("fileName", fileName);
    w.set("downloadFileName", downloadFileName);
    // The key is left out when there is no camera type, which readCameraType reads back as
    // nullopt.
    if (cameraType)
        w.set("cameraType", std::string(enumText(*cameraType)));
    return w.take();
}

std::string taskStatusText(DropzoneTask::TaskStatus status) {
    switch (status) {
    case DropzoneTask::TaskStatus::pending:
        return "pending";
    case DropzoneTask::TaskStatus::inProgress:
        return "in_progress";
    case DropzoneTask::TaskStatus::completed:
        return "completed";
    case DropzoneTask::TaskStatus::failed:
        // Shares the return after the switch, so a value outside the enumeration also yields
        // "failed" and the function returns a text on every path.
        break;
    }
    return "failed";
}

std::optional<DropzoneTask::TaskStatus> taskStatusFromText(const std::string& text) {
    // Looks the text up by running taskStatusText over the listed values, so the spellings exist
    // once: "in_progress" matches inProgress, while "inProgress" matches nothing. A new status
    // needs a place both in this list and in that switch.
    for (auto s : {DropzoneTask::TaskStatus::pending, DropzoneTask::TaskStatus::inProgress,
                   DropzoneTask::TaskStatus::completed, DropzoneTask::TaskStatus::failed})
        if (taskStatusText(s) == text)
            return s;
    return std::nullopt;
}

// Fills the fields common to all task kinds. A throw part way leaves the object partly filled;
// decode then drops it, since the exception passes before the pointer is returned.
void DropzoneTask::readBase(const JsonReader& r) {
    type = r.required<std::string>("type");
    id = r.required<std::int64_t>("id");
    bookingId = r.required<std::int64_t>("bookingId");
    computerId = r.lenient<QUuid>("computerId");
    auto statusText = r.required<std::string>("status");
    auto s = taskStatusFromText(statusText);
    if (!s)
        throw DecodingError("Cannot initialize TaskStatus from invalid String value " + statusText);
    status = *s;
    statusMessage = r.lenient<std::string>("statusMessage");
    rawFootageId = r.lenient<std::int64_t>("rawFootageId");
    createdAt = r.required<Date>("createdAt");
    updatedAt = r.required<Date>("updatedAt");
}

std::shared_ptr<DropzoneTask> DropzoneTask::decode(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "DropzoneTask");
    const auto type = r.required<std::string>("type");
    if (type == rawFootageType) {
        auto task = std::make_shared<RawFootageTask>();
        // The file list sits in a nested object, so it gets its own reader with its own type name.
        // A raw-footage task without "taskInfo" or "files" is refused as a whole.
        const auto& info = r.requiredValue("taskInfo");
        JsonReader ir(info, coding, "RawFootageTaskInfo");
        task->taskInfo.files = ir.required<std::vector<RawFileInfo>>("files");
        task->readBase(r);
        return task;
    }
    // Any other type text is kept in the task's type field, so a kind this program does not know
    // still decodes and can be written out again.
    auto task = std::make_shared<DropzoneTask>();
    task->readBase(r);
    return task;
}

nlohmann::json DropzoneTask::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.set("bookingId", bookingId);
    w.set("computerId", computerId ? nlohmann::json(uuidText(*computerId)) : nlohmann::json());
    w.set("status", taskStatusText(status));
    w.set("statusMessage", statusMessage ? nlohmann::json(*statusMessage) : nlohmann::json());
    w.set("type", type);
    w.set("rawFootageId", rawFootageId ? nlohmann::json(*rawFootageId) : nlohmann::json());
    w.set("createdAt", w.dateValue(createdAt));
    w.set("updatedAt", w.dateValue(updatedAt));
    return w.take();
}

nlohmann::json FileLocator::toJson() const {
    // These keys are written literally, without a JsonCoding; fromJson matches that by reading
    // with JsonCoding::plain().
    nlohmann::json j = {{"folderName", folderName}, {"fileName", fileName}, {"downloadFileName", downloadFileName}};
    if (path)
        j["path"] = path->string();
    return j;
}

std::shared_ptr<FileLocator> FileLocator::fromJson(const nlohmann::json& json) {
    JsonReader r(json, JsonCoding::plain(), "FileLocator");
    // The camera type is not part of a locator, so nullopt fills its place in the temporary
    // RawFileInfo.
    auto locator = std::make_shared<FileLocator>(
        RawFileInfo{r.required<std::string>("folderName"), r.required<std::string>("fileName"),
                    r.required<std::string>("downloadFileName"), std::nullopt});
    if (auto p = r.optional<std::string>("path")) {
        // The empty check must come first, because front() on an empty string is undefined. "/a/b"
        // passes, while "a/b" and "" are refused.
        if (p->empty() || p->front() != '/')
            throw DecodingError("path is not absolute");
        locator->path = *p;
    }
    return locator;
}

DropzoneTasksResponse DropzoneTasksResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    const auto& list = r.requiredValue("dropzoneTasks");
    // Checked explicitly because nlohmann::json also iterates over objects, whose values would
    // then be taken for tasks.
    if (!list.is_array())
        throw DecodingError("Expected an array for key \"dropzone_tasks\"");
    DropzoneTasksResponse out;
    // Order is kept, and one element that fails to decode fails the entire list.
    for (const auto& element : list)
        out.dropzoneTasks.push_back(DropzoneTask::decode(element, coding));
    return out;
}

DropzoneTaskResponse DropzoneTaskResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {DropzoneTask::decode(r.requiredValue("dropzoneTask"), coding)};
}

nlohmann::json DropzoneTaskUpdate::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    // Absent fields are left out here, unlike in DropzoneTask::toJson, which writes them as null.
    if (computerId)
        w.set("computerId", uuidText(*computerId));
    if (status)
        w.set("status", taskStatusText(*status));
    w.setOptional("statusMessage", statusMessage);
    return w.take();
}

DropzoneTaskUpdate DropzoneTaskUpdate::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "DropzoneTaskUpdate");
    DropzoneTaskUpdate u;
    u.computerId = r.optional<QUuid>("computerId");
    if (auto text = r.optional<std::string>("status")) {
        u.status = taskStatusFromText(*text);
        // Without this check an unknown word would leave the status empty, which looks the same as
        // an update that carries no status.
        if (!u.status)
            throw DecodingError("Cannot initialize TaskStatus from invalid String value " + *text);
    }
    u.statusMessage = r.optional<std::string>("statusMessage");
    return u;
}

nlohmann::json UpdateDropzoneTaskRequest::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("dropzoneTask", dropzoneTask.toJson(coding));
    return w.take();
}

} // namespace vlm
