/*
 * Pulls packets of one stream from the container, decodes them when the track is video or audio,
 * and hands back samples whose time lies in a range held as stream ticks. The constructor opens
 * the input and converts the range, startReading() seeks and moves the status from unknown to
 * reading, and copyNextSample() then runs Impl::next() until it has a sample or a final status.
 * Cancelling sets an atomic flag that both the FFmpeg interrupt callback and the read loop poll.
 * Status and flag are atomic and the error sits behind a mutex, so another thread can watch a read
 * in progress.
 */
#include "Platform/Media/TrackReader.h"

#include "Platform/Media/MediaInput.h"

#include <atomic>
#include <mutex>

namespace vlm {

namespace fs = std::filesystem;

struct TrackReader::Impl {
    fs::path path;
    MediaTrack track;
    MediaTimeRange range;
    std::atomic<bool> cancelRequested{false};
    std::atomic<Status> status{Status::unknown};
    mutable std::mutex errorLock;
    std::optional<MediaError> failure;

    AVIOInterruptCB interrupt{};
    ff::FormatContext input;
    AVStream* stream = nullptr;
    ff::CodecContext decoder; // none for raw data tracks
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    // Range bounds in ticks of the stream's time base; AV_NOPTS_VALUE leaves that side open.
    int64_t startTs = AV_NOPTS_VALUE;
    int64_t endTs = AV_NOPTS_VALUE; // exclusive
    // Highest decode timestamp read so far, kept for endedEarly() to compare with the container's
    // index.
    int64_t lastSeenTs = AV_NOPTS_VALUE;
    bool inputEnded = false;

    // A result of 1 makes FFmpeg abandon a blocking call, which then normally returns
    // AVERROR_EXIT.
    static int onInterrupt(void* opaque) { return static_cast<Impl*>(opaque)->cancelRequested.load() ? 1 : 0; }

    std::string prefix() const { return path.filename().string() + ": "; }

    // The error is stored before the status changes, so a thread that sees failed also finds the
    // reason in error().
    void fail(MediaError::Case kind, const std::string& detail, int code = 0) {
        {
            std::lock_guard lock(errorLock);
            failure = MediaError(kind, MediaError::describe(kind) + " (" + prefix() + detail + ")", code);
        }
        status = Status::failed;
    }

    bool endIfCancelled() {
        if (!cancelRequested.load())
            return false;
        status = Status::cancelled;
        return true;
    }

    // A sample without a timestamp counts as inside the range and never as past it, so it is
    // delivered.
    bool inRange(int64_t ts) const { return ts == AV_NOPTS_VALUE || startTs == AV_NOPTS_VALUE || ts >= startTs; }
    bool pastRange(int64_t ts) const { return ts != AV_NOPTS_VALUE && endTs != AV_NOPTS_VALUE && ts >= endTs; }

    // The container ends before the samples it lists in the range: the file was cut short.
    bool endedEarly() const {
        const int64_t last = media::lastIndexedTimestamp(stream);
        if (last == AV_NOPTS_VALUE || lastSeenTs == AV_NOPTS_VALUE)
            return false;
        // endTs is exclusive, hence the minus one. With an index ending at 900 and a range ending
        // at 600, 599 is expected, so a file whose input stops after 400 ended early.
        const int64_t expected = endTs == AV_NOPTS_VALUE ? last : std::min(last, endTs - 1);
        return lastSeenTs < expected;
    }

    std::optional<Sample> sampleOf(const AVFrame* f) {
        Sample sample;
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        sample.time = media::streamTime(stream, ts);
        if (f->pkt_duration > 0)
            sample.duration = media::streamTime(stream, f->pkt_duration);
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            sample.audioFrames = f->nb_samples;
        return sample;
    }

