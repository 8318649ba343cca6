// The clip's JSON object inside its source's "clips" array.
#include "Velmora/Models/Clip/Clip.h"

#include "RenderTypes/ModelJSON.h"

#include <nlohmann/json.hpp>

namespace vlm {

namespace {

using Json = nlohmann::json;

const char* duplicateText(ClipDuplicateType t) {
    switch (t) {
    case ClipDuplicateType::regular: return "regular";
    case ClipDuplicateType::manual: return "manual";
    case ClipDuplicateType::generated: return "generated";
    case ClipDuplicateType::imported: return "imported";
    }
    return "regular";
}

// The value of an optional key, or none when it is missing, null or unreadable.
template <class F>
auto lenient(const Json& j, const char* key, F&& read) -> std::optional<decltype(read(j))> {
    try {
        if (const Json* v = json::optionalMember(j, key))
            return read(*v);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

CGSize readSize(const Json& j) {
    if (!j.is_array() || j.size() != 2)
        throw DecodeError({}, "expected [width, height]");
    return CGSize{json::toDouble(j[0]), json::toDouble(j[1])};
}

} // namespace

Json Clip::toJson() const {
    Json j = Json::object();
    j["id"] = json::uuid(m_id);
    j["file"] = m_file->toJson();
    const auto* stored = m_storedWhileMissing ? &*m_storedWhileMissing : nullptr;
    j["type"] = json::text(stored ? stored->type : m_type);
    j["duplicate"] = duplicateText(m_duplicate);
    j["leftTrimSeconds"] = json::number(stored ? stored->leftTrimSeconds : m_leftTrimSeconds, "leftTrimSeconds");
    j["rightTrimSeconds"] = json::number(stored ? stored->rightTrimSeconds : m_rightTrimSeconds, "rightTrimSeconds");
    j["aiLeftTrimSeconds"] = json::number(m_aiLeftTrimSeconds, "aiLeftTrimSeconds");
    j["aiRightTrimSeconds"] = json::number(m_aiRightTrimSeconds, "aiRightTrimSeconds");
    Json points = Json::array();
    for (const auto& p : stored ? stored->points : m_interestPoints)
        points.push_back(p->toJson());
    j["interestPoints"] = std::move(points);
    j["duration"] = m_duration;
    j["resolution"] = m_resolution ? Json::array({json::number(m_resolution->width, "width"),
                                                  json::number(m_resolution->height, "height")})
                                   : Json(nullptr);
    j["orientation"] = m_orientation ? json::text(*m_orientation) : Json(nullptr);
    j["trackPreferredOrientation"] =
        m_trackPreferredOrientation ? json::text(*m_trackPreferredOrientation) : Json(nullptr);
    j["listenToCustomerNullable"] = m_listenToCustomer ? Json(*m_listenToCustomer) : Json(nullptr);
    Json ranges = Json::array();
    for (const auto& r : m_censorRanges)
        ranges.push_back(r->toJson());
    j["censorRanges"] = std::move(ranges);
    return j;
}

std::shared_ptr<Clip> Clip::fromJson(const Json& j) {
    json::requireObject(j, "Clip");
    auto file = json::required(j, "file", [](const Json& v) {
        auto f = ImportFile::fromJson(v);
        if (!f)
            throw DecodeError({}, "unreadable imported file");
        return f;
    });
    const auto type = json::required(j, "type", json::toEnum<ClipType>);
    const double left = json::required(j, "leftTrimSeconds", json::toDouble);
    const double right = json::required(j, "rightTrimSeconds", json::toDouble);
    const double aiLeft = lenient(j, "aiLeftTrimSeconds", json::toDouble).value_or(0);
    const double aiRight = lenient(j, "aiRightTrimSeconds", json::toDouble).value_or(0);
    auto points = json::required(j, "interestPoints",
                                 [](const Json& v) { return json::array(v, InterestPoint::fromJson); });
    const auto duration = json::required(j, "duration", json::get<MediaTime>);
    const auto resolution = lenient(j, "resolution", readSize);
    const auto orientation = lenient(j, "orientation", json::toEnum<Orientation>);
    const auto trackOrientation = lenient(j, "trackPreferredOrientation", json::toEnum<Orientation>);
    auto ranges = lenient(j, "censorRanges", [](const Json& v) { return json::array(v, CensorRange::fromJson); });
    const auto listen = lenient(j, "listenToCustomerNullable", json::toBool);
    const auto id = lenient(j, "id", json::toUuid);

    auto clip = std::shared_ptr<Clip>(id && !id->isNull() ? new Clip(std::move(file), duration, resolution, *id)
                                                          : new Clip(std::move(file), duration, resolution));
    clip->m_type = type;
    clip->m_leftTrimSeconds = left;
    clip->m_rightTrimSeconds = right;
    clip->m_aiLeftTrimSeconds = aiLeft;
    clip->m_aiRightTrimSeconds = aiRight;
    clip->m_interestPoints = std::move(points);
    clip->m_orientation = orientation;
    clip->m_trackPreferredOrientation = trackOrientation;
    if (ranges)
        clip->m_censorRanges = std::move(*ranges);
    clip->m_listenToCustomer = listen;
    clip->checkFileAndPrepare();
    return clip;
}

} // namespace vlm
