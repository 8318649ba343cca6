/*
 * Tests the parts that turn queued clips into shots, from the strategies that choose a range
 * within a clip up to the steps that take clips and add shots. A strategy test calls select on one
 * clip. A step test builds a Kitchen from hand-made queues, runs the step, and then reads
 * kitchen.shots for the result and kitchen.queues for what was consumed. State stays in the
 * kitchen between runs, and several tests use that to run steps one after the other.
 */
#include "RenderPlanner/RecipeSteps.h"
#include "RenderPlanner/SelectionStrategy.h"
#include "RenderTypes/RenderConstants.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "PlannerFakes.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::range;
using test::secs;
using Sel = SelectionStrategy;
using Candidate = ClipSource::Candidate;

// An empty result means that no range was found, which differs from the zero range that Sel::skip
// gives on purpose.
std::optional<MediaTimeRange> select(const Sel& s, Clipish& c) { return test::run(s.selection(c, false)); }

TEST(SelectionStrategy, RangesAroundInterestPoints) {
    auto c = test::clip(ClipType::freefall, 60);
    c->trim(10, 50).point(InterestType::exit, 11).point(InterestType::opening, 45);
    // The wanted -0.5 … 4.5 s slides to start at the trimmed start and keeps its 5 s.
    EXPECT_EQ(select(Sel::freefallExit(Sel::exitRange()), *c), range(10, 15));
    // 43…47 s reaches 2 s to either side of the opening at 45 s and fits inside the trimmed clip.
    EXPECT_EQ(select(Sel::freefallOpening(Sel::openingRange()), *c), range(43, 47));
    EXPECT_EQ(select(Sel::freefall(), *c), range(10, 50));
    EXPECT_EQ(select(Sel::full(), *c), range(10, 50));
    EXPECT_EQ(select(Sel::skip(), *c), MediaTimeRange::zero());
    // Counts back from the trimmed end at 50 s, not from the clip's end at 60 s.
    EXPECT_EQ(select(Sel::last(secs(4)), *c), range(46, 50));

    auto noOpening = test::clip(ClipType::freefall, 60);
    noOpening->point(InterestType::exit, 11);
    // An exit alone is not enough: without an opening point both freefall strategies return
    // nothing instead of guessing an end.
    EXPECT_FALSE(select(Sel::freefall(), *noOpening));
    EXPECT_FALSE(select(Sel::freefallOpening(Sel::openingRange()), *noOpening));
}

TEST(SelectionStrategy, CentreAndSelfieSearches) {
    auto short3 = test::clip(ClipType::regular, 3);
    // A clip shorter than the wanted 4 s is used whole.
    EXPECT_EQ(select(Sel::centre(secs(4)), *short3), range(0, 3));

    auto c = test::clip(ClipType::regular, 10);
    c->m_bestSelfie = secs(1);
    // Centred on 1 s the range would be -1…3 s, so it slides to 0…4 s and keeps its length.
    // Without a best selfie, the 4 s come from the middle of the clip, 3…7 s.
    EXPECT_EQ(select(Sel::bestSelfie(secs(4)), *c), range(0, 4));
    c->m_bestSelfie.reset();
    EXPECT_EQ(select(Sel::bestSelfie(secs(4)), *c), range(3, 7));

    auto ff = test::clip(ClipType::freefall, 100);
    ff->point(InterestType::exit, 20).point(InterestType::opening, 80);
    // No best stretch is set on this clip, so the result is the middle of the searched range: 50 s
    // with 3 s to either side. m_searches records the range that was asked for, 10 s inside the
    // exit and the opening.
    EXPECT_EQ(select(Sel::freefallSelfie(secs(6)), *ff), range(47, 53));
    ASSERT_EQ(ff->m_searches.size(), 1u);
    EXPECT_EQ(ff->m_searches[0], range(30, 70));

    // Without an opening point: the best average stretch of the whole trimmed clip.
    auto noOpening = test::clip(ClipType::freefall, 100);
    noOpening->point(InterestType::exit, 20);
    noOpening->m_bestSelfieRange = range(60, 66);
    EXPECT_EQ(select(Sel::freefallSelfie(secs(6)), *noOpening), range(60, 66));
    EXPECT_EQ(noOpening->m_searches.at(0), range(0, 100));
}

