#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoCompositor.h"

#include "MediaTestFiles.h"
#include "tests/support/MediaFixtures/FFprobe.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// A stamped clip whose bottom eighth has its own brightness, so a blend of two clips can be measured there. Not
// named `clip`: in a unity batch a neighbour's clip(name, int) would take the int argument.
fs::path clipWithBottom(const std::string& name, uint8_t bottom) {
    test::MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.durationSeconds = 2.0;
    spec.drawFrame = [bottom](std::vector<uint8_t>& rgba, int w, int h, int64_t n) {
        test::drawFrameStamp(rgba, w, h, n);
        std::fill(rgba.begin() + static_cast<ptrdiff_t>(w) * (h - h / 8) * 4, rgba.end(), bottom);
    };
    return test::mediaFixture(name, spec);
}

int lumaAt(const AVFrame* frame, int x, int y) { return frame->data[0][y * frame->linesize[0] + x]; }
int redAt(const AVFrame* frame, int x, int y) { return frame->data[2][(y / 2) * frame->linesize[2] + x / 2]; }

// Track A alone until `fadeAt`, A fading out over B for `fadeLength`, then B alone for `after`.
void addCrossFade(VideoComposition& video, const CompositionTrack& a, const CompositionTrack& b, double fadeAt,
                  double fadeLength, double after) {
    VideoCompositionLayerInstruction layerA(a.trackId()), fadeA(a.trackId()), layerB(b.trackId());
    fadeA.setOpacityRamp(1, 0, r(fadeAt, fadeLength));
    video.addInstruction({layerA}, r(0, fadeAt));
    video.addInstruction({fadeA, layerB}, r(fadeAt, fadeLength));
    video.addInstruction({layerB}, r(fadeAt + fadeLength, after));
}

// Clip A for 1 s, then a 0.5 s cross-fade into clip B, B to 2.5 s.
struct CrossFade {
    MediaComposition composition;
    VideoComposition video;
    CrossFade() {
        auto& a = composition.addTrack(MediaType::video);
        auto& b = composition.addTrack(MediaType::video);
        a.insertTimeRange(r(0, 1.5), {clipWithBottom("fade-a", 235), 0}, s(0));
        b.insertTimeRange(r(0, 1.5), {clipWithBottom("fade-b", 16), 0}, s(1));
        video.renderSize = {320, 180};
        addCrossFade(video, a, b, 1, 0.5, 1);
    }
};

