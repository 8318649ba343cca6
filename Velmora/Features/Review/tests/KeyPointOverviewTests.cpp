/*
 * Checks the key point overview from its rules up to its pictures: which clip serves which row, at
 * which times a row's frames are taken, what the view model shows and opens, and which image ids
 * are answered. The fixture builds clips by type and groups them into camera sources, so the first
 * three tests need no movie on disk. The last one writes a short real movie and reads a frame of
 * it through the token that allowing the file gave.
 */
#include "Velmora/Features/Review/KeyPointImages.h"
#include "Velmora/Features/Review/KeyPointOverview.h"

#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"


#include <gtest/gtest.h>

namespace vlm {
namespace {

class KeyPointTest : public ::testing::Test {
protected:
    test::ProjectEnv env;
    // Counted up by each call of clip(), so that no two clips of a test share a file: GX01.MP4,
    // then GX02.MP4.
    int files = 0;

    ClipRef clip(ClipType type, double duration = 30) {
        auto c = Clip::make(ImportFile::make("2026-12-17 Jump", "GX0" + std::to_string(++files) + ".MP4"),
                            MediaTime::seconds(duration), std::nullopt);
        c->setType(type);
        return c;
    }
    // Works on a copy of the clip's points and sets the whole list again, so points placed earlier
    // stay.
    static void place(const ClipRef& c, InterestType type, double at) {
        auto points = c->interestPoints();
        points.push_back(std::make_shared<InterestPoint>(type, at, std::nullopt, std::nullopt, std::nullopt, false));
        c->setInterestPoints(points);
    }
    static VideoSourcesRef sources(std::vector<std::pair<CameraType, ClipList>> cameras) {
        VideoSources::SourceList list;
        for (auto& [type, clips] : cameras)
            list.push_back(VideoMediaSource::make(type, clips));
        return VideoSources::make(list);
    }
};

TEST_F(KeyPointTest, RowsFollowTheCamerasAndTheClipTypes) {
    auto intro = clip(ClipType::introInterview);
    auto freefall = clip(ClipType::freefall);
    auto landing = clip(ClipType::landingAndInterview);
    auto one = sources({{CameraType::handcam, {intro, freefall, landing}}});
    // One camera gives three rows. The exit and the opening are both found in the freefall clip,
    // so one clip serves two rows.
    const auto rows = keyPointRows(*one);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, InterestType::exit);
    EXPECT_EQ(rows[0].clip, freefall);
    EXPECT_EQ(rows[1].type, InterestType::opening);
    EXPECT_EQ(rows[1].clip, freefall);
    EXPECT_EQ(rows[2].type, InterestType::landing);
    EXPECT_EQ(rows[2].clip, landing); // a landing-and-interview clip serves the landing row

    auto otherFreefall = clip(ClipType::freefall);
    // The canopy clip stands before the freefall clip, so a row has to find its clip by type and
    // not by position.
    auto two = sources({{CameraType::handcam, {freefall}}, {CameraType::videographer, {clip(ClipType::canopy), otherFreefall}}});
    // The second source in the project's order gives the first row.
    const auto firstFreefall = [](const VideoMediaSource& s) {
        // The expected clips are looked up in the order the sources object holds, not in the order
        // written above, so the checks stand however make() arranges them.
        for (const auto& c : s.clips())
            if (c->type() == ClipType::freefall)
                return c;
        return ClipRef();
    };
    const auto twoRows = keyPointRows(*two);
    // The second camera adds one row: rows 0 and 1 take the freefall clip of one source each, and
    // the landing moves from index 2 to index 3.
    ASSERT_EQ(twoRows.size(), 4u);
    EXPECT_EQ(twoRows[0].type, InterestType::exit);
    EXPECT_EQ(twoRows[0].clip, firstFreefall(*two->sources()[1]));
    EXPECT_EQ(twoRows[1].clip, firstFreefall(*two->sources()[0]));
    EXPECT_NE(twoRows[0].clip, twoRows[1].clip);
    EXPECT_EQ(twoRows[3].clip, nullptr); // no landing clip

    // The videographer has no freefall clip here. The row is not left out and does not borrow the
    // handcam's clip: it stays, without a clip, and its text names what is missing.
    auto noFreefall = sources({{CameraType::handcam, {freefall}}, {CameraType::videographer, {clip(ClipType::landing)}}});
    KeyPointOverviewVM vm(noFreefall, {});
    const auto mapped = vm.rows();
    ASSERT_EQ(mapped.size(), 4);
    EXPECT_FALSE(mapped[0].toMap()["hasClip"].toBool());
    EXPECT_EQ(mapped[0].toMap()["noClipText"].toString(), "No Clip for: Exit");