TEST(SelectionStrategy, LandingSelfieSearchesAroundTheLandingOfAnInterviewClip) {
    auto landing = test::clip(ClipType::landing, 30);
    landing->point(InterestType::landing, 12);
    select(Sel::bestLandingSelfie(secs(2.5)), *landing);
    // A plain landing clip is searched from end to end, although its landing point is known.
    EXPECT_EQ(landing->m_searches.at(0), range(0, 30));

    auto interview = test::clip(ClipType::landingAndInterview, 30);
    interview->point(InterestType::landing, 12);
    // The search covers 2…17 s, from 10 s before the landing to 5 s after it. Nothing is set as
    // best, so the 2.5 s lie around its middle at 9.5 s. This keeps the interview that follows the
    // landing out of the search.
    EXPECT_EQ(select(Sel::bestLandingSelfie(secs(2.5)), *interview), MediaTimeRange::fromTo(secs(8.25), secs(10.75)));
    EXPECT_EQ(interview->m_searches.at(0), range(2, 17));
}

// The recipe has no steps because the tests run their steps directly, and there is no download
// provider, so this kitchen suits only steps that work on queued clips.
Kitchen kitchenWith(std::vector<PerspectiveQueue> queues, bool honoursSlowMo = true, bool listen = true) {
    return Kitchen(Recipe{"Test", {}}, honoursSlowMo, listen, false, nullptr, std::move(queues));
}

// Each letter in flags switches on one behaviour: C the crescendo, S slow motion, K skipping
// groups of other types, M consuming the matched group. A letter left out turns it off, and letter
// order does not matter.
RecipeClipStep clipStep(ClipType type, int max, const char* flags) {
    RecipeClipStep s;
    s.clipType = type;
    s.source = {{Candidate::ofCamera(CameraType::videographer)}};
    s.maxNumber = max;
    s.videoCrossfade = secs(0.5);
    s.hasCreschendo = std::string(flags).find('C') != std::string::npos;
    s.hasSlowmo = std::string(flags).find('S') != std::string::npos;
    s.canSkipNonMatchingTypes = std::string(flags).find('K') != std::string::npos;
    s.consumesMatchingClips = std::string(flags).find('M') != std::string::npos;
    return s;
}

TEST(RecipeClipStep, PicksTheEndsOfTheGroupAndConsumesIt) {
    ClipishList five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(test::clip(ClipType::regular, 10, 'r' + std::to_string(i) + ".mp4"));
    struct Row {
        int max;
        std::vector<std::string> names;
    };
    // Clips are taken from both ends of the group, and an odd number favours the start: 3 of 5
    // gives r1, r2 and r5. A maximum above the group size takes them all.
    for (const Row& row : {Row{3, {"r1.mp4", "r2.mp4", "r5.mp4"}}, Row{4, {"r1.mp4", "r2.mp4", "r4.mp4", "r5.mp4"}},
                           Row{8, {"r1.mp4", "r2.mp4", "r3.mp4", "r4.mp4", "r5.mp4"}}, Row{0, {}}}) {
        SCOPED_TRACE(row.max);
        auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {five})});
        test::run(clipStep(ClipType::regular, row.max, "M").run(kitchen));
        std::vector<std::string> names;
        for (const auto& s : kitchen.shots)
            names.push_back(s.clip->path().filename().string());
        EXPECT_EQ(names, row.names);
        // Holds for a maximum of 0 as well: the group is used up even though it gave no shot.
        EXPECT_TRUE(kitchen.queues[0].arrays.empty());
    }
    // Without consuming, the next step sees the same group.
    auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {five})});
    test::run(clipStep(ClipType::regular, 1, "").run(kitchen));
    test::run(clipStep(ClipType::regular, 1, "").run(kitchen));
    ASSERT_EQ(kitchen.shots.size(), 2u);
    EXPECT_EQ(kitchen.shots[0].clip, kitchen.shots[1].clip);
}

