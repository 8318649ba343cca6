// Brand, model, frame size and frame rate of a video source's camera, read from its clips and stored with the
// source; shown as a short text and sent with a jump's camera settings.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vlm {

struct CameraInfo {
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    std::optional<std::string> brand;
    std::optional<std::string> model;
    std::optional<Size> resolution;
    std::optional<float> fps;

    // "3840x2160, 59fps": whole numbers, rounded down; nothing when neither size nor rate is known.
    std::optional<std::string> displayText() const;

    bool operator==(const CameraInfo&) const = default;
};

// Every key optional both ways; "resolution" is [width, height].
void to_json(nlohmann::json& json, const CameraInfo& info);
void from_json(const nlohmann::json& json, CameraInfo& info);

} // namespace vlm
