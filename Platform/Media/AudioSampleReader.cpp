/*
 * Decodes one audio track into planar float samples at the output rate and hands them out in
 * blocks. The constructor opens the file, picks the track, turns the wanted range into output
 * frames and seeks near its start. Each read tops up a queue per channel: packets go to the
 * decoder, its frames to the resampler, and the result is trimmed to the range before it is
 * queued. One running output frame index ties these steps together; the first decoded frame sets
 * it and the converted samples advance it.
 */
#include "Platform/Media/AudioSampleReader.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/MediaInput.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace vlm {

namespace fs = std::filesystem;

struct AudioSampleReader::Impl {
    fs::path path;
    Options options;
    MediaTrack track;
    ff::FormatContext input;
    AVStream* stream = nullptr;
    ff::CodecContext decoder;
    ff::ResampleContext resampler;
    ff::Packet packet = ff::makePacket();
    ff::Frame frame = ff::makeFrame();
    int inRate = 0;
    int inFormat = -1; // what the resampler was set up for
    int outRate = 0;
    int channels = 0;
    // The wanted range is half-open, [rangeStart, rangeEnd). Without a requested range, only
    // samples before time zero are cut.
    int64_t rangeStart = 0; // in output frames
    int64_t rangeEnd = std::numeric_limits<int64_t>::max();
    // The minimum value means that no frame has been decoded yet, so the timeline has no anchor.
    int64_t position = std::numeric_limits<int64_t>::min(); // output frame index of the next converted frame
    // One queue per channel, all of equal length, which is why front() can speak for every
    // channel.
    std::vector<std::deque<float>> queued;
    int64_t queuedStart = 0; // output frame index of queued.front()
    // Set when the file has no more packets; the decoder may still hold frames. Only `finished`
    // means that nothing more will be queued.
    bool inputEnded = false;
    bool finished = false;
    std::vector<std::vector<float>> scratch;

    MediaError error(MediaError::Case kind, const std::string& detail, int code = 0) const {
        return media::fileError(kind, path, detail, code);
    }

    // Input and output share one layout, so only the sample format and rate change and the channel
    // count stays as the queues expect.
    void setUpResampler(const AVFrame* f) {
        SwrContext* raw = nullptr;
        AVChannelLayout layout{};
        if (av_channel_layout_copy(&layout, &f->ch_layout) < 0 || layout.nb_channels <= 0)
            av_channel_layout_default(&layout, channels);
        const int code = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLTP, outRate, &layout,
                                             static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        // Ownership is taken before the check, so the context is freed even when the throw below
        // is reached.
        resampler.reset(raw);
        if (code < 0 || swr_init(resampler.get()) < 0)
            throw error(MediaError::Case::decodeFailed, "cannot convert the audio format", code);
        inRate = f->sample_rate;
        inFormat = f->format;
    }

    // Converts and queues what the resampler yields for `f` (null flushes it).
    void convert(const AVFrame* f) {
        const int inSamples = f ? f->nb_samples : 0;
        // Room for the samples still held in the resampler plus the new ones, rounded up with 16
        // to spare: 1024 samples from 44100 to 48000 Hz with no delay give 1115 + 16 = 1131.
        const int capacity = static_cast<int>(
            av_rescale_rnd(swr_get_delay(resampler.get(), inRate) + inSamples, outRate, inRate, AV_ROUND_UP) + 16);
        scratch.assign(channels, std::vector<float>(static_cast<size_t>(std::max(capacity, 1))));
        std::vector<uint8_t*> planes(channels);
        for (int c = 0; c < channels; ++c)
            planes[c] = reinterpret_cast<uint8_t*>(scratch[c].data());
        // extended_data reaches every plane, while data holds at most eight. Null input makes the
        // resampler give up its tail.
        const int produced = swr_convert(resampler.get(), planes.data(), capacity,
                                         f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples);
        if (produced < 0)
            throw error(MediaError::Case::decodeFailed, ff::errorText(produced), produced);
        enqueue(produced);
    }

