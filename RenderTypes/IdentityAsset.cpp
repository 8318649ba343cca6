/*
 * Sorts branding assets into videos and logos, and maps them to names, clip types and stored
 * texts. The functions depend on the enum value alone. The three assets that isVideo accepts are
 * exactly those for which clipType has an answer, so the two must change together.
 */
#include "RenderTypes/IdentityAsset.h"

#include "RenderTypes/ProgrammingError.h"

namespace vlm {

namespace identityAsset {

std::vector<IdentityAsset> allCases() { return enumAllCases<IdentityAsset>(); }

std::optional<IdentityAsset> fromRawValue(std::string_view text) { return enumFromText<IdentityAsset>(text); }

// These names are for messages and differ from the stored texts: introPortrait is "Portrait Intro"
// here but "introPortrait" in JSON.
std::string name(IdentityAsset a) {
    switch (a) {
    case IdentityAsset::intro: return "Intro";
    case IdentityAsset::introPortrait: return "Portrait Intro";
    case IdentityAsset::outro: return "Outro";
    case IdentityAsset::logo: return "Logo";
    case IdentityAsset::logoSmall: return "Small Logo";
    case IdentityAsset::outroLogo: return "Outro Logo";
    }
    return {};
}

bool isVideo(IdentityAsset a) {
    return a == IdentityAsset::intro || a == IdentityAsset::introPortrait || a == IdentityAsset::outro;
}

bool isPortrait(IdentityAsset a) { return a == IdentityAsset::introPortrait; }

// Empty for every asset other than introPortrait, including the landscape intro itself.
std::optional<IdentityAsset> landscapeSource(IdentityAsset a) {
    if (a == IdentityAsset::introPortrait)
        return IdentityAsset::intro;
    return std::nullopt;
}

ClipType clipType(IdentityAsset a) {
    switch (a) {
    case IdentityAsset::intro:
    case IdentityAsset::introPortrait: return ClipType::introClip;
    case IdentityAsset::outro: return ClipType::outroClip;
    // Check isVideo before calling. No return follows this branch, so the function relies on
    // programmingError not coming back.
    default: programmingError("no clip type for " + name(a));
    }
}

} // namespace identityAsset

void to_json(nlohmann::json& j, IdentityAsset v) { j = json::text(v); }
void from_json(const nlohmann::json& j, IdentityAsset& v) { v = json::toEnum<IdentityAsset>(j); }
void to_json(nlohmann::json& j, TvPreviewDisplay v) { j = json::text(v); }
void from_json(const nlohmann::json& j, TvPreviewDisplay& v) { v = json::toEnum<TvPreviewDisplay>(j); }

} // namespace vlm
