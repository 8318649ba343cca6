// What every plan must satisfy whatever the recipe made of the footage, over all render types on several
// fixture jumps: the golden plans pin one jump's plans as they are; these checks hold for any of them.
#include "ProjectPlanning/FolderPlan.h"
#include "ProjectPlanning/tests/FixtureJump.h"

#include "RenderTypes/RenderConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace vlm::test {
namespace {

// One tick of the plans' timescale: slowed durations are rounded to it.
constexpr double kTick = 1.0 / 120;

double seconds(const MediaTime& t) { return t.toSeconds(); }

// The longest crossfade any recipe asks for: consecutive steps overlap by no more.
double crossfadeCap() {
    return std::max({seconds(RenderConstants::defaultCrossFade()), seconds(RenderConstants::shortCrossFade()),
                     seconds(RenderConstants::videographerOpeningCrossFade()),
                     seconds(RenderConstants::handcamOpeningCrossFade())});
}

struct NamedJump {
    const char* name;
    JumpSpec spec;
};

std::vector<ClipSpec> trimmed(std::vector<ClipSpec> clips, const std::map<std::string, std::pair<double, double>>& trims) {
    for (auto& c : clips)
        if (const auto t = trims.find(c.file); t != trims.end())
            std::tie(c.leftTrim, c.rightTrim) = t->second;
    return clips;
}

std::vector<NamedJump> jumps() {
    const auto tandem = JumpSpec::tandem();
    std::vector<NamedJump> out{{"tandem", tandem}};

    JumpSpec videographer;
    videographer.videographer = trimmed(tandem.videographer, {{"V01-hello.mp4", {1, 2}},
                                                              {"V03-story.mp4", {3, 0}},
                                                              {"V07-landing.mp4", {2, 1}},
                                                              {"V08-interview.mp4", {0, 6}}});
    out.push_back({"videographer alone, trimmed, no analyses", videographer});

    JumpSpec handcam;
    handcam.handcam = trimmed(tandem.handcam, {{"H02-story.mp4", {1, 1}}, {"H06-canopy.mp4", {4, 10}}});
    handcam.faces = {{"H04-freefall.mp4", handcamFaces}};
    out.push_back({"handcam alone", handcam});

    JumpSpec shortJump;
    shortJump.videographer = {
        {"V01-hello.mp4", "intro_interview", 6, {}},
        {"V05-freefall.mp4", "freefall", 40, {{"exit", 8}, {"opening", 33}}, 3, 2},
        {"V07-landing.mp4", "landing", 9, {{"landing", 4}}},
    };
    shortJump.handcam = {
        {"H04-freefall.mp4", "freefall", 35, {{"exit", 6}, {"opening", 30}}, 1, 1},
        {"H07-landing.mp4", "landing_and_interview", 12, {{"landing", 3}}},
    };
    shortJump.faces = {{"H04-freefall.mp4", [](double t) { return t > 12 && t < 16 ? 0.9 : 0.4; }}};
    out.push_back({"short jump, both cameras", shortJump});
    return out;
}

const ClipSpec* clipOf(const JumpSpec& spec, const std::string& fileName, bool& handcam) {
    for (const auto* list : {&spec.videographer, &spec.handcam})
        for (const auto& c : *list)
            if (c.file == fileName) {
                handcam = list == &spec.handcam;
                return &c;
            }
    return nullptr;
}

// Checks one plan; each failure names the step.
void checkPlan(const RenderPlan& plan, const JumpSpec& spec, const PlanRequest& request) {
    const auto& steps = plan.videoSteps();
    // A render of one camera has footage only when the jump has that camera.
    const auto source = request.renderType.source;
    if ((source == RenderSource::videographer && spec.videographer.empty()) ||
        (source == RenderSource::selfie && spec.handcam.empty())) {
        EXPECT_TRUE(steps.empty());
        return;
    }
    ASSERT_FALSE(steps.empty());
    const double cap = crossfadeCap();
    double editEnd = 0;
    double expectedStart = seconds(plan.preRenderedIntroLength());
    double mainDurations = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        const std::string file = std::filesystem::path(step.clip->url().toLocalFile().toStdString()).filename().string();
        SCOPED_TRACE("step " + std::to_string(i) + " of " + file);
        bool handcam = false;
        const auto* clip = clipOf(spec, file, handcam);
        ASSERT_NE(clip, nullptr) << "a clip of the jump";
        EXPECT_NEAR(seconds(step.clip->duration()), clip->seconds, kTick);

        // The footage used lies inside the clip and inside its trims, give or take a crossfade's lead.
        const double from = seconds(step.sourceRange.start), to = seconds(step.sourceRange.end());
        EXPECT_GE(from, -1e-9);
        EXPECT_LE(to, clip->seconds + 1e-9);
        EXPECT_GE(from, clip->leftTrim - cap - 1e-9);
        EXPECT_LE(to, clip->seconds - clip->rightTrim + cap + 1e-9);
        EXPECT_GE(to - from, -1e-9);

        // Only the camera the render is of.
        if (source == RenderSource::videographer) {
            EXPECT_FALSE(handcam);
        }
        if (source == RenderSource::selfie) {
            EXPECT_TRUE(handcam);
        }

        // The steps follow each other on the timeline; each overlaps the next by its fade, at most the cap.
        const double mainStart = seconds(step.destinationMainRange.start);
        const double mainLength = seconds(step.destinationMainRange.duration);
        EXPECT_NEAR(mainStart, expectedStart, 1e-9);
        EXPECT_GE(mainLength, -1e-9);
        double fade = 0;
        if (step.destinationFadeRange) {
            fade = seconds(step.destinationFadeRange->duration);
            EXPECT_NEAR(seconds(step.destinationFadeRange->start), mainStart + mainLength, 1e-9);
        }
        EXPECT_GE(fade, -1e-9);
        EXPECT_LE(fade, cap + 1e-9);
        expectedStart = mainStart + mainLength;
        mainDurations += mainLength;
        editEnd = std::max(editEnd, mainStart + mainLength + fade);

        // The source stretch, at the step's speed, fills its place on the timeline.
        const double scale = double(step.slowMoFactor.destinationUnits) / step.slowMoFactor.sourceUnits;
        EXPECT_NEAR((to - from) * scale, mainLength + fade, kTick + 1e-9);

        // Slow motion only in freefall, and never faster than real time.
        if (step.isSlowmo) {
            EXPECT_EQ(step.clip->type(), ClipType::freefall);
            EXPECT_GE(step.slowMoFactor.destinationUnits, step.slowMoFactor.sourceUnits);
        } else {
            EXPECT_EQ(step.slowMoFactor.destinationUnits, step.slowMoFactor.sourceUnits);
        }
    }
    // The lengths add up to the edit: the steps' main stretches and the last one's fade.
    const auto& last = steps.back();
    const double lastFade = last.destinationFadeRange ? seconds(last.destinationFadeRange->duration) : 0;
    EXPECT_NEAR(seconds(plan.preRenderedIntroLength()) + mainDurations + lastFade, editEnd, 1e-6);

