// Forward decoding of one track over a time range, sample by sample, for the media integrity scan: the reader
// says whether it reached the end of the range, failed (damaged data, a file cut short) or was cancelled, so a
// watchdog on another thread can tell a decode failure from a stall. The decoder is strict: damage that a
// player would conceal counts as a failure here. Reading blocks; run it on a thread of its own.
// cancelReading() may be called from any thread; it interrupts file reads at once and decoding between samples.
#pragma once

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaTime.h"
#include "TYHelpers/Dependencies.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vlm {

// The reading side of a track reader. The integrity scan reads through it, so tests can put a stand-in decoder
// (one that stalls, or ignores a cancel) where the FFmpeg one would be.
class TrackSampleReader {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    // One decoded sample (a video frame, a block of audio, or a raw data sample).
    struct Sample {
        MediaTime time = MediaTime::invalid(); // presentation time; invalid when the stream gives none
        MediaTime duration = MediaTime::invalid();
        int64_t audioFrames = 0;               // audio only: frames in the block
    };

    virtual ~TrackSampleReader() = default;
    virtual bool startReading() = 0;
    virtual std::optional<Sample> copyNextSample() = 0;
    virtual void cancelReading() = 0;
    virtual Status status() const = 0;
    virtual std::optional<MediaError> error() const = 0;
};

class TrackReader final : public TrackSampleReader {
public:
    using Fail = MediaError;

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
    bool startReading() override;
    // The next sample of the range; none when the read completed, failed or was cancelled (see status()).
    std::optional<Sample> copyNextSample() override;
    // Any thread. The read ends as cancelled at its next step.
    void cancelReading() override;

    Status status() const override;
    // Why the read failed (decodeFailed for rejected data, damaged for a broken or cut-short file).
    std::optional<MediaError> error() const override;

    const MediaTrack& track() const;

    // startReading() and every sample to `onSample`; the final status.
    Status readAll(const std::function<void(const Sample&)>& onSample);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Makes the reader of a track: (file, track index, range) to a reader that has not started. Live: TrackReader,
// which throws its set-up failures; tests install stand-in decoders.
struct TrackReaderFactoryKey {
    using Value = std::function<std::unique_ptr<TrackSampleReader>(const std::filesystem::path&, int,
                                                                   MediaTimeRange)>;
    static Value liveValue();
    static Value previewValue() { return liveValue(); }
    static Value testValue() { return liveValue(); }
};

} // namespace vlm
