// Pulls a movie's frames and sound from its sources and writes them through a MovieWriter: video frame n is
// shown at n / frameRate s, sound is taken as far as each frame reaches, progress is the share of frames
// written. The sources are the compositor and the audio mixer for a render, or one file's tracks (AssetSources).
// Runs on the calling thread until done; the token cancels it between frames, and a cancelled or failed export
// leaves no file (the writer removes its temporary file).
#pragma once

#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/Media/MovieWriter.h"
#include "TYHelpers/Cancellation.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

struct AVFrame;

namespace vlm {

class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
    // Output frame n (shown at n / frameRate s). Owned by the source, valid until the next call. Any size or
    // format; 4:2:0 frames of the movie's size are encoded without conversion.
    virtual const AVFrame* frame(int64_t n, const MediaTime& time) = 0;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // The next up to `maxFrames` frames at the movie's rate and channel count; empty at the end (the export
    // then pads with silence up to the movie's duration).
    virtual AudioBuffer read(int64_t maxFrames) = 0;
};

struct MovieExportRequest {
    std::filesystem::path destination;
    MediaTime duration = MediaTime::invalid(); // the movie's length; frames = duration * frameRate, rounded up
    VideoFrameSource* video = nullptr;
    std::optional<VideoEncoding> videoEncoding;
    AudioSource* audio = nullptr;
    std::optional<AudioEncoding> audioEncoding;
    std::function<void(float)> progress; // 0...1 after each frame; on the exporting thread
    CancellationToken token;
};

// Throws MovieWriter::Fail (nothingToWrite at once when there is neither video nor audio, badSettings for a
// source without its encoding or a duration that is not positive), the sources' errors, or CancellationError.
void exportMovie(const MovieExportRequest& request);

// Frames of a movie of `duration` at `frameRate` (the last one starts before the end).
int64_t frameCount(const MediaTime& duration, int frameRate);
// Audio frames of a movie up to the start of video frame n, exactly.
int64_t audioFramesUntil(int64_t n, int frameRate, int sampleRate);

// Moves a movie's sound from its source into the writer in blocks of at most 4096 frames, with silence once
// the source has ended, cut at the movie's length.
class AudioFeed {
public:
    AudioFeed(AudioSource& source, const AudioEncoding& encoding, int64_t totalFrames)
        : m_source(source), m_encoding(encoding), m_total(totalFrames) {}
    // Appends sound until `until` frames (at most the total) are written; `maxBlocks` bounds the blocks of one
    // call (0: no bound). Throws what the source and the writer throw.
    void feed(MovieWriter& writer, int64_t until, int maxBlocks = 0);
    int64_t written() const { return m_written; }
    int64_t total() const { return m_total; }
    bool isDone() const { return m_written >= m_total; }

private:
    AudioSource& m_source;
    AudioEncoding m_encoding;
    int64_t m_total;
    int64_t m_written = 0;
    bool m_sourceEnded = false;
};

} // namespace vlm
