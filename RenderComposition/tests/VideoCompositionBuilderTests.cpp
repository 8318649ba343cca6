/*
 * Checks how a render plan becomes tracks, segments and layer instructions, and that the rendered
 * movie shows the right source frames. Two tests need no media and read only the error log and the
 * instruction count. The last one writes small fixture movies, builds a composition with two
 * overlapping video tracks, exports it and reads back the number stamped into chosen frames. The
 * builder writes into the composition it is given, so the tracks are inspected only after build
 * has run.
 */
#include "RenderComposition/VideoCompositionBuilder.h"

#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoCompositor.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// The four seconds match the fixtures written in the last test. The log test passes a path for
// which it writes no file, as it needs only the clip's description.
std::shared_ptr<RenderClip> clipAt(const fs::path& path, ClipType type = ClipType::freefall) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(path.string())), type, s(4),
                                        Orientation::up, std::nullopt, std::nullopt, std::nullopt);
}

// The slow-motion flag picks the factor too, so the two can't disagree. The caller still has to
// give ranges that fit: at 3x, one second of source needs main plus fade to be three seconds.
CalculatedVideoStep step(std::shared_ptr<RenderClip> clip, MediaTimeRange source, MediaTimeRange main,
                         std::optional<MediaTimeRange> fade, bool slowmo = false, bool sound = false) {
    CalculatedVideoStep st;
    st.clip = std::move(clip);
    st.sourceRange = source;
    st.destinationMainRange = main;
    st.destinationFadeRange = fade;
    st.isSlowmo = slowmo;
    st.slowMoFactor = slowmo ? DurationScale::slowMo3x() : DurationScale::realtime();
    st.needsSourceAudio = sound;
    return st;
}

RenderPlan planOf(std::vector<CalculatedVideoStep> steps) {
    return RenderPlan(std::move(steps), std::nullopt, MediaTime::zero(), MediaTime::zero(), std::nullopt, std::nullopt,
                      {}, nullptr, {RenderKind::main, RenderSource::both});
}

TEST(VideoCompositionBuilder, AudioJoinOverlapIsLogged) {
    // The capture has to exist before the calls whose errors it is to collect.
    test::LogCapture log;
    // No previous end means nothing to overlap, and on the next line an end equal to the next
    // start (both 10 s) is a clean join. Neither may log.
    VideoCompositionBuilder::warnIfAudioJoinOverlaps(std::nullopt, MediaTime::make(0, 120), "clip.mp4");
    VideoCompositionBuilder::warnIfAudioJoinOverlaps(MediaTime::make(1200, 120), MediaTime::make(1200, 120), "clip.mp4");
    EXPECT_TRUE(log.texts(log::Error).empty());
    // One tick of 1/120 s is the smallest overlap this timescale can express, and it is already
    // reported.
    VideoCompositionBuilder::warnIfAudioJoinOverlaps(MediaTime::make(1200, 120), MediaTime::make(1199, 120), "clip.mp4");
    EXPECT_EQ(log.texts(log::Error), std::vector<std::string>{
        "Audio join clip.mp4: OVERLAP 1/120 (8.333ms) - prev end 1200/120, next start 1199/120"});
}

TEST(VideoCompositionBuilder, StepsOffTheRunningTimeAndDroppedFadesAreLogged) {
    MediaComposition composition;
    VideoCompositionBuilder builder(composition, {Resolution::_720p, false});
    auto c = clipAt("/footage/a.mp4");
    const FramingSource source{{1280, 720}, Orientation::up, std::nullopt};
    // The running time expected for the three steps is 0, 1 and 1, while they start at 1, 2 and 2,
    // so each is reported once. The second has no main duration and adds nothing to the sum. It
    // also follows a step with a fade, which brings the fourth message.
    std::vector<TrackStep> steps = {{step(c, r(0, 1.5), r(1, 1), r(2, 0.5)), 3, source},
                                    {step(c, r(0, 0), r(2, 0), std::nullopt), 4, source},
                                    {step(c, r(0, 1), r(2, 1), std::nullopt), 3, source}};
    test::LogCapture log;
    builder.addVideoLayerInstructions(steps);
    const auto errors = log.texts(log::Error);
    // Each step is compared with the sum of the main durations before it, so one late start shifts every step.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "Whoops") << "the first step must start at 0";
    EXPECT_EQ(errors[1], "Whoops");
    // rfind with position 0 tests for a prefix, so the rest of the step's description may change
    // freely.
    EXPECT_EQ(errors[2].rfind("Zero-length body step would drop a preceding fade: CalculatedVideoStep(clip: file:///footage/a.mp4", 0), 0u)
        << errors[2];
    EXPECT_EQ(errors[3], "Whoops");
    EXPECT_EQ(builder.videoComposition().instructions.size(), 2u) << "no instruction for the empty step";
}

