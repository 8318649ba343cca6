/*
 * Turns an orientation into an angle, a shape and a stored text. Whether width and height trade
 * places rests on isLandscape alone, so aspectRatio and adjustedSizeFor agree.
 */
#include "RenderTypes/Orientation.h"

#include <numbers>

namespace vlm::orientation {

double angleRadians(Orientation o) {
    switch (o) {
    case Orientation::up: return 0;
    case Orientation::down: return std::numbers::pi;
    case Orientation::left: return std::numbers::pi / 2;
    case Orientation::right: return -std::numbers::pi / 2;
    }
    return 0;
}

// left gives 90, right -90 and down 180.
double angleDegrees(Orientation o) { return angleRadians(o) * 180.0 / std::numbers::pi; }

bool isLandscape(Orientation o) { return o == Orientation::up || o == Orientation::down; }

double aspectRatio(Orientation o) { return isLandscape(o) ? 16.0 / 9.0 : 0.5625; }

std::string symbol(Orientation o) { return "arrow." + std::string(enumText(o)) + ".square"; }

CGSize adjustedSizeFor(Orientation o, CGSize naturalSize) {
    // 1920 x 1080 stays as it is for down, a half turn, and becomes 1080 x 1920 for left or right.
    if (isLandscape(o))
        return naturalSize;
    return {naturalSize.height, naturalSize.width};
}

} // namespace vlm::orientation

namespace vlm {
void to_json(nlohmann::json& j, Orientation v) { j = json::text(v); }
void from_json(const nlohmann::json& j, Orientation& v) { v = json::toEnum<Orientation>(j); }
} // namespace vlm
