#include "Platform/Media/FrameGrabber.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/StreamHeaders.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string_view>

namespace vlm {

namespace fs = std::filesystem;

using media::fileError;
using media::frameTimestamp;

namespace {

// Stream ticks covering a tolerance, rounded up so a frame exactly at the edge qualifies.
int64_t toleranceTicks(const AVStream* stream, const MediaTime& tolerance) {
    if (tolerance.isPositiveInfinity())
        return std::numeric_limits<int64_t>::max() / 4;
    if (!tolerance.isNumeric() || tolerance.value <= 0 || tolerance.timescale <= 0)
        return 0;
    return av_rescale_q_rnd(tolerance.value, AVRational{1, tolerance.timescale}, stream->time_base, AV_ROUND_UP);
}

// True when every entry is -1, 0 or 1 and the matrix only turns or mirrors.
bool isRightAngle(const DisplayMatrix& m) {
    auto unit = [](double v) { return v == 0 || v == 1 || v == -1; };
    if (!unit(m.a) || !unit(m.b) || !unit(m.c) || !unit(m.d))
        return false;
    return std::abs(m.a * m.d - m.b * m.c) == 1;
}

// Applies the matrix's turn or mirror to a picture; the translation only places the result, so it is ignored.
VideoImage transformed(VideoImage source, const DisplayMatrix& m) {
    if (!isRightAngle(m) || (m.a == 1 && m.d == 1))
        return source;
    const int a = static_cast<int>(m.a), b = static_cast<int>(m.b), c = static_cast<int>(m.c),
              d = static_cast<int>(m.d);
    const int w = source.width, h = source.height;
    const bool swaps = a == 0;
    VideoImage out;
    out.width = swaps ? h : w;
    out.height = swaps ? w : h;
    out.time = source.time;
    out.pixels.resize(source.pixels.size());
    // Pixel centres map through the matrix; shifting by the smallest corner puts the result at the origin.
    const int offsetU = std::min({0, a * (w - 1), c * (h - 1), a * (w - 1) + c * (h - 1)});
    const int offsetV = std::min({0, b * (w - 1), d * (h - 1), b * (w - 1) + d * (h - 1)});
    const auto* src = reinterpret_cast<const uint32_t*>(source.pixels.data());
    auto* dst = reinterpret_cast<uint32_t*>(out.pixels.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int u = a * x + c * y - offsetU;
            const int v = b * x + d * y - offsetV;
            dst[static_cast<size_t>(v) * out.width + u] = src[static_cast<size_t>(y) * w + x];
        }
    }
    return out;
}

// The size of the length before each NAL unit of a length-prefixed (MP4) H.264 or HEVC track; 0 for any other
// track, whose key frames are never taken as clean starts.
int nalLengthSize(const AVCodecParameters* codec) {
    const uint8_t* extra = codec->extradata;
    if (codec->codec_id == AV_CODEC_ID_H264 && codec->extradata_size >= 7 && extra[0] == 1)
        return (extra[4] & 3) + 1;
    if (codec->codec_id == AV_CODEC_ID_HEVC && codec->extradata_size >= 23 && extra[0] == 1)
        return (extra[21] & 3) + 1;
    return 0;
}

// The packet's first picture slice: its NAL unit type (-1 when there is none or the packet is cut short) and, for
// HEVC, its temporal layer.
struct SliceNal {
    int type = -1;
    int temporalId = 0;
};

SliceNal firstSlice(const AVPacket* packet, AVCodecID codec, int lengthSize) {
    const uint8_t* p = packet->data;
    size_t left = packet->size > 0 ? static_cast<size_t>(packet->size) : 0;
    while (lengthSize > 0 && left > static_cast<size_t>(lengthSize)) {
        size_t length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = (length << 8) | p[i];
        p += lengthSize;
        left -= static_cast<size_t>(lengthSize);
        if (length == 0 || length > left)
            return {};
        const bool hevc = codec == AV_CODEC_ID_HEVC;
        const int type = hevc ? (p[0] >> 1) & 0x3f : p[0] & 0x1f;
        if (hevc ? type < 32 : type >= 1 && type <= 5)
            return {type, hevc && length >= 2 ? (p[1] & 7) - 1 : 0};
        p += length;
        left -= length;
    }
    return {};
}

// IDR pictures: the decoder can go on from them without a flush, since nothing decoded after them refers to
// anything before them. Open-GOP key frames (HEVC CRA, H.264 recovery points) are not: the frames shown just
// before them are made from earlier ones.
bool isCleanStart(int type, AVCodecID codec) {
    return codec == AV_CODEC_ID_H264 ? type == 5 : type == 19 || type == 20;
}

constexpr int kHevcCra = 21;

// HEVC leading pictures decoded after an open-GOP key frame but made from frames before it (RASL).
bool isSkippedLeading(int type) {
    return type == 8 || type == 9;
}

// HEVC pictures whose picture order count the next ones count on: temporal layer 0 and neither leading nor
// sub-layer non-reference.
bool setsOrderCount(const SliceNal& nal) {
    if (nal.temporalId != 0 || nal.type < 0)
        return false;
    if (nal.type <= 14)
        return nal.type % 2 == 1 && nal.type != 7 && nal.type != 9;
    return nal.type >= 16 && nal.type <= 21;
}

// Counts every picture buffer the decoder asks for: one per frame it decodes, whether or not it comes out.
// Called on the decoder's threads.
int countingGetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    static_cast<std::atomic<int64_t>*>(context->opaque)->fetch_add(1, std::memory_order_relaxed);
    return avcodec_default_get_buffer2(context, frame, flags);
}

} // namespace

