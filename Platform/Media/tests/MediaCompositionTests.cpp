/*
 * Exercises the edits of a composition track (insert, scale, remove, insert empty) and the lookup
 * from output time back to source time. Each test builds its own composition, edits one track,
 * runs checkConsistency over the result and then checks single segments by index, so the expected
 * indices depend on the order of the edits before them. Times are mostly written in units of 1/120
 * s through two small helpers, which keeps the expected cuts and shifts whole numbers. The last
 * two tests cover times that the edits refuse and the exactness of mapTime.
 */
#include "Platform/Media/MediaComposition.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vlm {
namespace {

// Units of 1/120 s, so t120(60) is half a second. The range helper takes a start and a duration,
// not an end: r120(240, 360) runs from 240 to 600.
MediaTime t120(int64_t units) { return MediaTime::make(units, 120); }
MediaTimeRange r120(int64_t start, int64_t duration) { return MediaTimeRange::make(t120(start), t120(duration)); }

const CompositionSource kClipA{"/footage/a.mp4", 0};
const CompositionSource kClipB{"/footage/b.mp4", 0};

// Segments start at 0, follow each other without gap or overlap, have a length, and empty ones carry no source.
void checkConsistency(const CompositionTrack& track) {
    // Running end of the segments seen so far. Each segment must start exactly here, which rules
    // out gaps and overlaps in one comparison; for a track without segments it stays zero, so the
    // track's end must be zero too.
    MediaTime at = MediaTime::zero();
    for (size_t i = 0; i < track.segments().size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const auto& s = track.segments()[i];
        EXPECT_EQ(s.targetRange.start, at);
        EXPECT_GT(s.targetRange.duration, MediaTime::zero());
        // A gap is still a segment with a target range; only its source range is invalid.
        if (s.isEmpty())
            EXPECT_FALSE(s.sourceRange.isValid());
        else
            EXPECT_GT(s.sourceRange.duration, MediaTime::zero());
        at = s.targetRange.end();
    }
    EXPECT_EQ(track.end(), at);
}

TEST(MediaComposition, TracksGetIdsInOrderAndStayReachable) {
    MediaComposition composition;
    CompositionTrack& audioA = composition.addTrack(MediaType::audio);
    composition.addTrack(MediaType::audio);
    composition.addTrack(MediaType::video);
    CompositionTrack& videoB = composition.addTrack(MediaType::video);
    for (int i = 0; i < 20; ++i)
        composition.addTrack(MediaType::audio); // later tracks must not move the earlier ones
    // Ids count across media types: the two audio tracks take 1 and 2, the video tracks 3 and 4.
    EXPECT_EQ(audioA.trackId(), 1);
    EXPECT_EQ(videoB.trackId(), 4);
    EXPECT_EQ(composition.tracks(MediaType::video).size(), 2u);
    // Compares addresses, so the reference taken before the 20 further tracks must still name the
    // stored object.
    EXPECT_EQ(composition.track(4), &videoB);
    EXPECT_EQ(composition.track(99), nullptr);
    EXPECT_EQ(composition.duration(), MediaTime::zero());
}

TEST(MediaComposition, InsertsAppendFillGapsAndPushLaterMediaBack) {
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::video);
    track.insertTimeRange(r120(240, 360), kClipA, t120(0));   // 0..3 s: a 2..5 s
    track.insertTimeRange(r120(0, 120), kClipB, t120(480));   // gap 3..4 s, then b 0..1 s at 4..5 s
    checkConsistency(track);
    // The second insert starts at 480 while the track ends at 360, so an empty segment 360..480 is
    // made between the two clips.
    ASSERT_EQ(track.segments().size(), 3u);
    EXPECT_TRUE(track.segments()[1].isEmpty());
    EXPECT_EQ(track.segments()[1].targetRange, r120(360, 120));
    EXPECT_EQ(track.end(), t120(600));

    // Into the middle of the first segment: it is cut, the rest moves back by the inserted second.
    track.insertTimeRange(r120(0, 120), kClipB, t120(120));
    checkConsistency(track);
    // Three segments become five: the cut splits the first in two and the insert adds one. The
    // targets are now 0..120, 120..240, 240..480, 480..600 (the gap) and 600..720.
    ASSERT_EQ(track.segments().size(), 5u);
    EXPECT_EQ(track.segments()[0].sourceRange, r120(240, 120));
    EXPECT_EQ(track.segments()[1].source, kClipB);
    EXPECT_EQ(track.segments()[2].sourceRange, r120(360, 240));
    EXPECT_EQ(track.segments()[2].targetRange, r120(240, 240));
    EXPECT_EQ(track.segments()[4].targetRange, r120(600, 120));
    EXPECT_EQ(composition.duration(), t120(720));