TEST(RecipeClipStep, SkipsOtherGroupsOnlyWhenAllowed) {
    test::LogCapture log;
    const auto regular = test::clip(ClipType::regular, 10);
    const auto freefall = test::clip(ClipType::freefall, 60);
    auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{regular}, {freefall}})});
    // Without K only the first group is looked at. It is regular, so the step gives up, logs that,
    // and leaves both groups for the next run.
    test::run(clipStep(ClipType::freefall, 1, "M").run(kitchen));
    EXPECT_TRUE(kitchen.shots.empty());
    EXPECT_EQ(kitchen.queues[0].arrays.size(), 2u);
    EXPECT_EQ(log.count("No source can provide clips for step: freefall"), 1u);

    test::run(clipStep(ClipType::freefall, 1, "KM").run(kitchen));
    ASSERT_EQ(kitchen.shots.size(), 1u);
    EXPECT_EQ(kitchen.shots[0].clip, freefall);
    EXPECT_TRUE(kitchen.queues[0].arrays.empty()) << "the skipped regular group is lost";

    auto interviews = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{regular}})});
    // Nothing in the queue matches and the step still ends quietly without a shot.
    test::run(clipStep(ClipType::landingAndInterview, 1, "KM").run(interviews));
    EXPECT_TRUE(interviews.shots.empty());
}

// Skipping is a way to drop a group from the video: the clip yields no shot but leaves the queue,
// so later steps do not meet it.
TEST(RecipeClipStep, SkipStrategyConsumesWithoutShots) {
    auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{test::clip(ClipType::freefall, 60)}})});
    auto step = clipStep(ClipType::freefall, 1, "KM");
    step.selectionStrategy = Sel::skip();
    test::run(step.run(kitchen));
    EXPECT_TRUE(kitchen.shots.empty());
    EXPECT_TRUE(kitchen.queues[0].arrays.empty());
}

TEST(RecipeClipStep, SlowMotionAtTheExitAndTheCrescendo) {
    struct Row {
        const char* name;
        double exitLocation; // the video exit point is 1 s later (analysis only)
        bool honoursSlowMo;
        std::optional<MediaTimeRange> slowMo;
        double creschendo;
    };
    // With the exit at 17 s the video exit is 18 s, and slow motion gets only the 2 s up to the
    // trimmed end at 20 s. From 13 s it has its full 5 s. The crescendo sits on the video exit
    // even when slow motion is not honoured, and falls back to the selection's start at 5 s when
    // the exit lies outside.
    const Row rows[] = {
        {"exit 2 s before the end", 17, true, range(18, 20), 18},
        {"exit 7 s before the end", 12, true, range(13, 18), 13},
        {"slow motion not honoured", 12, false, std::nullopt, 13},
        {"exit outside the selection", 30, true, std::nullopt, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = test::clip(ClipType::freefall, 60);
        c->trim(5, 20).point(InterestType::exit, row.exitLocation);
        auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{c}})}, row.honoursSlowMo);
        test::run(clipStep(ClipType::freefall, 1, "CSKM").run(kitchen));
        ASSERT_EQ(kitchen.shots.size(), 1u);
        const auto& shot = kitchen.shots[0];
        EXPECT_EQ(shot.selection, range(5, 20));
        EXPECT_EQ(shot.slowMoRange, row.slowMo);
        EXPECT_EQ(shot.creshendo, secs(row.creschendo));
        if (row.slowMo) {
            EXPECT_EQ(shot.slowMoProfile, RenderConstants::slowMoRetimeProfile());
            EXPECT_EQ(shot.slowMoFactor, DurationScale::slowMo3x());
        } else {
            EXPECT_EQ(shot.slowMoFactor, DurationScale::realtime());
        }
    }
}

