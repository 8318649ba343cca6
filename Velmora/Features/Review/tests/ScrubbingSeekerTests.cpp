/*
 * Drives a ScrubbingSeeker over a recording player and compares the seeks that reach it with the
 * ones requested. Time advances through the environment's clock, so the gaps between seeks are
 * exact and decide whether a request passes unchanged or is loosened and settled later. The last
 * test covers which footage sizes qualify for tolerant seeking.
 */
#include "Velmora/Features/Review/ScrubbingSeeker.h"
#include "Velmora/Features/Review/tests/ReviewFakes.h"

#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using Seek = std::tuple<qint64, qint64, qint64>;
// As both margins, marks a seek that may land anywhere.
constexpr qint64 any = ScrubbingSeeker::unlimited;

class ScrubbingTest : public ::testing::Test {
protected:
    test::ProjectEnv env;
    test::FakePlayer player;
    void after(int ms) { env.clock->advance(std::chrono::milliseconds(ms)); }
};

TEST_F(ScrubbingTest, WithoutTolerantSeekingEverySeekPassesUnchanged) {
    ScrubbingSeeker seeker(player, false);
    // These 100 ms gaps count as a burst in the next test; with the flag false they change
    // nothing.
    for (qint64 t : {10000, 11000, 12000}) {
        seeker.seek(t, 5, 6);
        after(100);
    }
    after(1000);
    EXPECT_EQ(player.seeks, (std::vector<Seek>{{10000, 5, 6}, {11000, 5, 6}, {12000, 5, 6}}));
}

TEST_F(ScrubbingTest, ABurstSeeksAnywhereThenSettlesOnceExactly) {
    ScrubbingSeeker seeker(player, true);
    seeker.seek(10000, 0, 0);
    after(100);
    seeker.seek(11000, 0, 0);
    after(100);
    seeker.seek(12000, 1, 2);
    // The last seek came at 200 ms, so this stops at 399 ms, one short of the settle. The earlier
    // seek's settle, due at 300 ms, must have been replaced.
    after(199);
    EXPECT_EQ(player.seeks, (std::vector<Seek>{{10000, 0, 0}, {11000, any, any}, {12000, any, any}}));
    after(1);
    after(1000);
    // The extra second shows that the settle does not repeat.
    EXPECT_EQ(player.seeks.size(), 4u);
    EXPECT_EQ(player.seeks.back(), Seek(12000, 1, 2));
}

TEST_F(ScrubbingTest, ASlowSeekOrPlayCancelsThePendingSettle) {
    ScrubbingSeeker seeker(player, true);
    seeker.seek(10000, 0, 0);
    after(100);
    seeker.seek(11000, 0, 0); // burst: a settle waits
    // Play arrives 50 ms before the settle is due.
    after(150);
    seeker.play();
    after(1000);
    EXPECT_EQ(player.seeks, (std::vector<Seek>{{10000, 0, 0}, {11000, any, any}}));
    EXPECT_TRUE(player.playing());

    player.seeks.clear();
    seeker.seek(20000, 0, 0); // 1 s after the last: exact
    after(100);
    seeker.seek(21000, 0, 0); // burst: settles 0.2 s later
    after(300);
    seeker.seek(22000, 3, 3); // 0.3 s after the previous one: unchanged
    after(1000);
    // The third entry is the settle, which repeats 21000 with its own requested margins.
    EXPECT_EQ(player.seeks, (std::vector<Seek>{{20000, 0, 0}, {21000, any, any}, {21000, 0, 0}, {22000, 3, 3}}));
}

TEST_F(ScrubbingTest, TolerantSeekingIsForLargeFootageOnly) {
    struct Case {
        std::optional<CGSize> size;
        bool tolerant;
    };
    // No single measure decides: 2704x2028 has more pixels and a longer side than 2160x2160, yet
    // only the latter is tolerant. Swapping width and height keeps the answer, and an unknown size
    // means exact seeking.
    const Case cases[] = {
        {CGSize{3840, 2160}, true}, {CGSize{2705, 1520}, true}, {CGSize{2704, 2028}, false},
        {CGSize{2160, 2160}, true}, {CGSize{1520, 2705}, true}, {std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto clip = Clip::make(ImportFile::make("2026-12-17 Jump", "GX01.MP4"), MediaTime::seconds(10), c.size);
        auto sources = VideoSources::make({VideoMediaSource::make(CameraType::handcam, {clip})});
        EXPECT_EQ(usesTolerantSeeking(*sources), c.tolerant)
            << (c.size ? std::to_string(c.size->width) + "x" + std::to_string(c.size->height) : "unknown");
    }
}

} // namespace
} // namespace vlm
