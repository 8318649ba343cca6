// The fixed timing and logo values of rendering. Times are made from seconds at timescale 120, once.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/DurationScale.h"
#include "RenderTypes/RetimeProfile.h"

#include <string>

namespace vlm::RenderConstants {

const MediaTime& endTitleDuration();
const MediaTime& slowMoSourceLength();
const MediaTime& shortSlowMoSourceLength();
const MediaTime& wowSlowMoSourceLength();
DurationScale slowMoFactor();
// Ramped to 1 to 3 over 0.75 s at each end, in six slices of 120 source units, for passages of 1.5 s or more.
const RetimeProfile& slowMoRetimeProfile();
const MediaTime& videographerOpeningCrossFade();
const MediaTime& handcamOpeningCrossFade();
const MediaTime& defaultCrossFade();
const MediaTime& shortCrossFade();
const MediaTime& freefallVideoFadeOut();
inline constexpr double logoMaxDimensionPercent = 0.15;
inline constexpr double logoPaddingPercent = 0.05;
inline const std::string exportQuality = "AVAssetExportPreset1280x720";

} // namespace vlm::RenderConstants
