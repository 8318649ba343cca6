#include "Platform/Media/FrameGrabber.h"

#include "Platform/Media/tests/MediaTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace vlm;
using namespace vlm::test;

namespace {

MediaFixtureSpec rateSpec(int num, int den, double seconds) {
    MediaFixtureSpec spec;
    spec.width = 256;
    spec.height = 144;
    spec.frameRateNum = num;
    spec.frameRateDen = den;
    spec.durationSeconds = seconds;
    return spec;
}

std::filesystem::path rateFixture(int num, int den) {
    return mediaFixture("rate" + std::to_string(num) + "-" + std::to_string(den), rateSpec(num, den, 3.0));
}

FrameGrabber exactGrabber(const std::filesystem::path& path, FrameGrabber::Options options = {}) {
    FrameGrabber grabber(path, options);
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    return grabber;
}

} // namespace

// Requested time -> the frame shown at that time: the last frame that starts at or before it.
TEST(FrameGrabber, ExactFrameTable) {
    struct Case {
        const char* name;
        int num, den;
        MediaTime time;
        int64_t frame;
    };
    const Case cases[] = {
        {"29.97 at 0", 30000, 1001, MediaTime::zero(), 0},
        {"29.97 just before frame 1", 30000, 1001, MediaTime::make(1000, 30000), 0},
        {"29.97 on frame 1", 30000, 1001, MediaTime::make(1001, 30000), 1},
        {"29.97 at 1 s", 30000, 1001, MediaTime::seconds(1.0), 29},      // frame 30 starts at 1.001 s
        {"29.97 at 1.001 s", 30000, 1001, MediaTime::make(1001, 1000), 30},
        {"29.97 at 0.5 s (60/120)", 30000, 1001, MediaTime::make(60, 120), 14},
        {"29.97 at 2.5 s", 30000, 1001, MediaTime::seconds(2.5), 74},
        {"50 at 0.5 s", 50, 1, MediaTime::seconds(0.5), 25},
        {"50 between frames", 50, 1, MediaTime::make(239, 120), 99},   // 1.9917 s
        {"50 at 2.99 s", 50, 1, MediaTime::make(299, 100), 149},
        {"120 on a frame", 120, 1, MediaTime::make(181, 120), 181},
        {"120 half a frame later", 120, 1, MediaTime::make(363, 240), 181},
        {"120 at 2.5 s", 120, 1, MediaTime::seconds(2.5), 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameGrabber grabber = exactGrabber(rateFixture(c.num, c.den));
        const VideoImage image = grabber.image(c.time);
        EXPECT_EQ(readFrameStamp(image), c.frame);
        EXPECT_EQ(image.time, MediaTime::make(c.frame * c.den, c.num));
    }
}

TEST(FrameGrabber, BatchIsOneForwardPassInRequestedOrder) {
    const auto path = rateFixture(30000, 1001);
    FrameGrabber grabber = exactGrabber(path);
    // Unsorted, with a repeat; every 0.5 s as the analysis asks, plus a time inside the first second.
    const std::vector<MediaTime> times = {MediaTime::seconds(2.0), MediaTime::seconds(0.5), MediaTime::seconds(0.0),
                                          MediaTime::seconds(1.5), MediaTime::seconds(0.5), MediaTime::seconds(1.0),
                                          MediaTime::seconds(2.5)};
    const auto results = grabber.images(times);
    ASSERT_EQ(results.size(), times.size());
    const int64_t expected[] = {59, 14, 0, 44, 14, 29, 74};
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(results[i].requestedTime.identical(times[i]));
        ASSERT_TRUE(results[i].image) << results[i].error->what();
        EXPECT_EQ(readFrameStamp(*results[i].image), expected[i]);
    }
    // Key frames every second: the pass decodes each frame once at most and never seeks backwards.
    EXPECT_LE(grabber.stats().decodedFrames, 90);
    EXPECT_LE(grabber.stats().seeks, 1);

    std::vector<MediaTime> delivered;
    grabber.forEachImage(times, [&](FrameGrabber::Result&& result) {
        delivered.push_back(result.requestedTime);
        return delivered.size() < 3;
    });
    EXPECT_EQ(delivered, (std::vector<MediaTime>{MediaTime::seconds(0.0), MediaTime::seconds(0.5),
                                                 MediaTime::seconds(0.5)}));
}