struct FrameGrabber::Impl {
    fs::path path;
    Options options;
    MediaTrack track;
    MediaTime end = MediaTime::invalid();

    ff::FormatContext input;
    AVStream* stream = nullptr;
    ff::CodecContext decoder;
    ff::Packet packet = ff::makePacket();
    ff::Frame held = ff::makeFrame();    // last frame at or before the latest request
    ff::Frame pending = ff::makeFrame(); // first frame after it, already decoded
    ff::Frame incoming = ff::makeFrame(); // the frame being looked at, reused from request to request
    bool hasHeld = false;
    bool hasPending = false;
    bool positioned = false;
    bool inputEnded = false;
    bool drained = false;
    int64_t positionTs = AV_NOPTS_VALUE; // time of the newest frame out of the decoder
    // Frames shown before skipBefore, or after skipAfter and before skipUntil, are not wanted: the decoder may
    // drop those that no other frame refers to.
    int64_t skipBefore = AV_NOPTS_VALUE;
    int64_t skipAfter = AV_NOPTS_VALUE;
    int64_t skipUntil = AV_NOPTS_VALUE;
    // When the next request lies beyond a key frame we will seek to, the decoder is drained as soon as every
    // frame shown at or before this time has been sent, instead of decoding ahead to push it out.
    int64_t drainAfter = AV_NOPTS_VALUE;
    // Drained before the end of the input once every frame shown up to this time was sent: later times need
    // a seek.
    int64_t cutShortAfter = AV_NOPTS_VALUE;
    // Instead of draining at drainAfter, packets up to the IDR key frame at this time are read and dropped and
    // decoding goes on from it: the decoder's threads stay busy and nothing is flushed. Set where the next request
    // lies past that key frame; kept until a seek so the next request knows it is on its way there.
    int64_t jumpToKey = AV_NOPTS_VALUE;
    int64_t jumpFrom = AV_NOPTS_VALUE; // the request it was arranged for
    bool jumping = false;              // dropping packets until the key frame
    bool jumped = false;               // the key frame went to the decoder
    // From the key frame on, the frames no request will show and none refers to, as skipBefore, skipAfter and
    // skipUntil are for the request after the jump.
    int64_t jumpSkipBefore = AV_NOPTS_VALUE;
    int64_t jumpSkipAfter = AV_NOPTS_VALUE;
    int64_t jumpSkipUntil = AV_NOPTS_VALUE;
    int lengthSize = 0;   // of the NAL units, for telling IDR key frames; 0: never jump
    // An HEVC open-GOP key frame (CRA) is jumped to as well: its leading pictures, shown before it and made from
    // frames that were dropped, are dropped too. The decoder counts the key frame's picture order from the last
    // picture it was given, so the jump must stay within half the count's wrap (its bits from the sequence
    // parameters; 0: unknown, never jump to one).
    int orderCountBits = 0;
    int64_t lastOrderPts = AV_NOPTS_VALUE; // the last picture sent that the order count goes on from
    int64_t jumpNextTs = AV_NOPTS_VALUE;   // the request the jump goes to
    bool droppingLeading = false;
    int64_t lastReadDts = AV_NOPTS_VALUE; // of the last packet of the track read
    int64_t indexShift = 0;                // key frame times are the index's decode times plus this
    bool movesByPresentationTime = false;
    int corruptPackets = 0;

    // Presentation times of the packets read since the last seek, to know when no later packet can be shown at
    // or before a time: with a reorder depth of R, once R + 1 times are waiting the smallest is final (the
    // bumping rule of the decoders). `shownUpTo` is the largest final time.
    std::vector<int64_t> waitingTimes; // min-heap
    std::vector<int64_t> recentTimes;  // the last few, to measure the stream's actual reordering
    int64_t shownUpTo = AV_NOPTS_VALUE;
    int observedReorder = 0;
    bool timesUnknown = false;

