// The grabber's pictures against the ffmpeg command line's for the same frames: same frame, same colours, same
// scaling, within rounding.
#include "Platform/Media/FrameGrabber.h"

#include "Platform/Media/tests/MediaTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace vlm;
using namespace vlm::test;

namespace {

// Every frame `frames` names, in order, fitted into width x height as RGBA, through select and scale.
std::vector<uint8_t> ffmpegFrames(const std::filesystem::path& clip, const std::vector<int64_t>& frames, int width,
                                  int height) {
    std::string select;
    for (int64_t n : frames)
        select.append(select.empty() ? "" : "+").append("eq(n\\,").append(std::to_string(n)).append(")");
    const std::string command = "ffmpeg -v error -nostdin -i '" + clip.string() + "' -an -vf \"select='" + select +
                                "',scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                ":flags=bicubic,format=rgba\" -fps_mode passthrough -f rawvideo -";
    std::vector<uint8_t> bytes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    if (pclose(pipe) != 0)
        bytes.clear();
    return bytes;
}

// Peak signal-to-noise ratio of the colour channels, in dB.
double psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            sum += d * d;
        }
    const double mse = sum / double(pixels * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST(FrameGrabber, PicturesMatchTheFfmpegCommandLine) {
    struct Clip {
        const char* name;
        FixtureCodec codec;
    };
    const Clip clips[] = {{"h264", FixtureCodec::h264}, {"hevc", FixtureCodec::hevc}};
    // 29.97 frames/s with a key frame about every second: times just before and after key frames, and between.
    const std::vector<MediaTime> times = {MediaTime::make(60, 120), MediaTime::make(120, 120),
                                          MediaTime::make(121, 120), MediaTime::make(150, 120),
                                          MediaTime::make(240, 120), MediaTime::make(348, 120)};
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.name);
        MediaFixtureSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.frameRateNum = 30000;
        spec.frameRateDen = 1001;
        spec.durationSeconds = 3.0;
        spec.codec = clip.codec;
        spec.preset = "ultrafast";
        spec.grain = 6;
        const auto path = mediaFixture(std::string("peer-") + clip.name, spec);

        std::vector<int64_t> frames;
        for (const auto& time : times)
            frames.push_back(time.value * 30000 / (time.timescale * 1001));
        const std::vector<uint8_t> reference = ffmpegFrames(path, frames, 160, 90);
        const size_t pictureBytes = 160 * 90 * 4;
        ASSERT_EQ(reference.size(), frames.size() * pictureBytes);

        FrameGrabber::Options options;
        options.maximumSize = {160, 160};
        FrameGrabber grabber(path, options);
        grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
        const auto results = grabber.images(times);
        for (size_t i = 0; i < times.size(); ++i) {
            SCOPED_TRACE(times[i].debugString());
            ASSERT_TRUE(results[i].image) << results[i].error->what();
            const VideoImage& image = *results[i].image;
            ASSERT_EQ(image.width, 160);
            ASSERT_EQ(image.height, 90);
            // A neighbouring frame differs in its stamp and grain and stays far below this.
            EXPECT_GE(psnr(image.pixels.data(), reference.data() + i * pictureBytes, 160 * 90), 35.0);
        }
    }
}