TEST(VideoComposition, RampsHoldAndInterpolate) {
    VideoCompositionLayerInstruction layer(1);
    EXPECT_FLOAT_EQ(layer.opacityAt(s(0)), 1.0f) << "opaque before any setting";
    EXPECT_TRUE(layer.transformAt(s(0)).isIdentity());
    layer.setOpacity(0.3f, s(4));
    layer.setOpacityRamp(1, 0, r(1, 1));
    layer.setTransformRamp(AffineTransform::identity(), AffineTransform::translation(100, -20), r(2, 2));
    struct Case { double at; float opacity; double tx; };
    const Case cases[] = {{0.5, 1, 0}, {1, 1, 0}, {1.25, 0.75f, 0}, {1.875, 0.125f, 0},
                          {2, 0, 0},   {3, 0, 50}, {3.5, 0, 75},    {4, 0.3f, 100}, {9, 0.3f, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_NEAR(layer.opacityAt(s(c.at)), c.opacity, 1e-4);
        EXPECT_NEAR(layer.transformAt(s(c.at)).tx, c.tx, 1e-9);
    }
    VideoComposition composition;
    composition.addInstruction({}, r(0, 1));
    composition.addInstruction({}, r(2, 1));
    EXPECT_EQ(composition.instructionAt(s(0.5)), &composition.instructions[0]);
    EXPECT_EQ(composition.instructionAt(s(1.5)), nullptr) << "a gap";
    EXPECT_EQ(composition.instructionAt(s(2)), &composition.instructions[1]);
    EXPECT_EQ(composition.instructionAt(s(3)), nullptr);
}

TEST(VideoCompositor, PlainCopiesPassTheDecodedFrameAndFadesBlend) {
    CrossFade fade;
    VideoCompositor compositor(fade.composition, fade.video);
    const int a = lumaAt(compositor.frame(15, s(0.5)), 160, 175);
    EXPECT_EQ(compositor.stats().passedThrough, 1);
    const int b = lumaAt(compositor.frame(60, s(2)), 160, 175);
    EXPECT_EQ(compositor.stats().passedThrough, 2);
    ASSERT_GT(a - b, 150);
    // Within the fade A lies on top at opacity 1 - (t - 1) / 0.5.
    for (double t : {1.1, 1.25, 1.4}) {
        SCOPED_TRACE(t);
        const double alpha = 1 - (t - 1) / 0.5;
        EXPECT_NEAR(lumaAt(compositor.frame(0, s(t)), 160, 175), alpha * a + (1 - alpha) * b, 3);
    }
    EXPECT_EQ(compositor.stats().blended, 3);
    EXPECT_EQ(compositor.stats().black, 0);
    lumaAt(compositor.frame(0, s(3)), 0, 0);
    EXPECT_EQ(compositor.stats().black, 1) << "after the last instruction";
}

// A stamped 25 fps clip, key frames every second.
fs::path stampedClip(const std::string& name, double seconds) {
    test::MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.durationSeconds = seconds;
    spec.frameRateNum = 25;
    spec.drawFrame = test::drawFrameStamp;
    return test::mediaFixture(name, spec);
}

// The first `frames` frames at 25 fps composed in order; the compositor's figures after them.
VideoCompositor::Stats composeInOrder(const MediaComposition& composition, const VideoComposition& video, int frames) {
    VideoCompositor compositor(composition, video);
    for (int n = 0; n < frames; ++n)
        compositor.frame(n, MediaTime::make(n, 25));
    return compositor.stats();
}

// Two cuts of one clip (key frames every second) cross-fading: each track reads its own cut in order. A reader
// shared by the tracks would jump between the cuts for every frame of the fade and decode about a second of
// frames each time.
TEST(VideoCompositor, ACrossFadeBetweenCutsOfOneClipDecodesEachFrameOnce) {
    const fs::path source = stampedClip("cuts-of-one-clip", 4);
    MediaComposition composition;
    auto& a = composition.addTrack(MediaType::video);
    auto& b = composition.addTrack(MediaType::video);
    a.insertTimeRange(r(0, 2), {source, 0}, s(0));       // 0-2 s of the clip, fading out over 1.5-2
    b.insertTimeRange(r(2.5, 1.5), {source, 0}, s(1.5)); // 2.5-4 s of it from 1.5 on
    VideoComposition video;
    video.renderSize = {320, 180};
    addCrossFade(video, a, b, 1.5, 0.5, 1);
    const auto stats = composeInOrder(composition, video, 75);
    EXPECT_EQ(stats.blended, 12);
    // A decodes 0-2 s; B seeks to the key frame at 2 s and decodes to 4 s; frame threads read up to a second
    // ahead. Sharing one reader costs hundreds more.
    EXPECT_LE(stats.decoded, 50 + 50 + 2 * 25);
    EXPECT_EQ(stats.seeks, 1);
}

// Steps that follow on in the clip, cut from track to track without fades: one reader goes on through them.
TEST(VideoCompositor, StepsThatFollowOnInTheClipAcrossTheTracksReadItOnce) {
    const fs::path source = stampedClip("steps-of-one-clip", 3);
    MediaComposition composition;
    auto& a = composition.addTrack(MediaType::video);
    auto& b = composition.addTrack(MediaType::video);
    a.insertTimeRange(r(0, 1), {source, 0}, s(0));
    b.insertTimeRange(r(1, 1), {source, 0}, s(1));
    a.insertTimeRange(r(2, 1), {source, 0}, s(2));
    VideoComposition video;
    video.renderSize = {320, 180};
    video.addInstruction({VideoCompositionLayerInstruction(a.trackId())}, r(0, 1));
    video.addInstruction({VideoCompositionLayerInstruction(b.trackId())}, r(1, 1));
    video.addInstruction({VideoCompositionLayerInstruction(a.trackId())}, r(2, 1));
    const auto stats = composeInOrder(composition, video, 75);
    EXPECT_EQ(stats.seeks, 0);
    EXPECT_LE(stats.decoded, 75);
}

TEST(VideoCompositor, TransformedLayersLandWhereTheirTransformPutsThem) {
    MediaComposition composition;
    auto& a = composition.addTrack(MediaType::video);
    auto& b = composition.addTrack(MediaType::video);
    a.insertTimeRange(r(0, 1), {clipWithBottom("fade-a", 235), 0}, s(0));
    b.insertTimeRange(r(0, 1), {clipWithBottom("fade-b", 16), 0}, s(0));
    VideoComposition video;
    video.renderSize = {320, 180};
    VideoCompositionLayerInstruction small(a.trackId()), full(b.trackId());
    small.setTransform(AffineTransform::scale(0.5, 0.5).concatenating(AffineTransform::translation(160, 0)), s(0));
    video.addInstruction({small, full}, r(0, 1));
    VideoCompositor compositor(composition, video);
    const AVFrame* frame = compositor.frame(0, s(0));
    EXPECT_GT(redAt(frame, 170, 8), 200) << "A's red corner, halved and moved to the middle";
    EXPECT_GT(redAt(frame, 10, 10), 200) << "B's red corner shows beside it";
    EXPECT_NEAR(redAt(frame, 120, 10), 128, 8) << "B's grey";
    EXPECT_GT(lumaAt(frame, 240, 85), 200) << "A's bright bottom, halved, in the upper right quarter";
    EXPECT_LT(lumaAt(frame, 240, 175), 40) << "B's dark bottom below it";
    EXPECT_EQ(compositor.stats().blended, 1);
}

TEST(VideoCompositor, RendersACrossFadeAndASlowMotionStretchToAFile) {
    test::TempDir dir;
    VideoEncoding encoding;
    encoding.width = 320;
    encoding.height = 180;
    encoding.averageBitRate = 1'000'000;
    {
        CrossFade fade;
        VideoCompositor compositor(fade.composition, fade.video);
        exportMovie({dir / "fade.mp4", s(2.5), &compositor, encoding, nullptr, std::nullopt, {}, {}});
        // At 1 s the fading layer is still fully opaque on top: that frame is a plain copy too.
        EXPECT_EQ(compositor.stats().passedThrough, 61);
        EXPECT_EQ(compositor.stats().blended, 14);
        FrameGrabber grabber(dir / "fade.mp4");
        grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
        for (int64_t k : {0, 17, 29, 45, 60, 74}) {
            SCOPED_TRACE(k);
            const int64_t expected = k < 30 ? k : k - 30; // B starts at 1 s with its frame 0
            EXPECT_EQ(test::readFrameStamp(grabber.image(MediaTime::make(k, 30))), expected);
        }
    }
    {
        // One second of source slowed to three: every source frame is shown three times.
        MediaComposition composition;
        auto& track = composition.addTrack(MediaType::video);
        track.insertTimeRange(r(0, 1), {clipWithBottom("fade-a", 235), 0}, s(0));
        track.scaleTimeRange(r(0, 1), s(3));
        VideoComposition video;
        video.renderSize = {320, 180};
        video.addInstruction({VideoCompositionLayerInstruction(track.trackId())}, r(0, 3));
        VideoCompositor compositor(composition, video);
        exportMovie({dir / "slow.mp4", s(3), &compositor, encoding, nullptr, std::nullopt, {}, {}});
        FrameGrabber grabber(dir / "slow.mp4");
        grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
        for (int64_t k : {0, 1, 2, 3, 4, 5, 6, 44, 89}) {
            SCOPED_TRACE(k);
            EXPECT_EQ(test::readFrameStamp(grabber.image(MediaTime::make(k, 30))), k / 3);
        }
    }
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// A camera's 2.7K picture (a shade wider than 16:9) filling a 16:9 frame: cropped by a pixel at each side and
// scaled by libswscale, never warped; the same when the fill is a layer under a cross-fade.
TEST(VideoCompositor, AFillThatCropsASlightlyWiderPictureIsScaledNotWarped) {
    test::MediaFixtureSpec spec;
    spec.width = 338; // 2704 x 1520 / 8
    spec.height = 190;
    spec.durationSeconds = 1;
    const fs::path wide = test::mediaFixture("fill-wide", spec);
    MediaComposition composition;
    auto& a = composition.addTrack(MediaType::video);
    auto& b = composition.addTrack(MediaType::video);
    a.insertTimeRange(r(0, 1), {wide, 0}, s(0));
    b.insertTimeRange(r(0, 1), {clipWithBottom("fade-b", 16), 0}, s(0));
    VideoComposition video;
    video.renderSize = {320, 180};
    const double k = 180.0 / 190.0;
    const AffineTransform fill =
        AffineTransform::scale(k, k).concatenating(AffineTransform::translation((320 - 338 * k) / 2, 0));
    VideoCompositionLayerInstruction alone(a.trackId()), fading(a.trackId()), under(b.trackId());
    alone.setTransform(fill, s(0));
    fading.setTransform(fill, s(0));
    fading.setOpacity(0.5f, s(0));
    video.addInstruction({alone}, r(0, 0.5));
    video.addInstruction({fading, under}, r(0.5, 0.5));
    VideoCompositor compositor(composition, video);

    const AVFrame* frame = compositor.frame(3, MediaTime::make(3, 30));
    EXPECT_EQ(compositor.stats().scaled, 1);
    EXPECT_EQ(compositor.stats().blended, 0);
    EXPECT_GT(redAt(frame, 4, 4), 200) << "the red corner reaches the frame's edge";
    EXPECT_NEAR(redAt(frame, 160, 40), 128, 8) << "grey";

    frame = compositor.frame(20, MediaTime::make(20, 30));
    EXPECT_EQ(compositor.stats().blended, 1);
    EXPECT_NEAR(lumaAt(frame, 160, 175), (16 + 128) / 2, 12) << "half of B's dark bottom, half of the grey";
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// Whether two composed frames hold the same 4:2:0 picture.
bool samePicture(const AVFrame* x, const AVFrame* y) {
    if (x->width != y->width || x->height != y->height)
        return false;
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? x->width : (x->width + 1) / 2, h = p == 0 ? x->height : (x->height + 1) / 2;
        for (int row = 0; row < h; ++row)
            if (std::memcmp(x->data[p] + row * x->linesize[p], y->data[p] + row * y->linesize[p], size_t(w)) != 0)
                return false;
    }
    return true;
}

// Frames planned ahead: the readers leave out source frames no output frame shows, and every composed frame is
// the one full decoding gives. A 30 fps output of 60 or 50 fps footage skips; a stretch slow enough to show every
// source frame, or 30 fps footage, decodes the same frames.
TEST(VideoCompositor, PlannedFramesDecodeLessAndComposeTheSameFrames) {
    struct Case {
        const char* name;
        int sourceRate;
        double sourceStart, sourceLength, shownLength; // a stretch shown over shownLength
        bool crossFade; // a second cut of the same clip fades in over the last half second
        bool decodesLess;
    };
    const Case cases[] = {
        {"60 fps at its own pace", 60, 0.3, 2.0, 2.0, false, true},
        {"50 fps at its own pace", 50, 0.1, 2.0, 2.0, false, true},
        {"60 fps cross-fading into a later cut of itself", 60, 0.0, 1.5, 1.5, true, true},
        {"60 fps slowed to a quarter", 60, 0.5, 0.5, 2.0, false, false},
        {"30 fps at its own pace", 30, 0.3, 2.0, 2.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MediaFixtureSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.durationSeconds = 4;
        spec.frameRateNum = c.sourceRate;
        spec.steadyBFrames = true; // a reference and a non-reference B-frame between P-frames
        spec.drawFrame = test::drawFrameStamp;
        const fs::path source = test::mediaFixture("planned-" + std::to_string(c.sourceRate) + "fps", spec);
        MediaComposition composition;
        auto& a = composition.addTrack(MediaType::video);
        auto& b = composition.addTrack(MediaType::video);
        a.insertTimeRange(r(c.sourceStart, c.sourceLength), {source, 0}, s(0));
        if (c.shownLength != c.sourceLength)
            a.scaleTimeRange(r(0, c.sourceLength), s(c.shownLength));
        VideoComposition video;
        video.renderSize = {320, 180};
        double length = c.shownLength;
        if (c.crossFade) {
            b.insertTimeRange(r(2.2, 1.5), {source, 0}, s(c.shownLength - 0.5));
            addCrossFade(video, a, b, c.shownLength - 0.5, 0.5, 1);
            length = c.shownLength + 1;
        } else {
            video.addInstruction({VideoCompositionLayerInstruction(a.trackId())}, r(0, length));
        }
        const int frames = static_cast<int>(length * 30);
        std::vector<MediaTime> times;
        for (int n = 0; n < frames; ++n)
            times.push_back(MediaTime::make(n, 30));

        VideoCompositor full(composition, video), planned(composition, video);
        planned.planFrames(times);
        for (int n = 0; n < frames; ++n) {
            const AVFrame* expected = full.frame(n, times[n]);
            const AVFrame* got = planned.frame(n, times[n]);
            ASSERT_TRUE(samePicture(expected, got)) << "frame " << n;
        }
        if (c.decodesLess)
            EXPECT_LT(planned.stats().decoded, full.stats().decoded);
        else
            EXPECT_LE(full.stats().decoded - planned.stats().decoded, 2) << "only frames read ahead past the end";
    }
}

} // namespace
} // namespace vlm