TEST(FrameGrabber, SkipsToKeyFramesOnlyWhereThatSavesDecoding) {
    MediaFixtureSpec spec = rateSpec(30, 1, 12.0);
    spec.keyFrameInterval = 30;
    const auto path = mediaFixture("sparse-times", spec);
    const std::vector<MediaTime> times = {MediaTime::seconds(0.2), MediaTime::seconds(5.5), MediaTime::seconds(11.1)};
    // In a batch the next time is known: the decoder goes on from the key frame before it, dropping what lies
    // between, without a seek.
    FrameGrabber grabber = exactGrabber(path);
    const auto results = grabber.images(times);
    EXPECT_EQ(readFrameStamp(*results[0].image), 6);
    EXPECT_EQ(readFrameStamp(*results[1].image), 165);
    EXPECT_EQ(readFrameStamp(*results[2].image), 333);
    EXPECT_EQ(grabber.stats().seeks, 1);
    EXPECT_LT(grabber.stats().decodedFrames, 120); // far fewer than the 360 frames of the file
    // One at a time, each time seeks to its key frame.
    FrameGrabber single = exactGrabber(path);
    const int64_t frames[] = {6, 165, 333};
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(readFrameStamp(single.image(times[i])), frames[i]);
    EXPECT_EQ(single.stats().seeks, 3);
    EXPECT_LT(single.stats().decodedFrames, 120);
}

TEST(FrameGrabber, KeyFramesOnlyGivesEachTimeTheKeyFrameBeforeItDecodingNothingElse) {
    MediaFixtureSpec spec = rateSpec(30, 1, 12.0);
    spec.keyFrameInterval = 30;
    const auto path = mediaFixture("sparse-times", spec);
    struct Row {
        double seconds;
        int64_t frame;
    };
    // Out of order on purpose: a batch is served in time order.
    const Row rows[] = {{5.5, 150}, {0.2, 0}, {0.7, 0}, {5.9, 150}, {11.1, 330}, {12.0, 330}, {6.0, 180}};
    std::vector<MediaTime> times;
    for (const auto& row : rows)
        times.push_back(MediaTime::seconds(row.seconds));
    FrameGrabber grabber(path);
    grabber.setKeyFramesOnly(true);
    const auto results = grabber.images(times);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].seconds);
        ASSERT_TRUE(results[i].image);
        EXPECT_EQ(readFrameStamp(*results[i].image), rows[i].frame);
    }
    // Four key frames, each decoded once: none decoded ahead to push an earlier one out of the decoder.
    EXPECT_EQ(grabber.stats().decodedFrames, 4);
    EXPECT_EQ(grabber.stats().decodedPictures, 4);
    EXPECT_EQ(grabber.stats().seeks, 4);
    // Asked one at a time, the same frames.
    FrameGrabber single(path);
    single.setKeyFramesOnly(true);
    EXPECT_EQ(readFrameStamp(single.image(MediaTime::seconds(2.5))), 60);
    EXPECT_EQ(readFrameStamp(single.image(MediaTime::seconds(0.5))), 0);
    EXPECT_EQ(single.stats().decodedPictures, 2);
    EXPECT_THROW(single.image(MediaTime::seconds(13)), MediaError);
}

