// Output size classes and the output frame of a render (a resolution, landscape or upright).
#pragma once

#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/Geometry.h"

#include <optional>
#include <string>

namespace vlm {

enum class Resolution { _4k, _2_7k, _1080p, _720p, vga, small };

template <>
struct EnumTexts<Resolution> {
    static constexpr std::string_view name = "Resolution";
    static constexpr std::array<std::pair<Resolution, std::string_view>, 6> table{{
        {Resolution::_4k, "_4k"},
        {Resolution::_2_7k, "_2_7k"},
        {Resolution::_1080p, "_1080p"},
        {Resolution::_720p, "_720p"},
        {Resolution::vga, "vga"},
        {Resolution::small, "small"},
    }};
};

namespace resolution {
std::string description(Resolution r);
CGSize landscapeSize(Resolution r);
CGSize portraitSize(Resolution r);
// A square whose side is the frame's longer side.
CGSize boundingSize(Resolution r);
std::optional<Resolution> fromRawValue(std::string_view text);
} // namespace resolution

struct RenderFormat {
    Resolution resolution = Resolution::_1080p;
    bool portrait = false;

    // The landscape size, with width and height swapped when upright.
    CGSize dimensions() const;

    friend bool operator==(const RenderFormat&, const RenderFormat&) = default;
};

void to_json(nlohmann::json& j, Resolution v);
void from_json(const nlohmann::json& j, Resolution& v);
void to_json(nlohmann::json& j, const RenderFormat& v);
void from_json(const nlohmann::json& j, RenderFormat& v);

} // namespace vlm
