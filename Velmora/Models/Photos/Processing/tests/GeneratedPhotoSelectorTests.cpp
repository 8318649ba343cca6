// Which moments of a clip become photos, stage by stage, and the requests of a whole selection.
#include "Velmora/Models/Photos/Processing/GeneratedPhotoSelector.h"
#include "Velmora/Models/Photos/Processing/tests/PhotoTestSupport.h"

namespace vlm {
namespace {

using Selections = GeneratedPhotoSelector::Selections;

// Keeps the order of the selections, so a comparison with the expected times checks their order as
// well. The values can be compared exactly, because most stages hand on the times they were given
// or add halves and whole seconds.
std::vector<double> times(const Selections& s) {
    std::vector<double> out;
    for (const auto& x : s)
        out.push_back(x->time);
    return out;
}

// Sets only what the spacing and featuring stages look at. The centring and the head count keep
// their defaults, and a test that needs them, such as the merch store table, sets them afterwards.
std::shared_ptr<GeneratedPhotoSelector::PhotoSelection> at(double time, float fq, bool extraClose = false,
                                                             bool featured = false) {
    auto s = std::make_shared<GeneratedPhotoSelector::PhotoSelection>();
    s->time = time;
    s->fq = fq;
    s->allowExtraClose = extraClose;
    s->featured = featured;
    return s;
}

// Adds nothing to the environment; it only gives the suite its own name. Most tests call one stage
// of the selector directly with selections made by hand, and the last two run photoRequests, where
// the stages work together.
class SelectorTest : public test::PhotoEnvironment {};

// The spacing is what the other stages take as their argument: with frames 0.5 s apart, a spacing
// of 1 puts two frames in a group and a spacing of 2 puts four.
TEST_F(SelectorTest, SpacingByClipType) {
    struct Case {
        ClipType type;
        double spacing;
    };
    for (const auto& c : {Case{ClipType::freefall, 1}, Case{ClipType::canopy, 1}, Case{ClipType::landing, 2},
                          Case{ClipType::regular, 3}, Case{ClipType::exitInterview, 3}, Case{ClipType::introClip, 3}}) {
        SCOPED_TRACE(std::string(enumText(c.type)));
        EXPECT_EQ(GeneratedPhotoSelector::spacing(c.type), c.spacing);
    }
}

TEST_F(SelectorTest, InitialSelectionsTakeTheBestFaceOfEachGroup) {
    auto c = clip("GX01.MP4", 10, ClipType::freefall);
    struct Case {
        const char* name;
        std::vector<float> qualities; // frames every 0.5 s from 0
        std::vector<double> expected;
    };
    // In the first case the pairs are 0.3/0.5, 0.1/0.1 and a single 0.2. The first gives its
    // second frame, at 0.5 s; the next gives nothing, because a face must be better than 0.1, not
    // equal to it; the leftover frame forms a group of its own and gives 2.0 s.
    const Case cases[] = {
        {"groups of two and a leftover", {0.3f, 0.5f, 0.1f, 0.1f, 0.2f}, {0.5, 2.0}},
        {"earliest of equals", {0.4f, 0.4f, 0.7f, 0.2f}, {0.0, 1.0}},
        {"exactly 0.1 gives nothing", {0.1f, 0.05f}, {}},
        {"no faces", {-1, -1, -1}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<FrameAnalysis> frames;
        for (std::size_t i = 0; i < k.qualities.size(); ++i)
            frames.push_back(test::frame(0.5 * double(i), k.qualities[i]));
        GeneratedPhotoSelector selector(c, std::make_shared<const ClipAnalysis>(frames, std::nullopt), 0,
                                        CameraType::videographer);
        EXPECT_EQ(times(selector.initialSelections(1)), k.expected);
    }
    // Without an analysis this stage yields nothing instead of failing; the photos then come from
    // fillInFrames.
    GeneratedPhotoSelector none(c, nullptr, 0, CameraType::videographer);
    EXPECT_TRUE(none.initialSelections(1).empty());
}

TEST_F(SelectorTest, InitialSelectionsOnlyLookInsideTheTrimmedRange) {
    auto c = clip("GX01.MP4", 10, ClipType::landing);
    c->setLeftTrimSeconds(2);
    c->setRightTrimSeconds(6);
    std::vector<FrameAnalysis> frames;
    // The two best faces, at 0.5 s and 4.5 s, lie just outside the used range of 2 to 4 s and
    // would win if the trims were ignored. The frame at 4.0 s would add a second group if the end
    // of the range counted.
    for (int i = 0; i < 20; ++i)
        frames.push_back(test::frame(0.5 * i, i == 1 || i == 9 ? 0.9f : 0.3f));
    GeneratedPhotoSelector selector(c, std::make_shared<const ClipAnalysis>(frames, std::nullopt), 0,
                                    CameraType::videographer);
    // Frames 2.0 ... 3.5 in one group of four: the earliest best.
    EXPECT_EQ(times(selector.initialSelections(2)), (std::vector<double>{2.0}));
}

TEST_F(SelectorTest, FillInFramesCoversTheEndsAndTheGaps) {
    struct Case {
        const char* name;
        double leftTrim;
        std::vector<double> input;
        std::vector<double> expected;
    };
    // The start is added when the first selection lies more than 3 s after it, the end when it
    // lies more than 3 s after the last. A gap of 6 s or more is then cut 3 s after its beginning,
    // again and again. With no input, 0 and 10 are added, 3 and 6 follow, and the remaining gap of
    // 4 s stays, which is why 9 is not there.
    const Case cases[] = {
        {"empty", 0, {}, {0, 3, 6, 10}},
        {"empty, trimmed", 2, {}, {2, 5, 8, 12}},
        {"first exactly one spacing after the start", 0, {3, 5, 7.5}, {3, 5, 7.5}},
        {"first further than one spacing", 0, {3.5, 5, 7.5}, {0, 3.5, 5, 7.5}},
        {"end more than one spacing after the last", 0, {0, 6.5}, {0, 3, 6.5, 10}},
        {"gap of exactly twice the spacing", 0, {1, 7, 8}, {1, 4, 7, 8}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Lengthening the clip by the trim keeps the used range at 10 s, so the trimmed case gives
        // the same pattern moved by 2 s.
        auto c = clip("GX01.MP4", 10 + k.leftTrim, ClipType::regular);
        c->setLeftTrimSeconds(k.leftTrim);
        GeneratedPhotoSelector selector(c, nullptr, 0, CameraType::videographer);
        Selections input;
        for (double t : k.input)
            input.push_back(at(t, 0.5f));
        const auto out = selector.fillInFrames(input, 3);
        EXPECT_EQ(times(out), k.expected);
        for (const auto& s : out)
            EXPECT_FALSE(s->allowExtraClose);
    }
}

TEST_F(SelectorTest, MadeSelectionsAreScoredFromTheClosestFrame) {
    auto c = clip("GX01.MP4", 4, ClipType::freefall);
    GeneratedPhotoSelector selector(c,
                                    std::make_shared<const ClipAnalysis>(
                                        std::vector<FrameAnalysis>{test::frame(0, 0.2f, false), test::frame(0.5, 0.6f, true, 2)},
                                        std::nullopt),
                                    0, CameraType::videographer);
    // 0.4 s lies nearer to the frame at 0.5 s than to the one at 0, so quality, heads and centring
    // all come from that later frame. 0.1 s below takes them from the frame at 0.
    const auto s = selector.makeSelection(0.4, true);
    EXPECT_FLOAT_EQ(s->fq, 0.6f);
    EXPECT_EQ(s->headCount, 2);
    EXPECT_TRUE(s->centered);
    EXPECT_TRUE(s->allowExtraClose);
    const auto first = selector.makeSelection(0.1, false);
    EXPECT_FLOAT_EQ(first->fq, 0.2f);
    EXPECT_FALSE(first->centered);
    // With no frame to score from, the quality is 0, the head count stays empty rather than 0, and
    // the selection counts as not centred.
    GeneratedPhotoSelector blind(c, nullptr, 0, CameraType::videographer);
    const auto none = blind.makeSelection(1, false);
    EXPECT_EQ(none->fq, 0);
    EXPECT_FALSE(none->headCount);
    EXPECT_FALSE(none->centered);
}

TEST_F(SelectorTest, InterestPointCandidatesStayInsideTheRange) {
    auto c = clip("GX01.MP4", 10, ClipType::freefall);
    c->setInterestPoints({point(InterestType::exit, 1.0), point(InterestType::opening, 9.0)});
    GeneratedPhotoSelector selector(c, nullptr, 0, CameraType::videographer);
    const auto out = selector.addInterestPointSelections({at(5, 0.3f)});
    // Candidates run in steps of 0.5 s from 3 s before a point up to, but not including, 3 s after
    // it. The exit at 1.0 would start at -2, so it is cut to 0 ... 3.5; the opening at 9.0 gives 6
    // ... 9.5, as the clip ends at 10. They are appended behind the selections passed in, so the
    // list is unsorted here.
    EXPECT_EQ(times(out), (std::vector<double>{5, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5}));
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_TRUE(out[i]->allowExtraClose);
}

TEST_F(SelectorTest, RemoveTooCloseTable) {
    struct In {
        double time;
        float fq;
        bool extraClose = false;
        bool featured = false;
    };
    struct Case {
        const char* name;
        std::vector<In> input;
        std::vector<double> expected;
    };
    // Selections 0.6 s apart are too close, those 1 s apart are not. Each one is compared with the
    // last one kept, not with its neighbour in the input: with falling faces 10.6 goes, and 11.2
    // is then 1.2 s from 10.0 and stays. With rising faces 10.6 replaces 10.0 and is itself
    // replaced by 11.2. A featured selection beats a better face.
    const Case cases[] = {
        {"0.6 apart: the lower face goes", {{1.0, 0.5f}, {1.6, 0.3f}}, {1.0}},
        {"0.6 apart: the earlier lower face goes", {{1.0, 0.3f}, {1.6, 0.5f}}, {1.6}},
        {"extra close on either side keeps both", {{1.0, 0.5f}, {1.6, 0.3f, true}}, {1.0, 1.6}},
        {"equal faces drop the later one", {{1.0, 0.5f}, {1.6, 0.5f}}, {1.0}},
        {"rising faces keep the last", {{10.0, 0.1f}, {10.6, 0.2f}, {11.2, 0.3f}}, {11.2}},
        {"falling faces compare with the last kept", {{10.0, 0.3f}, {10.6, 0.2f}, {11.2, 0.1f}}, {10.0, 11.2}},
        {"interest candidates 0.5 apart stay", {{2.0, 0, true}, {2.5, 0, true}, {3.0, 0, true}}, {2.0, 2.5, 3.0}},
        {"a featured one wins", {{1.0, 0.9f}, {1.5, 0.1f, false, true}}, {1.5}},
        {"a featured reference stays", {{1.0, 0.1f, false, true}, {1.5, 0.9f}}, {1.0}},
        {"sorted first", {{3.0, 0.5f}, {1.0, 0.5f}, {2.0, 0.5f}}, {1.0, 2.0, 3.0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Selections input;
        for (const auto& i : k.input)
            input.push_back(at(i.time, i.fq, i.extraClose, i.featured));
        EXPECT_EQ(times(GeneratedPhotoSelector::removeTooClose(input)), k.expected);
    }
}

TEST_F(SelectorTest, CensoredMomentsGo) {
    auto c = clip("GX01.MP4", 10, ClipType::regular);
    c->setCensorRanges({std::make_shared<CensorRange>(2.0, 4.0), std::make_shared<CensorRange>(7.0, 7.5)});
    GeneratedPhotoSelector selector(c, nullptr, 0, CameraType::videographer);
    // A range includes its start and leaves out its end, so 2.0 goes and 4.0 stays. The stage only
    // filters: 0.5 is still last, behind 9.
    EXPECT_EQ(times(selector.removeCensored({at(1.9, 0), at(2.0, 0), at(3.9, 0), at(4.0, 0), at(7.25, 0), at(9, 0), at(0.5, 0)})),
              (std::vector<double>{1.9, 4.0, 9, 0.5}));
}

TEST_F(SelectorTest, FeaturedBuckets) {
    struct Case {
        const char* name;
        ClipType type;
        int count;
        std::vector<int> featured; // indices
        bool faces = true;
    };
    // Buckets hold about six selections, five or fewer for canopy. Eleven landing selections are
    // not split into six and five but form one bucket, whose best is index 5. With 13 there are
    // two sixes and a bucket of one, so index 12 is featured for lack of a rival.
    const Case cases[] = {
        {"landing, 30", ClipType::landing, 30, {5, 11, 17, 23, 29}},
        {"landing, 31: a leftover of one", ClipType::landing, 31, {5, 11, 17, 23, 29, 30}},
        {"landing, 11: one bucket", ClipType::landing, 11, {5}},
        {"canopy, 30: buckets of five", ClipType::canopy, 30, {4, 5, 11, 17, 23, 29}},
        {"canopy, 5: every one", ClipType::canopy, 5, {0, 1, 2, 3, 4}},
        {"no faces: the middle of each bucket", ClipType::landing, 13, {3, 9, 12}, false},
        {"no faces, 12: the fourth of each six", ClipType::regular, 12, {3, 9}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = clip("GX01.MP4", 100, k.type);
        GeneratedPhotoSelector selector(c, nullptr, 0, CameraType::videographer);
        Selections s;
        // Quality rises from 0.01 to 0.06 within every six, so a bucket aligned with the sixes has
        // its best face last, at 5, 11, 17 and so on. Canopy's fives shift against that pattern,
        // which is why both 4 and 5 are featured there.
        for (int i = 0; i < k.count; ++i)
            s.push_back(at(i, k.faces ? 0.01f * float(i % 6 + 1) + (i == 30 ? 0.5f : 0.f) : 0.f));
        selector.markFeatured(s);
        std::vector<int> featured;
        for (int i = 0; i < k.count; ++i)
            if (s[std::size_t(i)]->featured)
                featured.push_back(i);
        EXPECT_EQ(featured, k.featured);
    }
}

TEST_F(SelectorTest, InterestPointsFeatureTheirSixSeconds) {
    auto c = clip("GX01.MP4", 60, ClipType::freefall);
    c->setInterestPoints({point(InterestType::exit, 20)});
    GeneratedPhotoSelector selector(c, nullptr, 0, CameraType::videographer);
    Selections s;
    // Both ends of the window around the exit at 20 s count: 17.0 and 23.0 are in, and 0.1 s
    // further out on either side is not.
    for (double t : {16.9, 17.0, 20.0, 23.0, 23.1})
        s.push_back(at(t, 0));
    selector.markFeatured(s);
    EXPECT_FALSE(s[0]->featured);
    EXPECT_TRUE(s[1]->featured && s[2]->featured && s[3]->featured);
    EXPECT_FALSE(s[4]->featured);
}

TEST_F(SelectorTest, MerchStoreTable) {
    struct Candidate {
        double time;
        float fq;
        bool centred;
        int heads;
    };
    struct Case {
        const char* name;
        ClipType type;
        double exit;
        double opening;
        std::vector<Candidate> selections;
        std::optional<double> expected;
    };
    // A group photo is preferred to a better single face: 30 with 0.4 beats 20 with 0.5. If the
    // best group face is as weak as 0.15, the best centred selection of any head count is taken.
    // With exit and opening 12 s apart the window would run from 10 to 9, so it is empty and
    // nothing is marked.
    const Case cases[] = {
        {"best group photo", ClipType::freefall, 0, 60, {{20, 0.5f, true, 1}, {25, 0.3f, true, 2}, {30, 0.4f, true, 2}}, 30},
        {"group too weak: best of any", ClipType::freefall, 0, 60, {{20, 0.5f, true, 1}, {25, 0.15f, true, 2}}, 20},
        {"not centred never", ClipType::freefall, 0, 60, {{20, 0.9f, false, 2}, {25, 0.1f, true, 1}}, 25},
        {"window is exit + 10 to opening - 3", ClipType::freefall, 0, 60, {{9.9, 0.9f, true, 2}, {57.1, 0.9f, true, 2}}, std::nullopt},
        {"window edges count", ClipType::freefall, 0, 60, {{10, 0.3f, true, 2}, {57, 0.4f, true, 2}}, 57},
        {"exit and opening 12 s apart", ClipType::freefall, 0, 12, {{10, 0.9f, true, 2}}, std::nullopt},
        {"not a freefall clip", ClipType::canopy, 0, 60, {{20, 0.9f, true, 2}}, std::nullopt},
        {"earliest of equals", ClipType::freefall, 0, 60, {{20, 0.5f, true, 2}, {21, 0.5f, true, 2}}, 20},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = clip("GX01.MP4", 100, k.type);
        c->setInterestPoints({point(InterestType::exit, k.exit), point(InterestType::opening, k.opening)});
        GeneratedPhotoSelector selector(c, nullptr, 0, CameraType::videographer);
        Selections s;
        for (const auto& x : k.selections) {
            auto sel = at(x.time, x.fq);
            sel->centered = x.centred;
            sel->headCount = x.heads;
            s.push_back(sel);
        }
        // The marks are set on the shared selections themselves, so they can be read from s
        // afterwards.
        selector.markMerchStore(s);
        std::vector<double> marked;
        for (const auto& x : s)
            if (x->merchStore)
                marked.push_back(x->time);
        // Comparing whole lists also proves that no second selection is marked.
        EXPECT_EQ(marked, k.expected ? std::vector<double>{*k.expected} : std::vector<double>{});
    }
}

TEST_F(SelectorTest, RequestsOfAnAnalysedFreefallClip) {
    auto c = clip("GX0101.MP4", 12, ClipType::freefall);
    c->setInterestPoints({point(InterestType::exit, 2.0), point(InterestType::opening, 30)});
    c->setCensorRanges({std::make_shared<CensorRange>(9.0, 10.0)});
    std::vector<FrameAnalysis> frames;
    for (int i = 0; i < 24; ++i)
        frames.push_back(test::frame(0.5 * i, i == 15 ? 0.8f : 0.3f, i != 3, i == 15 ? 2 : 1));
    // The analysis is registered under the clip's file name while the selector below gets none, so
    // photoRequests has to fetch it itself.
    analyse("GX0101.MP4", frames);
    GeneratedPhotoSelector selector(c, nullptr, 7, CameraType::handcam);
    const auto requests = drive(selector.photoRequests());
    std::vector<double> seconds;
    for (const auto& r : requests) {
        seconds.push_back(r.requestedSeconds);
        EXPECT_EQ(r.clipID, c->id());
        EXPECT_EQ(r.clipType, ClipType::freefall);
        EXPECT_EQ(r.cameraType, StillsCameraType::handcam);
        EXPECT_EQ(r.clipIndex, 7);
    }
    // Interest candidates 0.5 apart around the exit (before 0 is outside), the earliest best of each pair of
    // frames after it, 8.0 too close to the better 7.5, 9.0 censored.
    EXPECT_EQ(seconds, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7.5, 10, 11}));
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    const auto best = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.requestedSeconds == 7.5; });
    ASSERT_NE(best, requests.end());
    EXPECT_FLOAT_EQ(best->faceQuality, 0.8f);
    // 7.5 s lies outside the window of 2 ± 3 s around the exit, so this mark comes from having the
    // best face of its bucket. The frame at 1.5 s is featured by the exit alone, though its face
    // is not centred.
    EXPECT_TRUE(best->featured);
    const auto exitFrame = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.requestedSeconds == 1.5; });
    EXPECT_FALSE(exitFrame->centered);
    EXPECT_TRUE(exitFrame->featured);
}

TEST_F(SelectorTest, AClipWithoutAnalysisStillGetsEvenlySpacedPhotos) {
    auto c = clip("GX0102.MP4", 9, ClipType::regular);
    GeneratedPhotoSelector selector(c, nullptr, 0, CameraType::videographer);
    const auto requests = drive(selector.photoRequests());
    std::vector<std::string> names;
    for (const auto& r : requests)
        names.push_back(r.photoFilename());
    // With the spacing of 3 s the whole range of 9 s is covered, both ends included. The quality
    // field is 0 throughout, and the featured mark # falls on the middle of the one bucket, index
    // 2.
    EXPECT_EQ(names, (std::vector<std::string>{"0_Footage_000000_0_v", "0_Footage_000030_0_v", "0_Footage_000060_0_v_#",
                                               "0_Footage_000090_0_v"}));
}

} // namespace
} // namespace vlm