// Open-GOP key frames (HEVC CRA) are no clean starts; each still gives itself, decoded once (the decoder makes
// stand-ins for the references of the frames that lead them, so its picture count says more).
TEST(FrameGrabber, KeyFramesOnlyServesOpenGopKeyFrames) {
    MediaFixtureSpec spec = rateSpec(30000, 1001, 3.0);
    spec.codec = FixtureCodec::hevc;
    spec.preset = "ultrafast";
    const auto path = mediaFixture("hevc-open-gop", spec);
    FrameGrabber grabber(path);
    grabber.setKeyFramesOnly(true);
    const auto results = grabber.images({MediaTime::seconds(0.5), MediaTime::seconds(1.5), MediaTime::seconds(1.9),
                                         MediaTime::seconds(2.9)});
    const int64_t frames[] = {0, 30, 30, 60};
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].image);
        EXPECT_EQ(readFrameStamp(*results[i].image), frames[i]);
    }
    EXPECT_EQ(grabber.stats().decodedFrames, 3);
    EXPECT_EQ(grabber.stats().seeks, 3);
}

TEST(FrameGrabber, ToleranceAllowsANearbyKeyFrame) {
    const auto path = rateFixture(30, 1);
    FrameGrabber loose(path);
    loose.setTolerance(MediaTime::seconds(1.0), MediaTime::seconds(1.0));
    const VideoImage image = loose.image(MediaTime::seconds(1.9));
    EXPECT_EQ(readFrameStamp(image), 30); // the key frame at 1 s, decoded first
    EXPECT_EQ(loose.stats().decodedFrames, 1);

    FrameGrabber byDefault(path);
    EXPECT_EQ(readFrameStamp(byDefault.image(MediaTime::seconds(2.5))), 60); // the key frame the seek found
    EXPECT_EQ(readFrameStamp(byDefault.image(MediaTime::seconds(2.8))), 84); // decoding on from there: exact

    FrameGrabber exact = exactGrabber(path);
    EXPECT_EQ(readFrameStamp(exact.image(MediaTime::seconds(1.9))), 57);
}

TEST(FrameGrabber, TheEndGivesTheLastFrameAndBeyondIsAnError) {
    const auto path = rateFixture(50, 1);
    FrameGrabber grabber = exactGrabber(path);
    EXPECT_EQ(grabber.trackEnd(), MediaTime::make(150, 50));
    EXPECT_EQ(readFrameStamp(grabber.image(grabber.trackEnd())), 149);

    const MediaTime outside[] = {MediaTime::make(301, 100), MediaTime::make(-1, 120), MediaTime::invalid()};
    for (const auto& time : outside) {
        SCOPED_TRACE(time.debugString());
        try {
            grabber.image(time);
            ADD_FAILURE() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), MediaError::Case::timeOutOfRange);
        }
    }
    // A failed time in a batch fails alone.
    const auto results = grabber.images({MediaTime::seconds(1.0), MediaTime::seconds(9.0)});
    EXPECT_TRUE(results[0].image);
    ASSERT_TRUE(results[1].error);
    EXPECT_EQ(results[1].error->kind(), MediaError::Case::timeOutOfRange);
}

