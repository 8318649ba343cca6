// What a clip shows in the story of a jump. Stored and sent as its lower snake case text.
#pragma once

#include "RenderTypes/ModelJSON.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class ClipType {
    introClip,
    outroClip,
    qrCode,
    introInterview,
    regular,
    freefall,
    canopy,
    landing,
    exitInterview,
    landingAndInterview,
    skip,
    error,
    undetermined,
};

// Which sound control a clip of a type offers; never coded.
enum class AudioControlMode { full, autoDisableOnly };

template <>
struct EnumTexts<ClipType> {
    static constexpr std::string_view name = "ClipType";
    static constexpr std::array<std::pair<ClipType, std::string_view>, 13> table{{
        {ClipType::introClip, "intro_clip"},
        {ClipType::outroClip, "outro_clip"},
        {ClipType::qrCode, "qr_code"},
        {ClipType::introInterview, "intro_interview"},
        {ClipType::regular, "regular"},
        {ClipType::freefall, "freefall"},
        {ClipType::canopy, "canopy"},
        {ClipType::landing, "landing"},
        {ClipType::exitInterview, "exit_interview"},
        {ClipType::landingAndInterview, "landing_and_interview"},
        {ClipType::skip, "skip"},
        {ClipType::error, "error"},
        {ClipType::undetermined, "undetermined"},
    }};
};

namespace clipType {
std::vector<ClipType> allCases();
std::optional<ClipType> fromRawValue(std::string_view text);
std::string shortName(ClipType t);
// The first case (in allCases order) whose short name matches exactly.
std::optional<ClipType> fromShortName(std::string_view text);
std::optional<AudioControlMode> audioControl(ClipType t);
bool renderable(ClipType t);
bool isPrerendered(ClipType t);
bool isSkydiving(ClipType t);
// A landing-and-interview clip serves as a landing or a closing interview; not the other way round.
bool isFunctionalFor(ClipType t, ClipType other);
} // namespace clipType

void to_json(nlohmann::json& j, ClipType v);
void from_json(const nlohmann::json& j, ClipType& v);

} // namespace vlm
