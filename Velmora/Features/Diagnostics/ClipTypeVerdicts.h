// Why the clip-type allocation would or would not take one clip as each of five types: the rules written out
// with every number (duration, matching frames, share of confident frames) beside the allocation's own verdict
// from `AnalysedClip::couldBe`. The breakdown keeps its own copy of the constants so it can show them; a
// difference between the two sides is flagged as drift (a constant changed on one side only).
#pragma once

#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class AnalysedClip;

struct ClipTypeRule {
    std::string title;
    ClipType clipType;
    std::optional<CameraType> camera;
    double minDuration;
    std::vector<ClassificationType> labels;
    float minShare;
    std::int64_t minCount;
};

struct AnalysisCheck {
    std::string title;
    std::string detail;
    bool passed = false;
    friend bool operator==(const AnalysisCheck&, const AnalysisCheck&) = default;
};

struct ClipTypeVerdict {
    std::string title;
    bool verdict = false;
    std::vector<AnalysisCheck> checks;
    bool driftWarning = false;
};

namespace clipTypeVerdicts {

// What the breakdown of one rule reads of a clip.
struct Counts {
    double durationSeconds = 0;
    std::int64_t matching = 0;
    std::int64_t confidentTotal = 0;
};

// The three checks of one rule, in order: "Long enough", "Matching frame count", "Share of confident frames".
std::vector<AnalysisCheck> checks(const ClipTypeRule& rule, const Counts& counts);
// Long enough and (count or share).
bool breakdownResult(const std::vector<AnalysisCheck>& checks);
// One verdict: the checks, the production verdict given, drift when the two disagree.
ClipTypeVerdict verdict(const ClipTypeRule& rule, const Counts& counts, bool productionVerdict);

} // namespace clipTypeVerdicts

// The Clip Analysis window's model, as far as the type decisions go. Main thread.
class ClipAnalysisDebugVM : public QObject {
    Q_OBJECT

public:
    static const std::vector<ClipTypeRule>& rules();

    const std::vector<ClipTypeVerdict>& verdicts() const { return m_verdicts; }
    // Five verdicts in table order, replacing the last ones in one change. `rules` stands in for the table in
    // tests (a changed constant shows as drift).
    void updateVerdicts(const AnalysedClip& clip, const ClipAnalysis& analysis);
    void updateVerdicts(const AnalysedClip& clip, const ClipAnalysis& analysis, const std::vector<ClipTypeRule>& rules);

signals:
    void verdictsChanged();

private:
    std::vector<ClipTypeVerdict> m_verdicts;
};

} // namespace vlm
