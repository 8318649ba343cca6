// The scene rules by duration, confident frame counts and shares, the interview test and loading many clips.
#include "Velmora/Models/TypeAllocator/AnalysedClip.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"

namespace vlm::test {
namespace {

using AnalysedClipTests = AllocatorEnvironment;

// Neighbouring rows sit on either side of a limit. A clip has to be long enough, and then either a
// frame count or, for some types, a share of the labelled frames lets it pass.
TEST_F(AnalysedClipTests, SceneRulesByDurationCountAndShare) {
    struct Case {
        const char* name;
        ClipType type;
        std::optional<CameraType> camera;
        double seconds;
        std::optional<Scenes> scenes; // none: no analysis
        bool expected;
    };
    const auto labels = [](std::vector<std::pair<std::string, int>> l) { return Scenes{std::move(l)}; };
    // Canopy fails with 10 of 30 frames (33%) and passes with 10 of 20 (50%). A handcam landing
    // fails with 5 of 5, so share doesn't help there. A videographer landing passes with 7 of 13
    // (54%) but fails with 7 of 14, so its share must be above one half, while 8 of 100 passes on
    // count. Scenes{{}, 40} is an analysis without labels and nullopt is no analysis; both fail
    // canopy.
    const std::vector<Case> cases{
        {"intro interview always", ClipType::introInterview, std::nullopt, 1, std::nullopt, true},
        {"canopy one frame short of the minimum", ClipType::canopy, std::nullopt, 5.9, labels({{"h_canopy", 30}}), false},
        {"canopy exactly at the minimum", ClipType::canopy, std::nullopt, 6.0, labels({{"h_canopy", 11}}), true},
        {"canopy 10 frames of 30", ClipType::canopy, std::nullopt, 6, labels({{"h_canopy", 10}, {"other", 20}}), false},
        {"canopy 10 frames of 20", ClipType::canopy, std::nullopt, 6, labels({{"h_canopy", 10}, {"other", 10}}), true},
        {"canopy without analysis", ClipType::canopy, std::nullopt, 60, std::nullopt, false},
        {"canopy without confident frames", ClipType::canopy, std::nullopt, 60, Scenes{{}, 40}, false},
        {"handcam landing 6 frames", ClipType::landing, CameraType::handcam, 10, labels({{"h_landed", 6}}), true},
        {"handcam landing 5 frames only", ClipType::landing, CameraType::handcam, 10, labels({{"h_landed", 5}}), false},
        {"handcam landing too short", ClipType::landing, CameraType::handcam, 9.9, labels({{"v_landing", 20}}), false},
        {"videographer landing 7 of 13", ClipType::landing, CameraType::videographer, 4,
         labels({{"v_landing", 7}, {"other", 6}}), true},
        {"videographer landing 7 of 14", ClipType::landing, CameraType::videographer, 4,
         labels({{"v_landing", 7}, {"other", 7}}), false},
        {"videographer landing 8 of 100", ClipType::landing, CameraType::videographer, 4,
         labels({{"h_landed", 8}, {"other", 92}}), true},
        {"exit interview 16 frames", ClipType::exitInterview, std::nullopt, 6, labels({{"interview", 16}, {"other", 40}}), true},
        {"exit interview 15 of 31", ClipType::exitInterview, std::nullopt, 6, labels({{"interview", 15}, {"other", 16}}), false},
        {"freefall 41 frames", ClipType::freefall, std::nullopt, 30, labels({{"v_freefall", 41}, {"other", 100}}), true},
        {"freefall too short", ClipType::freefall, std::nullopt, 29.9, labels({{"h_freefall", 100}}), false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedClip clip(analysedClip("GX01000" + std::to_string(n++) + ".MP4", c.seconds, c.scenes));
        drive(clip.loadAnalysis());
        EXPECT_EQ(clip.couldBe(c.type, c.camera), c.expected);
        // couldBeLanding must agree with couldBe for landings, so a change to just one of the two
        // rules fails here.
        if (c.type == ClipType::landing) {
            EXPECT_EQ(clip.couldBeLanding(c.camera), c.expected);
        }
    }
}

// A label of the viewing camera brings in its twin from the other camera, appended after the
// listed labels and not added twice. Without a camera, or for the other camera's label, the list
// comes back unchanged. The vectors are compared in order, so the place of the twins counts too.
TEST_F(AnalysedClipTests, TheCamerasViewJoinsEachLabelToItsTwin) {
    using C = ClassificationType;
    struct Case {
        const char* name;
        std::vector<C> labels;
        std::optional<CameraType> camera;
        std::vector<C> expected;
    };
    const std::vector<Case> cases{
        {"no view", {C::handcamFreefall}, std::nullopt, {C::handcamFreefall}},
        {"handcam freefall", {C::handcamFreefall}, CameraType::handcam, {C::handcamFreefall, C::videographerFreefall}},
        {"handcam canopy", {C::handcamCanopy}, CameraType::handcam, {C::handcamCanopy, C::videographerOpened}},
        {"a videographer's label in a handcam's list stays alone", {C::videographerLanding}, CameraType::handcam,
         {C::videographerLanding}},
        {"both twins listed already", {C::handcamLanded, C::videographerLanding}, CameraType::videographer,
         {C::handcamLanded, C::videographerLanding}},
        {"videographer freefall and opened", {C::videographerFreefall, C::videographerOpened}, CameraType::videographer,
         {C::videographerFreefall, C::videographerOpened, C::handcamFreefall, C::handcamCanopy}},
        {"interview has no twin", {C::interview}, CameraType::handcam, {C::interview}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnalysedClip::inView(c.labels, c.camera), c.expected);
    }

    // The rules of a source's clip read the labels in its camera's view.
    const Scenes scenes{{{"v_opened", 11}, {"other", 20}}};
    // The view comes from the camera given at construction. Passing handcam to couldBe on a clip
    // made without one doesn't widen the labels, so two clips with equal scenes answer
    // differently.
    AnalysedClip handcam(analysedClip("GX04000.MP4", 10, scenes), CameraType::handcam);
    AnalysedClip unknown(analysedClip("GX04001.MP4", 10, scenes));
    drive(handcam.loadAnalysis());
    drive(unknown.loadAnalysis());
    EXPECT_TRUE(handcam.couldBe(ClipType::canopy, CameraType::handcam));
    EXPECT_EQ(handcam.count({ClassificationType::handcamCanopy}), 11);
    EXPECT_FALSE(unknown.couldBe(ClipType::canopy, CameraType::handcam));
    EXPECT_EQ(unknown.count({ClassificationType::handcamCanopy}), 0);
}

TEST_F(AnalysedClipTests, AMissingAnalysisIsLoggedAndFailsTheRules) {
    LogCapture log;
    // 60 s is long enough for an exit interview, which passes at 6 s above, so the false answers
    // come from the missing analysis and not from the length.
    AnalysedClip clip(analysedClip("GX010001.MP4", 60, std::nullopt));
    drive(clip.loadAnalysis());
    EXPECT_FALSE(clip.analysis());
    EXPECT_EQ(log.count("Unexpected nil analysis for clip: 2024_0511_0839#A/GX010001.MP4"), 1u);
    EXPECT_FALSE(clip.couldBe(ClipType::exitInterview, CameraType::handcam));
    EXPECT_FALSE(clip.couldBeInterview(0));
    EXPECT_EQ(clip.count({ClassificationType::other}), 0);
}

// The window is 20 s from the given start, end excluded. 120 frames in 60 s are two a second, so
// faces from 10 to 15 s cover 10 frames, and faces up to 14.5 s cover 9, one too few.
TEST_F(AnalysedClipTests, InterviewNeedsTenGoodFacesInTwentySeconds) {
    struct Case {
        const char* name;
        Scenes::Faces faces;
        double start;
        bool expected;
    };
    // From start 10 the window ends at 30 s: faces from 25 s give 25 to 29.5, again 10 frames, and
    // faces from 30 s give none. As 0.1f is slightly larger than the double 0.1, comparing the
    // quality with a double would let the third row pass.
    const std::vector<Case> cases{
        {"10 faces", {10, 15, 0.11f}, 10, true},
        {"9 faces", {10, 14.5, 0.11f}, 10, false},
        {"10 faces of quality 0.1", {10, 15, 0.1f}, 10, false},
        {"faces before the start", {0, 10, 0.9f}, 10, false},
        {"faces at the end of the range", {25, 40, 0.9f}, 10, true},
        {"faces after the range", {30, 40, 0.9f}, 10, false},
        {"start beyond the end", {0, 60, 0.9f}, 70, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysedClip clip(analysedClip("GX02000" + std::to_string(n++) + ".MP4", 60, Scenes{{}, 120, {c.faces}}));
        drive(clip.loadAnalysis());
        EXPECT_EQ(clip.couldBeInterview(c.start), c.expected);
    }
}

// Results must stand at the index of their clips. The clip at index 2 is the one given a card
// text, so results in the wrong place also show up in qrCode().
TEST_F(AnalysedClipTests, LoadAllKeepsClipOrderAndCountsProgress) {
    ClipList clips;
    for (int i = 0; i < 5; ++i)
        clips.push_back(analysedClip("GX03000" + std::to_string(i) + ".MP4", 10, Scenes{{{"other", 1}}},
                                     i == 2 ? std::optional<std::string>("card") : std::string()));
    auto progress = TYProgress::make(0, 0);
    const auto loaded = drive(AnalysedClip::loadAll(clips, progress));
    // ASSERT, so that a short result stops the test before loaded[i] reads past the end.
    ASSERT_EQ(loaded.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(loaded[i]->clip(), clips[i]);
        EXPECT_TRUE(loaded[i]->analysis());
        EXPECT_EQ(loaded[i]->proposedType(), ClipType::undetermined);
        EXPECT_EQ(loaded[i]->qrCode().has_value(), i == 2);
    }
    EXPECT_EQ(loaded[2]->qrCode(), "card");
    settle();
    EXPECT_EQ(progress->required(), 5);
    EXPECT_EQ(progress->done(), 5);

    // An empty list gives an empty result, and required() ends at 0 although this progress was
    // made with a 3.
    auto empty = TYProgress::make(3, 0);
    EXPECT_TRUE(drive(AnalysedClip::loadAll({}, empty)).empty());
    settle();
    EXPECT_EQ(empty->required(), 0);
}

} // namespace
} // namespace vlm::test
