// The kinds of branding asset a dropzone can supply, and the TV preview setting.
#pragma once

#include "RenderTypes/ClipType.h"
#include "RenderTypes/ModelJSON.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class IdentityAsset { intro, introPortrait, outro, logo, logoSmall, outroLogo };

template <>
struct EnumTexts<IdentityAsset> {
    static constexpr std::string_view name = "IdentityAsset";
    static constexpr std::array<std::pair<IdentityAsset, std::string_view>, 6> table{{
        {IdentityAsset::intro, "intro"},
        {IdentityAsset::introPortrait, "introPortrait"},
        {IdentityAsset::outro, "outro"},
        {IdentityAsset::logo, "logo"},
        {IdentityAsset::logoSmall, "logoSmall"},
        {IdentityAsset::outroLogo, "outroLogo"},
    }};
};

namespace identityAsset {
std::vector<IdentityAsset> allCases();
std::optional<IdentityAsset> fromRawValue(std::string_view text);
std::string name(IdentityAsset a);
bool isVideo(IdentityAsset a);
bool isPortrait(IdentityAsset a);
// The landscape counterpart of a portrait asset.
std::optional<IdentityAsset> landscapeSource(IdentityAsset a);
// Only for video assets; asking a logo is a programming error ("no clip type for <name>").
ClipType clipType(IdentityAsset a);
} // namespace identityAsset

void to_json(nlohmann::json& j, IdentityAsset v);
void from_json(const nlohmann::json& j, IdentityAsset& v);

enum class TvPreviewDisplay { wowOnly, allEdits };

template <>
struct EnumTexts<TvPreviewDisplay> {
    static constexpr std::string_view name = "TvPreviewDisplay";
    static constexpr std::array<std::pair<TvPreviewDisplay, std::string_view>, 2> table{{
        {TvPreviewDisplay::wowOnly, "wow_only"},
        {TvPreviewDisplay::allEdits, "all_edits"},
    }};
};

void to_json(nlohmann::json& j, TvPreviewDisplay v);
void from_json(const nlohmann::json& j, TvPreviewDisplay& v);

} // namespace vlm

template <>
struct std::hash<vlm::IdentityAsset> {
    std::size_t operator()(vlm::IdentityAsset a) const noexcept { return std::hash<int>()(static_cast<int>(a)); }
};
