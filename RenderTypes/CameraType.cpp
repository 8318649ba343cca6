/*
 * Maps the camera, still source and logo size enums to the names, letters and JSON texts used for
 * them, and decides which stills go with which camera. The camera functions test for the
 * videographer and treat any other value as the handcam, so a third camera would need a change in
 * each of them.
 */
#include "RenderTypes/CameraType.h"

namespace vlm {

namespace cameraType {

std::vector<CameraType> allCases() { return enumAllCases<CameraType>(); }

std::string id(CameraType c) { return std::string(enumText(c)); }

std::string qrId(CameraType c) { return c == CameraType::videographer ? "v" : "h"; }

std::string shortName(CameraType c) { return c == CameraType::videographer ? "Videographer" : "Selfie"; }

std::string description(CameraType c) {
    return c == CameraType::videographer ? "Personal Videographer" : "Selfie Camera";
}

int order(CameraType c) { return c == CameraType::videographer ? 1 : 2; }

CameraType other(CameraType c) {
    return c == CameraType::videographer ? CameraType::handcam : CameraType::videographer;
}

// The result is never manual, which has no matching camera.
StillsCameraType stillsCameraType(CameraType c) {
    return c == CameraType::videographer ? StillsCameraType::videographer : StillsCameraType::handcam;
}

} // namespace cameraType

namespace stillsCameraType {

std::string saveLetter(StillsCameraType s) {
    switch (s) {
    case StillsCameraType::videographer: return "v";
    case StillsCameraType::handcam: return "s";
    case StillsCameraType::manual: return "m";
    }
    // Reached only by a value outside the three cases, which gives an empty string.
    return {};
}

std::optional<StillsCameraType> fromLetter(std::string_view letter) {
    // Guards the access to the first character and rejects longer text such as "video".
    if (letter.size() != 1)
        return std::nullopt;
    switch (letter[0]) {
    case 'v':
    case 'V': return StillsCameraType::videographer;
    // The handcam is "s" here but "h" in qrId, so a QR letter "h" yields nothing.
    case 's':
    case 'S': return StillsCameraType::handcam;
    case 'm':
    case 'M': return StillsCameraType::manual;
    default: return std::nullopt;
    }
}

bool canBeUsedFor(StillsCameraType s, CameraType camera) {
    if (camera == CameraType::handcam)
        return s == StillsCameraType::handcam;
    return s == StillsCameraType::videographer || s == StillsCameraType::manual;
}

} // namespace stillsCameraType

void to_json(nlohmann::json& j, CameraType v) { j = json::text(v); }
void from_json(const nlohmann::json& j, CameraType& v) { v = json::toEnum<CameraType>(j); }
void to_json(nlohmann::json& j, StillsCameraType v) { j = json::text(v); }
void from_json(const nlohmann::json& j, StillsCameraType& v) { v = json::toEnum<StillsCameraType>(j); }
void to_json(nlohmann::json& j, LogoSize v) { j = json::text(v); }
void from_json(const nlohmann::json& j, LogoSize& v) { v = json::toEnum<LogoSize>(j); }

} // namespace vlm