TEST(FrameGrabber, UprightFramesOfRotatedClips) {
    struct Case {
        int degrees;
        StampCorner redCornerShown;
        int width, height; // of the upright picture, fitted into 160 x 160
    };
    const Case cases[] = {
        {0, StampCorner::topLeft, 160, 90},
        {90, StampCorner::topRight, 90, 160},
        {180, StampCorner::bottomRight, 160, 90},
        {270, StampCorner::bottomLeft, 90, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        MediaFixtureSpec spec;
        spec.durationSeconds = 0.5;
        spec.rotationDegrees = c.degrees;
        const auto path = mediaFixture("rotated" + std::to_string(c.degrees) + "-grab", spec);

        FrameGrabber::Options upright;
        upright.applyPreferredTransform = true;
        upright.maximumSize = {160, 160};
        FrameGrabber turned = exactGrabber(path, upright);
        const VideoImage shown = turned.image(MediaTime::make(10, 30));
        EXPECT_EQ(shown.width, c.width);
        EXPECT_EQ(shown.height, c.height);
        EXPECT_EQ(redCorner(shown), c.redCornerShown);
        EXPECT_EQ(readFrameStamp(shown, c.degrees), 10);

        FrameGrabber::Options stored;
        stored.maximumSize = {160, 160};
        FrameGrabber plain = exactGrabber(path, stored);
        const VideoImage raw = plain.image(MediaTime::make(10, 30));
        EXPECT_EQ(raw.width, 160);
        EXPECT_EQ(raw.height, 90);
        EXPECT_EQ(redCorner(raw), StampCorner::topLeft);
        EXPECT_EQ(readFrameStamp(raw), 10);
    }
}

TEST(FrameGrabber, FitsIntoTheMaximumSizeWithoutEverEnlarging) {
    const auto path = rateFixture(30, 1); // 256 x 144
    struct Case {
        const char* name;
        CGSize maximum;
        int width, height;
    };
    const Case cases[] = {
        {"no limit", {0, 0}, 256, 144},
        {"larger box", {2702, 2702}, 256, 144},
        {"width bound", {128, 128}, 128, 72},
        {"height bound", {1000, 36}, 64, 36},
        {"only a width", {64, 0}, 64, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameGrabber::Options options;
        options.maximumSize = c.maximum;
        FrameGrabber grabber(path, options);
        const VideoImage image = grabber.image(MediaTime::zero());
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(c.width * c.height * 4));
    }
}

TEST(FrameGrabber, HevcEightAndTenBit) {
    for (int depth : {8, 10}) {
        SCOPED_TRACE(depth);
        MediaFixtureSpec spec = rateSpec(25, 1, 2.0);
        spec.codec = FixtureCodec::hevc;
        spec.bitDepth = depth;
        spec.preset = "ultrafast";
        const auto path = mediaFixture("hevc" + std::to_string(depth), spec);
        FrameGrabber grabber = exactGrabber(path);
        EXPECT_EQ(grabber.track().codecTag, "hvc1");
        EXPECT_EQ(grabber.track().bitDepth, depth);
        const auto results = grabber.images({MediaTime::seconds(0.5), MediaTime::seconds(1.0), MediaTime::seconds(1.98)});
        EXPECT_EQ(readFrameStamp(*results[0].image), 12);
        EXPECT_EQ(readFrameStamp(*results[1].image), 25);
        EXPECT_EQ(readFrameStamp(*results[2].image), 49);
    }
}

TEST(FrameGrabber, GrabsFromTheGoProFile) {
    FrameGrabber::Options options;
    options.maximumSize = {640, 640};
    FrameGrabber grabber(goproKarma(), options);
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    std::vector<MediaTime> times;
    for (int i = 0; i < 24; ++i)
        times.push_back(MediaTime::seconds(i * 0.5));
    const auto results = grabber.images(times);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].image);
        EXPECT_EQ(results[i].image->width, 640);
        EXPECT_EQ(results[i].image->height, 360);
        EXPECT_LE(results[i].image->time, times[i]);
        EXPECT_GT(results[i].image->time + MediaTime::make(1001, 30000), times[i]);
    }
    // Key frames only: each time gets a frame shown at or before it, never more than one decode per key frame.
    FrameGrabber keys(goproKarma(), options);
    keys.setKeyFramesOnly(true);
    const auto keyResults = keys.images(times);
    for (size_t i = 0; i < keyResults.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(keyResults[i].image);
        EXPECT_LE(keyResults[i].image->time, times[i] + MediaTime::make(1001, 30000));
        EXPECT_LE(keyResults[i].image->time, results[i].image->time + MediaTime::make(1001, 30000));
    }
    std::set<int64_t> shown;
    for (const auto& r : keyResults)
        shown.insert(r.image->time.convertScale(30000).value);
    EXPECT_EQ(keys.stats().decodedFrames, int64_t(shown.size()));
    EXPECT_EQ(keys.stats().decodedPictures, int64_t(shown.size()));
    EXPECT_EQ(keys.stats().seeks, int(shown.size()));
}