    std::optional<MediaTime> toleranceBefore;
    std::optional<MediaTime> toleranceAfter;
    bool keyFramesOnly = false;
    // The last key frame answered in that mode, for the times after it in its group of pictures.
    int64_t keyImageTs = AV_NOPTS_VALUE;
    std::optional<VideoImage> keyImage;

    std::function<void(VideoImage&&)> passed;
    std::function<bool()> stop;
    int64_t handedTs = AV_NOPTS_VALUE; // the latest frame answered or passed on since the last seek

    ff::ScaleContext scaler;
    Stats stats;
    std::atomic<int64_t> pictures{0};

    Impl(const fs::path& file, Options opts) : path(file), options(opts) {
        input = media::openOrThrow(path);
        // One open serves the asset and the decoder: the probe is the costly part of opening a large file.
        MediaAsset asset = MediaAsset::describe(path, input.get());
        track = media::chooseTrack(asset, options.trackIndex, MediaType::video, path, "no video track");
        end = track.timeRange.isValid() ? track.timeRange.end() : asset.duration();

        stream = media::streamOrThrow(input.get(), track.index);
        decoder = media::openTrackDecoder(input.get(), stream, path, options.decoderThreads);
        decoder->opaque = &pictures;
        decoder->get_buffer2 = countingGetBuffer;
        lengthSize = nalLengthSize(stream->codecpar);
        orderCountBits = media::hevcOrderCountBits(stream->codecpar);
        if (stream->start_time != AV_NOPTS_VALUE)
            if (const AVIndexEntry* first = avformat_index_get_entry(stream, 0))
                indexShift = std::max<int64_t>(0, stream->start_time - first->timestamp);
        movesByPresentationTime = std::string_view(input->iformat->name).find("mp4") != std::string_view::npos;
    }

    int64_t keyFrameBefore(int64_t ts) const { return media::keyFrameBefore(stream, ts); }
    int64_t seekMargin() const { return media::seekMargin(stream, decoder->thread_count); }

