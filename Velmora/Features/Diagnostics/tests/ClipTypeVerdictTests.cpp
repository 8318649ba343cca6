// The clip-type rule breakdown: check texts and edges from tables, and agreement with the allocation's own
// verdict on analysed clips (drift only when a constant differs).
#include "Velmora/Features/Diagnostics/ClipTypeVerdicts.h"
#include "Velmora/Models/TypeAllocator/AnalysedClip.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"

#include <QSignalSpy>

namespace vlm::test {
namespace {

// The title must match exactly. A title missing from the table throws, which fails the calling
// test at once instead of checking the wrong rule. The result refers into the table that rules()
// returns and is not a copy.
const ClipTypeRule& rule(const std::string& title) {
    for (const auto& r : ClipAnalysisDebugVM::rules())
        if (r.title == title)
            return r;
    throw std::runtime_error("no rule " + title);
}

TEST(ClipTypeVerdicts, TheTableHoldsFiveRulesInOrder) {
    const auto& rules = ClipAnalysisDebugVM::rules();
    // The size is asserted first because the loop below indexes five entries without checking.
    ASSERT_EQ(rules.size(), 5u);
    const char* titles[] = {"Freefall", "Landing (videographer)", "Landing (handcam)", "Exit interview", "Canopy"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(rules[i].title, titles[i]);
    // Only the two landing rules name a camera. It is what tells them apart, as both have the same
    // clip type.
    for (const auto& r : rules)
        EXPECT_EQ(r.camera.has_value(), r.clipType == ClipType::landing) << r.title;
}

TEST(ClipTypeVerdicts, ChecksAndTheirTexts) {
    struct Case {
        const char* rule;
        // The three values are seconds, matching frames and confident frames, so {6.0, 11, 40}
        // gives a share of 11 / 40 = 27.5%.
        clipTypeVerdicts::Counts counts;
        const char* duration;
        const char* count;
        const char* share;
        bool passed[3];
        // The result needs the length check plus at least one of the other two. {true, false,
        // true} passes, while {false, true, true} fails although both frame checks hold.
        bool result;
    };
    // The rows sit on the limits. Length is inclusive (6.0 s passes for 6 s), while count and
    // share must be exceeded, so 10 frames and 40.0% both fail. The length is compared unrounded:
    // 5.95 s is shown as "6.0 s" and still fails. No confident frames gives 0.0% instead of a
    // division by zero. The handcam landing asks for more than 100.0%, which no share can reach,
    // so that rule rests on its count alone.
    const Case cases[] = {
        {"Canopy", {6.0, 11, 40}, "6.0 s, needs 6 s", "11 frames of h_canopy, needs more than 10",
         "27.5% of 40 confident frames, needs more than 40.0%", {true, true, false}, true},
        {"Canopy", {5.95, 30, 30}, "6.0 s, needs 6 s", "30 frames of h_canopy, needs more than 10",
         "100.0% of 30 confident frames, needs more than 40.0%", {false, true, true}, false},
        {"Canopy", {60, 10, 25}, "60.0 s, needs 6 s", "10 frames of h_canopy, needs more than 10",
         "40.0% of 25 confident frames, needs more than 40.0%", {true, false, false}, false},
        {"Canopy", {60, 0, 0}, "60.0 s, needs 6 s", "0 frames of h_canopy, needs more than 10",
         "0.0% of 0 confident frames, needs more than 40.0%", {true, false, false}, false},
        {"Landing (handcam)", {10, 5, 5}, "10.0 s, needs 10 s", "5 frames of h_landed + v_landing, needs more than 5",
         "100.0% of 5 confident frames, needs more than 100.0%", {true, false, false}, false},
        {"Landing (handcam)", {12, 6, 6}, "12.0 s, needs 10 s", "6 frames of h_landed + v_landing, needs more than 5",
         "100.0% of 6 confident frames, needs more than 100.0%", {true, true, false}, true},
        {"Landing (videographer)", {4, 7, 13}, "4.0 s, needs 4 s",
         "7 frames of h_landed + v_landing, needs more than 7", "53.8% of 13 confident frames, needs more than 50.0%",
         {true, false, true}, true},
        {"Freefall", {45.24, 41, 1000}, "45.2 s, needs 30 s",
         "41 frames of v_freefall + h_freefall, needs more than 40",
         "4.1% of 1000 confident frames, needs more than 40.0%", {true, true, false}, true},
        {"Exit interview", {8, 15, 30}, "8.0 s, needs 6 s", "15 frames of interview, needs more than 15",
         "50.0% of 30 confident frames, needs more than 50.0%", {true, false, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.count);
        const auto checks = clipTypeVerdicts::checks(rule(c.rule), c.counts);
        ASSERT_EQ(checks.size(), 3u);
        EXPECT_EQ(checks[0], (AnalysisCheck{"Long enough", c.duration, c.passed[0]}));
        EXPECT_EQ(checks[1], (AnalysisCheck{"Matching frame count", c.count, c.passed[1]}));
        EXPECT_EQ(checks[2], (AnalysisCheck{"Share of confident frames", c.share, c.passed[2]}));
        EXPECT_EQ(clipTypeVerdicts::breakdownResult(checks), c.result);
        // Drift means that the breakdown and the verdict passed in disagree, so the same counts
        // are tried once with the matching verdict and once with its opposite.
        EXPECT_EQ(clipTypeVerdicts::verdict(rule(c.rule), c.counts, c.result).driftWarning, false);
        EXPECT_EQ(clipTypeVerdicts::verdict(rule(c.rule), c.counts, !c.result).driftWarning, true);
    }
}

using ClipTypeVerdictClips = AllocatorEnvironment;

TEST_F(ClipTypeVerdictClips, BreakdownAgreesWithTheAllocationAndFlagsAChangedConstant) {
    struct Case {
        double seconds;
        Scenes scenes;
    };
    const auto labels = [](std::vector<std::pair<std::string, int>> l) { return Scenes{std::move(l)}; };
    // These clips also lie near the limits. In the second one 10 canopy frames of 30 are 33.3%, so
    // canopy fails by count and by share. In the fifth, 7 landing frames of 13 are 53.8%, which
    // passes the videographer's landing by share only. The 29.9 s clip has plenty of freefall but
    // misses the 30 s length.
    const std::vector<Case> cases{
        {60, labels({{"h_canopy", 11}, {"other", 5}})},
        {6, labels({{"h_canopy", 10}, {"other", 20}})},
        {10, labels({{"h_landed", 6}})},
        {10, labels({{"h_landed", 5}})},
        {4, labels({{"v_landing", 7}, {"other", 6}})},
        {35, labels({{"v_freefall", 41}, {"interview", 16}})},
        {8, labels({{"interview", 15}, {"other", 14}})},
        {29.9, labels({{"h_freefall", 100}})},
        {60, Scenes{{}, 40}},
    };
    // This is a copy, so the shared table keeps its values and only the second updateVerdicts call
    // below sees the change.
    auto changed = ClipAnalysisDebugVM::rules();
    // Index 4 relies on the table order checked in the first test.
    changed[4].minCount = 9; // canopy: 10 frames now pass by count
    int n = 0;
    int drifted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // The counter gives each clip its own file name, GX011000 to GX011008, and the handcam
        // clip further down uses GX011100.
        AnalysedClip clip(analysedClip("GX01100" + std::to_string(n++) + ".MP4", c.seconds, c.scenes));
        drive(clip.loadAnalysis());
        // The analysis is dereferenced below, so a clip without one has to stop the test here.
        ASSERT_TRUE(clip.analysis());
        ClipAnalysisDebugVM vm;
        QSignalSpy spy(&vm, &ClipAnalysisDebugVM::verdictsChanged);
        vm.updateVerdicts(clip, *clip.analysis());
        // One update signals once for the whole list, not once for each of the five rules.
        EXPECT_EQ(spy.count(), 1);
        ASSERT_EQ(vm.verdicts().size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) {
            const auto& v = vm.verdicts()[i];
            EXPECT_EQ(v.title, ClipAnalysisDebugVM::rules()[i].title);
            EXPECT_FALSE(v.driftWarning) << v.title;
            // The verdict shown has to be the allocation's own answer. If it were worked out from
            // the breakdown, the two could never disagree and drift would go unnoticed.
            EXPECT_EQ(v.verdict, clip.couldBe(ClipAnalysisDebugVM::rules()[i].clipType,
                                              ClipAnalysisDebugVM::rules()[i].camera));
        }
        // The value is copied out because the next call updates the same list.
        const bool canopyBefore = vm.verdicts()[4].verdict;
        vm.updateVerdicts(clip, *clip.analysis(), changed);
        const auto& canopy = vm.verdicts()[4];
        // A changed rule table may alter the checks but not the verdict, which still comes from
        // the clip.
        EXPECT_EQ(canopy.verdict, canopyBefore);
        EXPECT_EQ(canopy.driftWarning, clipTypeVerdicts::breakdownResult(canopy.checks) != canopy.verdict);
        drifted += canopy.driftWarning ? 1 : 0;
        // The other four rules are the same in both tables, so none of them may drift.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_FALSE(vm.verdicts()[i].driftWarning);
    }
    // Only the clip with exactly 10 canopy frames of 30 flips.
    EXPECT_EQ(drifted, 1);

    // A handcam's clip is counted in its camera's view, as the allocation counts it: a canopy flight without
    // the student's face still passes, and both sides agree.
    AnalysedClip handcam(analysedClip("GX011100.MP4", 10, labels({{"v_opened", 11}, {"other", 20}})), CameraType::handcam);
    drive(handcam.loadAnalysis());
    ClipAnalysisDebugVM vm;
    vm.updateVerdicts(handcam, *handcam.analysis());
    const auto& canopy = vm.verdicts()[4];
    EXPECT_EQ(canopy.title, ClipAnalysisDebugVM::rules()[4].title);
    // 11 of 31 frames are about 35.5%, under the 40% share, so the pass comes from the count (11
    // is more than 10) together with the 10 s length.
    EXPECT_TRUE(canopy.verdict);
    EXPECT_FALSE(canopy.driftWarning);
}

} // namespace
} // namespace vlm::test
