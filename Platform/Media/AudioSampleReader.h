// Decoded audio of a file as 32-bit float samples, one plane per channel, at the file's own rate or resampled:
// what the sound-level analysis, the audio mixer and the waveform views read. The reader walks the file front to
// back once; each read() hands out the next block. Blocks on file I/O: use it off the main thread, from one
// thread at a time.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

struct AudioBuffer {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels; // one plane per channel, equal lengths
    MediaTime startTime = MediaTime::invalid(); // time of the first frame on the asset's timeline

    int channelCount() const { return static_cast<int>(channels.size()); }
    int64_t frameCount() const { return channels.empty() ? 0 : static_cast<int64_t>(channels.front().size()); }
};

class AudioSampleReader {
public:
    using Fail = MediaError;

    struct Options {
        std::optional<int> trackIndex;   // the first audio track when none
        std::optional<int> sampleRate;   // resample to this rate; the track's own rate when none
        MediaTimeRange range = MediaTimeRange::invalid(); // the whole track when invalid
    };

    // Opens the file and the track's decoder. Throws Fail: fileNotFound, cannotOpen, damaged, noSuchTrack (no
    // audio track), decoderMissing.
    AudioSampleReader(const std::filesystem::path& path, Options options);
    explicit AudioSampleReader(const std::filesystem::path& path) : AudioSampleReader(path, Options{}) {}
    ~AudioSampleReader();
    AudioSampleReader(const AudioSampleReader&) = delete;
    AudioSampleReader& operator=(const AudioSampleReader&) = delete;
    AudioSampleReader(AudioSampleReader&&) noexcept;
    AudioSampleReader& operator=(AudioSampleReader&&) noexcept;

    int sampleRate() const;   // of the samples handed out
    int channelCount() const;
    // Frames the track (or range) should give at the output rate, from the container's duration.
    int64_t lengthInFrames() const;
    const MediaTrack& track() const;

    // The next up to `maxFrames` frames (fewer only at the end; empty when done). Throws Fail: damaged when
    // the file breaks off, decodeFailed when the decoder gives up.
    AudioBuffer read(int64_t maxFrames);
    // Everything that is left.
    AudioBuffer readAll();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
