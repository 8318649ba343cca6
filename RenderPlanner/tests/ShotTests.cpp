/*
 * Checks how a Shot settles its own values when built, how it is cut around censored stretches,
 * and how it breaks into SimpleShots of one speed each. The constructor caps the crossfade and
 * trims slow motion and crescendo to the selection; removingCensoredRanges and simpleShots then
 * work from those settled values. The tests use a 60 s clip, which leaves footage beyond the
 * selection for crossfades to draw on.
 */
#include "RenderPlanner/Shot.h"
#include "RenderTypes/RenderConstants.h"
#include "tests/support/LogCapture.h"

#include "PlannerFakes.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::range;
using test::secs;

// Fixes the factor at 1:3 even for shots without slow motion, so those tests also show that the
// factor falls back to normal speed when there is no slow-motion range.
Shot plainShot(std::shared_ptr<Clipish> c, MediaTimeRange selection, double crossfade,
               std::optional<MediaTimeRange> slowMo = std::nullopt, std::optional<RetimeProfile> profile = std::nullopt) {
    return Shot(std::move(c), selection, slowMo, DurationScale::slowMo3x(), profile, secs(crossfade), std::nullopt,
                SoundStrategy::justMusic);
}

TEST(Shot, CrossfadeIsCappedAtHalfTheSelection) {
    const auto c = test::clip(ClipType::freefall, 60);
    // Half of 3 s is 1.5 s, below the wanted 2 s, so the cap applies. Half of 5 s is 2.5 s, so the
    // 2 s below stay as they are.
    EXPECT_EQ(plainShot(c, range(0, 3), 2).videoCrossfade, secs(1.5));
    EXPECT_EQ(plainShot(c, range(0, 5), 2).videoCrossfade, secs(2));
}

TEST(Shot, SlowMotionAndCrescendoAreCutToTheSelection) {
    test::LogCapture log;
    const auto c = test::clip(ClipType::freefall, 60);
    // The crescendo sits at 12 s, exactly where the selection ends. The end is exclusive, so it is
    // dropped, while one at the start (2 s, in the next shot) is kept.
    const Shot inside(c, range(2, 12), range(6, 8), DurationScale::slowMo3x(), std::nullopt, secs(0.5), std::nullopt,
                      SoundStrategy::justMusic, std::nullopt, secs(12));
    EXPECT_EQ(inside.slowMoRange, range(6, 8));
    EXPECT_EQ(inside.slowMoFactor, DurationScale::slowMo3x());
    EXPECT_EQ(inside.slowMoProfile, RetimeProfile::constant(DurationScale::slowMo3x()));
    EXPECT_FALSE(inside.creshendo) << "the end of the selection is not in it";
    EXPECT_EQ(log.count("SlowmoRange not contained within selected range"), 0u);

    const Shot partly(c, range(2, 12), range(10, 14), DurationScale::slowMo3x(), std::nullopt, secs(0.5), std::nullopt,
                      SoundStrategy::justMusic, std::nullopt, secs(2));
    // 10…14 s is cut to 10…12 s by the selection's end, and the cut is logged.
    EXPECT_EQ(partly.slowMoRange, range(10, 12));
    EXPECT_EQ(partly.creshendo, secs(2));
    EXPECT_EQ(log.count("SlowmoRange not contained within selected range"), 1u);

    // With no overlap at all the range disappears and the passed 1:3 factor goes with it. The log
    // count is a running total, hence 2.
    const Shot outside = plainShot(c, range(2, 12), 0.5, range(20, 22));
    EXPECT_FALSE(outside.slowMoRange);
    EXPECT_EQ(outside.slowMoFactor, DurationScale::realtime());
    EXPECT_EQ(log.count("SlowmoRange not contained within selected range"), 2u);

    // The factor follows the profile, whatever factor was passed.
    const Shot ramped(c, range(0, 10), range(2, 8), DurationScale::realtime(), RenderConstants::slowMoRetimeProfile(),
                      secs(0), std::nullopt, SoundStrategy::justMusic);
    EXPECT_EQ(ramped.slowMoFactor, DurationScale::slowMo3x());
}