    void enqueue(int produced) {
        // Keep only the part of [position, position + produced) that lies in the range.
        const int64_t begin = position, endFrame = position + produced;
        // Advances even when the whole block is cut, since the next block's index is counted from
        // here.
        position = endFrame;
        const int64_t keepFrom = std::max(begin, rangeStart);
        const int64_t keepTo = std::min(endFrame, rangeEnd);
        if (keepTo <= keepFrom)
            return;
        // A non-empty queue is simply continued, so its start stays. With position 900, 300 frames
        // produced and a range from 1000, scratch frames 100 to 299 are kept and an empty queue
        // starts at 1000.
        if (queued.front().empty())
            queuedStart = keepFrom;
        for (int c = 0; c < channels; ++c)
            queued[c].insert(queued[c].end(), scratch[c].begin() + (keepFrom - begin), scratch[c].begin() + (keepTo - begin));
    }

    // Decodes until at least `frames` are queued or the track ends.
    void fill(int64_t frames) {
        while (!finished && static_cast<int64_t>(queued.front().size()) < frames) {
            // Past the range's end nothing could be kept, so the rest of the track is not decoded.
            if (position != std::numeric_limits<int64_t>::min() && position >= rangeEnd) {
                finished = true;
                break;
            }
            int code = avcodec_receive_frame(decoder.get(), frame.get());
            if (code == 0) {
                // A damaged stream can switch layouts midway; blocks that do not fit the planes are dropped.
                if (frame->ch_layout.nb_channels != channels || frame->sample_rate <= 0 || frame->nb_samples <= 0) {
                    VLM_LOGD("AudioSampleReader: dropped a block of another layout in " + path.filename().string());
                    av_frame_unref(frame.get());
                    continue;
                }
                // The old resampler is flushed before it is replaced: its tail belongs ahead of
                // this frame, and convert() still needs the old inRate to size the output.
                if (!resampler || frame->sample_rate != inRate || frame->format != inFormat) {
                    if (resampler)
                        convert(nullptr);
                    setUpResampler(frame.get());
                }
                // Only the first frame's timestamp is used; later positions follow from the sample
                // count. After a seek it may lie before rangeStart, and enqueue() cuts the
                // surplus. A missing timestamp counts as 0.
                if (position == std::numeric_limits<int64_t>::min()) {
                    const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
                    position = av_rescale_q_rnd(ts, stream->time_base, AVRational{1, outRate}, AV_ROUND_NEAR_INF);
                }
                convert(frame.get());
                av_frame_unref(frame.get());
                continue;
            }
            // The decoder is drained, but the resampler can still hold the last few samples.
            if (code == AVERROR_EOF) {
                if (resampler)
                    convert(nullptr);
                finished = true;
                break;
            }
            if (code != AVERROR(EAGAIN))
                throw error(MediaError::Case::decodeFailed, ff::errorText(code), code);
            // The decoder asks for input that will not come, so stop here instead of looping.
            if (inputEnded) {
                finished = true;
                break;
            }
            code = av_read_frame(input.get(), packet.get());
            if (code == AVERROR_EOF) {
                inputEnded = true;
                // A null packet switches the decoder to draining; the loop goes on to collect the
                // frames it still holds.
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (code < 0)
                throw error(MediaError::Case::damaged, ff::errorText(code), code);
            // Packets of other streams are passed over. A packet the decoder rejects costs only
            // its own sound, whereas a failed file read above ends in an exception.
            if (packet->stream_index == stream->index) {
                code = avcodec_send_packet(decoder.get(), packet.get());
                if (code < 0 && code != AVERROR(EAGAIN))
                    VLM_LOGD("AudioSampleReader: skipped a damaged packet in " + path.filename().string());
            }
            // Needed for every packet, used or not, or its data would leak at the next
            // av_read_frame.
            av_packet_unref(packet.get());
        }
    }
};

AudioSampleReader::AudioSampleReader(const fs::path& path, Options options) : d(std::make_unique<Impl>()) {
    d->path = path;
    d->options = options;
    d->input = media::openOrThrow(path);
    d->track = media::chooseTrack(MediaAsset::describe(path, d->input.get()), options.trackIndex, MediaType::audio, path,
                                  "no audio track");
    d->stream = media::streamOrThrow(d->input.get(), d->track.index);
    d->decoder = media::openTrackDecoder(d->input.get(), d->stream, path);
    d->inRate = d->decoder->sample_rate;
    // Fixed for the reader's lifetime: fill() drops frames with any other channel count.
    d->channels = d->decoder->ch_layout.nb_channels;
    if (d->inRate <= 0 || d->channels <= 0)
        throw d->error(MediaError::Case::damaged, "no sample rate or channels");
    // A missing, zero or negative rate means the track's own.
    d->outRate = options.sampleRate && *options.sampleRate > 0 ? *options.sampleRate : d->inRate;
    d->queued.resize(d->channels);

    if (options.range.isValid()) {
        const double start = options.range.start.toSeconds();
        const double end = options.range.end().toSeconds();
        // Seconds become output frames, with negative times clamped to 0: 1.5 s at 48000 Hz is
        // frame 72000.
        d->rangeStart = static_cast<int64_t>(std::llround(std::max(0.0, start) * d->outRate));
        d->rangeEnd = static_cast<int64_t>(std::llround(std::max(0.0, end) * d->outRate));
        const int64_t seekTs = media::streamTimestamp(d->stream, options.range.start);
        // Seeking backward lands at or before the start, so the range's first samples are not
        // missed. It must come before any decoding, because the first decoded frame anchors the
        // position.
        if (seekTs > 0)
            av_seek_frame(d->input.get(), d->stream->index, seekTs, AVSEEK_FLAG_BACKWARD);
    }
}

// Defaulted here, where Impl is complete, as unique_ptr needs. A moved-from reader has no Impl and
// can only be assigned to or destroyed.
AudioSampleReader::~AudioSampleReader() = default;
AudioSampleReader::AudioSampleReader(AudioSampleReader&&) noexcept = default;
AudioSampleReader& AudioSampleReader::operator=(AudioSampleReader&&) noexcept = default;

int AudioSampleReader::sampleRate() const {
    return d->outRate;
}

int AudioSampleReader::channelCount() const {
    return d->channels;
}

// Computed from the track's described times without decoding, so the frames actually read may
// differ. A track ending at 10 s with a range of 8 to 12 s gives 2 s, or 96000 frames at 48000 Hz;
// a range starting past the track's end gives 0.
int64_t AudioSampleReader::lengthInFrames() const {
    double seconds = d->track.timeRange.isValid() ? d->track.timeRange.end().toSeconds() : 0.0;
    if (d->options.range.isValid())
        seconds = std::min(seconds, d->options.range.end().toSeconds()) -
                  std::max(0.0, d->options.range.start.toSeconds());
    return std::max<int64_t>(0, std::llround(seconds * d->outRate));
}

const MediaTrack& AudioSampleReader::track() const {
    return d->track;
}

// Returns fewer than maxFrames only when the track or range has ended, and no frames once the
// queue is used up too. A request of zero or less decodes nothing and leaves startTime unset.
AudioBuffer AudioSampleReader::read(int64_t maxFrames) {
    AudioBuffer buffer;
    buffer.sampleRate = d->outRate;
    buffer.channels.resize(d->channels);
    if (maxFrames <= 0)
        return buffer;
    d->fill(maxFrames);
    const int64_t available = static_cast<int64_t>(d->queued.front().size());
    const int64_t take = std::min(available, maxFrames);
    buffer.startTime = MediaTime::make(d->queuedStart, d->outRate);
    for (int c = 0; c < d->channels; ++c) {
        auto& queue = d->queued[c];
        buffer.channels[c].assign(queue.begin(), queue.begin() + take);
        queue.erase(queue.begin(), queue.begin() + take);
    }
    // Keeps the index matched to the new front sample, so consecutive blocks have adjoining start
    // times.
    d->queuedStart += take;
    return buffer;
}

// Collects what is left from the current place, so frames already taken by read() are not
// included. Blocks of 65536 frames keep the queues short, and the first non-empty one gives the
// start time.
AudioBuffer AudioSampleReader::readAll() {
    AudioBuffer all;
    all.sampleRate = d->outRate;
    all.channels.resize(d->channels);
    for (;;) {
        AudioBuffer block = read(1 << 16);
        if (block.frameCount() == 0)
            break;
        if (!all.startTime.isValid())
            all.startTime = block.startTime;
        for (int c = 0; c < d->channels; ++c)
            all.channels[c].insert(all.channels[c].end(), block.channels[c].begin(), block.channels[c].end());
    }
    return all;
}

} // namespace vlm
