/*
 * Turns damaged stretches of a clip into merged regions, censor ranges and readable text.
 * Overlapping or nearly touching regions can be joined first, and the result then turned into
 * ranges or listed in a summary. The reasons have two sets of texts, one that can be read back
 * into a reason and one for display. The functions keep no state, and the region lists passed in
 * by the caller are left as they were.
 */
#include "Velmora/Models/Clip/ClipIntegrityReport.h"

#include <fmt/format.h>

#include <algorithm>

namespace vlm {

namespace corruptRegionReason {

std::string_view rawValue(CorruptRegion::Reason reason) {
    switch (reason) {
    case CorruptRegion::Reason::decodeFailed: return "decodeFailed";
    case CorruptRegion::Reason::stalled: return "stalled";
    case CorruptRegion::Reason::wedged: return "wedged";
    }
    return "";
}

// Compares against rawValue, so the spelling lives in one place, but a new reason must also be
// added to this list or its text will not be read back. The match is exact, and an empty text
// gives none.
std::optional<CorruptRegion::Reason> fromRawValue(std::string_view text) {
    for (auto reason : {CorruptRegion::Reason::decodeFailed, CorruptRegion::Reason::stalled,
                        CorruptRegion::Reason::wedged})
        if (rawValue(reason) == text)
            return reason;
    return std::nullopt;
}

std::string_view displayText(CorruptRegion::Reason reason) {
    switch (reason) {
    case CorruptRegion::Reason::decodeFailed: return "decode failed";
    case CorruptRegion::Reason::stalled: return "decoder stalled";
    case CorruptRegion::Reason::wedged: return "decoder wedged";
    }
    return "";
}

} // namespace corruptRegionReason

std::vector<CorruptRegion> CorruptRegion::merged(std::vector<CorruptRegion> regions, double gap) {
    // Stable, so regions with equal starts merge the same whatever order they came in.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const CorruptRegion& a, const CorruptRegion& b) { return a.start < b.start; });
    std::vector<CorruptRegion> out;
    for (const auto& region : regions) {
        // The distance is measured from the end of the merged region, so a chain of close regions
        // becomes one. With a gap of 0.5, 1-2 stalled and 2.4-3 decodeFailed give 1-3 stalled, as
        // 2.4 <= 2.5; a region at 5 starts anew, as 5 > 3.5.
        if (!out.empty() && region.start <= out.back().end + gap) {
            auto& last = out.back();
            // A region may lie inside the one before it: after 1-10, the region 2-3 must not pull
            // the end back to 3.
            last.end = std::max(last.end, region.end);
            last.reason = std::max(last.reason, region.reason);
        } else {
            out.push_back(region);
        }
    }
    return out;
}

std::vector<std::shared_ptr<CensorRange>> CorruptRegion::censorRanges(const std::vector<CorruptRegion>& regions) {
    std::vector<std::shared_ptr<CensorRange>> ranges;
    ranges.reserve(regions.size());
    for (const auto& region : regions)
        ranges.push_back(std::make_shared<CensorRange>(region.start, region.end));
    return ranges;
}

std::string CorruptRegion::text() const {
    // One decimal can hide a very short region: 3.01 to 3.04 shows as 3.0s - 3.0s.
    return fmt::format("{:.1f}s - {:.1f}s ({})", start, end, corruptRegionReason::displayText(reason));
}

std::string ClipIntegrityReport::summary() const {
    const auto line = [](const char* label, const std::vector<CorruptRegion>& regions) {
        std::string text = label;
        for (std::size_t i = 0; i < regions.size(); ++i)
            text += (i ? ", " : "") + regions[i].text();
        return text;
    };
    std::vector<std::string> lines;
    if (fileMissing)
        lines.push_back("file missing");
    if (!videoRegions.empty())
        lines.push_back(line("video: ", videoRegions));
    if (!audioRegions.empty())
        lines.push_back(line("audio: ", audioRegions));
    // The three tests above mirror isClean(), so this text appears exactly when isClean() is true;
    // a new kind of damage has to be added to both.
    if (lines.empty())
        return "clean";
    std::string text = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        text += "\n" + lines[i];
    return text;
}

} // namespace vlm