    // The music lasts to the end of the edit.
    ASSERT_TRUE(plan.musicRange());
    EXPECT_GE(seconds(plan.musicRange()->start), -1e-9);
    EXPECT_GE(seconds(plan.musicRange()->end()), editEnd - 1e-9);

    // The short portrait render is the only portrait one.
    EXPECT_EQ(renderKind::portrait(plan.renderType().kind), plan.renderType().kind == RenderKind::insta);
    EXPECT_EQ(plan.renderType(), request.renderType);
}

TEST(PlanProperties, EveryRenderTypeOnEveryFixtureJumpKeepsTheRules) {
    for (const auto& jump : jumps()) {
        SCOPED_TRACE(jump.name);
        const FixtureJump folder(jump.spec);
        for (const auto& type : RenderType::allTypes()) {
            SCOPED_TRACE(type.id());
            const auto plan = run(FolderPlan::make(folder.projectFolder(), {type}, folder.options()));
            checkPlan(plan, jump.spec, {type});
        }
    }
}

// The slowed stretches of a plan: file, source start and length in ticks.
std::set<std::tuple<std::string, std::int64_t, std::int64_t>> slowed(const RenderPlan& plan) {
    std::set<std::tuple<std::string, std::int64_t, std::int64_t>> out;
    for (const auto& step : plan.videoSteps())
        if (step.isSlowmo)
            out.insert({step.clip->url().toString().toStdString(),
                        std::llround(seconds(step.sourceRange.start) / kTick),
                        std::llround(seconds(step.sourceRange.duration) / kTick)});
    return out;
}

// Without the dropzone's slow motion the clip steps add none: the full and freefall renders of one camera have
// no slowed step, and the others keep only the fixed slowed moments their recipes have either way.
TEST(PlanProperties, WithoutSlowMotionOnlyTheRecipesFixedMomentsAreSlowed) {
    const auto spec = JumpSpec::tandem();
    const FixtureJump folder(spec);
    for (const auto& type : RenderType::allTypes()) {
        SCOPED_TRACE(type.id());
        PlanRequest request{type};
        request.honoursSlowMo = false;
        const auto without = run(FolderPlan::make(folder.projectFolder(), request, folder.options()));
        checkPlan(without, spec, request);
        const auto with = run(FolderPlan::make(folder.projectFolder(), {type}, folder.options()));
        const auto off = slowed(without), on = slowed(with);
        EXPECT_TRUE(std::includes(on.begin(), on.end(), off.begin(), off.end()));
        if (type.source != RenderSource::both &&
            (type.kind == RenderKind::main || type.kind == RenderKind::freefall)) {
            EXPECT_TRUE(off.empty());
        }
    }
}

} // namespace
} // namespace vlm::test
