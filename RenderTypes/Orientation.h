// The rotation in which a clip's picture has to be shown.
#pragma once

#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/Geometry.h"

#include <string>

namespace vlm {

enum class Orientation { up, down, left, right };

template <>
struct EnumTexts<Orientation> {
    static constexpr std::string_view name = "Orientation";
    static constexpr std::array<std::pair<Orientation, std::string_view>, 4> table{{
        {Orientation::up, "up"},
        {Orientation::down, "down"},
        {Orientation::left, "left"},
        {Orientation::right, "right"},
    }};
};

namespace orientation {
double angleRadians(Orientation o);
// The same rotation in degrees, as the views take it.
double angleDegrees(Orientation o);
bool isLandscape(Orientation o);
// 16/9 for landscape, 9/16 for upright.
double aspectRatio(Orientation o);
// Name of the symbol image that shows the orientation.
std::string symbol(Orientation o);
// The natural size as seen after the rotation (swapped for left and right).
CGSize adjustedSizeFor(Orientation o, CGSize naturalSize);
} // namespace orientation

void to_json(nlohmann::json& j, Orientation v);
void from_json(const nlohmann::json& j, Orientation& v);

} // namespace vlm
