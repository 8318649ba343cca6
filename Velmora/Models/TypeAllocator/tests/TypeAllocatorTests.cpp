// One source's allocation on clips with analyses made in the test: the passes' decisions in order, the
// thresholds at their edges, the landing-plus-interview decision and what apply() writes.
#include "Analyser/AnalysisClipQueries.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/TypeAllocator/TypeAllocator.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"

namespace vlm::test {
namespace {

// One clip of a made-up source. Without scenes the clip has no scene analysis at all, which
// differs from an analysis whose labels are of no use to the passes.
struct ClipSpec {
    std::string name;
    double seconds;
    std::optional<Scenes> scenes;
    std::optional<std::string> qr = std::string(); // sidecar text; empty: no code
};

class TypeAllocatorTests : public AllocatorEnvironment {
protected:
    // Held as a member so that the queries are in place before a test body builds its allocator
    // and stay there until the fixture goes. The passes thus decide on the analyses written by
    // source().
    Dependencies::Override<ClipAnalysisQueriesKey> m_queries{std::make_shared<AnalysisClipQueries>()};

    // Keeps the clips in the order of the specs. The expected lists and the indexes in the tests
    // depend on it; the apply test, for one, lists an F clip before an A clip and counts on the
    // freefall being at index 0.
    VideoMediaSourceRef source(CameraType camera, const std::vector<ClipSpec>& specs) {
        ClipList clips;
        for (const auto& s : specs)
            clips.push_back(analysedClip(s.name, s.seconds, s.scenes, s.qr));
        return VideoMediaSource::make(camera, clips);
    }
    // Reads what the allocator proposes, not the type stored in the clip. The two differ until a
    // step writes to the model, so tests check the clips separately.
    std::vector<ClipType> proposed(const TypeAllocator& allocator) {
        std::vector<ClipType> types;
        for (const auto& c : allocator.analysedClips())
            types.push_back(c->proposedType());
        return types;
    }
    // Runs the passes in the order they need: the second one hands out types to the clips that the
    // first left undetermined after the freefall.
    std::vector<ClipType> both(TypeAllocator& allocator) {
        drive(allocator.allocateUpToFreefall());
        drive(allocator.allocateAfterFreefall());
        return proposed(allocator);
    }
    // Scenes with label counts only, for tests in which faces and phases play no part.
    static Scenes labels(std::vector<std::pair<std::string, int>> l) { return Scenes{std::move(l)}; }
};

using T = ClipType;

TEST_F(TypeAllocatorTests, AHandcamJumpInOrder) {
    auto s = source(CameraType::handcam, {
                                             {"A.MP4", 5, labels({{"other", 5}}), "https://card"},
                                             {"B.MP4", 2, labels({{"h_freefall", 50}})},
                                             {"C.MP4", 20, labels({{"interview", 30}})},
                                             {"D.MP4", 40, labels({{"h_pre_exit", 60}})},
                                             {"E.MP4", 120, labels({{"h_freefall", 100}, {"h_canopy", 20}})},
                                             {"F.MP4", 60, labels({{"h_canopy", 50}})},
                                             {"G.MP4", 30, labels({{"h_landed", 20}})},
                                             {"H.MP4", 40, labels({{"interview", 30}})},
                                             {"I.MP4", 20, labels({{"other", 30}})},
                                         });
    TypeAllocator allocator(s);
    drive(allocator.allocateUpToFreefall());
    // B has 50 freefall frames but lasts only 2 s, so it is hidden before the freefall is looked
    // for. D comes before the freefall and becomes regular at once, while the clips after E wait
    // for the second pass.
    EXPECT_EQ(proposed(allocator), (std::vector<ClipType>{T::qrCode, T::skip, T::introInterview, T::regular, T::freefall,
                                                          T::undetermined, T::undetermined, T::undetermined,
                                                          T::undetermined}));
    drive(allocator.allocateAfterFreefall());
    EXPECT_EQ(proposed(allocator), (std::vector<ClipType>{T::qrCode, T::skip, T::introInterview, T::regular, T::freefall,
                                                          T::canopy, T::landing, T::exitInterview, T::regular}));
    // Nothing reached the model yet.
    for (const auto& c : s->clips())
        EXPECT_EQ(c->type(), T::undetermined);
    // Only now do the proposals become clip types. The canopy count of 1 comes from F alone: E
    // also has canopy frames, but it was taken as the freefall.
    drive(allocator.apply(false));
    EXPECT_EQ(s->canopyClipCount(), 1);
    EXPECT_EQ(s->clips()[4]->type(), T::freefall);
    EXPECT_EQ(s->clips()[6]->type(), T::landing);
}

TEST_F(TypeAllocatorTests, AVideographerJumpHidesWhatComesBeforeTheLanding) {
    // Three landing candidates: the last never wins; of the first two the one with more "v_landing" frames.
    auto s = source(CameraType::videographer, {
                                                  {"A.MP4", 20, labels({{"other", 5}})},
                                                  {"B.MP4", 30, labels({{"v_pre_exit", 40}})},
                                                  {"C.MP4", 90, labels({{"v_freefall", 4}, {"v_opened", 5}})},
                                                  {"D.MP4", 30, labels({{"other", 5}})},
                                                  {"E.MP4", 20, labels({{"v_landing", 10}})},
                                                  {"F.MP4", 20, labels({{"v_landing", 12}})},
                                                  {"G.MP4", 20, labels({{"v_landing", 30}})},
                                              });
    TypeAllocator allocator(s);
    // G has the most landing frames, 30, but is last and so out of the running; F beats E by 12 to
    // 10. D and E lie between the freefall and the landing and are skipped, whereas leftovers in
    // the handcam tests become regular. G, after the landing, is the exit interview.
    EXPECT_EQ(both(allocator), (std::vector<ClipType>{T::introInterview, T::regular, T::freefall, T::skip, T::skip,
                                                      T::landing, T::exitInterview}));
}

TEST_F(TypeAllocatorTests, FreefallThresholds) {
    struct Case {
        const char* name;
        CameraType camera;
        std::vector<std::pair<std::string, int>> labels;
        bool freefall;
    };
    // A handcam needs nine freefall frames, "h_" and "v_" labels added together: 4 + 4 = 8 is one
    // short. A videographer clip is judged on two counts: 4 freefall frames with 5 opened ones
    // pass, 4 with 4 do not, and 20 opened frames do not make up for having only 3 in freefall.
    // The close-up case shows that "h_canopy" counts as opened there.
    const std::vector<Case> cases{
        {"handcam 8 frames", CameraType::handcam, {{"h_freefall", 8}}, false},
        {"handcam 9 frames", CameraType::handcam, {{"h_freefall", 9}}, true},
        // The source's camera says whose view the labels show: a wrist camera turned away from the student
        // still films its freefall, a videographer close to the student still films the videographer's.
        {"handcam sky without a face", CameraType::handcam, {{"v_freefall", 9}}, true},
        {"handcam 4 with and 4 without a face", CameraType::handcam, {{"h_freefall", 4}, {"v_freefall", 4}}, false},
        {"videographer close to the student", CameraType::videographer, {{"h_freefall", 4}, {"h_canopy", 5}}, true},
        {"videographer 2 and 2 close, 5 opened", CameraType::videographer,
         {{"v_freefall", 2}, {"h_freefall", 1}, {"v_opened", 5}}, false},
        {"videographer 4 and 5 opened", CameraType::videographer, {{"v_freefall", 4}, {"v_opened", 5}}, true},
        {"videographer 3 and 20 opened", CameraType::videographer, {{"v_freefall", 3}, {"v_opened", 20}}, false},
        {"videographer 4 and 4 opened", CameraType::videographer, {{"v_freefall", 4}, {"v_opened", 4}}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The counter gives each case a file name of its own, GX000001.MP4 and then GX010001.MP4,
        // so the logged stem tells which case it belongs to.
        const std::string name = "GX0" + std::to_string(n++) + "0001.MP4";
        // The clip under test comes second for a reason. Alone, a rejected clip would be the first
        // undetermined one and come out as introInterview, which would hide the result that is
        // checked here.
        auto s = source(c.camera, {{"A" + name, 10, labels({{"other", 3}})}, {name, 60, labels(c.labels)}});
        TypeAllocator allocator(s);
        drive(allocator.allocateUpToFreefall());
        EXPECT_EQ(allocator.analysedClips()[1]->proposedType(), c.freefall ? T::freefall : T::undetermined);
        const auto stem = std::filesystem::path(name).stem().string();
        // A rejected clip is logged exactly once, an accepted one not at all. The text goes
        // straight from the full stop to the bare stem, so a line about the companion, whose stem
        // starts with an extra A, is not counted.
        EXPECT_EQ(log.count("MaxSkydiving Clip has very little skydiving. " + stem), c.freefall ? 0u : 1u);
        // Without a freefall the first undetermined clip of the whole list is the intro interview.
        EXPECT_EQ(allocator.analysedClips()[0]->proposedType(), T::introInterview);
    }
}

// Both clips have 20 frames, so only their order can decide. A search that replaced its best clip
// on an equal count would pick B and fail here.
TEST_F(TypeAllocatorTests, TheEarlierOfEqualFreefallsWins) {
    auto s = source(CameraType::handcam,
                    {{"A.MP4", 60, labels({{"h_freefall", 20}})}, {"B.MP4", 60, labels({{"h_freefall", 20}})}});
    TypeAllocator allocator(s);
    drive(allocator.allocateUpToFreefall());
    // B stays undetermined after this pass. It is not made the intro interview, since a freefall
    // was found and no clip comes before it.
    EXPECT_EQ(proposed(allocator), (std::vector<ClipType>{T::freefall, T::undetermined}));
}

// The limit is exclusive: 2.9 s is too short, exactly 3.0 s is long enough. A and B differ only in
// the card, so the card has to be checked before the length.
TEST_F(TypeAllocatorTests, ShortClipsAreHiddenUnlessTheyShowACard) {
    auto s = source(CameraType::handcam, {
                                             {"A.MP4", 2.9, labels({{"other", 3}}), "card"},
                                             {"B.MP4", 2.9, labels({{"other", 3}})},
                                             {"C.MP4", 3.0, labels({{"other", 3}})},
                                             {"D.MP4", 60, labels({{"h_freefall", 30}})},
                                         });
    TypeAllocator allocator(s);
    drive(allocator.allocateUpToFreefall());
    EXPECT_EQ(proposed(allocator), (std::vector<ClipType>{T::qrCode, T::skip, T::introInterview, T::freefall}));
}

// With no "interview" label to go by, position decides: D, the last clip left, gets the exit
// interview, and B and C become regular.
TEST_F(TypeAllocatorTests, TheLastRemainingClipIsTheExitInterviewWhenNoneShowsOne) {
    auto s = source(CameraType::handcam, {
                                             {"A.MP4", 60, labels({{"h_freefall", 30}})},
                                             {"B.MP4", 20, labels({{"other", 3}})},
                                             {"C.MP4", 20, labels({{"other", 3}})},
                                             {"D.MP4", 20, labels({{"other", 3}})},
                                         });
    TypeAllocator allocator(s);
    // No landing: canopy candidates are the two clips after the freefall (neither passes).
    EXPECT_EQ(both(allocator), (std::vector<ClipType>{T::freefall, T::regular, T::regular, T::exitInterview}));
}

TEST_F(TypeAllocatorTests, WithoutLandingTheTwoClipsAfterTheFreefallMayBeCanopy) {
    auto s = source(CameraType::handcam, {
                                             {"A.MP4", 60, labels({{"h_freefall", 30}})},
                                             {"B.MP4", 20, labels({{"h_canopy", 30}})},
                                             {"C.MP4", 20, labels({{"h_canopy", 30}})},
                                             {"D.MP4", 20, labels({{"h_canopy", 30}})},
                                         });
    TypeAllocator allocator(s);
    // All three later clips have the same 30 canopy frames, but only two places after the freefall
    // are considered. D is the third, so its labels do not count and it ends as the exit interview
    // by being last.
    EXPECT_EQ(both(allocator), (std::vector<ClipType>{T::freefall, T::canopy, T::canopy, T::exitInterview}));
    allocator.useLastCanopyAsExitInterview(); // an exit interview exists: nothing changes
    EXPECT_EQ(proposed(allocator), (std::vector<ClipType>{T::freefall, T::canopy, T::canopy, T::exitInterview}));
    // Takes the exit interview away by hand, so that the same call now has something to do. The
    // later canopy clip, C, is turned into it, B stays canopy, and D keeps the type set here.
    allocator.analysedClips()[3]->setProposedType(T::regular);
    allocator.useLastCanopyAsExitInterview();
    EXPECT_EQ(proposed(allocator), (std::vector<ClipType>{T::freefall, T::canopy, T::exitInterview, T::regular}));
}

// Card, length and position are enough for each decision here: A has a card, B is under 3 s, C is
// the first clip left and E the last, with D regular in between. Both passes must finish without a
// freefall and without throwing over the absent scenes.
TEST_F(TypeAllocatorTests, ClipsWithoutAnalysesGetOnlyTheTypesThatNeedNone) {
    auto s = source(CameraType::handcam, {{"A.MP4", 2, std::nullopt, "card"},
                                          {"B.MP4", 2, std::nullopt},
                                          {"C.MP4", 20, std::nullopt},
                                          {"D.MP4", 20, std::nullopt},
                                          {"E.MP4", 20, std::nullopt}});
    TypeAllocator allocator(s);
    EXPECT_EQ(both(allocator),
              (std::vector<ClipType>{T::qrCode, T::skip, T::introInterview, T::regular, T::exitInterview}));
}

TEST_F(TypeAllocatorTests, AnEmptySourceOnlyResetsTheCanopyCount) {
    auto s = source(CameraType::handcam, {});
    // Starts from a count other than zero, so that the 0 at the end proves apply() wrote it even
    // with no clips to go through.
    s->setCanopyClipCount(2);
    TypeAllocator allocator(s);
    EXPECT_TRUE(both(allocator).empty());
    drive(allocator.apply(true));
    EXPECT_EQ(s->canopyClipCount(), 0);
}

TEST_F(TypeAllocatorTests, ApplyPositionsOnlyChangedClipsUnlessForced) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        // Becomes "0" or "1", which keeps the clip names of the two rounds apart.
        const std::string tag = std::to_string(force);
        auto s = source(CameraType::handcam, {{"F" + tag + ".MP4", 60, labels({{"h_freefall", 30}})},
                                              {"A" + tag + ".MP4", 30, labels({{"h_landed", 20}})}});
        auto clip = s->clips()[1];
        // The type has to be set before the sync, and both before the next statement, which uses
        // the landing point without checking that it exists.
        clip->setType(T::landing);
        clip->syncInterestPoints();
        clip->interestPoint(InterestType::landing)->setManualLocationSeconds(12);
        TypeAllocator allocator(s);
        // The proposal for the second clip equals the type it already has. That makes it an
        // unchanged clip, the case in which force matters.
        EXPECT_EQ(both(allocator), (std::vector<ClipType>{T::freefall, T::landing}));
        drive(allocator.apply(force));
        // Positioning discards a manual location.
        EXPECT_EQ(clip->interestPoint(InterestType::landing)->manualLocationSeconds().has_value(), !force);
    }
}

TEST_F(TypeAllocatorTests, LandingPlusInterviewNeedsAPlacedPointAndTalkingFaces) {
    struct Case {
        const char* name;
        Scenes scenes;
        ClipType expected;
        std::string line;
    };
    // The landing point (analysis: "after" from 20 s, placed 1 s earlier) at 19 s.
    const Scenes::Phase landed{"landing.handcam", 20};
    // The first two cases differ only in the faces. Both have a point at 20 - 1 = 19 s, the time
    // that the second case's log line prints as 19.000000. The third has faces but no landing
    // phase, so there is no point to look for an interview from.
    const std::vector<Case> cases{
        {"faces after the landing", Scenes{{{"h_landed", 20}}, 120, {{19, 40, 0.5f}}, {landed}}, T::landingAndInterview,
         "Setting Landing+Interview for L0.MP4"},
        {"no faces", Scenes{{{"h_landed", 20}}, 120, {}, {landed}}, T::landing,
         "L1.MP4 is not a possible interview from 19.000000"},
        {"no landing point found", Scenes{{{"h_landed", 20}}, 120, {{0, 60, 0.5f}}}, T::landing, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // The expected log lines name L0 and L1, so the order of the table matters: moving a case
        // means renaming the clip in its line.
        const std::string name = 'L' + std::to_string(n++) + ".MP4";
        auto s = source(CameraType::handcam, {{"F" + name, 60, labels({{"h_freefall", 30}})}, {name, 60, c.scenes}});
        TypeAllocator allocator(s);
        // The passes themselves stop at a plain landing in each case. Only the separate call that
        // follows may raise it to landingAndInterview.
        EXPECT_EQ(both(allocator), (std::vector<ClipType>{T::freefall, T::landing}));
        drive(allocator.setLandingPlusExitInterviewIfAppropriate());
        EXPECT_EQ(allocator.analysedClips()[1]->proposedType(), c.expected);
        // The landing step already wrote the landing type and placed its point.
        EXPECT_EQ(s->clips()[0]->type(), T::undetermined);
        // This holds in the first case too, where the proposal has already moved on to
        // landingAndInterview: the combined type stays a proposal as long as apply() has not run.
        EXPECT_EQ(s->clips()[1]->type(), T::landing);
        const auto infos = log.texts(log::Info);
        // Looks for the wording of both answers, so a false result means that neither a yes nor a
        // no was logged.
        const bool decisionLogged = std::any_of(infos.begin(), infos.end(), [&](const auto& l) {
            return l.find("Landing+Interview") != std::string::npos || l.find("is not a possible interview") != std::string::npos;
        });
        // When the point could not be placed, the call must leave the question open instead of
        // logging a refusal, and the point itself must say that it has no position.
        if (c.line.empty()) {
            EXPECT_FALSE(decisionLogged);
            EXPECT_TRUE(s->clips()[1]->interestPoint(InterestType::landing)->unableToPosition());
        } else {
            EXPECT_EQ(log.count(c.line), 1u);
        }
    }
}

TEST_F(TypeAllocatorTests, CancellationStopsThePassesBeforeTheModelChanges) {
    auto s = source(CameraType::handcam, {{"A.MP4", 60, labels({{"h_freefall", 30}})}});
    TypeAllocator allocator(s);
    CancellationSource cancel;
    // Cancelled before the pass starts, so the outcome does not depend on timing.
    cancel.cancel();
    EXPECT_THROW(drive(allocator.allocateUpToFreefall(cancel.token())), CancellationError);
    // The list of clips is there even though the pass threw. A caller that catches the
    // cancellation finds every clip listed and undetermined, not a half-filled list.
    EXPECT_EQ(allocator.analysedClips().size(), 1u);
    EXPECT_EQ(allocator.analysedClips()[0]->proposedType(), T::undetermined);
    EXPECT_EQ(s->clips()[0]->type(), T::undetermined);
}

} // namespace
} // namespace vlm::test