TEST(RecipeClipStep, ShortSelectionsAndListenToCustomer) {
    test::LogCapture log;
    auto oneSecond = test::clip(ClipType::regular, 1);
    // The selection 0…1 s is too short for a shot, so the step logs it and adds nothing.
    auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{oneSecond}})});
    test::run(clipStep(ClipType::regular, 1, "M").run(kitchen));
    EXPECT_TRUE(kitchen.shots.empty());
    EXPECT_EQ(log.count("Unable to get selection. regular, allowed: 0...1"), 1u);

    struct Row {
        std::optional<bool> listen;
        bool honours;
        SoundStrategy expected;
    };
    // An unset choice uses the step's interview sound, false silences the clip under music, and
    // true keeps the step's own sound. If the kitchen does not honour the choice, it is treated as
    // unset even when it is true.
    const Row rows[] = {
        {std::nullopt, true, SoundStrategy::exitInterview},
        {false, true, SoundStrategy::justMusic},
        {true, true, SoundStrategy::sourceWithLowMusic},
        {true, false, SoundStrategy::exitInterview},
    };
    for (const auto& row : rows) {
        auto c = test::clip(ClipType::landingAndInterview, 10);
        c->m_listen = row.listen;
        auto k = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{c}})}, true, row.honours);
        // The step asks for landing but also accepts the combined landingAndInterview clip, as the
        // single shot below proves.
        auto step = clipStep(ClipType::landing, 1, "KM");
        step.soundStrategy = SoundStrategy::sourceWithLowMusic;
        step.interviewSound = SoundStrategy::exitInterview;
        test::run(step.run(k));
        ASSERT_EQ(k.shots.size(), 1u);
        EXPECT_EQ(k.shots[0].soundStrategy, row.expected);
    }
}

// Starts with an empty map, so a test has to set the assets it wants to exist; others come back as
// null.
class Downloads : public DownloadClipProvider {
public:
    std::map<IdentityAsset, std::shared_ptr<Clipish>> clips;
    QCoro::Task<std::shared_ptr<Clipish>> downloadedClip(IdentityAsset asset) override {
        const auto it = clips.find(asset);
        co_return it == clips.end() ? nullptr : it->second;
    }
};

TEST(RecipeDownloadedStep, IntroAndOutroShots) {
    auto downloads = std::make_shared<Downloads>();
    downloads->clips[IdentityAsset::outro] = test::clip(ClipType::outroClip, 10, "outro.mp4");
    downloads->clips[IdentityAsset::intro] = test::clip(ClipType::introClip, 6, "intro.mp4");
    Kitchen kitchen(Recipe{"Test", {}}, true, true, false, downloads, {});
    test::run(RecipeDownloadedStep(IdentityAsset::outro).run(kitchen));
    test::run(RecipeDownloadedStep(IdentityAsset::intro, MediaTime::zero()).run(kitchen));
    // The portrait intro was never put in the map. The step adds nothing for it, hence two shots
    // from three runs.
    test::run(RecipeDownloadedStep(IdentityAsset::introPortrait).run(kitchen));
    ASSERT_EQ(kitchen.shots.size(), 2u);
    // The 10 s outro starts 0.3 s in and stops 0.5 s early, the length of its crossfade. The
    // intro, run with a zero crossfade, is used from 0 to its full 6 s.
    EXPECT_EQ(kitchen.shots[0].selection, range(0.3, 9.5));
    EXPECT_EQ(kitchen.shots[0].videoCrossfade, secs(0.5));
    EXPECT_EQ(kitchen.shots[0].soundStrategy, SoundStrategy::justSource);
    EXPECT_EQ(kitchen.shots[1].selection, range(0, 6));
    EXPECT_EQ(kitchen.shots[1].videoCrossfade, MediaTime::zero());
    EXPECT_EQ(kitchen.shots[1].soundStrategy, SoundStrategy::introClip);
}

