// Forward decoding of one track over a time range, sample by sample, for the media integrity scan: the reader
// says whether it reached the end of the range, failed (damaged data, a file cut short) or was cancelled, so a
// watchdog on another thread can tell a decode failure from a stall. The decoder is strict: damage that a
// player would conceal counts as a failure here. Reading blocks; run it on a thread of its own.
// cancelReading() may be called from any thread; it interrupts file reads at once and decoding between samples.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vlm {

class TrackReader {
public:
    using Fail = MediaError;

    enum class Status { unknown, reading, completed, failed, cancelled };

    // One decoded sample (a video frame, a block of audio, or a raw data sample).
    struct Sample {
        MediaTime time = MediaTime::invalid(); // presentation time; invalid when the stream gives none
        MediaTime duration = MediaTime::invalid();
        int64_t audioFrames = 0;               // audio only: frames in the block
    };

    // Opens the file and the track's decoder. `range` limits the read (invalid: the whole track).
    // Throws Fail: fileNotFound, cannotOpen, damaged, noSuchTrack, decoderMissing.
    TrackReader(const std::filesystem::path& path, int trackIndex,
                MediaTimeRange range = MediaTimeRange::invalid());
    ~TrackReader();
    TrackReader(const TrackReader&) = delete;
    TrackReader& operator=(const TrackReader&) = delete;
    TrackReader(TrackReader&&) noexcept;
    TrackReader& operator=(TrackReader&&) noexcept;

    // Positions at the range's start. False when that fails (status failed, error() says why).
    bool startReading();
    // The next sample of the range; none when the read completed, failed or was cancelled (see status()).
    std::optional<Sample> copyNextSample();
    // Any thread. The read ends as cancelled at its next step.
    void cancelReading();

    Status status() const;
    // Why the read failed (decodeFailed for rejected data, damaged for a broken or cut-short file).
    std::optional<MediaError> error() const;

    const MediaTrack& track() const;

    // startReading() and every sample to `onSample`; the final status.
    Status readAll(const std::function<void(const Sample&)>& onSample);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace vlm
