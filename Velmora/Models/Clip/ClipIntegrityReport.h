// What the media integrity scan found damaged in a clip: stretches of video and of audio, each with a reason.
// Kept with the clip (not saved); the scan also censors the damage through the clip's censor ranges.
#pragma once

#include <string>
#include <vector>

namespace vlm {

struct CorruptRegion {
    double start = 0;
    double end = 0;
    std::string reason;
    bool operator==(const CorruptRegion&) const = default;
};

struct ClipIntegrityReport {
    std::vector<CorruptRegion> videoRegions;
    std::vector<CorruptRegion> audioRegions;
    bool operator==(const ClipIntegrityReport&) const = default;
};

} // namespace vlm
