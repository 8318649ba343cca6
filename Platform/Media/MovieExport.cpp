/*
 * Drives an export one video frame at a time: exportMovie checks the request, opens a MovieWriter,
 * then alternates one picture with the sound that reaches the end of that picture, so the two
 * tracks grow together. frameCount and audioFramesUntil do the time arithmetic in integers, and
 * AudioFeed keeps the running position in the sound. An exception from a source or the token
 * unwinds through the writer, whose destructor discards the temporary file.
 */
#include "Platform/Media/MovieExport.h"

#include <algorithm>

namespace vlm {

using Case = MovieWriter::Fail::Case;

int64_t frameCount(const MediaTime& duration, int frameRate) {
    if (!duration.isNumeric() || duration.timescale <= 0 || duration.value <= 0 || frameRate <= 0)
        return 0;
    // The product can exceed 64 bits, hence __int128. The division rounds up: 1/2 s at 25 fps
    // gives (25 + 2 - 1) / 2 = 13 frames, the last starting at 0.48 s.
    const __int128 units = static_cast<__int128>(duration.value) * frameRate;
    return static_cast<int64_t>((units + duration.timescale - 1) / duration.timescale);
}

// Rounds down, but counts from the movie's start each time, so no error builds up: at 44100 Hz and
// 24 fps, frame 1 gives 1837 and frame 2 gives 3675.
int64_t audioFramesUntil(int64_t n, int frameRate, int sampleRate) {
    return static_cast<int64_t>(static_cast<__int128>(n) * sampleRate / frameRate);
}

void AudioFeed::feed(MovieWriter& writer, int64_t until, int maxBlocks) {
    until = std::min(until, m_total);
    for (int blocks = 0; m_written < until && (maxBlocks <= 0 || blocks < maxBlocks); ++blocks) {
        const int64_t want = std::min<int64_t>(until - m_written, 4096);
        AudioBuffer block = m_sourceEnded ? AudioBuffer{} : m_source.read(want);
        // An empty block marks the end for good: the source is not read again, and silence of the
        // wanted length takes its place.
        if (block.frameCount() == 0) {
            m_sourceEnded = true;
            block.sampleRate = m_encoding.sampleRate;
            block.channels.assign(static_cast<size_t>(m_encoding.channelCount),
                                  std::vector<float>(static_cast<size_t>(want)));
        } else if (block.frameCount() > want) {
            for (auto& channel : block.channels)
                channel.resize(static_cast<size_t>(want));
        }
        writer.appendAudio(block);
        m_written += block.frameCount();
    }
}

void exportMovie(const MovieExportRequest& request) {
    const bool hasVideo = request.video != nullptr;
    const bool hasAudio = request.audio != nullptr;
    if (!hasVideo && !hasAudio)
        throw MovieWriter::Fail(Case::nothingToWrite,
                                "The movie could not be written: there is neither video nor audio to write");
    if ((hasVideo && !request.videoEncoding) || (hasAudio && !request.audioEncoding))
        throw MovieWriter::Fail(Case::badSettings, "The movie could not be written: a track has no encoding");
    if (!request.duration.isNumeric() || !(MediaTime::zero() < request.duration))
        throw MovieWriter::Fail(Case::badSettings,
                                "The movie could not be written: its length is " + request.duration.debugString());
    request.token.throwIfCancelled();

    // An encoding without its source is dropped, or the writer would open a track that nothing
    // feeds.
    MovieWriter writer(request.destination, hasVideo ? request.videoEncoding : std::nullopt,
                       hasAudio ? request.audioEncoding : std::nullopt, request.token);
    // Without video, steps of 1/30 s still pace the sound, the cancel checks and the progress.
    const int frameRate = hasVideo ? request.videoEncoding->frameRate : 30;
    const int64_t frames = frameCount(request.duration, frameRate);
    const int sampleRate = hasAudio ? request.audioEncoding->sampleRate : 0;
    std::optional<AudioFeed> audio;
    if (hasAudio)
        audio.emplace(*request.audio, *request.audioEncoding, frameCount(request.duration, sampleRate));

    for (int64_t n = 0; n < frames; ++n) {
        request.token.throwIfCancelled();
        if (hasVideo)
            writer.appendVideo(request.video->frame(n, MediaTime::make(n, frameRate)));
        if (audio)
            audio->feed(writer, audioFramesUntil(n + 1, frameRate, sampleRate));
        if (request.progress)
            request.progress(static_cast<float>(n + 1) / static_cast<float>(frames));
    }
    // The loop can stop one sample short, since it rounds down and the total rounds up: 1/24 s at
    // 24 fps and 44100 Hz feeds 1837 of 1838.
    if (audio)
        audio->feed(writer, audio->total());
    writer.finish();
}

} // namespace vlm