    // Takes frames out of the decoder before reading more, because one packet may yield several
    // frames or none. Each pass either returns or makes progress by one frame or one packet, and
    // checks for a cancel first.
    std::optional<Sample> next() {
        for (;;) {
            if (endIfCancelled())
                return std::nullopt;
            if (decoder) {
                const int code = avcodec_receive_frame(decoder.get(), frame.get());
                if (code == 0) {
                    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                                      : frame->pts;
                    // Checked before the range, so damage in a frame decoded only to reach the
                    // start also fails the read.
                    if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                        fail(MediaError::Case::decodeFailed, "damaged picture at " + media::streamTime(stream, ts).debugString());
                        return std::nullopt;
                    }
                    // Frames leave the decoder in presentation order, so the first one at or past
                    // the end finishes the range without reading the rest of the file.
                    if (pastRange(ts)) {
                        status = Status::completed;
                        return std::nullopt;
                    }
                    auto sample = sampleOf(frame.get());
                    av_frame_unref(frame.get());
                    // The seek can land on a key frame well before the start; the frames between
                    // are decoded as references but dropped here.
                    if (!inRange(ts))
                        continue;
                    return sample;
                }
                // Comes only after the null packet below has been sent and the last held frame has
                // been taken out.
                if (code == AVERROR_EOF) {
                    if (endedEarly())
                        fail(MediaError::Case::damaged, "the file ends before the track does");
                    else
                        status = Status::completed;
                    return std::nullopt;
                }
                // EAGAIN means the decoder wants more input, so control falls through to reading a
                // packet.
                if (code != AVERROR(EAGAIN)) {
                    fail(MediaError::Case::decodeFailed, ff::errorText(code), code);
                    return std::nullopt;
                }
                if (inputEnded) {
                    status = Status::completed;
                    return std::nullopt;
                }
            } else if (inputEnded) {
                if (endedEarly())
                    fail(MediaError::Case::damaged, "the file ends before the track does");
                else
                    status = Status::completed;
                return std::nullopt;
            }

            int code = av_read_frame(input.get(), packet.get());
            // The flag is tested as well as the code, so that a read broken off by a cancel is not
            // reported as damage when it returns some other error.
            if (code == AVERROR_EXIT || endIfCancelled()) {
                av_packet_unref(packet.get());
                status = Status::cancelled;
                return std::nullopt;
            }
            if (code == AVERROR_EOF) {
                // The null packet switches the decoder to draining, which releases frames it held
                // back for reordering; the loop goes on to collect them.
                inputEnded = true;
                if (decoder)
                    avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (code < 0) {
                fail(MediaError::Case::damaged, ff::errorText(code), code);
                return std::nullopt;
            }
            if (packet->stream_index != stream->index) {
                av_packet_unref(packet.get());
                continue;
            }
            if (packet->flags & AV_PKT_FLAG_CORRUPT) {
                av_packet_unref(packet.get());
                fail(MediaError::Case::damaged, "damaged sample");
                return std::nullopt;
            }
            const int64_t packetTs = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // The container's index counts in decode order, so compare what was read in the same terms.
            const int64_t decodeTs = packet->dts != AV_NOPTS_VALUE ? packet->dts : packetTs;
            if (decodeTs != AV_NOPTS_VALUE)
                lastSeenTs = std::max(lastSeenTs == AV_NOPTS_VALUE ? decodeTs : lastSeenTs, decodeTs);
            // Without a decoder the packet itself is the sample. Its fields are read before the
            // unref, which resets them.
            if (!decoder) {
                Sample sample;
                sample.time = media::streamTime(stream, packetTs);
                if (packet->duration > 0)
                    sample.duration = media::streamTime(stream, packet->duration);
                av_packet_unref(packet.get());
                if (pastRange(packetTs)) {
                    status = Status::completed;
                    return std::nullopt;
                }
                if (!inRange(packetTs))
                    continue;
                return sample;
            }
            code = avcodec_send_packet(decoder.get(), packet.get());
            // The decoder keeps its own reference to data it accepts, so the packet can be
            // released at once, whatever the result.
            av_packet_unref(packet.get());
            if (code < 0 && code != AVERROR(EAGAIN)) {
                fail(MediaError::Case::decodeFailed, ff::errorText(code), code);
                return std::nullopt;
            }
        }
    }
};

TrackReader::TrackReader(const fs::path& path, int trackIndex, MediaTimeRange range)
    : d(std::make_unique<Impl>()) {
    d->path = path;
    d->range = range;
    MediaAsset asset = MediaAsset::loadAllowingCutShort(path);
    d->track = asset.track(trackIndex);
    d->interrupt.callback = &Impl::onInterrupt;
    // Both the callback's pointer and the one given to the open aim into the heap-allocated Impl,
    // so they stay valid when the TrackReader is moved.
    d->interrupt.opaque = d.get();
    d->input = media::openOrThrow(path, &d->interrupt);
    d->stream = media::streamOrThrow(d->input.get(), trackIndex);
    // Lets the demuxer skip the packets of other streams; next() still filters by index.
    for (unsigned i = 0; i < d->input->nb_streams; ++i)
        d->input->streams[i]->discard = static_cast<int>(i) == trackIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const auto type = d->stream->codecpar->codec_type;
    // Other track types leave the decoder null, which next() takes as the sign to deliver raw
    // packets.
    if (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) {
        int code = 0;
        d->decoder = ff::openDecoder(d->stream, code, true);
        if (!d->decoder)
            throw MediaError(MediaError::Case::decoderMissing,
                             MediaError::describe(MediaError::Case::decoderMissing) + " (" + d->prefix() +
                                 ff::errorText(code) + ")",
                             code);
    }
    if (range.isValid()) {
        d->startTs = media::streamTimestamp(d->stream, range.start);
        d->endTs = media::streamTimestamp(d->stream, range.end());
        // A time between two ticks belongs to the tick after it.
        if (media::streamTime(d->stream, d->endTs) < range.end())
            ++d->endTs;
        // With ticks of 1/10 s, a start of 0.25 s converted to tick 2 (0.2 s) moves to 3, the
        // first tick not before it. An end of 0.25 s also becomes 3 and, being exclusive, keeps
        // tick 2 in.
        if (media::streamTime(d->stream, d->startTs) < range.start)
            ++d->startTs;
    }
}

TrackReader::~TrackReader() = default;
TrackReader::TrackReader(TrackReader&&) noexcept = default;
TrackReader& TrackReader::operator=(TrackReader&&) noexcept = default;

// Works once per reader: any status but unknown returns false and is left as it is.
bool TrackReader::startReading() {
    if (d->status != Status::unknown)
        return false;
    if (d->cancelRequested) {
        d->status = Status::cancelled;
        return false;
    }
    // A newly opened input already stands at its beginning, so an open start or one at or below
    // zero needs no seek.
    if (d->startTs != AV_NOPTS_VALUE && d->startTs > 0) {
        // Seeking backward lands at or before the start, on a key frame from which decoding can
        // begin.
        const int code = av_seek_frame(d->input.get(), d->stream->index, d->startTs, AVSEEK_FLAG_BACKWARD);
        if (code < 0) {
            d->fail(MediaError::Case::damaged, "cannot seek: " + ff::errorText(code), code);
            return false;
        }
    }
    d->status = Status::reading;
    return true;
}

std::optional<TrackReader::Sample> TrackReader::copyNextSample() {
    if (d->status != Status::reading)
        return std::nullopt;
    return d->next();
}

void TrackReader::cancelReading() {
    d->cancelRequested = true;
    Status expected = Status::unknown;
    // Settles the status only for a reader not yet started. During a read next() sees the flag and
    // sets cancelled itself, so a completed or failed status is not overwritten here.
    d->status.compare_exchange_strong(expected, Status::cancelled);
}

TrackReader::Status TrackReader::status() const {
    return d->status.load();
}

std::optional<MediaError> TrackReader::error() const {
    std::lock_guard lock(d->errorLock);
    return d->failure;
}

const MediaTrack& TrackReader::track() const {
    return d->track;
}

TrackReader::Status TrackReader::readAll(const std::function<void(const Sample&)>& onSample) {
    // On a reader already used this returns the earlier outcome without calling onSample.
    if (!startReading())
        return status();
    while (auto sample = copyNextSample())
        onSample(*sample);
    return status();
}

TrackReaderFactoryKey::Value TrackReaderFactoryKey::liveValue() {
    return [](const fs::path& path, int trackIndex, MediaTimeRange range) -> std::unique_ptr<TrackSampleReader> {
        return std::make_unique<TrackReader>(path, trackIndex, range);
    };
}

} // namespace vlm
