/*
 * Checks the test a plan must pass before it is rendered, and the one for source files. Plans are
 * built from bare step times over one 40 s clip, and the expected result is either no problem or
 * the exact message. The messages count steps from 1 and name the clip by its file name without
 * the folder.
 */
#include "FakeClip.h"

#include "RenderTypes/RenderPlanCheck.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::FakeClip;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// The fade defaults to none, so a case can leave it out.
struct StepTimes {
    MediaTimeRange source;
    MediaTimeRange destination;
    std::optional<MediaTimeRange> fade = std::nullopt;
};

// Steps of one 40 s canopy clip, each at the times given.
RenderPlan planOf(const std::vector<StepTimes>& times, double outro = 10) {
    FakeClip canopy(ClipType::canopy, "/footage/jump 7/GX010002.MP4", s(40));
    // The steps share this one clip, so its 40 s is the limit for every source range in the cases.
    const auto clip = std::make_shared<RenderClip>(canopy);
    std::vector<CalculatedVideoStep> steps;
    for (const auto& t : times)
        steps.push_back({clip, t.source, t.destination, t.fade, false, DurationScale::realtime(), true, std::nullopt});
    // The display details are null, which such a plan could not be encoded with; the check works
    // on the plan object itself.
    return RenderPlan(steps, std::nullopt, s(0), s(outro), std::nullopt, std::nullopt, {}, nullptr,
                      {RenderKind::main, RenderSource::videographer});
}

TEST(RenderPlanCheck, PlansThatCannotBeARenderAreNamed) {
    struct Case {
        const char* name;
        RenderPlan plan;
        std::optional<std::string> problem;
    };
    // An empty expectation means that the plan is accepted. Ending 0.05 s past the 40 s clip is
    // tolerated, ending at 43 s is not. A step with no main length on the output needs a fade with
    // some length. The total includes the outro and is rounded up to minutes: 36005 s plus 10 s is
    // 600.25 minutes, reported as 601, and 5 s plus 3600 s is reported as 61.
    const std::vector<Case> cases{
        {"two steps inside their clip", planOf({{r(0, 10), r(0, 10)}, {r(30, 10), r(10, 10)}}), std::nullopt},
        {"a step ending a rounding past its clip", planOf({{r(30, 10.05), r(0, 10.05)}}), std::nullopt},
        {"no steps", planOf({}), "The render plan has no steps."},
        {"a step without length", planOf({{r(0, 10), r(0, 10)}, {r(10, 0), r(10, 0)}}),
         "Step 2 of the render plan has no length."},
        {"a step without length on the output", planOf({{r(0, 10), r(0, 0)}}), "Step 1 of the render plan has no length."},
        // A step that is only a cross-fade into the next one shows its footage during its fade.
        {"a pure cross-fade step", planOf({{r(0, 10), r(0, 10), r(10, 0.5)}, {r(20, 0.5), r(10, 0), r(10, 0.5)}, {r(30, 5), r(10, 5)}}),
         std::nullopt},
        {"a step whose main range and fade are both empty", planOf({{r(0, 10), r(0, 10)}, {r(20, 0.5), r(10, 0), r(10, 0)}}),
         "Step 2 of the render plan has no length."},
        {"a step before the clip's start", planOf({{r(-1, 5), r(0, 5)}}),
         "Step 1 of the render plan starts before the beginning."},
        {"a step beyond its clip", planOf({{r(0, 5), r(0, 5)}, {r(38, 5), r(5, 5)}}),
         "Step 2 of the render plan lies outside its clip GX010002.MP4 (38.00 s to 43.00 s of 40.00 s)."},
        {"a step at ten hours", planOf({{r(0, 5), r(36000, 5)}}),
         "The render plan is 601 minutes long; no render is longer than 30 minutes."},
        {"an endless outro", planOf({{r(0, 5), r(0, 5)}}, 3600),
         "The render plan is 61 minutes long; no render is longer than 30 minutes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderPlanCheck::problem(c.plan), c.problem);
    }
}

// Existence is not enough: /dev/null is a device and / a folder, and both get the same message as
// a path that does not exist.
TEST(RenderPlanCheck, OnlyRegularFilesAreSources) {
    EXPECT_EQ(renderPlanCheck::sourceFileProblem("/dev/null"), "Not a file that can be rendered: /dev/null");
    EXPECT_EQ(renderPlanCheck::sourceFileProblem("/nonexistent/clip.mp4"),
              "Not a file that can be rendered: /nonexistent/clip.mp4");
    EXPECT_EQ(renderPlanCheck::sourceFileProblem("/"), "Not a file that can be rendered: /");
}

} // namespace
} // namespace vlm
