// What the media integrity scan found damaged in a clip: stretches of video and of audio, each with a reason.
// Kept with the clip (not saved); the scan also censors the damage through the clip's censor ranges.
#pragma once

#include "RenderTypes/CensorRange.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

struct CorruptRegion {
    // Why the decoder stopped; declared in rising order: merging keeps the greater one.
    enum class Reason { decodeFailed, stalled, wedged };

    double start = 0; // seconds on the clip's timeline
    double end = 0;
    Reason reason = Reason::decodeFailed;
    bool operator==(const CorruptRegion&) const = default;

    // Sorted by start; a region starting at most `gap` after the last one's end widens it (greater end,
    // greater reason).
    static std::vector<CorruptRegion> merged(std::vector<CorruptRegion> regions, double gap);
    // One new range per region, in order; the reason is dropped.
    static std::vector<std::shared_ptr<CensorRange>> censorRanges(const std::vector<CorruptRegion>& regions);

    // "12.3s - 14.0s (decoder stalled)"
    std::string text() const;
};

namespace corruptRegionReason {
std::string_view rawValue(CorruptRegion::Reason reason);
std::optional<CorruptRegion::Reason> fromRawValue(std::string_view text);
// "decode failed", "decoder stalled", "decoder wedged"
std::string_view displayText(CorruptRegion::Reason reason);
} // namespace corruptRegionReason

struct ClipIntegrityReport {
    std::vector<CorruptRegion> videoRegions;
    std::vector<CorruptRegion> audioRegions;
    // The clip's file was not there to scan: nothing is known of its media, which is not the same as clean.
    bool fileMissing = false;
    bool operator==(const ClipIntegrityReport&) const = default;

    bool isClean() const { return !fileMissing && videoRegions.empty() && audioRegions.empty(); }
    // "video: ..." and "audio: ..." lines, "file missing", or "clean".
    std::string summary() const;
};

} // namespace vlm