// Clip A for 1 s fading into clip B slowed 1 -> 3 for 3 s (main 2.5 s, fade 0.5 s), fading into A again.
TEST(VideoCompositionBuilder, BuildsAndRendersCrossFadesAndSlowMotion) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 4;
    test::writeMediaFixture(dir / "a.mp4", spec);
    // Set between the two writes: b.mp4 is written with this audio setting, a.mp4 before it.
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(dir / "b.mp4", spec);
    const auto a = clipAt(dir / "a.mp4");
    const auto b = clipAt(dir / "b.mp4");
    // Each main range starts where the previous fade starts. The second step plays one second of b
    // over 2.5 + 0.5 s; the third takes b again from its second 2 and is the only one to ask for
    // source audio.
    const RenderPlan plan = planOf({step(a, r(0, 1.5), r(0, 1), r(1, 0.5)),
                                    step(b, r(0, 1), r(1, 2.5), r(3.5, 0.5), true),
                                    step(b, r(2, 1), r(3.5, 1), std::nullopt, false, true)});
    MediaComposition composition;
    VideoCompositionBuilder builder(composition, {Resolution::_720p, false});
    test::LogCapture log;
    const VideoComposition video = builder.build(plan);
    EXPECT_TRUE(log.texts(log::Error).empty()) << "no dropzone record: no end card, so no extension to load";

    // Audio tracks come first, then the video tracks, two of each.
    ASSERT_EQ(composition.tracks().size(), 4u);
    EXPECT_EQ(composition.tracks()[0].mediaType(), MediaType::audio);
    EXPECT_EQ(composition.tracks()[2].mediaType(), MediaType::video);
    const auto& videoA = builder.videoTrackA();
    const auto& videoB = builder.videoTrackB();
    // Steps alternate between the tracks so that neighbours can overlap. Track A holds 0 to 1.5,
    // then nothing until 3.5.
    ASSERT_EQ(videoA.segments().size(), 3u); // step 1, a gap, step 3
    EXPECT_TRUE(videoA.segments()[1].isEmpty());
    EXPECT_EQ(videoA.segments()[2].targetRange, r(3.5, 1));
    ASSERT_EQ(videoB.segments().size(), 2u); // a gap, step 2 stretched to main plus fade
    EXPECT_EQ(videoB.segments()[1].targetRange, r(1, 3));
    EXPECT_EQ(videoB.segments()[1].sourceRange, r(0, 1));
    // The first segment is the gap before the sound of step 3, which starts at 3.5 like its
    // picture.
    ASSERT_EQ(builder.audioTrackA().segments().size(), 2u);
    EXPECT_EQ(builder.audioTrackA().segments()[1].sourceRange, r(2, 1));
    EXPECT_TRUE(builder.audioTrackB().segments().empty());

    EXPECT_EQ(video.renderSize.width, 1280);
    EXPECT_EQ(video.frameDuration, MediaTime::make(1, 30));
    // One instruction for each main range: 0 to 1, 1 to 3.5 and 3.5 to 4.5. A fade has none of its
    // own but is drawn inside the next step's instruction, hence the two layers.
    ASSERT_EQ(video.instructions.size(), 3u);
    EXPECT_EQ(video.instructions[1].timeRange, r(1, 2.5));
    ASSERT_EQ(video.instructions[1].layers.size(), 2u);
    EXPECT_EQ(video.instructions[1].layers[0].trackId(), videoA.trackId()) << "the fading step lies on top";
    EXPECT_EQ(video.instructions[1].layers[1].trackId(), videoB.trackId());
    EXPECT_EQ(video.instructions[2].layers[0].trackId(), videoB.trackId());
    // 1.25 is halfway through the fade from 1 to 1.5.
    EXPECT_NEAR(video.instructions[1].layers[0].opacityAt(s(1.25)), 0.5, 1e-6);

    VideoEncoding encoding;
    encoding.width = 1280;
    encoding.height = 720;
    encoding.averageBitRate = 2'000'000;
    // The export gets only a pointer to the compositor, so it has to stay alive until exportMovie
    // returns.
    VideoCompositor compositor(composition, video);
    exportMovie({dir / "render.mp4", composition.duration(), &compositor, encoding, nullptr, std::nullopt, {}, {}});
    FrameGrabber grabber(dir / "render.mp4");
    // Zero tolerance asks for exactly the requested frame; a neighbouring one would carry another
    // stamp.
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    struct Expect { int64_t frame; int64_t stamp; };
    // A; B slowed (source frame (k - 30) / 3); A again from its second 2 once B has faded out.
    for (const auto& e : {Expect{10, 10}, Expect{29, 29}, Expect{60, 10}, Expect{100, 23}, Expect{125, 80},
                          Expect{134, 89}}) {
        SCOPED_TRACE(e.frame);
        EXPECT_EQ(test::readFrameStamp(grabber.image(MediaTime::make(e.frame, 30))), e.stamp);
    }
}

} // namespace
} // namespace vlm
