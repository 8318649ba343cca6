/*
 * Maps size classes to labels and pixel sizes, with the landscape table as the one source from
 * which the upright and square sizes are derived.
 */
#include "RenderTypes/Resolution.h"

namespace vlm {

namespace resolution {

// Labels for display, distinct from the JSON texts: "_4k" is written there and "4K" here.
std::string description(Resolution r) {
    switch (r) {
    case Resolution::_4k: return "4K";
    case Resolution::_2_7k: return "2.7K";
    case Resolution::_1080p: return "1080p";
    case Resolution::_720p: return "720p";
    case Resolution::vga: return "VGA";
    case Resolution::small: return "Small";
    }
    return {};
}

// The sizes are 16:9, except that 2702 by 1520 is only nearly so, since 1519.875 is not a whole
// number of pixels.
CGSize landscapeSize(Resolution r) {
    switch (r) {
    case Resolution::_4k: return {3840, 2160};
    case Resolution::_2_7k: return {2702, 1520};
    case Resolution::_1080p: return {1920, 1080};
    case Resolution::_720p: return {1280, 720};
    case Resolution::vga: return {640, 360};
    case Resolution::small: return {320, 180};
    }
    return {};
}

CGSize portraitSize(Resolution r) {
    const CGSize s = landscapeSize(r);
    return {s.height, s.width};
}

// Holds the frame either way up: 1080p gives 1920 by 1920.
CGSize boundingSize(Resolution r) {
    const CGSize s = landscapeSize(r);
    return {s.width, s.width};
}

std::optional<Resolution> fromRawValue(std::string_view text) { return enumFromText<Resolution>(text); }

} // namespace resolution

// An upright 720p frame is 720 by 1280.
CGSize RenderFormat::dimensions() const {
    return portrait ? resolution::portraitSize(resolution) : resolution::landscapeSize(resolution);
}

void to_json(nlohmann::json& j, Resolution v) { j = json::text(v); }
void from_json(const nlohmann::json& j, Resolution& v) { v = json::toEnum<Resolution>(j); }

void to_json(nlohmann::json& j, const RenderFormat& v) {
    j = nlohmann::json::object();
    j["resolution"] = v.resolution;
    j["portrait"] = v.portrait;
}

// Both fields are required, so the struct's defaults never stand in for a missing one.
void from_json(const nlohmann::json& j, RenderFormat& v) {
    json::requireObject(j, "RenderFormat");
    RenderFormat out;
    out.resolution = json::required(j, "resolution", json::get<Resolution>);
    out.portrait = json::required(j, "portrait", json::toBool);
    v = out;
}

} // namespace vlm
