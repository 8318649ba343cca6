#include "Velmora/Models/Components/CameraInfo.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace vlm {

std::optional<std::string> CameraInfo::displayText() const {
    std::vector<std::string> pieces;
    if (resolution)
        pieces.push_back(fmt::format("{}x{}", std::int64_t(std::floor(resolution->width)),
                                     std::int64_t(std::floor(resolution->height))));
    if (fps)
        pieces.push_back(fmt::format("{}fps", std::int64_t(std::floor(*fps))));
    if (pieces.empty())
        return std::nullopt;
    return fmt::format("{}", fmt::join(pieces, ", "));
}

void to_json(nlohmann::json& json, const CameraInfo& info) {
    json = nlohmann::json::object();
    if (info.brand)
        json["brand"] = *info.brand;
    if (info.model)
        json["model"] = *info.model;
    if (info.resolution)
        json["resolution"] = {info.resolution->width, info.resolution->height};
    if (info.fps)
        json["fps"] = *info.fps;
}

void from_json(const nlohmann::json& json, CameraInfo& info) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "camera information must be an object", &json);
    CameraInfo decoded;
    auto present = [&](const char* key) { return json.contains(key) && !json.at(key).is_null(); };
    if (present("brand"))
        decoded.brand = json.at("brand").get<std::string>();
    if (present("model"))
        decoded.model = json.at("model").get<std::string>();
    if (present("resolution")) {
        const auto& r = json.at("resolution");
        if (!r.is_array() || r.size() != 2)
            throw nlohmann::json::type_error::create(302, "resolution must be [width, height]", &r);
        decoded.resolution = CameraInfo::Size{r.at(0).get<double>(), r.at(1).get<double>()};
    }
    if (present("fps"))
        decoded.fps = json.at("fps").get<float>();
    info = std::move(decoded);
}

} // namespace vlm