TEST(FrameGrabber, DamagedInputGivesErrorsNotCrashes) {
    MediaFixtureSpec spec = rateSpec(30, 1, 2.0);
    const auto good = mediaFixture("grab-damage-source", spec);
    TempDir dir;
    writeCorruptedCopy(good, dir / "corrupt.mp4", 0.5, 20);
    writeTruncatedCopy(good, dir / "cut.mp4", 0.5);

    // Corrupt samples: every grab either gives a picture or an error.
    FrameGrabber grabber = exactGrabber(dir / "corrupt.mp4");
    std::vector<MediaTime> times;
    for (int i = 0; i <= 20; ++i)
        times.push_back(MediaTime::seconds(i * 0.1));
    const auto results = grabber.images(times);
    for (const auto& result : results)
        EXPECT_NE(result.image.has_value(), result.error.has_value());
    EXPECT_EQ(readFrameStamp(*results[0].image), 0);

    try {
        FrameGrabber cut(dir / "cut.mp4");
        ADD_FAILURE() << "opened a file cut short";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Case::damaged);
    }
    try {
        FrameGrabber none(testdataDir() / "gopro" / "karma.raw");
        ADD_FAILURE() << "opened raw telemetry as video";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Case::cannotOpen);
    }
}

// A batch knows the time it serves next: frames in between are left undecoded and, before a seek, the decoder is
// emptied early. Whatever the spacing, every answer must stay the frame shown at its time.
TEST(FrameGrabber, BatchesOfAnySpacingGiveTheFramesShown) {
    struct Clip {
        const char* name;
        FixtureCodec codec;
    };
    const Clip clips[] = {{"h264", FixtureCodec::h264}, {"hevc", FixtureCodec::hevc}};
    // Times in 1/600 s; 29.97 frames/s, so few of them fall on a frame's start.
    struct Case {
        const char* name;
        std::vector<int64_t> ticks;
    };
    std::vector<int64_t> everyHalfSecond, everyThirdOfAFrame, everyTenth;
    for (int64_t t = 0; t < 4 * 600; t += 300)
        everyHalfSecond.push_back(t);
    for (int64_t t = 0; t < 600; t += 7)
        everyThirdOfAFrame.push_back(t);
    for (int64_t t = 0; t < 4 * 600; t += 60)
        everyTenth.push_back(t);
    const Case cases[] = {
        {"every 0.5 s", everyHalfSecond},
        {"every third of a frame for 1 s", everyThirdOfAFrame},
        {"every 0.1 s", everyTenth},
        {"around key frames", {590, 600, 601, 602, 1195, 1201, 1202, 1800, 1802}},
        {"far apart", {100, 1300, 2380}},
        {"repeats and the end", {300, 300, 1500, 1500, 2396, 2398}},
    };
    for (const auto& clip : clips) {
        MediaFixtureSpec spec = rateSpec(30000, 1001, 4.0);
        spec.codec = clip.codec;
        spec.preset = "ultrafast";
        const auto path = mediaFixture(std::string("spacing-") + clip.name, spec);
        const int64_t frames = fixtureFrameCount(spec);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(clip.name) + ", " + c.name);
            std::vector<MediaTime> times;
            for (int64_t t : c.ticks)
                times.push_back(MediaTime::make(t, 600));
            FrameGrabber grabber = exactGrabber(path);
            const auto results = grabber.images(times);
            ASSERT_EQ(results.size(), times.size());
            for (size_t i = 0; i < times.size(); ++i) {
                SCOPED_TRACE(times[i].debugString());
                // Frame n starts at n * 1001 / 30000 s.
                const int64_t shown = std::min(frames - 1, c.ticks[i] * 30000 / (600 * 1001));
                ASSERT_TRUE(results[i].image) << results[i].error->what();
                EXPECT_EQ(readFrameStamp(*results[i].image), shown);
                EXPECT_EQ(results[i].image->time, MediaTime::make(shown * 1001, 30000));
            }
        }
    }
}

