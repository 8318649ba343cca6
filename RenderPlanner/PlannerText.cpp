/*
 * Renders clip types and times as text for log lines, keeping no state.
 */
#include "RenderPlanner/PlannerText.h"

#include <fmt/format.h>

namespace vlm {

std::string clipTypeCaseName(ClipType t) {
    switch (t) {
    case ClipType::introClip: return "introClip";
    case ClipType::outroClip: return "outroClip";
    case ClipType::qrCode: return "qrCode";
    case ClipType::introInterview: return "introInterview";
    case ClipType::regular: return "regular";
    case ClipType::freefall: return "freefall";
    case ClipType::canopy: return "canopy";
    case ClipType::landing: return "landing";
    case ClipType::exitInterview: return "exitInterview";
    case ClipType::landingAndInterview: return "landingAndInterview";
    case ClipType::skip: return "skip";
    case ClipType::error: return "error";
    case ClipType::undetermined: return "undetermined";
    }
    return {};
}

std::string plainSeconds(const MediaTime& t) {
    std::string s = fmt::format("{}", t.toSeconds());
    // A whole number formats without a point, so 12 s gives "12" and gets ".0" added. Texts with a
    // point or an exponent stay as they are, and so do "nan" and "inf", which the n catches.
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

} // namespace vlm
