#include "Platform/Media/VideoFrameReader.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MediaInput.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace vlm {

namespace fs = std::filesystem;

using media::fileError;
using media::frameTimestamp;

namespace {
std::atomic<int64_t> decodedByAll{0};
}

struct VideoFrameReader::Impl {
    fs::path path;
    MediaTrack track;
    ff::FormatContext input;
    AVStream* stream = nullptr;
    ff::CodecContext decoder;
    ff::Packet packet = ff::makePacket();
    ff::Frame current = ff::makeFrame(); // last frame at or before the latest request
    ff::Frame next = ff::makeFrame();    // first frame after it, already decoded
    bool hasCurrent = false;
    bool hasNext = false;
    bool earlyFirst = false; // current is the first frame, shown for a time before its own
    bool ended = false;   // the decoder has given its last frame
    bool flushing = false; // the end of input was sent to the decoder
    int64_t decoded = 0;
    int seekCount = 0;
    Skip skip = Skip::none;
    bool resumeAtKey = false;               // frames were left out that later ones refer to
    int64_t skipBefore = AV_NOPTS_VALUE;    // non-reference frames before this (stream units) are not needed
    std::vector<int64_t> shownTimes;        // every asked time, rising, in stream units; empty: not known
    int64_t frameLength = 0;                // one frame in stream units
    int64_t lastFramesFrom = 0;             // the stream's last frames, shown for any time past its end
    int64_t lastRead = AV_NOPTS_VALUE;      // readNext: the frame given last
    int64_t readFrom = AV_NOPTS_VALUE;      // readNext: frames before this key frame are not given
    std::vector<int64_t> leftOut;           // readNext: samples the decoder was let leave out
    bool readNextMode = false;

    // Whether a frame starting at `pts` is shown at one of the asked times: one falls within its frame's length.
    // Asked times are rounded down into stream units, frame starts are whole units: the comparison is exact.
    bool shown(int64_t pts) const {
        if (shownTimes.empty() || pts == AV_NOPTS_VALUE || pts >= lastFramesFrom)
            return true;
        const auto it = std::lower_bound(shownTimes.begin(), shownTimes.end(), pts);
        return it != shownTimes.end() && *it < pts + frameLength;
    }

    MediaTime timeOf(const AVFrame* frame) const { return media::streamTime(stream, frameTimestamp(frame)); }

