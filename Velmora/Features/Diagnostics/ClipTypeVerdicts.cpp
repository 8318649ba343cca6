/*
 * Explains, rule by rule, why a clip does or doesn't qualify for a type. updateVerdicts() gathers
 * the clip's duration and confident frame counts, and verdict() breaks them into three checks
 * beside the answer the clip itself gives through couldBe(). If the checks combined don't reach
 * that same answer, the verdict carries a drift warning: the table here and the allocation no
 * longer agree.
 */
#include "Velmora/Features/Diagnostics/ClipTypeVerdicts.h"

#include "Velmora/Models/TypeAllocator/AnalysedClip.h"

#include <fmt/format.h>

namespace vlm {

namespace clipTypeVerdicts {

// The order of the three checks is fixed, because breakdownResult() reads them by position.
// Duration passes when it equals its minimum, while count and share have to exceed theirs.
std::vector<AnalysisCheck> checks(const ClipTypeRule& rule, const Counts& counts) {
    std::string labels;
    for (const auto& label : rule.labels)
        labels += (labels.empty() ? "" : " + ") + classificationType::rawValue(label);
    // Kept in float like the rule's limit, so equal values compare as equal: 48 of 120 frames is
    // exactly 0.4f and fails a 0.4 limit, 49 passes. No confident frames gives 0 and avoids
    // dividing by zero.
    const float share = counts.confidentTotal > 0
                            ? static_cast<float>(counts.matching) / static_cast<float>(counts.confidentTotal)
                            : 0.0f;
    return {
        {"Long enough", fmt::format("{:.1f} s, needs {:.0f} s", counts.durationSeconds, rule.minDuration),
         counts.durationSeconds >= rule.minDuration},
        {"Matching frame count",
         fmt::format("{} frames of {}, needs more than {}", counts.matching, labels, rule.minCount),
         counts.matching > rule.minCount},
        {"Share of confident frames",
         fmt::format("{:.1f}% of {} confident frames, needs more than {:.1f}%", double(share) * 100,
                     counts.confidentTotal, double(rule.minShare) * 100),
         counts.confidentTotal > 0 && share > rule.minShare},
    };
}

// The length is compulsory; after that either the count or the share is enough. The size test also
// guards the indexing.
bool breakdownResult(const std::vector<AnalysisCheck>& checks) {
    return checks.size() == 3 && checks[0].passed && (checks[1].passed || checks[2].passed);
}

ClipTypeVerdict verdict(const ClipTypeRule& rule, const Counts& counts, bool productionVerdict) {
    ClipTypeVerdict v{rule.title, productionVerdict, checks(rule, counts), false};
    v.driftWarning = breakdownResult(v.checks) != productionVerdict;
    return v;
}

} // namespace clipTypeVerdicts

const std::vector<ClipTypeRule>& ClipAnalysisDebugVM::rules() {
    using C = ClassificationType;
    // The handcam landing share of 1.0 can never be exceeded: that rule passes by its count only.
    static const std::vector<ClipTypeRule> table{
        {"Freefall", ClipType::freefall, std::nullopt, 30, {C::videographerFreefall, C::handcamFreefall}, 0.4f, 40},
        {"Landing (videographer)", ClipType::landing, CameraType::videographer, 4,
         {C::handcamLanded, C::videographerLanding}, 0.5f, 7},
        {"Landing (handcam)", ClipType::landing, CameraType::handcam, 10, {C::handcamLanded, C::videographerLanding},
         1.0f, 5},
        {"Exit interview", ClipType::exitInterview, std::nullopt, 6, {C::interview}, 0.5f, 15},
        {"Canopy", ClipType::canopy, std::nullopt, 6, {C::handcamCanopy}, 0.4f, 10},
    };
    // The table is built once and lives as long as the program, so callers may hold the reference.
    return table;
}

void ClipAnalysisDebugVM::updateVerdicts(const AnalysedClip& clip, const ClipAnalysis& analysis) {
    updateVerdicts(clip, analysis, rules());
}

void ClipAnalysisDebugVM::updateVerdicts(const AnalysedClip& clip, const ClipAnalysis& analysis,
                                         const std::vector<ClipTypeRule>& table) {
    // Analyses are handed out as const; their scene counts are computed on first use and kept, on this thread.
    auto& counting = const_cast<ClipAnalysis&>(analysis);
    // The sum over every confident label, not just the rule's own, is the base of the share.
    std::int64_t total = 0;
    for (const auto& [label, n] : counting.sceneCounts())
        total += n;
    const double duration = clip.durationSeconds();
    std::vector<ClipTypeVerdict> verdicts;
    verdicts.reserve(table.size());
    for (const auto& rule : table) {
        // The rule's labels are translated to the clip's camera view before counting, whereas the
        // check's text lists them as the table has them.
        const clipTypeVerdicts::Counts counts{duration, counting.sceneCount(AnalysedClip::inView(rule.labels, clip.view())),
                                              total};
        verdicts.push_back(clipTypeVerdicts::verdict(rule, counts, clip.couldBe(rule.clipType, rule.camera)));
    }
    // Replaced in one step once complete, and before the signal, so listeners read the new list.
    m_verdicts = std::move(verdicts);
    emit verdictsChanged();
}

} // namespace vlm