TEST(Shot, CensorSplitTable) {
    struct Row {
        const char* name;
        double censorFrom, censorTo;
        std::vector<MediaTimeRange> selections;
    };
    // A censored stretch is widened by 0.5 s on both sides before it is cut out: 2…3 s removes
    // 1.5…3.5 s. A piece that remains must be longer than 0.5 s, so 0…0.5 s is dropped and 0…0.51
    // s is kept. Censoring from 10.5 s widens to 10 s, which only touches the selection and
    // removes nothing.
    const Row rows[] = {
        {"middle", 2, 3, {range(0, 1.5), range(3.5, 10)}},
        {"leaves exactly 0.5 s before", 1, 3, {range(3.5, 10)}},
        {"leaves 0.51 s before", 1.01, 3, {range(0, 0.51), range(3.5, 10)}},
        {"outside even when widened", 10.5, 12, {range(0, 10)}},
        {"covers the whole selection", -1, 11, {}},
        {"covers the end", 8, 12, {range(0, 7.5)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = test::clip(ClipType::freefall, 60);
        c->censor(row.censorFrom, row.censorTo);
        // The 2 s crossfade, the 0.7 s override and the hint differ from the defaults, so the
        // checks below can tell which piece inherited what.
        Shot shot(c, range(0, 10), std::nullopt, DurationScale::realtime(), std::nullopt, secs(2), secs(0.7),
                  SoundStrategy::handcamFreefall, SoundHint::noAudioRampOverEnd);
        const auto parts = shot.removingCensoredRanges();
        ASSERT_EQ(parts.size(), row.selections.size());
        for (std::size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(parts[i].selection, row.selections[i]) << i;
        if (parts.size() == 2) {
            // The first part fades out with the default crossfade (capped at half its length) and keeps the
            // incoming override; the second keeps the shot's own crossfade and hint.
            EXPECT_EQ(parts[0].videoCrossfade, min(secs(0.5), parts[0].selection.duration.multiplyByRatio(1, 2)));
            // The override describes the transition into the shot, so it belongs to whichever
            // piece comes first. The hint concerns the end and goes with the last piece.
            EXPECT_EQ(parts[0].overridePreviousVideoCrossfade, secs(0.7));
            EXPECT_FALSE(parts[0].soundHint);
            EXPECT_EQ(parts[1].videoCrossfade, secs(2));
            EXPECT_FALSE(parts[1].overridePreviousVideoCrossfade);
            EXPECT_EQ(parts[1].soundHint, SoundHint::noAudioRampOverEnd);
        } else if (parts.size() == 1) {
            // A single piece is first and last at once and keeps everything, even when it is the
            // tail 3.5…10 s left after a head that was too short.
            EXPECT_EQ(parts[0].videoCrossfade, secs(2));
            EXPECT_EQ(parts[0].overridePreviousVideoCrossfade, secs(0.7));
            EXPECT_EQ(parts[0].soundHint, SoundHint::noAudioRampOverEnd);
        }
    }
}

TEST(Shot, SeveralCensorRangesApplyInTurn) {
    auto c = test::clip(ClipType::freefall, 60);
    c->censor(2, 3).censor(6, 7);
    // The first stretch leaves 0…1.5 and 3.5…10 s; the second then splits that tail at 5.5 and 7.5
    // s.
    const auto parts = plainShot(c, range(0, 10), 0).removingCensoredRanges();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].selection, range(0, 1.5));
    EXPECT_EQ(parts[1].selection, range(3.5, 5.5));
    EXPECT_EQ(parts[2].selection, range(7.5, 10));
}

// The crossfade is in seconds, and an empty hint means that the shot must carry none.
struct Expected {
    MediaTimeRange selection;
    DurationScale factor;
    double crossfade;
    std::optional<SoundHint> hint;
};

void expectSimpleShots(const std::vector<SimpleShot>& actual, const std::vector<Expected>& expected) {
    // Ends the helper on a mismatch, so the indexing below stays within both lists.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].selection, expected[i].selection);
        EXPECT_EQ(actual[i].slowMoFactor, expected[i].factor);
        EXPECT_EQ(actual[i].videoCrossfade, secs(expected[i].crossfade));
        EXPECT_EQ(actual[i].soundHint, expected[i].hint);
    }
}

TEST(Shot, SimpleShotsAroundConstantSlowMotion) {
    const auto c = test::clip(ClipType::freefall, 60);
    const auto rt = DurationScale::realtime();
    const auto x3 = DurationScale::slowMo3x();
    // The argument is the incoming crossfade: the first piece starts 1 s early, at 1 s. The last
    // runs on by the shot's own 0.5 s to 12.5 s and is the only one with a crossfade, because the
    // joins between pieces are hard cuts.
    expectSimpleShots(plainShot(c, range(2, 12), 0.5, range(6, 8)).simpleShots(secs(1)),
                      {{range(1, 6), rt, 0, SoundHint::preSlowmo},
                       {range(6, 8), x3, 0, SoundHint::slowmo},
                       {range(8, 12.5), rt, 0.5, SoundHint::postSlowmo}});

    // Slow motion from the start: the 1 s lead-in takes a third of a second of clip time, at normal speed.
    const auto fromStart = plainShot(c, range(2, 12), 0.5, range(2, 8)).simpleShots(secs(1));
    ASSERT_EQ(fromStart.size(), 3u);
    // 200/120 is 5/3 s, which is 2 s minus a third of a second. It is written as a fraction
    // because no decimal gives it exactly.
    EXPECT_EQ(fromStart[0].selection, MediaTimeRange::fromTo(MediaTime::make(200, 120), secs(2)));
    EXPECT_EQ(fromStart[0].slowMoFactor, rt);
    EXPECT_EQ(fromStart[1].selection, range(2, 8));
    EXPECT_EQ(fromStart[2].selection, range(8, 12.5));

    // Without slow motion: one simple shot with both crossfades' clip time.
    expectSimpleShots(plainShot(c, range(2, 12), 0.5).simpleShots(secs(1)), {{range(1, 12.5), rt, 0.5, std::nullopt}});
}