    // The next frame out of the decoder into `next`; false at the end.
    bool decodeNext() {
        for (;;) {
            int code = avcodec_receive_frame(decoder.get(), next.get());
            if (code == 0) {
                if (frameTimestamp(next.get()) == AV_NOPTS_VALUE) {
                    av_frame_unref(next.get());
                    continue;
                }
                ++decoded;
                decodedByAll.fetch_add(1, std::memory_order_relaxed);
                return true;
            }
            if (code == AVERROR_EOF)
                return false;
            if (code != AVERROR(EAGAIN))
                throw fileError(MediaError::Case::decodeFailed, path, ff::errorText(code), code);
            if (flushing)
                return false;
            code = av_read_frame(input.get(), packet.get());
            if (code == AVERROR_EOF) {
                flushing = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (code < 0)
                throw fileError(MediaError::Case::damaged, path, ff::errorText(code), code);
            if (packet->stream_index == stream->index) {
                const bool unneeded = (skipBefore != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE &&
                                    packet->pts < skipBefore) ||
                                   !shown(packet->pts);
                if (unneeded && readNextMode && packet->pts != AV_NOPTS_VALUE)
                    leftOut.push_back(packet->pts);
                decoder->skip_frame = skip == Skip::nonKey                              ? AVDISCARD_NONKEY
                                      : skip == Skip::nonReference || unneeded ? AVDISCARD_NONREF
                                                                              : AVDISCARD_DEFAULT;
                code = avcodec_send_packet(decoder.get(), packet.get());
                // Damaged samples are concealed by the decoder or skipped; the picture goes on.
                if (code < 0 && code != AVERROR(EAGAIN))
                    VLM_LOGD("VideoFrameReader: skipped a sample of " + path.filename().string() + ": " +
                             ff::errorText(code));
            }
            av_packet_unref(packet.get());
        }
    }

    void seek(const MediaTime& time) {
        const int64_t ts = media::streamTimestamp(stream, time);
        if (av_seek_frame(input.get(), stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(input.get(), stream->index, std::numeric_limits<int64_t>::min() / 2,
                          AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        avcodec_flush_buffers(decoder.get());
        av_frame_unref(current.get());
        av_frame_unref(next.get());
        hasCurrent = hasNext = ended = flushing = earlyFirst = resumeAtKey = false;
        ++seekCount;
    }

    // A key frame at or before `time` lies well past the frame the decoder would give next: seeking to it skips
    // decoding the frames in between (a cut further on in the same clip).
    bool keyFrameWellAhead(const MediaTime& time) const {
        if (ended)
            return false;
        // Where the decoder stands: its next frame, else the one shown, else (nothing read yet) the start.
        const int64_t position = hasNext      ? frameTimestamp(next.get())
                                 : hasCurrent ? frameTimestamp(current.get())
                                 : lastRead != AV_NOPTS_VALUE ? lastRead
                                 : stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const int64_t key = media::keyFrameBefore(stream, media::streamTimestamp(stream, time));
        return key != AV_NOPTS_VALUE && key > position + media::seekMargin(stream, decoder->thread_count);
    }

    bool needsSeek(const MediaTime& time) const {
        return (hasCurrent && !earlyFirst && time < timeOf(current.get())) || keyFrameWellAhead(time) ||
               (resumeAtKey && skip != Skip::nonKey);
    }

    // The frame shown at `t` is the last one starting at or before it; one two frames earlier never is, unless
    // the stream skips frames, so a margin of two frames keeps it exact.
    int64_t notNeededBefore(const MediaTime& time) const {
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            return AV_NOPTS_VALUE;
        const int64_t frame = av_rescale_q(1, AVRational{rate.den, rate.num}, stream->time_base);
        return media::streamTimestamp(stream, time) - 2 * std::max<int64_t>(1, frame);
    }

    const AVFrame* frameAt(const MediaTime& time) {
        if (needsSeek(time))
            seek(time);
        skipBefore = notNeededBefore(time);
        for (;;) {
            if (!hasNext && !ended) {
                hasNext = decodeNext();
                ended = !hasNext;
            }
            if (!hasNext)
                break;
            if (hasCurrent && time < timeOf(next.get()))
                break;
            if (!hasCurrent && time < timeOf(next.get())) {
                // Before the first frame: show the first frame.
                std::swap(current, next);
                hasCurrent = true;
                hasNext = false;
                earlyFirst = true;
                break;
            }
            std::swap(current, next);
            av_frame_unref(next.get());
            hasCurrent = true;
            hasNext = false;
            earlyFirst = false;
        }
        if (!hasCurrent)
            throw fileError(MediaError::Case::damaged, path, "no decodable frame");
        return current.get();
    }
};

VideoFrameReader::VideoFrameReader(const fs::path& path, std::optional<int> trackIndex) : d(std::make_unique<Impl>()) {
    d->path = path;
    // One opening and probe serves both the description and the reading.
    d->input = media::openOrThrow(path);
    d->track = media::chooseTrack(MediaAsset::describe(path, d->input.get()), trackIndex, MediaType::video, path,
                                  "no video track");
    d->stream = media::streamOrThrow(d->input.get(), d->track.index);
    d->decoder = media::openTrackDecoder(d->input.get(), d->stream, path);
}

VideoFrameReader::~VideoFrameReader() = default;

const AVFrame* VideoFrameReader::frameAt(const MediaTime& time) { return d->frameAt(time); }

MediaTime VideoFrameReader::frameTime() const {
    return d->hasCurrent ? d->timeOf(d->current.get()) : MediaTime::invalid();
}

bool VideoFrameReader::readsOnTo(const MediaTime& time) const { return d->hasCurrent && !d->needsSeek(time); }

void VideoFrameReader::setSkip(Skip skip) {
    if (skip == d->skip)
        return;
    // Frames after key frames refer to ones never decoded.
    if (d->skip == Skip::nonKey)
        d->resumeAtKey = true;
    d->skip = skip;
    // Key frames alone: no later frame refers to them, so their deblocking (a good part of their decoding) is
    // left out; a catch-up that is short of time shows them a little softer.
    d->decoder->skip_loop_filter = skip == Skip::nonKey ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

VideoFrameReader::Skip VideoFrameReader::skip() const { return d->skip; }

void VideoFrameReader::setShownTimes(const std::vector<MediaTime>& times) {
    d->shownTimes.clear();
    const AVStream* stream = d->stream;
    // Only a steady frame rate tells how long each frame shows; without it, or without an end, every frame is
    // decoded. The frame length is rounded up: a frame is never taken for shorter than it is.
    const AVRational rate = stream->avg_frame_rate;
    if (times.empty() || rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, stream->r_frame_rate) != 0 ||
        stream->duration <= 0)
        return;
    d->frameLength = std::max<int64_t>(
        1, av_rescale_q_rnd(1, av_inv_q(rate), stream->time_base, static_cast<AVRounding>(AV_ROUND_UP)));
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The last few frames stay: a time past the end shows the last frame, whatever its length.
    d->lastFramesFrom = start + stream->duration - 3 * d->frameLength;
    d->shownTimes.reserve(times.size());
    for (const MediaTime& time : times) {
        const int64_t ts = media::streamTimestamp(stream, time);
        if (ts != AV_NOPTS_VALUE)
            d->shownTimes.push_back(ts);
    }
    std::sort(d->shownTimes.begin(), d->shownTimes.end());
}

bool VideoFrameReader::readNext(AVFrame* into) {
    d->skipBefore = AV_NOPTS_VALUE;
    d->readNextMode = true;
    while (!d->ended) {
        if (!d->decodeNext()) {
            d->ended = true;
            break;
        }
        const int64_t pts = frameTimestamp(d->next.get());
        if (d->readFrom != AV_NOPTS_VALUE && pts < d->readFrom) {
            av_frame_unref(d->next.get());
            continue;
        }
        d->lastRead = pts;
        av_frame_unref(into);
        av_frame_move_ref(into, d->next.get());
        return true;
    }
    return false;
}

bool VideoFrameReader::skipTo(const MediaTime& time) {
    if (!d->keyFrameWellAhead(time))
        return false;
    d->seek(time);
    d->readFrom = media::keyFrameBefore(d->stream, media::streamTimestamp(d->stream, time));
    d->lastRead = AV_NOPTS_VALUE;
    return true;
}

std::vector<int64_t> VideoFrameReader::takeLeftOut() { return std::exchange(d->leftOut, {}); }
int64_t VideoFrameReader::streamTimestamp(const MediaTime& time) const {
    return media::streamTimestamp(d->stream, time);
}
MediaTime VideoFrameReader::streamTime(int64_t timestamp) const { return media::streamTime(d->stream, timestamp); }

const MediaTrack& VideoFrameReader::track() const { return d->track; }
int64_t VideoFrameReader::decodedFrames() const { return d->decoded; }
int64_t VideoFrameReader::decodedInProcess() { return decodedByAll.load(std::memory_order_relaxed); }
int VideoFrameReader::seeks() const { return d->seekCount; }

} // namespace vlm
