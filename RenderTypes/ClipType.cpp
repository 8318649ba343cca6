/*
 * Answers questions about a clip type from the enum value alone: its texts, its sound control and
 * its part in rendering. No state is kept. The stored text comes from the EnumTexts table, while
 * the short names are a separate set held in a switch and searched in reverse by fromShortName.
 */
#include "RenderTypes/ClipType.h"

namespace vlm::clipType {

std::vector<ClipType> allCases() { return enumAllCases<ClipType>(); }

std::optional<ClipType> fromRawValue(std::string_view text) { return enumFromText<ClipType>(text); }

std::string shortName(ClipType t) {
    switch (t) {
    // These two types share one text, so fromShortName cannot tell them apart.
    case ClipType::introClip:
    case ClipType::outroClip: return "You should never see this!";
    case ClipType::qrCode: return "QR";
    case ClipType::introInterview: return "Intro";
    case ClipType::regular: return "Footage";
    case ClipType::freefall: return "Freefall";
    case ClipType::canopy: return "Canopy";
    case ClipType::landing: return "Landing";
    case ClipType::exitInterview: return "Wrap";
    case ClipType::landingAndInterview: return "LandingInterview";
    case ClipType::skip: return "Skip";
    case ClipType::error: return "Error";
    case ClipType::undetermined: return "Analysing...";
    }
    // Reached only by a value outside the enum, since every enumerator has its case above.
    return {};
}

std::optional<ClipType> fromShortName(std::string_view text) {
    for (auto t : allCases())
        if (shortName(t) == text)
            return t;
    return std::nullopt;
}

std::optional<AudioControlMode> audioControl(ClipType t) {
    switch (t) {
    case ClipType::introInterview:
    case ClipType::regular:
    case ClipType::canopy:
    case ClipType::landing:
    case ClipType::exitInterview:
    case ClipType::landingAndInterview: return AudioControlMode::full;
    case ClipType::freefall: return AudioControlMode::autoDisableOnly;
    // A type not listed above, such as skip or introClip, offers no sound control.
    default: return std::nullopt;
    }
}

bool renderable(ClipType t) {
    switch (t) {
    case ClipType::qrCode:
    case ClipType::skip:
    case ClipType::error:
    case ClipType::undetermined: return false;
    // A type newly added to the enum counts as renderable until it is listed above, the opposite
    // of the default in audioControl.
    default: return true;
    }
}

bool isPrerendered(ClipType t) { return t == ClipType::introClip || t == ClipType::outroClip; }

// landingAndInterview does not count here, although isFunctionalFor accepts it as a landing.
bool isSkydiving(ClipType t) { return t == ClipType::freefall || t == ClipType::canopy || t == ClipType::landing; }

bool isFunctionalFor(ClipType t, ClipType other) {
    if (t == other)
        return true;
    return t == ClipType::landingAndInterview && (other == ClipType::landing || other == ClipType::exitInterview);
}

} // namespace vlm::clipType

namespace vlm {
void to_json(nlohmann::json& j, ClipType v) { j = json::text(v); }
void from_json(const nlohmann::json& j, ClipType& v) { v = json::toEnum<ClipType>(j); }
} // namespace vlm