    // Without video sources: the title and the hint only.
    KeyPointOverviewVM none(nullptr, {});
    EXPECT_TRUE(none.rows().isEmpty());
}

TEST_F(KeyPointTest, FramesSitAtFixedOffsetsAndOutsideTheClipAreBlank) {
    struct Case {
        InterestType type;
        double location, duration;
        std::vector<std::optional<double>> times;
        std::vector<bool> large;
        std::vector<QString> captions;
    };
    // A frame's time is the location plus a fixed offset, and it is empty outside 0 to the
    // duration. The exit uses -1.5, -0.5, +0.5 and +1.5 s, so at 1.0 the first would be -0.5 and
    // is blank. The opening uses -2 to +2 in steps of 1, the landing -4 to +4 in steps of 2: 27 +
    // 4 = 31 is past 30, while 26 + 4 = 30 still counts. A blank frame keeps its place, so the
    // central ones stay central.
    const std::vector<Case> cases = {
        {InterestType::exit, 1.0, 30, {std::nullopt, 0.5, 1.5, 2.5}, {false, true, true, false},
         {"", "Exit (in)", "Exit (going/gone)", ""}},
        {InterestType::opening, 10, 30, {8, 9, 10, 11, 12}, {false, true, true, true, false}, {"", "", "Opening", "", ""}},
        // A landing 3 s before the end: +4 s is outside; exactly the duration is still inside.
        {InterestType::landing, 27, 30, {23, 25, 27, 29, std::nullopt}, {false, true, true, true, false},
         {"", "", "Landing", "", ""}},
        {InterestType::landing, 26, 30, {22, 24, 26, 28, 30}, {false, true, true, true, false}, {"", "", "Landing", "", ""}},
    };
    for (const auto& c : cases) {
        const auto frames = keyPointFrames(c.type, c.location, c.duration);
        // Has to stop the test on a mismatch, since the loop below uses the frames' index in the
        // expected lists.
        ASSERT_EQ(frames.size(), c.times.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(interestTypeTitle(c.type).toStdString() + " frame " + std::to_string(i));
            EXPECT_EQ(frames[i].seconds.has_value(), c.times[i].has_value());
            // The values are read only when both sides have one; the line above has already
            // reported a difference in presence.
            if (c.times[i] && frames[i].seconds) {
                EXPECT_DOUBLE_EQ(*frames[i].seconds, *c.times[i]);
            }
            EXPECT_EQ(frames[i].large, c.large[i]);
            EXPECT_EQ(frames[i].caption, c.captions[i]);
        }
    }
}

TEST_F(KeyPointTest, HintFollowsTheHoveredRowAndAdjustOpensTheClip) {
    auto freefall = clip(ClipType::freefall);
    place(freefall, InterestType::exit, 4);
    ClipRef shown;
    KeyPointOverviewVM vm(sources({{CameraType::handcam, {freefall}}}), [&](const ClipRef& c) { shown = c; });
    EXPECT_EQ(vm.hint(), "Exit needs to be precise, Opening and Landing have more flexibility");
    vm.setHoverType(int(InterestType::opening));
    EXPECT_EQ(vm.hint(), "Linestretch should be in the central three frames");
    vm.setHoverType(int(InterestType::exit));
    EXPECT_EQ(vm.hint(), "Left: in/on the plane. Right: leaving/left.");
    vm.setHoverType(int(InterestType::landing));
    EXPECT_EQ(vm.hint(), "Touchdown should be in the central three frames");
    // -1 stands for no hovered row and brings the general hint back.
    vm.setHoverType(-1);
    EXPECT_EQ(vm.hint(), "Exit needs to be precise, Opening and Landing have more flexibility");

    const auto rows = vm.rows();
    // The exit placed at 4 s gives its four frames. The opening row has the same clip but no point
    // in it, so it has no location to take frames around and its list is empty.
    EXPECT_EQ(rows[0].toMap()["frames"].toList().size(), 4);
    EXPECT_EQ(rows[1].toMap()["frames"].toList().size(), 0); // no opening placed
    // adjust() takes the row's index, not the type: with one camera 0 is the exit and 2 the
    // landing.
    vm.adjust(0);
    EXPECT_EQ(shown, freefall);
    shown = nullptr;
    vm.adjust(2); // no landing clip: nothing to open
    EXPECT_EQ(shown, nullptr);
}

TEST_F(KeyPointTest, ThePicturesComeFromAllowedFilesOnly) {
    const auto movie = env.dir.path() / "clip.mp4";
    test::MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.durationSeconds = 2;
    test::writeMediaFixture(movie, spec);
    const int token = keyPointImages::allow(movie, 2);
    // Allowing the same file again with the same arguments gives the token it already has, so
    // addresses handed out before stay good.
    EXPECT_EQ(keyPointImages::allow(movie, 2), token);
    const auto address = keyPointImages::address(token, 1.0);
    // The time goes into the address as whole milliseconds: 1.0 s becomes 1000.
    EXPECT_EQ(address, QStringLiteral("image://keypoints/%1/1000").arg(token));
    // frame() takes the id alone, the part after the provider's name, as Qt hands it to an image
    // provider; so the prefix is cut off first.
    const auto image = keyPointImages::frame(address.mid(QStringLiteral("image://keypoints/").size()), QSize(711, 400));
    ASSERT_TRUE(image.has_value());
    // The size asked for is an upper bound: a 320 x 180 movie is not scaled up to 711 x 400.
    EXPECT_EQ(image->size(), QSize(320, 180));
    // Nothing else is read: unknown tokens and ids that carry a path.
    EXPECT_FALSE(keyPointImages::frame(QStringLiteral("%1/1000").arg(token + 1000), QSize(711, 400)));
    EXPECT_FALSE(keyPointImages::frame(QStringLiteral("/etc/passwd"), QSize(711, 400)));
    // A known token is not enough: a time before the start is refused too.
    EXPECT_FALSE(keyPointImages::frame(QStringLiteral("%1/-5").arg(token), QSize(711, 400)));
}

} // namespace
} // namespace vlm
