// The two filming cameras (the videographer's and the jumper's own "selfie" camera), the sources of still
// photos, and the logo size choice.
#pragma once

#include "RenderTypes/ModelJSON.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class CameraType { videographer, handcam };
enum class StillsCameraType { videographer, handcam, manual };
enum class LogoSize { large, small, preferSmall };

template <>
struct EnumTexts<CameraType> {
    static constexpr std::string_view name = "CameraType";
    static constexpr std::array<std::pair<CameraType, std::string_view>, 2> table{{
        {CameraType::videographer, "videographer"},
        {CameraType::handcam, "handcam"},
    }};
};

template <>
struct EnumTexts<StillsCameraType> {
    static constexpr std::string_view name = "StillsCameraType";
    static constexpr std::array<std::pair<StillsCameraType, std::string_view>, 3> table{{
        {StillsCameraType::videographer, "videographer"},
        {StillsCameraType::handcam, "handcam"},
        {StillsCameraType::manual, "manual"},
    }};
};

template <>
struct EnumTexts<LogoSize> {
    static constexpr std::string_view name = "LogoSize";
    static constexpr std::array<std::pair<LogoSize, std::string_view>, 3> table{{
        {LogoSize::large, "large"},
        {LogoSize::small, "small"},
        {LogoSize::preferSmall, "preferSmall"},
    }};
};

namespace cameraType {
std::vector<CameraType> allCases();
std::string id(CameraType c);
// One-letter identifier in QR codes.
std::string qrId(CameraType c);
std::string shortName(CameraType c);
std::string description(CameraType c);
int order(CameraType c);
CameraType other(CameraType c);
StillsCameraType stillsCameraType(CameraType c);
} // namespace cameraType

namespace stillsCameraType {
// "v", "s" (selfie, not "h") or "m".
std::string saveLetter(StillsCameraType s);
// Case-insensitive "v", "s" or "m".
std::optional<StillsCameraType> fromLetter(std::string_view letter);
// Handcam footage takes only handcam stills; the videographer takes videographer and manual stills.
bool canBeUsedFor(StillsCameraType s, CameraType camera);
} // namespace stillsCameraType

void to_json(nlohmann::json& j, CameraType v);
void from_json(const nlohmann::json& j, CameraType& v);
void to_json(nlohmann::json& j, StillsCameraType v);
void from_json(const nlohmann::json& j, StillsCameraType& v);
void to_json(nlohmann::json& j, LogoSize v);
void from_json(const nlohmann::json& j, LogoSize& v);

} // namespace vlm
