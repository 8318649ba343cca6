// The three moments a skydive is edited around (exit, opening, landing) with the fixed numbers of each.
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"
#include "RenderTypes/ModelJSON.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class InterestType { exit, opening, landing };

template <>
struct EnumTexts<InterestType> {
    static constexpr std::string_view name = "InterestType";
    static constexpr std::array<std::pair<InterestType, std::string_view>, 3> table{{
        {InterestType::exit, "exit"},
        {InterestType::opening, "opening"},
        {InterestType::landing, "landing"},
    }};
};

namespace interestType {
std::vector<InterestType> allCases();
std::optional<InterestType> fromRawValue(std::string_view text);
std::string description(InterestType t, CameraType camera);
std::string shortDescription(InterestType t);
// Footage to keep before the moment.
std::optional<double> leftPaddingSeconds(InterestType t, CameraType camera);
// Footage to keep after the moment.
std::optional<double> rightPaddingSeconds(InterestType t, CameraType camera, ClipType clipType);
// The clip type in which the moment is searched.
ClipType clipTypeForPositioning(InterestType t);
std::optional<double> additionalImageOffset(InterestType t);
double separationBetweenOverviewImages(InterestType t);
} // namespace interestType

void to_json(nlohmann::json& j, InterestType v);
void from_json(const nlohmann::json& j, InterestType& v);

} // namespace vlm
