// The allocation of a whole jump over one or two camera sources: the primary source, the lone handcam's exit
// interview, the jump's one landing-plus-interview, no sources, cancellation.
#include "Analyser/AnalysisClipQueries.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"

namespace vlm::test {
namespace {

using T = ClipType;

class MultiSourceTypeAllocatorTests : public AllocatorEnvironment {
protected:
    Dependencies::Override<ClipAnalysisQueriesKey> m_queries{std::make_shared<AnalysisClipQueries>()};

    static Scenes labels(std::vector<std::pair<std::string, int>> l) { return Scenes{std::move(l)}; }

    // Six clips: `regular` + 1 before the freefall (the first is the intro interview), the freefall, then plain
    // clips; every source has as many clips, so the sources keep their order.
    VideoMediaSourceRef jumpSource(CameraType camera, int regular, const std::string& tag) {
        const std::string freefall = camera == CameraType::handcam ? "h_freefall" : "v_freefall";
        ClipList clips;
        int n = 0;
        // n both numbers the files and counts the clips, which lets the filling loop below stop at
        // six.
        const auto add = [&](double seconds, Scenes scenes) {
            clips.push_back(analysedClip(tag + std::to_string(n++) + ".MP4", seconds, std::move(scenes)));
        };
        // Runs regular + 1 times, so the freefall lands at index regular + 1. With regular = 3
        // that is four clips, the freefall at index 4 and one filler. 4 leaves no filler, and a
        // larger value would break the equal length of six.
        for (int i = 0; i <= regular; ++i)
            add(20, labels({{"other", 5}}));
        add(90, labels({{freefall, 40}}));
        while (n < 6)
            add(20, labels({{"other", 5}}));
        return VideoMediaSource::make(camera, clips);
    }
    std::vector<ClipType> types(const VideoMediaSourceRef& source) {
        std::vector<ClipType> out;
        for (const auto& c : source->clips())
            out.push_back(c->type());
        return out;
    }
};

// The cases vary the number of plain clips before the freefall. A first videographer with 3 wins
// even against a handcam with 4; with 2 or 1 it gets no such preference and the larger count wins.
// On a tie the earlier source stays in front.
TEST_F(MultiSourceTypeAllocatorTests, ThePrimarySourceHasTheMostPlainFootageOrIsAFilmingVideographer) {
    struct Case {
        const char* name;
        CameraType firstCamera;
        int firstRegular;
        CameraType secondCamera;
        int secondRegular;
        int primary; // index in creation order
    };
    const std::vector<Case> cases{
        {"videographer with 3 beats a handcam with 4", CameraType::videographer, 3, CameraType::handcam, 4, 0},
        {"videographer with 2 loses to a handcam with 4", CameraType::videographer, 2, CameraType::handcam, 4, 1},
        {"the handcam first in order with more", CameraType::handcam, 4, CameraType::videographer, 2, 0},
        {"only the first videographer is looked at", CameraType::videographer, 1, CameraType::videographer, 4, 1},
        {"a tie keeps the earlier", CameraType::handcam, 2, CameraType::handcam, 2, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(n++);
        auto first = jumpSource(c.firstCamera, c.firstRegular, "A" + tag + "_");
        auto second = jumpSource(c.secondCamera, c.secondRegular, "B" + tag + "_");
        auto sources = VideoSources::make({first, second});
        MultiSourceTypeAllocator allocator(sources);
        drive(allocator.allocate(true));
        // first and second keep the creation order while sources() may be reordered, so the winner
        // is picked by index here and then expected at the front.
        const auto& chosen = c.primary == 0 ? first : second;
        const auto& other = c.primary == 0 ? second : first;
        EXPECT_TRUE(chosen->primary());
        EXPECT_FALSE(other->primary());
        ASSERT_EQ(sources->sources().size(), 2u);
        EXPECT_EQ(sources->sources()[0], chosen);
        EXPECT_EQ(types(first)[c.firstRegular + 1], T::freefall);
        EXPECT_EQ(types(second)[c.secondRegular + 1], T::freefall);
    }
}

// The second source, a videographer with 4 regular clips, would win by the rules above. With the
// manual flag set, neither the primary marks nor the order change, even though no source is marked
// primary at all.
TEST_F(MultiSourceTypeAllocatorTests, AManuallySetPrimaryStands) {
    auto first = jumpSource(CameraType::handcam, 1, "A");
    auto second = jumpSource(CameraType::videographer, 4, "B");
    first->setPrimary(false);
    second->setPrimary(false);
    auto sources = VideoSources::make({first, second});
    sources->setManuallySetPrimary(true);
    MultiSourceTypeAllocator allocator(sources);
    drive(allocator.allocate(true));
    EXPECT_FALSE(first->primary());
    EXPECT_FALSE(second->primary());
    EXPECT_EQ(sources->sources()[0], first);
}

TEST_F(MultiSourceTypeAllocatorTests, ALoneHandcamTakesItsLastCanopyAsTheExitInterview) {
    // Freefall, then canopy clips only: no landing, and every remaining clip is canopy, so no exit interview.
    const auto canopySource = [&](const std::string& tag, CameraType camera) {
        return VideoMediaSource::make(camera, {analysedClip(tag + "0.MP4", 90, labels({{"h_freefall", 40}})),
                                               analysedClip(tag + "1.MP4", 30, labels({{"h_canopy", 30}})),
                                               analysedClip(tag + "2.MP4", 30, labels({{"h_canopy", 30}}))});
    };
    auto lone = canopySource("A", CameraType::handcam);
    MultiSourceTypeAllocator single(VideoSources::make({lone}));
    drive(single.allocate(true));
    // Alone, the handcam gives up its last canopy clip to the exit interview, so one canopy clip
    // is left in the count.
    EXPECT_EQ(types(lone), (std::vector<ClipType>{T::freefall, T::canopy, T::exitInterview}));
    EXPECT_EQ(lone->canopyClipCount(), 1);

    // The same three clips next to a second source keep both canopies: the swap is for a handcam
    // that is the jump's one source.
    auto handcam = canopySource("B", CameraType::handcam);
    auto videographer = jumpSource(CameraType::videographer, 0, "C");
    MultiSourceTypeAllocator pair(VideoSources::make({handcam, videographer}));
    drive(pair.allocate(true));
    EXPECT_EQ(types(handcam), (std::vector<ClipType>{T::freefall, T::canopy, T::canopy}));
    EXPECT_EQ(handcam->canopyClipCount(), 2);
}

// The two landing clips have the same labels and faces, so both could pass as interviews. The
// videographer has 3 regular clips to the handcam's 1 and is primary although it is listed second,
// and its landing is the one that changes type.
TEST_F(MultiSourceTypeAllocatorTests, OnlyThePrimarySourcesLandingBecomesLandingPlusInterview) {
    // Both sources end with a landing where faces talk from the landing point on; neither has an exit interview.
    const auto source = [&](const std::string& tag, CameraType camera, int regular) {
        const bool handcam = camera == CameraType::handcam;
        ClipList clips;
        for (int i = 0; i <= regular; ++i)
            clips.push_back(analysedClip(tag + "p" + std::to_string(i) + ".MP4", 20, labels({{"other", 5}})));
        clips.push_back(analysedClip(tag + "f.MP4", 90, labels({{handcam ? "h_freefall" : "v_freefall", 40}})));
        // 120 frames over 60 s are two a second, with faces from 10 s on. The landing point is 11
        // s, so 11 to 31 s holds 40 face frames of quality 0.6, against the 10 an interview needs.
        clips.push_back(analysedClip(tag + "l.MP4", 60,
                                     Scenes{{{"h_landed", 20}}, 120, {{10, 60, 0.6f}},
                                            {{handcam ? "landing.handcam" : "landing.videographer", 12}}}));
        return VideoMediaSource::make(camera, clips);
    };
    LogCapture log;
    auto handcam = source("H", CameraType::handcam, 1);
    auto videographer = source("V", CameraType::videographer, 3);
    MultiSourceTypeAllocator allocator(VideoSources::make({handcam, videographer}));
    drive(allocator.allocate(true));
    EXPECT_TRUE(videographer->primary());
    EXPECT_EQ(videographer->clips().back()->type(), T::landingAndInterview);
    EXPECT_EQ(handcam->clips().back()->type(), T::landing);
    EXPECT_EQ(log.count("Setting Landing+Interview for Vl.MP4"), 1u);
    // The handcam's landing must not even be tried: a line with its name and this text would mean
    // it was tested and turned down, which the clip type by itself wouldn't reveal.
    const auto infos = log.texts(log::Info);
    EXPECT_FALSE(std::any_of(infos.begin(), infos.end(),
                             [](const auto& l) { return l.rfind("Hl.MP4 is not a possible interview", 0) == 0; }));
    // The landing-plus-interview keeps 30 s after the landing (placed 1 s before the analysis' change at 12 s).
    const auto landed = videographer->clips().back();
    EXPECT_DOUBLE_EQ(landed->interestPoint(InterestType::landing)->locationSeconds(), 11);
    // This cuts 19 s. A plain handcam landing keeps 5 s after the point and would cut 44 s here.
    EXPECT_DOUBLE_EQ(landed->rightTrimSeconds(), 60 - 11 - 30);
}

// The source is removed before the allocator is made, so the allocator starts from an empty list.
// It then holds no allocators, and the run ends without an exception.
TEST_F(MultiSourceTypeAllocatorTests, NoSourcesNoWork) {
    auto only = jumpSource(CameraType::handcam, 1, "A");
    auto sources = VideoSources::make({only});
    sources->remove(only);
    MultiSourceTypeAllocator allocator(sources);
    EXPECT_TRUE(allocator.allocators().empty());
    drive(allocator.allocate(true));
    EXPECT_TRUE(sources->sources().empty());
}

// The token is cancelled before the run starts. allocate has to end in CancellationError with the
// clips still undetermined, so no half-finished typing is left behind.
TEST_F(MultiSourceTypeAllocatorTests, ACancelledRunWritesNoType) {
    auto source = jumpSource(CameraType::handcam, 1, "A");
    MultiSourceTypeAllocator allocator(VideoSources::make({source}));
    CancellationSource cancel;
    cancel.cancel();
    EXPECT_THROW(drive(allocator.allocate(true, cancel.token())), CancellationError);
    for (const auto& type : types(source))
        EXPECT_EQ(type, T::undetermined);
}

// Both sources report into one progress: two sources of six clips give 12. The counts are read
// after settle(), not straight after drive() returns.
TEST_F(MultiSourceTypeAllocatorTests, TheProgressCountsEveryClipOfEverySource) {
    auto first = jumpSource(CameraType::handcam, 1, "A");
    auto second = jumpSource(CameraType::videographer, 1, "B");
    MultiSourceTypeAllocator allocator(VideoSources::make({first, second}));
    drive(allocator.allocate(false));
    settle();
    EXPECT_EQ(allocator.tyProgress()->required(), 12);
    EXPECT_EQ(allocator.tyProgress()->done(), 12);
}

} // namespace
} // namespace vlm::test
