#include "Platform/Media/MovieExport.h"

#include <algorithm>

namespace vlm {

using Case = MovieWriter::Fail::Case;

int64_t frameCount(const MediaTime& duration, int frameRate) {
    if (!duration.isNumeric() || duration.timescale <= 0 || duration.value <= 0 || frameRate <= 0)
        return 0;
    const __int128 units = static_cast<__int128>(duration.value) * frameRate;
    return static_cast<int64_t>((units + duration.timescale - 1) / duration.timescale);
}

namespace {

// Audio frames of the movie up to time n / rate of the video, exactly.
int64_t audioFramesUntil(int64_t n, int frameRate, int sampleRate) {
    return static_cast<int64_t>(static_cast<__int128>(n) * sampleRate / frameRate);
}

AudioBuffer silence(int64_t frames, const AudioEncoding& encoding) {
    AudioBuffer buffer;
    buffer.sampleRate = encoding.sampleRate;
    buffer.channels.assign(static_cast<size_t>(encoding.channelCount), std::vector<float>(static_cast<size_t>(frames)));
    return buffer;
}

} // namespace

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

    MovieWriter writer(request.destination, hasVideo ? request.videoEncoding : std::nullopt,
                       hasAudio ? request.audioEncoding : std::nullopt, request.token);
    const int frameRate = hasVideo ? request.videoEncoding->frameRate : 30;
    const int64_t frames = frameCount(request.duration, frameRate);
    const int sampleRate = hasAudio ? request.audioEncoding->sampleRate : 0;
    const int64_t totalAudio =
        hasAudio ? frameCount(request.duration, sampleRate) : 0;
    int64_t audioWritten = 0;
    bool audioEnded = false;

    auto feedAudio = [&](int64_t until) {
        until = std::min(until, totalAudio);
        while (audioWritten < until) {
            const int64_t want = std::min<int64_t>(until - audioWritten, 4096);
            AudioBuffer block = audioEnded ? AudioBuffer{} : request.audio->read(want);
            if (block.frameCount() == 0) {
                audioEnded = true;
                block = silence(want, *request.audioEncoding);
            } else if (block.frameCount() > want) {
                for (auto& channel : block.channels)
                    channel.resize(static_cast<size_t>(want));
            }
            writer.appendAudio(block);
            audioWritten += block.frameCount();
        }
    };

    for (int64_t n = 0; n < frames; ++n) {
        request.token.throwIfCancelled();
        if (hasVideo)
            writer.appendVideo(request.video->frame(n, MediaTime::make(n, frameRate)));
        if (hasAudio)
            feedAudio(audioFramesUntil(n + 1, frameRate, sampleRate));
        if (request.progress)
            request.progress(static_cast<float>(n + 1) / static_cast<float>(frames));
    }
    if (hasAudio)
        feedAudio(totalAudio);
    writer.finish();
}

} // namespace vlm
