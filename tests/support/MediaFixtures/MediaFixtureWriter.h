// Small MP4 files made at test time with libav*: video of a chosen codec, size, rate and length whose frames
// carry their own number, an optional tone, a display matrix, creation date, maker metadata, a timecode track,
// data tracks with given samples (telemetry) and bytes after the last box (a camera's trailer), plus damaged
// copies (cut short, corrupt samples).
// Every writer throws std::runtime_error with FFmpeg's reason when it cannot make the file.
#pragma once

#include "Platform/Media/VideoImage.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test {

enum class FixtureCodec { h264, hevc, mpeg4 };

struct FixtureAudio {
    double toneHz = 440;
    std::vector<double> channelAmplitudes{0.5, 0.5}; // one per channel, 0 gives a silent channel
    int sampleRate = 48000;
};

struct FixtureDataSample {
    double time = 0;     // seconds
    double duration = 0; // seconds
    std::vector<uint8_t> bytes;
};

struct FixtureDataTrack {
    // The sample entry's four characters: "gpmd", or any other ("djmd"), which is written in its place.
    std::string codecTag = "gpmd";
    int timescale = 1000;
    std::vector<FixtureDataSample> samples;
};

struct MediaFixtureSpec {
    bool withVideo = true;               // false: audio (and data) only
    int width = 320;
    int height = 180;
    int frameRateNum = 30;
    int frameRateDen = 1;
    double durationSeconds = 2.0;        // frames = round(duration * rate) unless frameCount is given
    std::optional<int64_t> frameCount;
    FixtureCodec codec = FixtureCodec::h264;
    int bitDepth = 8;                    // 10 for HEVC Main 10
    int keyFrameInterval = 0;            // frames between key frames; 0 = one second
    bool bFrames = true;                 // reordered frames, as cameras write them
    bool steadyBFrames = false;          // H.264: every pair of B-frames used (one of them not a reference),
                                         // not only where the encoder finds them worth it
    std::string preset = "veryfast";    // x264/x265 speed preset
    std::optional<FixtureAudio> audio;
    int rotationDegrees = 0;             // clockwise turn for display: 0, 90, 180, 270
    std::optional<std::string> creationTime; // "2024-05-11T08:39:00.000000Z"
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> timecode; // "19:26:48:04" adds a timecode track
    std::vector<FixtureDataTrack> dataTracks;
    std::vector<uint8_t> trailer;        // bytes after the last box, as Insta360 cameras write their telemetry
    bool fastStart = true;               // index before the data (false: at the end, as cameras do)
    // Paints frame n (RGBA, top row first) in place of the numbered stamp.
    std::function<void(std::vector<uint8_t>& rgba, int width, int height, int64_t frame)> drawFrame;
    // Camera-like load: grain of this many levels (+/-) over the picture, new in every frame, and an average
    // bit rate in bits/s instead of constant quality (0: constant quality). 60 Mbit/s with grain makes the
    // decoder work as hard as on a real 2.7K card.
    int grain = 0;
    int64_t bitRate = 0;
};

void writeMediaFixture(const std::filesystem::path& path, const MediaFixtureSpec& spec);

// Number of video frames the fixture makes, and the presentation time in seconds of frame n.
int64_t fixtureFrameCount(const MediaFixtureSpec& spec);
double fixtureFrameSeconds(const MediaFixtureSpec& spec, int64_t frame);

// A copy of `source` holding only its first `keepFraction` of bytes.
void writeTruncatedCopy(const std::filesystem::path& source, const std::filesystem::path& destination,
                        double keepFraction);

enum class FixtureTrackKind { video, audio };

// A copy of `source` whose video (or audio) samples from `fromSeconds` on (`count` of them) have their payload
// bytes scrambled; the container stays intact. Returns the presentation times (seconds) of the damaged samples.
std::vector<double> writeCorruptedCopy(const std::filesystem::path& source, const std::filesystem::path& destination,
                                       double fromSeconds, int count, uint32_t seed = 1,
                                       FixtureTrackKind kind = FixtureTrackKind::video);

// --- Frame stamps ------------------------------------------------------------------------------------------
// Every fixture frame shows its number as 14 black/white cells across the middle (between a white and a black
// guard cell), a red block in its top-left corner and a green block in its top-right corner, on grey.

// Draws the stamp of frame `number` on an RGBA canvas of the given size.
void drawFrameStamp(std::vector<uint8_t>& rgba, int width, int height, int64_t number);

// The frame number in a grabbed picture that was turned clockwise by `clockwiseDegrees` from the stored
// frame; -1 when the stamp cannot be read.
int64_t readFrameStamp(const VideoImage& image, int clockwiseDegrees = 0);

enum class StampCorner { topLeft, topRight, bottomLeft, bottomRight };
// Which corner of the picture shows the red block; none when no corner is clearly red.
std::optional<StampCorner> redCorner(const VideoImage& image);

} // namespace vlm::test
