// The web service's view of one jump and what hangs off it: its video edits and photos, each read from the
// service's answers (JumpResponse, VideoEditResponse, PhotoResponse). The jump uploader reads them.
#pragma once

#include "RenderTypes/RenderType.h"
#include "VLMAPI/JsonCoding.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

// One video of a jump. kind and renderSource together are the key by which Jump::videoEdit finds
// it; nothing here keeps that pair unique within a jump.
struct VideoEdit {
    std::int64_t jumpId = 0;
    std::int64_t id = 0;
    RenderKind kind = RenderKind::main;
    RenderSource renderSource = RenderSource::videographer;
    bool portrait = false;
    // Written as upper-case hyphenated text; read in either letter case.
    QUuid renderId;
    Date createdAt;
    Date updatedAt;
    // Empty when the service sent no size, which differs from a size of 0.
    std::optional<std::int64_t> videoSize;

    // Joins the two stored fields into the form that Jump::videoEdit takes for its lookup.
    RenderType type() const { return RenderType{kind, renderSource}; }
    static VideoEdit fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

// Shared by its holders; immutable.
struct Photo {
    std::int64_t id = 0;
    // Read as plain text, without the clean-up and length limit that shownText applies, so it
    // keeps exactly what the service sent.
    std::string stableName;
    Date createdAt;
    Date updatedAt;
    static Photo fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

// Holds its video edits by value and its photos by shared pointer, so copying a jump duplicates
// the edits but shares the photos.
struct Jump {
    std::int64_t id = 0;
    QUuid uuid;
    std::int64_t bookingId = 0;
    Date createdAt;
    Date updatedAt;
    std::optional<Date> uploadCompletedAt;
    // Kept in the order of the answer, which decides the match in videoEdit when two entries have
    // the same kind and source.
    std::vector<VideoEdit> videoEdits;
    std::vector<std::shared_ptr<const Photo>> photos;

    // The first video edit of that kind and source, in list order.
    std::optional<VideoEdit> videoEdit(const RenderType& type) const;
    static Jump fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct JumpResponse {
    // Names the record in decoding errors.
    static constexpr const char* typeName = "JumpResponse";
    Jump jump;
    static JumpResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct VideoEditResponse {
    static constexpr const char* typeName = "VideoEditResponse";
    VideoEdit videoEdit;
    static VideoEditResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct PhotoResponse {
    static constexpr const char* typeName = "PhotoResponse";
    // Set by fromJson, which throws rather than leave it null; a default-constructed response does
    // hold null.
    std::shared_ptr<const Photo> photo;
    static PhotoResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct RawFootage {
    std::int64_t id = 0;
    std::int64_t bookingId = 0;
    bool completed = false;
    // Both times are empty when absent from the answer, and toJson then omits their keys.
    std::optional<Date> completedAt;
    std::optional<Date> notifiedAt;
    Date createdAt;
    Date updatedAt;
    static RawFootage fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct RawFootageResponse {
    static constexpr const char* typeName = "RawFootageResponse";
    RawFootage rawFootage;
    static RawFootageResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

} // namespace vlm
