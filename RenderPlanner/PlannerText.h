// Texts of the planner's debug and log lines.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/ClipType.h"

#include <string>

namespace vlm {

// The clip type's case name ("landingAndInterview"), as the planner's logs write it.
std::string clipTypeCaseName(ClipType t);
// The shortest text that reads back as the same double ("0.5", "12.0").
std::string plainSeconds(const MediaTime& t);

} // namespace vlm
