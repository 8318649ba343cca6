// A lesson: a ZIP package exported from a jump's project, waiting in its folder under the lessons data folder
// for upload, and the records that create it on the web service (as JSON, or as a multipart form).
#pragma once

#include "VLMAPI/JsonCoding.h"
#include "VLMAPI/MultipartAPIRequest.h"

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>

namespace vlm {

struct Lesson {
    enum class Kind { project, thumbnails };
    static std::string kindText(Kind kind);
    static std::optional<Kind> kindFromText(const std::string& text);

    static constexpr const char* lessonFileName = "lesson.json";
    static constexpr const char* packageFileName = "package.zip";

    std::optional<std::string> title;
    Kind kind = Kind::project;
    std::optional<QUrl> packageUrl;
    std::optional<Date> firstUploadAttempt;
    std::optional<std::int64_t> failureCount;

    Lesson() = default;
    Lesson(std::optional<std::string> title, Kind kind, std::optional<QUrl> packageUrl)
        : title(std::move(title)), kind(kind), packageUrl(std::move(packageUrl)) {}

    static Lesson fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const Lesson&) const = default;
};

struct LessonResponse {
    static constexpr const char* typeName = "LessonResponse";
    Lesson lesson;
    static LessonResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct LessonCreateRequest {
    std::optional<std::string> title;
    Lesson::Kind kind = Lesson::Kind::project;
    std::string package; // signed blob id of the uploaded package
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct LessonCreateRequestWrapper {
    LessonCreateRequest lesson;
    LessonCreateRequestWrapper(std::optional<std::string> title, Lesson::Kind kind, std::string packageSignedId)
        : lesson{std::move(title), kind, std::move(packageSignedId)} {}
    nlohmann::json toJson(const JsonCoding& coding) const;
};

// The lesson as a multipart form: "lesson[title]" (when present), "lesson[kind]", then the package file.
struct LessonParams final : MultipartEncodable {
    std::optional<std::string> title;
    Lesson::Kind kind = Lesson::Kind::project;
    std::filesystem::path package;

    LessonParams(std::optional<std::string> title, Lesson::Kind kind, std::filesystem::path package)
        : title(std::move(title)), kind(kind), package(std::move(package)) {}
    // Throws std::filesystem::filesystem_error when the package cannot be read.
    void encode(MultipartAPIRequest& request) const override;
};

} // namespace vlm
