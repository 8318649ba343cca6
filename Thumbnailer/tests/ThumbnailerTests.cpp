/*
 * Checks a Thumbnailer against a two-second clip that the fixture writes before each test: how
 * requested times are stored, the order in which frames come back, and what a file that is no
 * movie yields. Frames are identified by the number stamped into their pixels, and log lines are
 * captured around the calls whose reporting matters.
 */
#include "Thumbnailer/Thumbnailer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vlm;

namespace {

class ThumbnailerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must stay declared after dir, because its initialiser reads dir and members are initialised
    // in declaration order.
    std::filesystem::path clip = dir / "clip.mp4";
    void SetUp() override {
        test::MediaFixtureSpec spec;
        spec.durationSeconds = 2;
        test::writeMediaFixture(clip, spec);
    }
};

} // namespace

TEST_F(ThumbnailerTest, TimesFromSecondsAndFractions) {
    // This style runs the death-test child by starting the test binary afresh, so threads already
    // running here cannot upset it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The given duration is 6000/600 = 10 s; the fractions below are scaled by it, not by the
    // clip's own 2 s.
    Thumbnailer thumbnailer(clip, CGSize{160, 160}, MediaTime::make(6000, 600), false);
    EXPECT_FALSE(thumbnailer.times());
    thumbnailer.setTimes(std::vector<double>{0.5, 1.0});
    ASSERT_EQ(thumbnailer.times()->size(), 2u);
    EXPECT_TRUE((*thumbnailer.times())[0].identical(MediaTime::make(60, 120)));
    EXPECT_TRUE((*thumbnailer.times())[1].identical(MediaTime::make(120, 120)));
    // The element type picks the meaning: doubles are seconds, floats are fractions of the
    // duration, so 0.5f becomes 5 s.
    thumbnailer.setTimes(std::vector<float>{0, 0.5f, 1});
    std::vector<double> seconds;
    for (const auto& t : *thumbnailer.times())
        seconds.push_back(t.toSeconds());
    EXPECT_EQ(seconds, (std::vector<double>{0, 5, 10}));
    EXPECT_DEATH(Thumbnailer(clip, CGSize{160, 160}, std::nullopt, false).setTimes(std::vector<float>{0.5f}),
                 "Duration must be set for fractional times");
    EXPECT_DEATH(
        {
            Thumbnailer t(clip, CGSize{160, 160}, std::nullopt, false);
            t.imageSequence([](FrameGrabber::Result&&) { return true; });
        },
        "no times in imageSequence");
}

TEST_F(ThumbnailerTest, ImagesComeInRequestedTimeOrderWithGaps) {
    Thumbnailer thumbnailer(clip, CGSize{160, 160}, std::nullopt, false);
    thumbnailer.setTolerance(0);
    thumbnailer.setTimes(std::vector<double>{1.5, 0.5, 9.0, 1.0});
    test::LogCapture logs;
    auto frames = thumbnailer.images();
    ASSERT_EQ(frames.size(), 4u);
    // Sorted: 0.5, 1.0, 1.5, 9.0 (past the end: none, not logged).
    ASSERT_TRUE(frames[0] && frames[1] && frames[2]);
    // A time without a frame keeps its slot as an empty entry, so results still line up with the
    // sorted times.
    EXPECT_FALSE(frames[3]);
    // Stamps count frames at 30 per second: 0.5 s is frame 15, 1.5 s is frame 45.
    EXPECT_EQ(test::readFrameStamp(*frames[0]), 15);
    EXPECT_EQ(test::readFrameStamp(*frames[1]), 30);
    EXPECT_EQ(test::readFrameStamp(*frames[2]), 45);
    EXPECT_LE(frames[0]->width, 160);
    EXPECT_TRUE(logs.texts(log::Error).empty());

    thumbnailer.setTimes(std::vector<double>{});
    EXPECT_TRUE(thumbnailer.images().empty());
    EXPECT_EQ(logs.texts(log::Error), std::vector<std::string>{"Requested thumbnails - but no times given"});
}

TEST_F(ThumbnailerTest, AnUnreadableAssetGivesNoFrameAndOneErrorLine) {
    std::ofstream(dir / "broken.mp4") << "not a movie";
    Thumbnailer thumbnailer(dir / "broken.mp4", CGSize{160, 160}, std::nullopt, true);
    test::LogCapture logs;
    EXPECT_FALSE(thumbnailer.image(MediaTime::seconds(1)));
    ASSERT_EQ(logs.texts(log::Error).size(), 1u);
    EXPECT_EQ(logs.texts(log::Error)[0].rfind("Thumnailer failed ", 0), 0u);
    thumbnailer.setTimes(std::vector<double>{1, 2});
    auto frames = thumbnailer.images();
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0] || frames[1]);
}
