// The dropzone's task queue on the web service: tasks read by their "type" (a raw-footage task carries the
// files it asks for; any other kind is kept as a plain task), the status vocabulary, the status update body,
// and the file locator that the task manager fills in while it looks for a requested file.
#pragma once

#include "RenderTypes/CameraType.h"
#include "VLMAPI/JsonCoding.h"

#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct RawFileInfo {
    std::string folderName;
    std::string fileName;
    std::string downloadFileName;
    std::optional<CameraType> cameraType;
    static RawFileInfo fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

class DropzoneTask {
public:
    enum class TaskStatus { pending, inProgress, completed, failed };
    static constexpr const char* rawFootageType = "DropzoneTask::RawFootageTask";

    virtual ~DropzoneTask() = default;

    std::int64_t id = 0;
    std::int64_t bookingId = 0;
    std::optional<QUuid> computerId;
    TaskStatus status = TaskStatus::pending;
    std::optional<std::string> statusMessage;
    std::string type;
    std::optional<std::int64_t> rawFootageId;
    Date createdAt;
    Date updatedAt;

    // The task rule: a RawFootageTask for its type text, a plain task for any other. Throws DecodingError.
    static std::shared_ptr<DropzoneTask> decode(const nlohmann::json& json, const JsonCoding& coding);
    // The nine fields, absent optionals as null, no "task_info".
    virtual nlohmann::json toJson(const JsonCoding& coding) const;

protected:
    void readBase(const JsonReader& r);
};

std::string taskStatusText(DropzoneTask::TaskStatus status);
std::optional<DropzoneTask::TaskStatus> taskStatusFromText(const std::string& text);

class FileLocator {
public:
    explicit FileLocator(const RawFileInfo& info)
        : folderName(info.folderName), fileName(info.fileName), downloadFileName(info.downloadFileName) {}
    FileLocator(std::string folder, std::string file)
        : folderName(std::move(folder)), fileName(file), downloadFileName(std::move(file)) {}
    virtual ~FileLocator() = default;

    std::string folderName;
    std::string fileName;
    std::string downloadFileName;
    std::optional<std::filesystem::path> path;

    // Keys as named; "path" only when present.
    nlohmann::json toJson() const;
    // "path" may be absent or null; a relative path fails with DecodingError.
    static std::shared_ptr<FileLocator> fromJson(const nlohmann::json& json);
};

class RawFootageTask final : public DropzoneTask {
public:
    struct RawFootageTaskInfo {
        std::vector<RawFileInfo> files;
    };
    RawFootageTaskInfo taskInfo;
    std::optional<std::vector<std::shared_ptr<FileLocator>>> fileLocators;
};

struct DropzoneTasksResponse {
    static constexpr const char* typeName = "DropzoneTasksResponse";
    std::vector<std::shared_ptr<DropzoneTask>> dropzoneTasks;
    static DropzoneTasksResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct DropzoneTaskResponse {
    static constexpr const char* typeName = "DropzoneTaskResponse";
    std::shared_ptr<DropzoneTask> dropzoneTask;
    static DropzoneTaskResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct DropzoneTaskUpdate {
    std::optional<QUuid> computerId;
    std::optional<DropzoneTask::TaskStatus> status;
    std::optional<std::string> statusMessage;
    nlohmann::json toJson(const JsonCoding& coding) const;
    static DropzoneTaskUpdate fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct UpdateDropzoneTaskRequest {
    DropzoneTaskUpdate dropzoneTask;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

} // namespace vlm