TEST(RecipeRapidIntroStep, CutsSpreadFromTheExitToTheSelfie) {
    auto c = test::clip(ClipType::freefall, 120);
    // The video exit point is the analysis' 19 s plus 1 s.
    c->point(InterestType::exit, 19).point(InterestType::opening, 80);
    // The stretch is given in clip time: 4 s on screen at 1:3 take 4/3 s of footage.
    c->m_bestSelfieRange = MediaTimeRange{secs(30.5), RenderConstants::slowMoFactor().sourceDuration(secs(4))};
    auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{c}})});
    test::run(RecipeRapidIntroStep(CameraType::videographer, 5, secs(1.65), secs(4), secs(0.5)).run(kitchen));
    ASSERT_EQ(kitchen.shots.size(), 5u);
    // The first cut starts 0.5 s after the video exit at 20 s and the last at the selfie, 30.5 s.
    // The 10 s between them divide into four gaps of 2.5 s, wider than the 1.65 s cuts, so no two
    // overlap.
    const double starts[] = {20.5, 23, 25.5, 28, 30.5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kitchen.shots[i].selection, (MediaTimeRange{secs(starts[i]), secs(1.65)})) << i;
        EXPECT_EQ(kitchen.shots[i].videoCrossfade, MediaTime::zero());
        EXPECT_FALSE(kitchen.shots[i].slowMoRange);
    }
    EXPECT_EQ(kitchen.shots[4].selection.start, secs(30.5));
    // The selfie cut is slow from start to end at a constant 1:3, without the ramp that the exit
    // slow motion uses. Only this cut has a crossfade; the four before it are hard cuts.
    EXPECT_EQ(kitchen.shots[4].slowMoRange, kitchen.shots[4].selection);
    EXPECT_EQ(kitchen.shots[4].slowMoProfile, RetimeProfile::constant(DurationScale::slowMo3x()));
    EXPECT_EQ(kitchen.shots[4].videoCrossfade, secs(0.5));
    EXPECT_EQ(kitchen.queues[0].arrays.size(), 1u) << "the freefall clip stays for later steps";
}

TEST(RecipeRapidIntroStep, RefusesWithoutEnoughFreefall) {
    test::LogCapture log;
    auto c = test::clip(ClipType::freefall, 120);
    c->point(InterestType::exit, 19).point(InterestType::opening, 80);
    // The selfie starts at 20.5 s, where the first cut would start too, which leaves no room to
    // spread four cuts ahead of it. The step then adds no shots at all instead of a shortened
    // intro.
    c->m_bestSelfieRange = MediaTimeRange{secs(20.5), secs(1)};
    auto kitchen = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{c}})});
    test::run(RecipeRapidIntroStep(CameraType::videographer, 5, secs(1.65), secs(4), secs(0.5)).run(kitchen));
    EXPECT_TRUE(kitchen.shots.empty());
    EXPECT_EQ(log.count("RapidIntroStep: insufficient freefall range for intro clips"), 1u);

    auto noOpening = test::clip(ClipType::freefall, 120);
    noOpening->point(InterestType::exit, 19);
    auto k2 = kitchenWith({PerspectiveQueue(CameraType::videographer, true, {{noOpening}})});
    test::run(RecipeRapidIntroStep(CameraType::videographer, 5, secs(1.65), secs(4), secs(0.5)).run(k2));
    EXPECT_EQ(log.count("No opening point for RapidIntroStep"), 1u);
    // There is no queue at all, which is reported as a missing freefall clip. Each failure has its
    // own message, so the counts in the shared log stay at 1.
    auto k3 = kitchenWith({});
    test::run(RecipeRapidIntroStep(CameraType::handcam, 5, secs(1.65), secs(4), secs(0.5)).run(k3));
    EXPECT_EQ(log.count("No freefall clip for RapidIntroStep"), 1u);
}

} // namespace
} // namespace vlm