    // 500 falls in the gap, now at 480..600. The lookup still returns a mapping there, with the
    // empty segment and an invalid source time, whereas a time outside the track returns nothing.
    const auto gap = track.mappingAt(t120(500));
    ASSERT_TRUE(gap);
    EXPECT_TRUE(gap->segment->isEmpty());
    EXPECT_FALSE(gap->sourceTime.isValid());
    EXPECT_FALSE(track.mappingAt(t120(720))) << "the end is outside the track";
    EXPECT_FALSE(track.mappingAt(t120(-1)));
}

TEST(MediaComposition, SlowMotionStretchMapsOutputFramesExactly) {
    // A 1 s source stretch of a 90 kHz stream, slowed to 3.5 s (3 s main plus a 0.5 s fade).
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::video);
    const MediaTimeRange source = MediaTimeRange::make(MediaTime::make(90000, 90000), MediaTime::make(90000, 90000));
    track.insertTimeRange(r120(0, 240), kClipB, t120(0));
    track.insertTimeRange(source, kClipA, t120(240));
    track.insertTimeRange(r120(0, 120), kClipB, t120(360));
    // The range mixes timescales, with its start in 120ths and its duration in 90000ths. The
    // middle second goes from 120 to 420 units, so the clip after it moves from 360 to 660.
    track.scaleTimeRange(MediaTimeRange::make(t120(240), source.duration), t120(420));
    checkConsistency(track);
    ASSERT_EQ(track.segments().size(), 3u);
    EXPECT_EQ(track.segments()[1].targetRange, r120(240, 420));
    EXPECT_TRUE(track.segments()[1].isScaled());
    EXPECT_EQ(track.segments()[2].targetRange, r120(660, 120)) << "later media moved by the stretch";

    // Every 1/30 s output frame of the stretch shows the source at 1 s + k/105 s, exactly.
    for (int k = 0; k < 105; ++k) {
        // 3.5 s at 30 frames per second is 105 frames. The stretch plays at 1/3.5 speed, so an
        // output offset of k/30 s is k/30 * 2/7 = k/105 s of source.
        SCOPED_TRACE(k);
        const auto m = track.mappingAt(t120(240) + MediaTime::make(k, 30));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->segment->source, kClipA);
        EXPECT_EQ(m->sourceTime, MediaTime::make(1, 1) + MediaTime::make(k, 105));
        // Equality alone would not show a lost remainder, as it disregards the rounding mark; the
        // mark has to be checked on its own.
        EXPECT_FALSE(m->sourceTime.hasBeenRounded());
    }
}

TEST(MediaComposition, CuttingAScaledStretchKeepsItsSourceContiguous) {
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::audio);
    track.insertTimeRange(r120(0, 120), kClipA, t120(0));
    track.scaleTimeRange(r120(0, 120), t120(360)); // 1 s -> 3 s
    // Cut at 1/120 s into the output: the source cut point (1/360 s) is not on the source's 1/120 grid.
    track.insertTimeRange(r120(0, 12), kClipB, t120(1));
    checkConsistency(track);
    // Head at 0..1, the inserted clip at 1..13 and the tail at 13..372, since the stretched 360
    // units grew by 12.
    ASSERT_EQ(track.segments().size(), 3u);
    const auto& head = track.segments()[0];
    const auto& tail = track.segments()[2];
    // Compares the two sides with each other, not with a fixed value. If each side rounded 1/360 s
    // for itself, they could drift apart and audio would skip or repeat.
    EXPECT_EQ(head.sourceRange.end(), tail.sourceRange.start) << "no source time lost or repeated at the cut";
    EXPECT_EQ(tail.sourceRange.end(), t120(120));
    EXPECT_EQ(head.targetRange.end(), t120(1));
    EXPECT_EQ(tail.targetRange.end(), t120(372));
}

TEST(MediaComposition, ScalingSeveralSegmentsIsProportionalAndEndsExactly) {
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::video);
    track.insertTimeRange(r120(0, 120), kClipA, t120(0));
    track.insertTimeRange(r120(0, 60), kClipB, t120(120));
    track.insertTimeRange(r120(0, 60), kClipA, t120(180));
    track.insertTimeRange(r120(600, 120), kClipB, t120(240));
    track.scaleTimeRange(r120(60, 180), t120(100)); // half of A, all of B, all of the second A -> 100 units
    // The 180 units hold three pieces of 60, each becoming 33 1/3 units. The inner borders
    // therefore miss the 1/120 grid, yet the pieces must still join up.
    checkConsistency(track);
    ASSERT_EQ(track.segments().size(), 5u);
    EXPECT_EQ(track.segments()[0].targetRange, r120(0, 60));
    // Scaling changes the target range only; the second half of the first clip still covers source
    // 60..120.
    EXPECT_EQ(track.segments()[1].sourceRange, r120(60, 60));
    // The stretch has to end at 60 + 100 = 160 exactly, with no rounding error gathered from the
    // three thirds.
    EXPECT_EQ(track.segments()[3].targetRange.end(), t120(160));
    // Moved from 240 to 160 by the 80 units lost, with its duration of 120 unchanged.
    EXPECT_EQ(track.segments()[4].targetRange, r120(160, 120));
    EXPECT_EQ(track.segments()[4].sourceRange, r120(600, 120)) << "media after the range is only moved";
}

