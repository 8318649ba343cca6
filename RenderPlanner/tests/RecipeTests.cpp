/*
 * Plans whole videos from one invented two-camera jump, holds the resulting JSON against stored
 * golden files, then checks the recipes behind those plans step by step. fixtureJump feeds plan,
 * plan runs RenderPlanner::makePlan to its end, and expectGolden compares the outcome with the
 * file that goldenPath names. The recipe tests look up steps by index, so they depend on the order
 * of steps inside a recipe. Most plans get freshly built footage, downloads and audio group maker,
 * which keeps one plan from influencing the next.
 */
#include "RenderPlanner/RecipeBook.h"
#include "RenderPlanner/PlannerText.h"
#include "RenderPlanner/RecipeSteps.h"
#include "RenderPlanner/VIPSteps.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "PlannerFakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace vlm {
namespace {

using test::clip;
using test::secs;

// Answers asset requests from a map in memory, so planning waits for no real download. The lengths
// and file names set here can show up in the golden plans, so changing them may mean writing those
// files again.
class Downloads : public DownloadClipProvider {
public:
    Downloads() {
        clips[IdentityAsset::intro] = clip(ClipType::introClip, 5, "dz-intro.mp4");
        clips[IdentityAsset::introPortrait] = clip(ClipType::introClip, 5, "dz-intro.portrait.mp4");
        clips[IdentityAsset::outro] = clip(ClipType::outroClip, 8, "dz-outro.mp4");
    }
    std::map<IdentityAsset, std::shared_ptr<Clipish>> clips;
    QCoro::Task<std::shared_ptr<Clipish>> downloadedClip(IdentityAsset asset) override {
        const auto it = clips.find(asset);
        // An asset that is not in the map gives a null clip, not an error.
        co_return it == clips.end() ? nullptr : it->second;
    }
};

// One tandem jump filmed by both cameras: story clips on the ground, the freefall, canopy, landing and
// interview, with a QR code clip the planner must leave out and a censored stretch of canopy.
Perspectives fixtureJump() {
    // The clips are listed in filming order, and that order is part of the fixture. Ten clips go
    // to the videographer, a number CookingTwiceConsumesNothingOfTheFootage relies on.
    ClipishList videographer;
    videographer.push_back(clip(ClipType::qrCode, 4, "v00-qr.mp4"));
    videographer.push_back(clip(ClipType::introInterview, 12, "v01-hello.mp4"));
    // Gives v02, v03 and v04 with lengths of 8, 9 and 10 s, so a golden plan shows which story
    // clip was picked.
    for (int i = 0; i < 3; ++i)
        videographer.push_back(clip(ClipType::regular, 8 + i, "v0" + std::to_string(2 + i) + "-story.mp4"));
    auto vFreefall = clip(ClipType::freefall, 90, "v05-freefall.mp4");
    // Points are in clip time, not counted from the trimmed start. Exit at 20 s and opening at 75
    // s both lie inside the trimmed 5…85 s.
    vFreefall->trim(5, 85).point(InterestType::exit, 20).point(InterestType::opening, 75);
    // The best single moment (40 s) lies outside the best stretch (44…45.5 s), so a plan reveals
    // which of the two a step used.
    vFreefall->m_bestSelfie = secs(40);
    vFreefall->m_bestSelfieRange = test::range(44, 45.5);
    videographer.push_back(vFreefall);
    videographer.push_back(clip(ClipType::regular, 6, "v06-plane.mp4"));
    auto vLanding = clip(ClipType::landing, 15, "v07-landing.mp4");
    vLanding->point(InterestType::landing, 8);
    vLanding->m_bestSelfie = secs(9);
    videographer.push_back(vLanding);
    videographer.push_back(clip(ClipType::exitInterview, 20, "v08-interview.mp4"));
    videographer.push_back(clip(ClipType::regular, 7, "v09-after.mp4"));

    ClipishList handcam;
    handcam.push_back(clip(ClipType::introInterview, 10, "h01-hello.mp4"));
    handcam.push_back(clip(ClipType::regular, 8, "h02-story.mp4"));
    handcam.push_back(clip(ClipType::regular, 6, "h03-story.mp4"));
    // Untrimmed, and with a best stretch but no best single moment, so it takes other paths than
    // the videographer's freefall. The time from exit to opening is 55 s on both cameras.
    auto hFreefall = clip(ClipType::freefall, 80, "h04-freefall.mp4");
    hFreefall->point(InterestType::exit, 15).point(InterestType::opening, 70);
    hFreefall->m_bestSelfieRange = test::range(38, 39.5);
    handcam.push_back(hFreefall);
    auto canopy = clip(ClipType::canopy, 30, "h05-canopy.mp4");
    // A shot that spans this stretch is split around it with half a second of margin on either
    // side, so 11.5…14.5 s goes missing from the video.
    canopy->censor(12, 14);
    handcam.push_back(canopy);
    handcam.push_back(clip(ClipType::canopy, 40, "h06-canopy.mp4"));
    auto hLanding = clip(ClipType::landingAndInterview, 25, "h07-landing.mp4");
    hLanding->point(InterestType::landing, 10);
    // With listening honoured, true lets a step keep its own sound for this clip; an unset value
    // would bring in the step's interview sound.
    hLanding->m_listen = true;
    handcam.push_back(hLanding);
    handcam.push_back(clip(ClipType::regular, 5, "h08-after.mp4"));

    return Perspectives({{CameraType::videographer, videographer, true}, {CameraType::handcam, handcam, false}},
                        std::make_shared<Downloads>());
}

// Only the name is given; the six optional details stay empty.
std::shared_ptr<DropzoneDisplayDetails> dropzone() {
    return std::make_shared<DropzoneDisplayDetails>("Skydive Fixture", std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
}

// Builds the footage and the audio group maker again on each call, so two calls with equal
// requests start from equal state.
RenderPlan plan(const PlanRequest& request) {
    return test::run(RenderPlanner::makePlan(fixtureJump(), nullptr, dropzone(), request, numberedAudioGroups()));
}

// The suffix keeps plans of one type but different options apart. Without it, the handcam main
// plan made with "-no-slowmo" would be held against the file of the plain one.
std::filesystem::path goldenPath(const RenderType& type, const std::string& suffix = "") {
    return std::filesystem::path(VLM_PLANNER_GOLDEN_DIR) / (type.id() + suffix + ".json");
}

// Compares parsed JSON, so the layout of the stored file does not matter. The ASSERT returns from
// this helper only: a missing file fails the test, but the caller's loop still goes on to the next
// type.
void expectGolden(const RenderPlan& plan, const std::filesystem::path& path) {
    const nlohmann::json actual = plan.toJson();
    // Only the presence of the variable counts; even an empty value rewrites the files. The
    // comparison below then reads what was just written, so a changed plan does not fail in this
    // mode and has to be judged from the changed file.
    if (std::getenv("VLM_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(path.parent_path());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading below.
        std::ofstream(path) << actual.dump(2) << "\n";
    }
    std::ifstream in(path);
    ASSERT_TRUE(in) << "missing golden plan " << path;
    const auto expected = nlohmann::json::parse(in);
    // The printed patch leads from the stored plan to the new one, so its values are the new ones.
    EXPECT_EQ(actual, expected) << "plan differs from " << path << ":\n" << nlohmann::json::diff(expected, actual).dump(1);
    // The plan reads back as written.
    EXPECT_EQ(RenderPlan::fromJson(actual).toJson(), actual);
}

// Reports a flip at 40 s for whatever file and bounds it is asked about. That lies between exit
// and opening on both fixture cameras (20…75 s and 15…70 s).
class FlipAt : public FlipFinder {
public:
    QCoro::Task<std::optional<double>> firstFlipTime(std::filesystem::path, double, double) override {
        co_return 40.0;
    }
};

const RenderType comboTypes[] = {
    {RenderKind::main, RenderSource::both},
    {RenderKind::freefall, RenderSource::both},
    {RenderKind::highlights, RenderSource::both},
    {RenderKind::insta, RenderSource::both},
};

// With comboTypes this makes twelve types, the same twelve that RecipeChoice lists. A new type
// needs a row in one of the two tables to have its golden file checked.
const RenderType singleCameraTypes[] = {
    {RenderKind::main, RenderSource::videographer},       {RenderKind::main, RenderSource::selfie},
    {RenderKind::freefall, RenderSource::videographer},   {RenderKind::freefall, RenderSource::selfie},
    {RenderKind::highlights, RenderSource::videographer}, {RenderKind::highlights, RenderSource::selfie},
    {RenderKind::insta, RenderSource::videographer},      {RenderKind::insta, RenderSource::selfie},
};

TEST(RecipeBook, GoldenPlansOfTheSingleCameraRecipes) {
    for (const auto& type : singleCameraTypes) {
        SCOPED_TRACE(type.id());
        expectGolden(plan({type}), goldenPath(type));
    }
    const RenderType main{RenderKind::main, RenderSource::videographer};
    expectGolden(plan({main, true, AudioMixStyle::environmental, true}), goldenPath(main, "-environmental-extra"));
    const RenderType handcamMain{RenderKind::main, RenderSource::selfie};
    expectGolden(plan({handcamMain, false}), goldenPath(handcamMain, "-no-slowmo"));
}

TEST(RecipeBook, GoldenPlansOfTheComboRecipes) {
    for (const auto& type : comboTypes) {
        SCOPED_TRACE(type.id());
        expectGolden(plan({type}), goldenPath(type));
    }
    const RenderType main{RenderKind::main, RenderSource::both};
    // Calls the planner directly because plan takes no flip finder. The footage, dropzone and
    // audio groups are the same as in plan.
    const auto withFlip = test::run(RenderPlanner::makePlan(fixtureJump(), nullptr, dropzone(),
                                                            {main, true, AudioMixStyle::environmental, false},
                                                            numberedAudioGroups(), std::make_shared<FlipAt>()));
    expectGolden(withFlip, goldenPath(main, "-environmental-flip"));
}

// Catches ids or orderings that differ from one run to the next. Audio group numbering has to
// begin at the same point for each plan, or the JSON would differ.
TEST(RecipeBook, PlansAreReproducible) {
    for (const auto& type : RenderType::allTypes())
        EXPECT_EQ(plan({type}).toJson(), plan({type}).toJson()) << type.id();
}

TEST(RecipeBook, RecipeChoice) {
    struct Row {
        RenderKind kind;
        RenderSource source;
        const char* name;
        std::size_t steps;
    };
    // The step count includes the closing downloaded step, so "Videographer Full" with 9 steps has
    // indices 0 to 8.
    const Row rows[] = {
        {RenderKind::main, RenderSource::videographer, "Videographer Full", 9},
        {RenderKind::main, RenderSource::selfie, "Handcam Full", 9},
        {RenderKind::freefall, RenderSource::videographer, "Freefall", 3},
        {RenderKind::freefall, RenderSource::selfie, "Freefall", 4},
        {RenderKind::highlights, RenderSource::videographer, "Videographer Highlight", 8},
        {RenderKind::highlights, RenderSource::selfie, "Handcam Highlight", 9},
        {RenderKind::insta, RenderSource::videographer, "Videographer Insta", 6},
        {RenderKind::insta, RenderSource::selfie, "Handcam Insta", 7},
        {RenderKind::main, RenderSource::both, "Combo Full", 19},
        {RenderKind::freefall, RenderSource::both, "Combo Freefall", 13},
        {RenderKind::highlights, RenderSource::both, "Combo Highlight", 13},
        {RenderKind::insta, RenderSource::both, "Combo Insta", 9},
    };
    for (const auto& row : rows) {
        const auto recipe = RenderChef::recipe({row.kind, row.source}, AudioMixStyle::mostlyMusic, false);
        ASSERT_TRUE(recipe);
        EXPECT_EQ(recipe->name, row.name);
        EXPECT_EQ(recipe->steps.size(), row.steps) << row.name;
        // Highlights end on the intro asset, insta on its portrait form, the others on the outro.
        const auto* last = dynamic_cast<const RecipeDownloadedStep*>(recipe->steps.back().get());
        // The cast gives null when the last step is of another type. The ASSERT stops before the
        // pointer is used and ends the whole test, so later rows go unchecked.
        ASSERT_TRUE(last) << row.name;
        EXPECT_EQ(last->type, row.kind == RenderKind::highlights ? IdentityAsset::intro
                              : row.kind == RenderKind::insta    ? IdentityAsset::introPortrait
                                                                 : IdentityAsset::outro);
    }
}

TEST(RecipeBook, MainOptionsChangeOnlyTheirCells) {
    const auto plain = recipeBook::videographerFull(AudioMixStyle::mostlyMusic, false);
    const auto env = recipeBook::videographerFull(AudioMixStyle::environmental, true);
    // The index is a position in the recipe, so inserting a step shifts the numbers below. at()
    // throws past the end, the cast gives null for another step type, and the pointer is valid
    // only while the recipe lives.
    const auto clipStep = [](const Recipe& r, std::size_t i) {
        return dynamic_cast<const RecipeClipStep*>(r.steps.at(i).get());
    };
    EXPECT_EQ(clipStep(plain, 2)->maxNumber, 8);
    EXPECT_EQ(clipStep(env, 2)->maxNumber, 12);
    EXPECT_EQ(clipStep(env, 2)->soundStrategy, SoundStrategy::sourceWithLowMusic);
    EXPECT_EQ(clipStep(env, 3)->soundStrategy, SoundStrategy::videographerFreefallPlusAmbient);
    EXPECT_EQ(clipStep(env, 4)->soundStrategy, SoundStrategy::sourceWithLowMusic);
    EXPECT_EQ(clipStep(env, 7)->soundStrategy, SoundStrategy::sourceWithLowMusic);
    // These steps must sound the same under both mixes; they are the cells the options leave
    // alone.
    for (std::size_t i : {1u, 5u, 6u})
        EXPECT_EQ(clipStep(env, i)->soundStrategy, clipStep(plain, i)->soundStrategy) << i;
    // The temporary recipe lives until the comparison is done, so the pointer into it is still
    // good when the strategy is read.
    EXPECT_EQ(clipStep(recipeBook::handcamFull(AudioMixStyle::environmental, false), 3)->soundStrategy,
              SoundStrategy::handcamFreefallPlusAmbient);

    // The other kinds ignore both options.
    for (const auto& type : RenderType::allTypes()) {
        if (type.kind == RenderKind::main)
            continue;
        // Compares whole plans instead of recipes, so an option that took effect later in planning
        // would show up too.
        EXPECT_EQ(plan({type, true, AudioMixStyle::environmental, true}).toJson(), plan({type}).toJson()) << type.id();
    }
}

TEST(RecipeBook, ComboOptionsChangeOnlyTheirCells) {
    const auto env = recipeBook::comboFull(AudioMixStyle::environmental, true);
    const auto plain = recipeBook::comboFull(AudioMixStyle::mostlyMusic, false);
    const auto vipStep = [](const Recipe& r, std::size_t i) {
        return dynamic_cast<const RecipeVIPStep*>(r.steps.at(i).get());
    };
    const auto clipStep = [](const Recipe& r, std::size_t i) {
        return dynamic_cast<const RecipeClipStep*>(r.steps.at(i).get());
    };
    for (std::size_t i : {3u, 4u, 6u, 8u, 9u})
        EXPECT_EQ(vipStep(env, i)->soundStrategy, SoundStrategy::videographerFreefallPlusAmbient) << i;
    // Step 5 shows the handcam, so the environmental mix gives it the handcam's ambient sound
    // while its neighbours get the videographer's.
    EXPECT_EQ(vipStep(env, 5)->soundStrategy, SoundStrategy::handcamFreefallPlusAmbient);
    EXPECT_EQ(vipStep(plain, 5)->soundStrategy, SoundStrategy::handcamFreefall);
    // Step 7 has a type of its own and is cast separately from the steps read through vipStep.
    EXPECT_EQ(dynamic_cast<const RecipeVIPMainFreefallStep*>(env.steps.at(7).get())->soundStrategy,
              SoundStrategy::videographerFreefallPlusAmbient);
    for (std::size_t i : {2u, 14u, 17u})
        EXPECT_EQ(clipStep(env, i)->soundStrategy, SoundStrategy::sourceWithLowMusic) << i;
    EXPECT_EQ(clipStep(env, 2)->maxNumber, 12);
    EXPECT_EQ(vipStep(env, 10)->soundStrategy, SoundStrategy::sourceWithLowMusic);
    // Stays on music alone even under the environmental mix.
    for (std::size_t i : {11u, 12u})
        EXPECT_EQ(clipStep(env, i)->soundStrategy, SoundStrategy::justMusic) << i;
    // The handcam's slow exit runs 2 s past the exit in the full combo, 3 s in the freefall combo.
    EXPECT_EQ(vipStep(plain, 5)->to.seconds, 2);
    EXPECT_EQ(vipStep(recipeBook::comboFreefall(), 3)->to.seconds, 3);
    EXPECT_EQ(vipStep(recipeBook::comboFreefall(), 3)->soundStrategy, SoundStrategy::videographerFreefall);
}

// What the editor's order problem says a camera's main video leaves out is what that video's plan leaves out.
TEST(RecipeBook, TypesLeftOutAreTheTypesTheMainPlanLacks) {
    using T = ClipType;
    // The first row is the natural order. The others move the freefall or an interview, swap
    // canopy and landing, omit types, or add clips that are not usable footage, because a recipe
    // runs through the clips in one direction and can lose what comes too early or too late.
    const std::vector<std::vector<ClipType>> orders = {
        {T::introInterview, T::regular, T::freefall, T::canopy, T::landing, T::exitInterview},
        {T::freefall, T::introInterview, T::canopy, T::landing, T::exitInterview},
        {T::introInterview, T::canopy, T::landing, T::freefall},
        {T::introInterview, T::freefall, T::landing, T::canopy, T::exitInterview},
        {T::exitInterview, T::landing, T::introInterview},
        {T::qrCode, T::canopy, T::skip, T::freefall, T::regular},
    };
    for (const auto camera : {CameraType::handcam, CameraType::videographer}) {
        for (const auto& order : orders) {
            std::string name = camera == CameraType::handcam ? "handcam:" : "videographer:";
            ClipishList clips;
            for (std::size_t i = 0; i < order.size(); ++i) {
                auto c = clip(order[i], 40, std::to_string(i) + ".mp4");
                // The freefall strategies find no range without an opening point, so a bare clip
                // would count as left out for the wrong reason.
                if (order[i] == T::freefall)
                    c->point(InterestType::exit, 5).point(InterestType::opening, 30);
                if (order[i] == T::landing)
                    c->point(InterestType::landing, 10);
                clips.push_back(c);
                name += ' ' + clipTypeCaseName(order[i]);
            }
            SCOPED_TRACE(name);
            const RenderType type{RenderKind::main,
                                  camera == CameraType::handcam ? RenderSource::selfie : RenderSource::videographer};
            const auto planned = test::run(RenderPlanner::makePlan(
                Perspectives({{camera, clips, true}}, std::make_shared<Downloads>()), nullptr, dropzone(), {type},
                numberedAudioGroups()));
            std::vector<ClipType> lacking;
            for (const auto t : order) {
                // An order holds a type at most once, so one step with that type proves it is
                // shown. Downloaded intro and outro clips have types of their own and cannot
                // match.
                const bool shown = std::any_of(planned.videoSteps().begin(), planned.videoSteps().end(),
                                               [&](const CalculatedVideoStep& step) { return step.clip->type() == t; });
                // Types the planner never uses are not reported as left out. The list keeps
                // filming order without repeats, and the comparison below is sensitive to that
                // order.
                if (RenderChef::usable(t) && !shown && std::find(lacking.begin(), lacking.end(), t) == lacking.end())
                    lacking.push_back(t);
            }
            EXPECT_EQ(RenderChef::typesLeftOut(camera, order), lacking);
        }
    }
}

// Hands the same footage object to the planner twice, unlike plan, which builds it anew. Steps
// consume clips from their queues, and this shows that the consuming does not reach the caller's
// clips.
TEST(RecipeBook, CookingTwiceConsumesNothingOfTheFootage) {
    const auto jump = fixtureJump();
    const RenderType type{RenderKind::main, RenderSource::videographer};
    const auto first = test::run(RenderPlanner::makePlan(jump, nullptr, dropzone(), {type}, numberedAudioGroups()));
    const auto second = test::run(RenderPlanner::makePlan(jump, nullptr, dropzone(), {type}, numberedAudioGroups()));
    EXPECT_EQ(first.toJson(), second.toJson());
    EXPECT_EQ(jump.clips(CameraType::videographer).size(), 10u);
}

} // namespace
} // namespace vlm