// The analysis run's pattern, a frame every 0.5 s with a key frame every second: the frames after each wanted
// one up to the next key frame are neither decoded nor pushed through the decoder. The decoder goes on from the
// next key frame without a seek, so its threads never run dry: from an IDR key frame (H.264 here) and from an
// open-GOP one (HEVC CRA here), whose leading pictures, made from the frames left out, are left out too.
TEST(FrameGrabber, SparseBatchDecodesOnlyWhatItsFramesNeed) {
    struct Case {
        FixtureCodec codec;
        const char* name;
        int seeks;
    };
    const Case cases[] = {{FixtureCodec::h264, "sparse-work", 1}, {FixtureCodec::hevc, "sparse-work-hevc", 1}};
    std::vector<MediaTime> times;
    for (int i = 0; i < 12; ++i)
        times.push_back(MediaTime::make(i * 60, 120));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaFixtureSpec spec = rateSpec(30, 1, 6.0);
        spec.keyFrameInterval = 30;
        spec.codec = c.codec;
        const auto path = mediaFixture(c.name, spec);
        // A set thread count, as the decoder chooses on eight cores: with frame threads for more than half a
        // second of frames (a machine of 15 cores or more), the frame at 0.5 s comes out only after the next key
        // frame's packets went in, so there is nothing left to skip.
        FrameGrabber::Options options;
        options.decoderThreads = 9;
        FrameGrabber grabber = exactGrabber(path, options);
        const auto results = grabber.images(times);
        for (size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(results[i].image);
            EXPECT_EQ(readFrameStamp(*results[i].image), static_cast<int64_t>(i) * 15);
        }
        // Each second: its key frame, then the frames the one at 0.5 s refers to; none of the second half, counting
        // the pictures a threaded decoder makes ahead of what it hands out. A few more at each key frame: those the
        // decoder's threads take in of the next second while the wanted frame comes out after a jump, or the
        // frames shown before an open-GOP key frame after a seek.
        EXPECT_LE(grabber.stats().decodedPictures, 6 * 15 + 5 * 6);
        EXPECT_LE(grabber.stats().decodedFrames, grabber.stats().decodedPictures);
        EXPECT_EQ(grabber.stats().seeks, c.seeks);
        // The packets up to each key frame are not even read: the file is read on from the key frame.
        EXPECT_LE(grabber.stats().packetsRead, 6 * 15 + 6 * 6);
    }
}

// Requests that skip whole seconds and land between key frames, after a jump arranged for a key frame: every
// answer is the frame shown at its time.
TEST(FrameGrabber, JumpsToKeyFramesKeepEveryAnswerExact) {
    const double seconds[] = {0.1, 0.4, 1.0, 1.9, 2.0, 3.5, 3.6, 5.2, 7.0, 7.9};
    std::vector<MediaTime> times;
    for (double t : seconds)
        times.push_back(MediaTime::make(static_cast<int64_t>(std::lround(t * 30)), 30));
    for (FixtureCodec codec : {FixtureCodec::h264, FixtureCodec::hevc}) {
        SCOPED_TRACE(codec == FixtureCodec::h264 ? "H.264" : "HEVC");
        MediaFixtureSpec spec = rateSpec(30, 1, 8.0);
        spec.keyFrameInterval = 30;
        spec.codec = codec;
        const auto path = mediaFixture(codec == FixtureCodec::h264 ? "jumps" : "jumps-hevc", spec);
        FrameGrabber grabber = exactGrabber(path);
        const auto results = grabber.images(times);
        for (size_t i = 0; i < results.size(); ++i) {
            SCOPED_TRACE(seconds[i]);
            ASSERT_TRUE(results[i].image) << results[i].error->what();
            EXPECT_EQ(readFrameStamp(*results[i].image), std::lround(seconds[i] * 30));
        }
        const int seeks = grabber.stats().seeks;
        if (codec == FixtureCodec::h264) {
            EXPECT_EQ(seeks, 1);
        }
        // Asking again for an earlier time still seeks back.
        EXPECT_EQ(readFrameStamp(grabber.image(MediaTime::make(45, 30))), 45);
        EXPECT_EQ(grabber.stats().seeks, seeks + 1);
    }
}