    void seek(int64_t ts) {
        if (av_seek_frame(input.get(), stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(input.get(), stream->index, std::numeric_limits<int64_t>::min() / 2,
                          AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        restartDecoding();
        waitingTimes.clear();
        recentTimes.clear();
        shownUpTo = AV_NOPTS_VALUE;
        timesUnknown = false;
        positioned = true;
        ++stats.seeks;
    }

    // From here the packets before the key frame jumped to are dropped. In an MP4 or MOV file the demuxer is
    // moved on to the key frame instead of reading them (it seeks by presentation time): the decoder is neither
    // flushed nor drained, it just gets no packets in between. Where the key frame was read already, the file is
    // of another kind or the move fails, they are read and dropped one by one.
    void beginJump() {
        jumping = true;
        if (!movesByPresentationTime || lastReadDts == AV_NOPTS_VALUE || lastReadDts >= jumpToKey - indexShift)
            return;
        if (av_seek_frame(input.get(), stream->index, jumpToKey, AVSEEK_FLAG_BACKWARD) < 0)
            VLM_LOGD("FrameGrabber: moving on to a key frame in " + path.filename().string() + " failed");
    }

    int reorderDepth() const {
        return std::max({decoder->has_b_frames, stream->codecpar->video_delay, observedReorder, 0});
    }

    void noteReadTime(int64_t pts) {
        if (pts == AV_NOPTS_VALUE) {
            timesUnknown = true;
            return;
        }
        // Frames read earlier but shown later: at least that much reordering.
        const int later = static_cast<int>(std::count_if(recentTimes.begin(), recentTimes.end(),
                                                         [pts](int64_t t) { return t > pts; }));
        observedReorder = std::max(observedReorder, later);
        if (recentTimes.size() == 16)
            recentTimes.erase(recentTimes.begin());
        recentTimes.push_back(pts);
        waitingTimes.push_back(pts);
        std::push_heap(waitingTimes.begin(), waitingTimes.end(), std::greater<>());
        while (static_cast<int>(waitingTimes.size()) > reorderDepth()) {
            std::pop_heap(waitingTimes.begin(), waitingTimes.end(), std::greater<>());
            shownUpTo = shownUpTo == AV_NOPTS_VALUE ? waitingTimes.back() : std::max(shownUpTo, waitingTimes.back());
            waitingTimes.pop_back();
        }
    }

    // True when every packet of a frame shown at or before `ts` has been read (and sent to the decoder).
    bool everyFrameReadUpTo(int64_t ts) const {
        if (timesUnknown)
            return false;
        if (shownUpTo != AV_NOPTS_VALUE && shownUpTo >= ts)
            return true;
        // A frame exactly at the time is the one shown then, whatever comes later.
        return std::find(waitingTimes.begin(), waitingTimes.end(), ts) != waitingTimes.end();
    }

    // The next frame in presentation order into `out`; false when the track has no more.
    bool decodeNext(AVFrame* out) {
        if (drained)
            return false;
        for (;;) {
            int code = avcodec_receive_frame(decoder.get(), out);
            if (code == 0) {
                ++stats.decodedFrames;
                positionTs = frameTimestamp(out);
                return true;
            }
            if (code == AVERROR_EOF) {
                drained = true;
                return false;
            }
            if (code != AVERROR(EAGAIN))
                throw fileError(MediaError::Case::decodeFailed, path, ff::errorText(code), code);
            if (inputEnded) {
                drained = true;
                return false;
            }
            if (drainAfter != AV_NOPTS_VALUE && !jumping && !jumped && everyFrameReadUpTo(drainAfter)) {
                if (jumpToKey != AV_NOPTS_VALUE) {
                    // Everything the request needs is in the decoder: what follows up to the key frame is not.
                    beginJump();
                } else {
                    // Everything the request needs is in the decoder: take it out without decoding further.
                    endInputEarly(drainAfter);
                    continue;
                }
            }
            if (stop && stop())
                throw fileError(MediaError::Case::cancelled, path, "stopped");
            code = av_read_frame(input.get(), packet.get());
            if (code >= 0 && packet->stream_index == stream->index) {
                ++stats.packetsRead;
                if (packet->dts != AV_NOPTS_VALUE)
                    lastReadDts = packet->dts;
            }
            if (code < 0) {
                // End of file, or a container that breaks off: decode what the decoder still holds.
                if (code != AVERROR_EOF)
                    VLM_LOGD("FrameGrabber: reading " + path.filename().string() + " stopped - " +
                             ff::errorText(code));
                inputEnded = true;
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            const AVCodecID codec = stream->codecpar->codec_id;
            bool jumpedHere = false;
            if (packet->stream_index == stream->index && jumping) {
                const int64_t pts = packet->pts;
                const bool key = (packet->flags & AV_PKT_FLAG_KEY) && pts != AV_NOPTS_VALUE && pts >= jumpToKey;
                if (!key) {
                    av_packet_unref(packet.get()); // a frame before the key frame nothing will need
                    continue;
                }
                jumping = false;
                const int type = firstSlice(packet.get(), codec, lengthSize).type;
                if (!isCleanStart(type, codec) && !canGoOnFromOpenKey(type, pts)) {
                    // Later frames may refer to the dropped ones: end the input as without the jump; the
                    // request for the key frame seeks.
                    av_packet_unref(packet.get());
                    jumpToKey = AV_NOPTS_VALUE;
                    endInputEarly(jumpFrom);
                    continue;
                }
                jumped = jumpedHere = true;
                droppingLeading = type == kHevcCra && codec == AV_CODEC_ID_HEVC;
                skipBefore = jumpSkipBefore;
                skipAfter = jumpSkipAfter;
                skipUntil = jumpSkipUntil;
            }
            if (packet->stream_index == stream->index) {
                const int64_t pts = packet->pts;
                const bool early = skipBefore != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < skipBefore;
                const bool between = skipAfter != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts > skipAfter &&
                                     (skipUntil == AV_NOPTS_VALUE || pts < skipUntil);
                if (codec == AV_CODEC_ID_HEVC && orderCountBits > 0) {
                    const SliceNal nal = firstSlice(packet.get(), codec, lengthSize);
                    // Leading pictures of a key frame jumped to are made from frames that never reached the
                    // decoder.
                    if (droppingLeading && isSkippedLeading(nal.type)) {
                        av_packet_unref(packet.get());
                        continue;
                    }
                    if (nal.type >= 0 && !jumpedHere)
                        droppingLeading = false;
                    if (setsOrderCount(nal))
                        lastOrderPts = pts;
                }
                noteReadTime(pts);
                decoder->skip_frame = early || between ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                code = avcodec_send_packet(decoder.get(), packet.get());
                if (code < 0 && code != AVERROR(EAGAIN))
                    ++corruptPackets; // a damaged sample: the decoder conceals it and goes on
            }
            av_packet_unref(packet.get());
        }
    }

    // Going on from an HEVC open-GOP key frame after the packets before it were dropped: the request it was
    // arranged for is shown at or after it (its leading pictures will be dropped), and its picture order count is
    // near enough to the last one sent that the decoder derives it right. Counts are taken as two per frame, as
    // some encoders step them.
    bool canGoOnFromOpenKey(int type, int64_t keyPts) const {
        if (type != kHevcCra || stream->codecpar->codec_id != AV_CODEC_ID_HEVC || orderCountBits == 0)
            return false;
        if (keyPts == AV_NOPTS_VALUE || jumpNextTs == AV_NOPTS_VALUE || keyPts > jumpNextTs ||
            lastOrderPts == AV_NOPTS_VALUE || lastOrderPts > keyPts)
            return false;
        const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            return false;
        const int64_t frame = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base));
        const int64_t frames = (keyPts - lastOrderPts + frame - 1) / frame;
        return 2 * frames < (int64_t{1} << orderCountBits) / 2;
    }

    // The decoder is given the end of its input once every frame a request needs is in it; later times need a seek.
    void endInputEarly(int64_t lastNeeded) {
        inputEnded = true;
        cutShortAfter = lastNeeded;
        avcodec_send_packet(decoder.get(), nullptr);
    }

    VideoImage convert(const AVFrame* frame) {
        const int storedW = frame->width, storedH = frame->height;
        if (storedW <= 0 || storedH <= 0)
            throw fileError(MediaError::Case::decodeFailed, path, "empty frame");
        const DisplayMatrix& matrix = track.preferredTransform;
        const bool turn = options.applyPreferredTransform && isRightAngle(matrix);
        const bool swaps = turn && matrix.a == 0;
        const double shownW = swaps ? storedH : storedW;
        const double shownH = swaps ? storedW : storedH;
        double scale = 1.0;
        if (options.maximumSize.width > 0)
            scale = std::min(scale, options.maximumSize.width / shownW);
        if (options.maximumSize.height > 0)
            scale = std::min(scale, options.maximumSize.height / shownH);
        const int outShownW = std::max(1, static_cast<int>(std::lround(shownW * scale)));
        const int outShownH = std::max(1, static_cast<int>(std::lround(shownH * scale)));
        const int outW = swaps ? outShownH : outShownW;
        const int outH = swaps ? outShownW : outShownH;

        // At its own size the picture goes through libswscale's unscaled converter, whose vector path leaves the
        // last columns of a row unwritten unless its width is a multiple of 8; accurate rounding writes them.
        const int flags = SWS_BICUBIC | (outW == storedW && outH == storedH ? SWS_ACCURATE_RND : 0);
        SwsContext* context = sws_getCachedContext(scaler.release(), storedW, storedH,
                                                   static_cast<AVPixelFormat>(frame->format), outW, outH,
                                                   AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr);
        scaler.reset(context);
        if (!context)
            throw fileError(MediaError::Case::decodeFailed, path, "no converter for the pixel format");
        // Not media::setColourConversion: that one names BT.709 as the output matrix, which changes the colours
        // of RGB sources; these pictures have always been read against the default one.
        const int* coefficients = sws_getCoefficients(media::swsColorspace(frame));
        sws_setColorspaceDetails(context, coefficients, media::isFullRange(frame) ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);

        VideoImage image;
        image.width = outW;
        image.height = outH;
        image.time = media::streamTime(stream, frameTimestamp(frame));
        image.pixels.resize(static_cast<size_t>(outW) * outH * 4);
        uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
        int strides[4] = {outW * 4, 0, 0, 0};
        const int rows = sws_scale(context, frame->data, frame->linesize, 0, storedH, planes, strides);
        if (rows <= 0)
            throw fileError(MediaError::Case::decodeFailed, path, "conversion failed");
        if (turn)
            image = transformed(std::move(image), matrix);
        return image;
    }

    VideoImage answerHeld() {
        const int64_t heldTs = frameTimestamp(held.get());
        if (heldTs != AV_NOPTS_VALUE && (handedTs == AV_NOPTS_VALUE || heldTs > handedTs))
            handedTs = heldTs;
        return convert(held.get());
    }

    // The held frame is replaced by a later one: hand it on unless it went out already.
    void passHeld() {
        if (!passed || !hasHeld)
            return;
        const int64_t heldTs = frameTimestamp(held.get());
        if (heldTs == AV_NOPTS_VALUE || (handedTs != AV_NOPTS_VALUE && heldTs <= handedTs))
            return;
        handedTs = heldTs;
        // A frame handed on is a bonus: one that cannot be converted is left out, the request goes on.
        try {
            passed(convert(held.get()));
        } catch (const MediaError&) {
        }
    }

    // Two frame durations before the time: a frame shown that early is followed by another one that is
    // still shown before the time, so it cannot be the answer.
    int64_t unwantedBefore(int64_t ts) const {
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            return AV_NOPTS_VALUE;
        return ts - av_rescale_q(2, av_inv_q(rate), stream->time_base);
    }

    void checkTime(const MediaTime& time) const {
        if (!time.isNumeric() || time < MediaTime::zero() || (end.isNumeric() && time > end))
            throw fileError(MediaError::Case::timeOutOfRange, path, time.debugString());
    }

    // Decoder and reading state as after opening: the next exact request seeks.
    void restartDecoding() {
        avcodec_flush_buffers(decoder.get());
        av_frame_unref(held.get());
        av_frame_unref(pending.get());
        hasHeld = hasPending = false;
        positioned = false;
        inputEnded = drained = false;
        cutShortAfter = jumpToKey = jumpFrom = jumpNextTs = AV_NOPTS_VALUE;
        jumping = jumped = droppingLeading = false;
        lastOrderPts = lastReadDts = AV_NOPTS_VALUE;
        positionTs = handedTs = AV_NOPTS_VALUE;
    }

    // The key frame's packet into `packet`: the first key packet of the track from the key frame at `keyTs` on.
    bool readKeyPacket(int64_t keyTs) {
        ++stats.seeks;
        if (av_seek_frame(input.get(), stream->index, keyTs, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        for (int others = 0; others < 64;) {
            if (av_read_frame(input.get(), packet.get()) < 0)
                return false;
            if (packet->stream_index == stream->index) {
                if (packet->flags & AV_PKT_FLAG_KEY)
                    return true;
                ++others;
            }
            av_packet_unref(packet.get());
        }
        return false;
    }

    // Key frames only: the key frame at `keyTs` (as keyFrameBefore gives it) read as its one packet and decoded
    // alone. Reading on through its group of pictures until a decoder that holds frames back for reordering gives
    // it out would decode the next key frames as well, again for every key frame. A key frame that gives no
    // picture that way (a decoder may hold back one that is no clean start) is read the exact way.
    VideoImage decodeKeyFrame(int64_t keyTs) {
        if (keyImage && keyImageTs == keyTs)
            return *keyImage;
        struct Restart {
            Impl* impl;
            ~Restart() { impl->restartDecoding(); }
        } restart{this};
        restartDecoding();
        std::optional<MediaError> failure;
        if (readKeyPacket(keyTs)) {
            decoder->skip_frame = AVDISCARD_DEFAULT;
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0)
                ++corruptPackets;
            avcodec_send_packet(decoder.get(), nullptr);
            AVFrame* frame = incoming.get();
            // Damaged frames come out as errors, one each; the end of the drain as AVERROR_EOF.
            for (int code = 0, turns = 0; code != AVERROR_EOF && code != AVERROR(EAGAIN) && turns < 64; ++turns) {
                code = avcodec_receive_frame(decoder.get(), frame);
                if (code != 0)
                    continue;
                ++stats.decodedFrames;
                if (!keyImage || keyImageTs != keyTs) {
                    try {
                        keyImage = convert(frame);
                        keyImageTs = keyTs;
                    } catch (const MediaError& e) {
                        failure = e;
                    }
                }
                av_frame_unref(frame);
            }
            if (keyImage && keyImageTs == keyTs)
                return *keyImage;
        }
        if (failure)
            throw *failure;
        restartDecoding();
        VideoImage image = grab(media::streamTime(stream, keyTs), std::nullopt, std::nullopt, false);
        keyImage = image;
        keyImageTs = keyTs;
        return image;
    }

    // The key frame at or before `time`: decoded unless it is the one answered last.
    VideoImage grabKeyFrame(const MediaTime& time) {
        const int64_t ts = media::streamTimestamp(stream, time);
        const int64_t keyTs = keyFrameBefore(ts);
        if (keyTs == AV_NOPTS_VALUE)
            return grab(time, std::nullopt, std::nullopt, false); // no index: exact frames
        return decodeKeyFrame(keyTs);
    }

    // `next`, when given, is the time the caller asks for after this one: frames between the two that no other
    // frame refers to are not decoded, and when a seek will reach it, nothing is decoded past this time.
    // `afterNext` is the time asked for after `next`.
    VideoImage grab(const MediaTime& time, const std::optional<MediaTime>& next = std::nullopt,
                    const std::optional<MediaTime>& afterNext = std::nullopt, bool keyFramesServe = true) {
        checkTime(time);
        if (keyFramesOnly && keyFramesServe)
            return grabKeyFrame(time);
        const int64_t ts = media::streamTimestamp(stream, time);
        const int64_t keyTs = keyFrameBefore(ts);
        // Without a tolerance the key frame a seek lands on will do; frames decoded on the way are exact.
        const bool anyKeyFrame = !toleranceBefore;
        const int64_t beforeTicks = toleranceBefore ? toleranceTicks(stream, *toleranceBefore) : 0;
        const int64_t afterTicks = toleranceAfter ? toleranceTicks(stream, *toleranceAfter) : 0;

        // The frame already at hand is still the one shown.
        if (hasHeld) {
            const int64_t heldTs = frameTimestamp(held.get());
            const bool nothingUnread = cutShortAfter == AV_NOPTS_VALUE || ts <= cutShortAfter;
            if (heldTs <= ts &&
                ((hasPending && frameTimestamp(pending.get()) > ts) || (!hasPending && drained && nothingUnread)))
                return answerHeld();
        }

        bool needSeek = !positioned;
        if (hasHeld && frameTimestamp(held.get()) > ts)
            needSeek = true; // asked for an earlier time
        if (!needSeek && positionTs == AV_NOPTS_VALUE && !hasHeld)
            needSeek = true;
        // Decoding is going on to this key frame from the one before, without a seek.
        const bool onTheWay = jumpToKey != AV_NOPTS_VALUE && keyTs == jumpToKey && !inputEnded;
        if (!needSeek && !onTheWay && keyTs != AV_NOPTS_VALUE && positionTs != AV_NOPTS_VALUE &&
            keyTs > positionTs + seekMargin())
            needSeek = true; // a key frame well ahead of us: seeking skips the frames in between
        if (!needSeek && drained && !hasHeld)
            needSeek = true;
        if (cutShortAfter != AV_NOPTS_VALUE && ts > cutShortAfter)
            needSeek = true; // the decoder was drained early; frames after it were never read
        if (!needSeek && onTheWay && !jumping && !jumped)
            beginJump(); // nothing before the key frame is needed now

        // The demuxer seeks by presentation time: it lands on the last key frame shown at or before ts.
        int64_t seekTs = ts;
        bool justSought = false;
        if (needSeek) {
            seek(seekTs);
            justSought = true;
        }
        int reseeks = 0;
        skipBefore = unwantedBefore(ts);
        // Before the first frame the answer is whatever comes first, and a tolerance after the time may take a
        // later frame: then every frame after the time stays in.
        const bool afterStart = stream->start_time == AV_NOPTS_VALUE || ts >= stream->start_time;
        if (next && afterStart && afterTicks == 0) {
            const int64_t nextTs = media::streamTimestamp(stream, *next);
            const int64_t nextKeyTs = keyFrameBefore(nextTs);
            skipAfter = ts;
            if (nextKeyTs != AV_NOPTS_VALUE && nextKeyTs > ts + seekMargin()) {
                // The next request starts from its own key frame: nothing shown after this time is needed.
                drainAfter = ts;
                // Where that key frame is a clean start, decoding goes on from it without a seek.
                if (lengthSize > 0 && !inputEnded && !jumping) {
                    jumpToKey = nextKeyTs;
                    jumpFrom = ts;
                    jumpNextTs = nextTs;
                    jumped = false;
                    jumpSkipBefore = unwantedBefore(nextTs);
                    jumpSkipAfter = nextTs;
                    jumpSkipUntil = afterNext ? unwantedBefore(media::streamTimestamp(stream, *afterNext)) : AV_NOPTS_VALUE;
                    if (jumpSkipUntil != AV_NOPTS_VALUE && jumpSkipUntil <= nextTs)
                        jumpSkipAfter = AV_NOPTS_VALUE;
                }
            } else {
                skipUntil = unwantedBefore(nextTs);
                if (skipUntil == AV_NOPTS_VALUE || skipUntil <= ts)
                    skipAfter = AV_NOPTS_VALUE;
            }
        }
        struct ResetSkip {
            Impl* impl;
            ~ResetSkip() {
                impl->skipBefore = impl->skipAfter = impl->skipUntil = impl->drainAfter = AV_NOPTS_VALUE;
            }
        } resetSkip{this};
        AVFrame* frame = incoming.get();
        av_frame_unref(frame);
        for (;;) {
            if (hasPending) {
                av_frame_move_ref(frame, pending.get());
                hasPending = false;
            } else if (!decodeNext(frame)) {
                if (cutShortAfter != AV_NOPTS_VALUE && ts > cutShortAfter) {
                    // The input was ended for an earlier time (the key frame jumped to was no clean start).
                    seek(seekTs);
                    justSought = true;
                    continue;
                }
                if (hasHeld)
                    return answerHeld();
                if (cutShortAfter != AV_NOPTS_VALUE) {
                    // Nothing came out before the early end (damaged frames): read on this time.
                    drainAfter = AV_NOPTS_VALUE;
                    seek(seekTs);
                    justSought = true;
                    continue;
                }
                throw fileError(MediaError::Case::decodeFailed, path, "no frame decoded at " + time.debugString());
            }
            const int64_t frameTs = frameTimestamp(frame);
            if (frameTs == AV_NOPTS_VALUE || frameTs <= ts) {
                passHeld();
                av_frame_unref(held.get());
                av_frame_move_ref(held.get(), frame);
                hasHeld = true;
                const bool landedOnKey = justSought && anyKeyFrame;
                justSought = false;
                if (frameTs != AV_NOPTS_VALUE && (ts - frameTs <= beforeTicks || landedOnKey))
                    return answerHeld();
                continue;
            }
            if (hasHeld) {
                if (frameTs - ts <= afterTicks && ts - frameTimestamp(held.get()) > beforeTicks) {
                    passHeld();
                    av_frame_unref(held.get());
                    av_frame_move_ref(held.get(), frame);
                    return answerHeld();
                }
                av_frame_move_ref(pending.get(), frame);
                hasPending = true;
                return answerHeld();
            }
            // The seek landed on a key frame that is shown after the time (frames reordered around it):
            // step back to the key frame before it.
            if (justSought && reseeks < 4 && frameTs > stream->start_time && frameTs > 0) {
                int64_t earlier = std::min(seekTs, frameTs) - 1;
                // An open-GOP key frame (HEVC CRA) is decoded before the frames shown just ahead of it, so the
                // index places it at or before the time: a tick earlier finds it again. Go before it.
                const int64_t landedKey = keyFrameBefore(earlier);
                if (landedKey != AV_NOPTS_VALUE && landedKey <= earlier)
                    earlier = std::min(earlier, landedKey - 1);
                if (earlier < seekTs) {
                    seekTs = earlier;
                    ++reseeks;
                    seek(seekTs);
                    continue;
                }
            }
            // Nothing earlier exists (a time before the first frame): the first frame is what shows.
            av_frame_unref(held.get());
            av_frame_move_ref(held.get(), frame);
            hasHeld = true;
            return answerHeld();
        }
    }
};

FrameGrabber::FrameGrabber(const fs::path& path, Options options) : d(std::make_unique<Impl>(path, options)) {}

FrameGrabber::~FrameGrabber() = default;
FrameGrabber::FrameGrabber(FrameGrabber&&) noexcept = default;
FrameGrabber& FrameGrabber::operator=(FrameGrabber&&) noexcept = default;

void FrameGrabber::setTolerance(MediaTime before, MediaTime after) {
    d->toleranceBefore = before;
    d->toleranceAfter = after;
}

void FrameGrabber::setKeyFramesOnly(bool keyFramesOnly) {
    d->keyFramesOnly = keyFramesOnly;
    // At preview sizes the deblocking filter changes nothing one can see.
    d->decoder->skip_loop_filter = keyFramesOnly ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
}

void FrameGrabber::setPassedFrames(std::function<void(VideoImage&&)> passed) {
    d->passed = std::move(passed);
}

void FrameGrabber::setStop(std::function<bool()> stop) {
    d->stop = std::move(stop);
}

VideoImage FrameGrabber::image(const MediaTime& time) {
    return d->grab(time);
}

void FrameGrabber::forEachImage(const std::vector<MediaTime>& times, const std::function<bool(Result&&)>& deliver) {
    std::vector<size_t> order(times.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) {
        // Times that are not numbers go last; they fail one by one.
        const bool ln = times[l].isNumeric(), rn = times[r].isNumeric();
        if (ln != rn)
            return ln;
        return ln && times[l] < times[r];
    });
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        // The next two later times that can be served tell the grabber which frames it may leave undecoded.
        std::optional<MediaTime> next, afterNext;
        for (size_t j = k + 1; j < order.size() && !afterNext; ++j) {
            const MediaTime& later = times[order[j]];
            if (!later.isNumeric())
                break;
            if (later > (next ? *next : times[i]) && (!d->end.isNumeric() || later <= d->end))
                (next ? afterNext : next) = later;
        }
        Result result;
        result.requestedTime = times[i];
        try {
            result.image = d->grab(times[i], next, afterNext);
        } catch (const MediaError& e) {
            result.error = e;
        }
        if (!deliver(std::move(result)))
            return;
    }
}

std::vector<FrameGrabber::Result> FrameGrabber::images(const std::vector<MediaTime>& times) {
    std::vector<Result> out(times.size());
    std::vector<bool> filled(times.size(), false);
    forEachImage(times, [&](Result&& result) {
        // Equal times are delivered in input order; place each in the first free slot with its time.
        for (size_t i = 0; i < times.size(); ++i) {
            if (!filled[i] && times[i].identical(result.requestedTime)) {
                out[i] = std::move(result);
                filled[i] = true;
                break;
            }
        }
        return true;
    });
    return out;
}

const MediaTrack& FrameGrabber::track() const {
    return d->track;
}

MediaTime FrameGrabber::trackEnd() const {
    return d->end;
}

FrameGrabber::Stats FrameGrabber::stats() const {
    Stats stats = d->stats;
    stats.decodedPictures = d->pictures.load(std::memory_order_relaxed);
    return stats;
}

} // namespace vlm