TEST(Shot, RampedSlowMotionSharesOneAudioGroup) {
    const auto c = test::clip(ClipType::freefall, 60);
    int made = 0;
    // Counts its calls and numbers its ids, so the test can see that one group is made for the
    // whole ramp and not one per section.
    const AudioGroupMaker maker = [&] {
        ++made;
        return QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000%1}").arg(made));
    };
    const auto& profile = RenderConstants::slowMoRetimeProfile();
    const auto shots = plainShot(c, range(0, 10), 0, range(2, 8), profile).simpleShots(secs(0), maker);
    // Before, thirteen slow-motion sections (6 × 0.125 s up, 4.5 s at 1:3, 6 × 0.125 s down), after.
    ASSERT_EQ(shots.size(), 15u);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(shots[0].selection, range(0, 2));
    EXPECT_FALSE(shots[0].audioGroup);
    for (int i = 1; i <= 13; ++i) {
        EXPECT_EQ(shots[i].audioGroup, shots[1].audioGroup);
        EXPECT_TRUE(shots[i].audioGroup);
        EXPECT_EQ(shots[i].videoCrossfade, MediaTime::zero());
        // Sections 1 to 6 ramp up, 7 holds 1:3 and 8 to 13 ramp down: 0.75 + 4.5 + 0.75 s fills
        // the 6 s from 2 to 8.
        EXPECT_EQ(shots[i].selection.duration, i == 7 ? secs(4.5) : secs(0.125)) << i;
    }
    EXPECT_EQ(shots[7].slowMoFactor, DurationScale::slowMo3x());
    EXPECT_EQ(shots[14].selection, range(8, 10));

    // A 1 s stretch is below the ramp's minimum: one section at 1:3, no group.
    const auto shortRamp = plainShot(c, range(0, 10), 0, range(2, 3), profile).simpleShots(secs(0), maker);
    ASSERT_EQ(shortRamp.size(), 3u);
    EXPECT_EQ(shortRamp[1].slowMoFactor, DurationScale::slowMo3x());
    EXPECT_FALSE(shortRamp[1].audioGroup);
    // Still 1, so the maker was not called for the short stretch.
    EXPECT_EQ(made, 1);
}

TEST(Shot, RampedToTheEndEndsWithANormalSpeedPieceForTheCrossfade) {
    const auto c = test::clip(ClipType::freefall, 60);
    // Slow motion covers the whole selection, which leaves no normal-speed piece after it to carry
    // the crossfade. The tail 10…11 s is added for that, from footage beyond the selection. No
    // maker is passed here, yet the sections still share a group.
    const auto shots = plainShot(c, range(0, 10), 1, range(0, 10), RenderConstants::slowMoRetimeProfile())
                           .simpleShots(secs(0));
    ASSERT_GE(shots.size(), 3u);
    const auto& tail = shots.back();
    EXPECT_EQ(tail.selection, range(10, 11));
    EXPECT_EQ(tail.slowMoFactor, DurationScale::realtime());
    EXPECT_EQ(tail.videoCrossfade, secs(1));
    EXPECT_FALSE(tail.audioGroup);
    const auto group = shots.front().audioGroup;
    ASSERT_TRUE(group);
    // Stops before the tail, which is the one piece without a group and with a crossfade.
    for (std::size_t i = 0; i + 1 < shots.size(); ++i) {
        EXPECT_EQ(shots[i].audioGroup, group);
        EXPECT_EQ(shots[i].videoCrossfade, MediaTime::zero());
    }
}

TEST(Shot, CrescendoGoesToThePieceThatHoldsIt) {
    const auto c = test::clip(ClipType::freefall, 60);
    const Shot shot(c, range(2, 12), range(6, 8), DurationScale::slowMo3x(), std::nullopt, secs(0.5), std::nullopt,
                    SoundStrategy::justMusic, std::nullopt, secs(7));
    const auto shots = shot.simpleShots(secs(0));
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_FALSE(shots[0].creshendo);
    // The crescendo at 7 s falls within 6…8 s, so only the middle piece takes it.
    EXPECT_EQ(shots[1].creshendo, secs(7));
    EXPECT_FALSE(shots[2].creshendo);
    // Matches the complete text, so a change of wording or number format fails here. The crossfade
    // reads 0.0 although the shot has 0.5 s, because that belongs to the last piece.
    EXPECT_EQ(shots[1].description(),
              "type: freefall\nselection: 6...8 7.0\nxFade: 0.0\nslowmo: 1->3\nsound: justMusic - slowmo");
}

} // namespace
} // namespace vlm