// HEVC with open GOPs: a key frame (CRA) is decoded before the two frames shown just ahead of it. A time between
// those frames and the key frame must give the frame shown then, not the key frame after it.
TEST(FrameGrabber, HevcTimeJustBeforeAnOpenKeyFrame) {
    MediaFixtureSpec spec = rateSpec(30000, 1001, 3.0);
    spec.codec = FixtureCodec::hevc;
    spec.preset = "ultrafast";
    const auto path = mediaFixture("hevc-open-gop", spec);
    // Key frames at frames 30 and 60 (1.001 s, 2.002 s).
    const std::pair<MediaTime, int64_t> cases[] = {
        {MediaTime::seconds(1.0), 29}, {MediaTime::make(1000, 1000), 29}, {MediaTime::seconds(2.0), 59},
        {MediaTime::make(1001, 1000), 30}, {MediaTime::make(1968, 1000), 58}, {MediaTime::make(1969, 1000), 59}};
    for (const auto& [time, frame] : cases) {
        SCOPED_TRACE(time.debugString());
        FrameGrabber grabber = exactGrabber(path);
        const VideoImage image = grabber.image(time);
        EXPECT_EQ(readFrameStamp(image), frame);
        EXPECT_LE(image.time, time);
    }
}

// A batch goes on from key frames without seeking, open-GOP ones (HEVC CRA) too, leaving out their leading
// pictures; each of its answers must be the very frame a grabber seeking straight to that time alone gives.
TEST(FrameGrabber, BatchAnswersAreTheFramesOfSingleSeeks) {
    struct Clip {
        const char* name;
        FixtureCodec codec;
        int keyFrameInterval;
    };
    const Clip clips[] = {{"same-h264", FixtureCodec::h264, 30},
                          {"same-hevc", FixtureCodec::hevc, 30},
                          // Key frames far apart: the order count may be too far off to go on from one.
                          {"same-hevc-long", FixtureCodec::hevc, 90}};
    struct Case {
        const char* name;
        std::vector<int64_t> frames; // times at the start of these frames, plus a third of a frame
    };
    std::vector<int64_t> everyHalfSecond, everyThird;
    for (int64_t f = 0; f < 240; f += 15)
        everyHalfSecond.push_back(f);
    for (int64_t f = 0; f < 240; f += 10)
        everyThird.push_back(f);
    const Case cases[] = {
        {"every 0.5 s", everyHalfSecond},
        {"every third of a second", everyThird},
        {"just before and at key frames", {27, 28, 29, 30, 58, 60, 88, 89, 90, 119, 150, 178, 180}},
        {"a leading picture after a jump", {5, 29, 45, 59, 61}},
        {"whole seconds apart", {3, 35, 95, 100, 160, 239}},
    };
    for (const Clip& clip : clips) {
        MediaFixtureSpec spec = rateSpec(30, 1, 8.0);
        spec.codec = clip.codec;
        spec.keyFrameInterval = clip.keyFrameInterval;
        spec.grain = 6;
        const auto path = mediaFixture(clip.name, spec);
        std::map<int64_t, VideoImage> alone;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(clip.name) + ", " + c.name);
            std::vector<MediaTime> times;
            for (int64_t f : c.frames)
                times.push_back(MediaTime::make(3 * f + 1, 90));
            FrameGrabber batch = exactGrabber(path);
            const auto results = batch.images(times);
            ASSERT_EQ(results.size(), times.size());
            for (size_t i = 0; i < times.size(); ++i) {
                SCOPED_TRACE(c.frames[i]);
                if (!alone.count(c.frames[i]))
                    alone.emplace(c.frames[i], exactGrabber(path).image(times[i]));
                const VideoImage& expected = alone.at(c.frames[i]);
                ASSERT_TRUE(results[i].image) << results[i].error->what();
                EXPECT_EQ(results[i].image->time, expected.time);
                EXPECT_EQ(readFrameStamp(*results[i].image), c.frames[i]);
                EXPECT_TRUE(results[i].image->pixels == expected.pixels);
            }
        }
    }
}