TEST(MediaComposition, RemoveTakesMediaOutAndClosesTheHole) {
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::video);
    track.insertTimeRange(r120(0, 240), kClipA, t120(0));
    track.insertTimeRange(r120(0, 240), kClipB, t120(240));
    track.removeTimeRange(r120(120, 240));
    // Target 120..360 covers the second half of the first clip and the first half of the second,
    // so both are trimmed and no segment vanishes whole.
    checkConsistency(track);
    ASSERT_EQ(track.segments().size(), 2u);
    EXPECT_EQ(track.segments()[0].sourceRange, r120(0, 120));
    // The second clip lost its first 120 source units, so it resumes at source 120 and now starts
    // at target 120.
    EXPECT_EQ(track.segments()[1].sourceRange, r120(120, 120));
    EXPECT_EQ(track.end(), t120(240));
    // An empty range inserted at 0 pushes everything back like media does: 240 + 60 = 300.
    track.insertEmptyTimeRange(r120(0, 60));
    checkConsistency(track);
    EXPECT_TRUE(track.segments()[0].isEmpty());
    EXPECT_EQ(track.end(), t120(300));
}

TEST(MediaComposition, RefusesUnusableTimes) {
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::video);
    struct Case { const char* name; MediaTimeRange range; MediaTime at; };
    const Case cases[] = {
        {"invalid range", MediaTimeRange::invalid(), t120(0)},
        {"negative duration", r120(0, -5), t120(0)},
        {"infinite duration", MediaTimeRange::make(t120(0), MediaTime::positiveInfinity()), t120(0)},
        {"negative time", r120(0, 5), t120(-1)},
        {"indefinite time", r120(0, 5), MediaTime::indefinite()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(track.insertTimeRange(c.range, kClipA, c.at), std::invalid_argument);
    }
    // The range itself is usable here; the invalid new duration is what must be refused.
    EXPECT_THROW(track.scaleTimeRange(r120(0, 10), MediaTime::invalid()), std::invalid_argument);
    // A refused edit must leave nothing behind, not even a gap.
    EXPECT_TRUE(track.segments().empty());
}

TEST(MediaComposition, MapTimeIsExactUnlessNoTimescaleCanHoldIt) {
    // Shares no factor with 3, so a third of 1/kPrime s would need the timescale 3 * kPrime, which
    // does not fit in 32 bits. That forces the rounding cases below.
    constexpr int32_t kPrime = 2147483629;
    struct Case { const char* name; MediaTime t; MediaTimeRange from, to; MediaTime expected; bool rounded; };
    // Rounding goes down, not toward zero: a third of 1/kPrime gives 0, while minus a third gives
    // -1/kPrime. When a finer timescale fits, nothing is rounded: a third of 1/120 s is 1/360 s. A
    // source range of length zero has no ratio to apply, so the result is the start of the target
    // range.
    const Case cases[] = {
        {"exact", t120(60), r120(0, 120), r120(0, 360), t120(180), false},
        {"a third of a unit goes to a finer timescale", t120(1), r120(0, 3), r120(0, 1), MediaTime::make(1, 360), false},
        {"beyond the largest timescale rounds down", t120(1), r120(0, 3), MediaTimeRange::make(MediaTime::zero(), MediaTime::make(1, kPrime)),
         MediaTime::zero(), true},
        {"negative side rounds toward minus infinity", t120(-1), r120(0, 3), MediaTimeRange::make(MediaTime::zero(), MediaTime::make(1, kPrime)),
         MediaTime::make(-1, kPrime), true},
        {"zero-length source gives the start", t120(5), r120(0, 0), r120(7, 10), t120(7), false},
        {"timescales mix", MediaTime::make(1, 30), r120(0, 120), MediaTimeRange::make(MediaTime::zero(), MediaTime::make(90000, 90000)),
         MediaTime::make(3000, 90000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaTime got = mapTime(c.t, c.from, c.to);
        EXPECT_EQ(got, c.expected) << got;
        EXPECT_EQ(got.hasBeenRounded(), c.rounded);
    }
    // An invalid time passes through as an invalid result; mapTime does not throw as the track
    // edits do.
    EXPECT_FALSE(mapTime(MediaTime::invalid(), r120(0, 1), r120(0, 1)).isValid());
}

} // namespace
} // namespace vlm
