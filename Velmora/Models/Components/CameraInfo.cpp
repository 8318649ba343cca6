/*
 * Turns camera details into a short display text and to and from JSON. Unknown details are left
 * out in both forms, so an empty record gives no text and an empty JSON object. Reading builds a
 * fresh record and hands it over at the end.
 */
#include "Velmora/Models/Components/CameraInfo.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace vlm {

namespace {

// Rounded down; none for a value that is not a number or past what a whole number holds (a camera's metadata
// can say anything), so it is left out of the text rather than converted into nonsense.
std::optional<std::int64_t> wholeDown(double value) {
    const double down = std::floor(value);
    // The limit lies just below 2^63, about 9.223e18, so the cast below cannot overflow, which
    // would be undefined behaviour.
    if (!std::isfinite(down) || std::fabs(down) >= 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(down);
}

} // namespace

std::optional<std::string> CameraInfo::displayText() const {
    std::vector<std::string> pieces;
    const auto width = resolution ? wholeDown(resolution->width) : std::nullopt;
    const auto height = resolution ? wholeDown(resolution->height) : std::nullopt;
    if (width && height)
        pieces.push_back(fmt::format("{}x{}", *width, *height));
    // The condition tests whether there is a number, not its value: a rate of 0.5 is shown as
    // "0fps", while one that is not a number is left out.
    if (const auto rate = fps ? wholeDown(*fps) : std::nullopt)
        pieces.push_back(fmt::format("{}fps", *rate));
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
    // Filled separately so that a wrong type further down throws without leaving the caller's
    // record half changed.
    CameraInfo decoded;
    // A key set to null counts as missing.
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