// Frames decoded on the way to a time are handed on once each, in time order, each the frame its time says; frames
// the decoder may skip are still skipped, so fewer than every frame come; nothing past the answer comes.
TEST(FrameGrabber, FramesPassedOnTheWayAreHandedOnOnce) {
    MediaFixtureSpec spec = rateSpec(30, 1, 4.0);
    spec.keyFrameInterval = 60;
    spec.steadyBFrames = true;
    const auto path = mediaFixture("passed-frames", spec);
    FrameGrabber grabber(path);
    grabber.setTolerance(MediaTime::seconds(0.1), MediaTime::seconds(0.1));
    std::vector<VideoImage> passed;
    grabber.setPassedFrames([&](VideoImage&& image) { passed.push_back(std::move(image)); });

    const VideoImage answer = grabber.image(MediaTime::seconds(3.5)); // key frame at 2 s
    const int64_t answered = readFrameStamp(answer);
    EXPECT_NEAR(double(answered), 105, 3);
    ASSERT_GE(passed.size(), 10u);
    EXPECT_LT(passed.size(), 45u); // the unused B-frames between 2 s and 3.5 s were never decoded
    int64_t previous = -1;
    for (const auto& image : passed) {
        const int64_t stamp = readFrameStamp(image);
        EXPECT_EQ(image.time, MediaTime::make(stamp, 30));
        EXPECT_GT(stamp, previous);
        EXPECT_GE(stamp, 60);
        EXPECT_LT(stamp, answered);
        EXPECT_EQ(image.width, answer.width);
        previous = stamp;
    }

    // Going on forward: the answer given before is not handed on again, the frames after it are.
    passed.clear();
    const VideoImage later = grabber.image(MediaTime::seconds(3.9));
    ASSERT_FALSE(passed.empty());
    for (const auto& image : passed) {
        EXPECT_GT(readFrameStamp(image), answered);
        EXPECT_LT(readFrameStamp(image), readFrameStamp(later));
    }

    // Back to an earlier time: a seek, and the frames from the key frame on come again.
    passed.clear();
    grabber.image(MediaTime::seconds(2.5));
    ASSERT_FALSE(passed.empty());
    EXPECT_EQ(readFrameStamp(passed.front()), 60);
}

// A stop asked for ends the request as cancelled, with nothing handed on; once it is no longer asked, the next
// request is answered as usual.
TEST(FrameGrabber, AStopEndsTheRequestAsCancelled) {
    const auto path = rateFixture(30, 1);
    FrameGrabber grabber = exactGrabber(path);
    int reads = 0;
    bool stopping = true;
    grabber.setStop([&] { return stopping && ++reads > 5; });
    try {
        grabber.image(MediaTime::seconds(2.5));
        FAIL() << "not stopped";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Case::cancelled);
    }
    EXPECT_LE(grabber.stats().packetsRead, 5);
    stopping = false;
    EXPECT_EQ(readFrameStamp(grabber.image(MediaTime::seconds(2.5))), 75);
}
