/*
 * Answers each question about a moment with one switch or test, refined by camera or clip type
 * where that changes the number. An empty optional means that no fixed value applies, which is not
 * the same as zero. The switches have no default, so a compiler can warn when a new moment is not
 * handled; the return after each one serves only values outside the enumeration.
 */
#include "RenderTypes/InterestType.h"

namespace vlm {

namespace interestType {

std::vector<InterestType> allCases() { return enumAllCases<InterestType>(); }

std::optional<InterestType> fromRawValue(std::string_view text) { return enumFromText<InterestType>(text); }

std::string description(InterestType t, CameraType camera) {
    switch (t) {
    case InterestType::exit: return "Exit: 'GO'";
    case InterestType::opening:
        return camera == CameraType::videographer ? "Opening: 'Linestretch'" : "Opening: 'Deploy'";
    case InterestType::landing: return "Landing: 'Touchdown'";
    }
    return {};
}

std::string shortDescription(InterestType t) {
    switch (t) {
    case InterestType::exit: return "Exit";
    case InterestType::opening: return "Opening";
    case InterestType::landing: return "Landing";
    }
    return {};
}

std::optional<double> leftPaddingSeconds(InterestType t, CameraType camera) {
    switch (t) {
    case InterestType::exit: return camera == CameraType::handcam ? 3.0 : 7.0;
    case InterestType::opening: return std::nullopt;
    case InterestType::landing: return 10.0;
    }
    return std::nullopt;
}

// Together with leftPaddingSeconds: an exit has only a left value, an opening only a right one, a
// landing both. A landing at 60 s spans 50 to 65 s, or 50 to 90 s in a landingAndInterview clip.
std::optional<double> rightPaddingSeconds(InterestType t, CameraType camera, ClipType clipType) {
    switch (t) {
    case InterestType::exit: return std::nullopt;
    case InterestType::opening: return camera == CameraType::videographer ? 2.0 : 15.0;
    case InterestType::landing: return clipType == ClipType::landingAndInterview ? 30.0 : 5.0;
    }
    return std::nullopt;
}

ClipType clipTypeForPositioning(InterestType t) {
    return t == InterestType::landing ? ClipType::landing : ClipType::freefall;
}

std::optional<double> additionalImageOffset(InterestType t) {
    switch (t) {
    case InterestType::exit: return 2.0;
    case InterestType::opening: return 2.5;
    case InterestType::landing: return std::nullopt;
    }
    return std::nullopt;
}

double separationBetweenOverviewImages(InterestType t) { return t == InterestType::landing ? 2.0 : 1.0; }

} // namespace interestType

void to_json(nlohmann::json& j, InterestType v) { j = json::text(v); }
void from_json(const nlohmann::json& j, InterestType& v) { v = json::toEnum<InterestType>(j); }

} // namespace vlm
