/*
 * Checks the queries that clips answer from their type and interest points, and the helpers that
 * search, group and select lists of clips. Fake clips supply the answers, so no media is read. The
 * exit tests rest on a freefall clip whose exit point is located by analysis, by accelerometer or
 * by both.
 */
#include "FakeClip.h"

#include "RenderTypes/Perspectives.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::FakeClip;

// The stored location is 30 s in either case; only the source values differ, so a test can see how
// the source affects the exit time.
std::shared_ptr<FakeClip> freefallWithExit(std::optional<double> ai, std::optional<double> acc) {
    auto clip = std::make_shared<FakeClip>(ClipType::freefall);
    clip->m_points[InterestType::exit] =
        std::make_shared<InterestPoint>(InterestType::exit, 30.0, ai, acc, std::nullopt, false);
    return clip;
}

TEST(Clipish, ExitPoint) {
    // The source decides the offset added to the location: 3720/120 is 31 s, 1 s after the
    // analysed point, while 3648/120 is 30.4 s, 0.4 s after the accelerometer's.
    EXPECT_TRUE(freefallWithExit(30.0, std::nullopt)->videoExitPoint()->identical(MediaTime::make(3720, 120)));
    EXPECT_TRUE(freefallWithExit(std::nullopt, 30.0)->videoExitPoint()->identical(MediaTime::make(3648, 120)));

    // The interest point is still in the clip, but a canopy clip has no video exit, so the
    // conversions based on it have no answer either.
    auto canopy = freefallWithExit(30.0, std::nullopt);
    canopy->m_type = ClipType::canopy;
    EXPECT_EQ(canopy->videoExitPoint(), std::nullopt);
    EXPECT_EQ(canopy->exitOffsetFor(MediaTime::seconds(35)), std::nullopt);
    EXPECT_EQ(canopy->timeFor(MediaTime::seconds(1)), std::nullopt);

    const auto clip = freefallWithExit(30.0, std::nullopt); // exit at 31 s
    // Offsets count from the exit at 31 s: 35 s is +4 s, and -1 s is 30 s. The two conversions
    // undo each other, also before the exit.
    EXPECT_EQ(*clip->exitOffsetFor(MediaTime::seconds(35)), MediaTime::seconds(4));
    EXPECT_EQ(*clip->timeFor(MediaTime::seconds(-1)), MediaTime::seconds(30));
    EXPECT_EQ(*clip->timeFor(*clip->exitOffsetFor(MediaTime::seconds(12.25))), MediaTime::seconds(12.25));
}

TEST(Clipish, ListQueriesAndRuns) {
    const ClipishList list = {std::make_shared<FakeClip>(ClipType::landing),
                              std::make_shared<FakeClip>(ClipType::landingAndInterview)};
    EXPECT_TRUE(clipish::has(list, ClipType::landing));
    // A combined landing and interview clip provides the interview function, but has() compares
    // the exact type and does not find it.
    EXPECT_TRUE(clipish::hasClipProvidingFunction(list, ClipType::exitInterview));
    EXPECT_FALSE(clipish::has(list, ClipType::exitInterview));
    EXPECT_EQ(clipish::first(list, ClipType::landingAndInterview), list[1]);
    EXPECT_EQ(clipish::first(list, ClipType::canopy), nullptr);

    const ClipishList mixed = {std::make_shared<FakeClip>(ClipType::freefall), std::make_shared<FakeClip>(ClipType::freefall),
                               std::make_shared<FakeClip>(ClipType::canopy), std::make_shared<FakeClip>(ClipType::freefall)};
    // Only neighbours of the same type are grouped, so the freefall clip after the canopy starts a
    // third run and does not join the first.
    const auto runs = ClipishSorter::arrayOfArraysByType(mixed);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[1].size(), 1u);
    EXPECT_EQ(runs[2][0], mixed[3]);
    EXPECT_EQ(ClipishSorter::arrayOfArraysByType({mixed[0]}).size(), 1u);
    EXPECT_TRUE(ClipishSorter::arrayOfArraysByType({}).empty());
}

TEST(Perspectives, FirstEntryOfACamera) {
    const auto a = std::make_shared<FakeClip>(ClipType::freefall);
    const auto b = std::make_shared<FakeClip>(ClipType::canopy);
    const Perspectives onlyVideographer({{CameraType::videographer, {a}, true}}, nullptr);
    EXPECT_TRUE(onlyVideographer.clips(CameraType::handcam).empty());
    // With two entries for the same camera the first one wins; their clips are not merged.
    const Perspectives two({{CameraType::handcam, {a}, false}, {CameraType::handcam, {b}, true}}, nullptr);
    EXPECT_EQ(two.clips(CameraType::handcam), ClipishList{a});
}

} // namespace
} // namespace vlm
