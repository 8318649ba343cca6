// Writes one movie: H.264 video through libx264 and AAC-LC audio into an MP4 whose index sits before the media
// (playable while it downloads). The file is written under a hidden temporary name in the destination's folder
// and renamed onto the destination only by finish(); a writer that is dropped unfinished, fails or is cancelled
// removes its temporary file, so a destination path either holds a whole movie or nothing new. Video and sound
// may be appended from two threads (one each); finish() runs after both are done. Once a call has failed, every
// later call on either thread fails with that first error (a full disk is told as "File too large", not as a
// closed writer). The cancellation token may be triggered from any thread.
#pragma once

#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/VideoImage.h"
#include "TYHelpers/Cancellation.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct AVFrame;

namespace vlm {

// Video frames are 8-bit 4:2:0, BT.709 primaries, transfer and matrix, limited range.
struct VideoEncoding {
    int width = 1920;
    int height = 1080;
    int64_t averageBitRate = 8'000'000; // bit/s
    std::string profile = "high";
    std::optional<int> level;           // 41 for 4.1; none lets the encoder pick the lowest that fits
    int maxKeyFrameInterval = 30;       // frames
    int frameRate = 30;                 // frames per second; frame n is shown at n / frameRate s
    std::string preset = "veryfast";    // x264 speed preset (all of them keep the High profile's 8x8 transform
                                        // except ultrafast)
};

struct AudioEncoding {
    int sampleRate = 48000;
    int channelCount = 2;
    int64_t bitRate = 156'000; // bit/s
};

class MovieWriter {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case {
            nothingToWrite, // neither video nor audio asked for
            badSettings,    // a size, rate or channel count the encoders cannot take
            cannotCreate,   // the temporary file or the encoders could not be set up
            encodeFailed,   // an encoder refused a frame
            writeFailed,    // writing, finishing or renaming the file failed
        };
        Fail(Case kind, std::string text, int code = 0)
            : std::runtime_error(std::move(text)), m_case(kind), m_code(code) {}
        Case kind() const { return m_case; }
        int code() const { return m_code; } // AVERROR or errno; 0 for our own findings

    private:
        Case m_case;
        int m_code;
    };

    // Creates the temporary file beside `destination` and opens the encoders. Throws Fail; a missing
    // destination folder is cannotCreate.
    MovieWriter(std::filesystem::path destination, std::optional<VideoEncoding> video,
                std::optional<AudioEncoding> audio, CancellationToken token = {});
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // The next video frame (frame n is shown at n / frameRate s). A frame of another size or pixel format is
    // converted; 4:2:0 frames of the encoding's size go to the encoder as they are. Throws Fail or
    // CancellationError.
    void appendVideo(const AVFrame* frame);
    // The same from an RGBA picture (converted with the BT.709 matrix into limited range).
    void appendVideo(const VideoImage& image);
    // The next audio, at the encoding's rate and channel count (one plane per channel). Throws Fail or
    // CancellationError.
    void appendAudio(const AudioBuffer& buffer);

    // Drains the encoders, writes the index at the front, flushes the file to disk and renames it onto the
    // destination. Throws Fail or CancellationError (the temporary file is then removed).
    void finish();

    // Stops the writer from any thread: the temporary file goes at once and every later call fails. For a
    // cancel that must not wait for the thread that is appending.
    void abandon();

    int64_t videoFramesWritten() const;
    int64_t audioFramesWritten() const;
    const std::filesystem::path& temporaryPath() const;
    const std::filesystem::path& destination() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
