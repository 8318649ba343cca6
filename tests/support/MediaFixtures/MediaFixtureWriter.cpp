/*
 * Builds small MP4 test files with libav* and reads back the numbers painted into their frames.
 * writeMediaFixture sets up all streams and metadata, writes the header, then pushes data samples,
 * video and audio through the muxer, and patches the finished file on disk for what the muxer
 * cannot write. Video goes from an RGBA canvas through a colour converter and optional grain to
 * the encoder. drawFrameStamp and readFrameStamp share one cell layout and must change together.
 * Two further writers make cut or scrambled copies of an existing file. Errors from FFmpeg and
 * from file access end in fail, which throws.
 */
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include "Platform/Media/FFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vlm::test {

namespace fs = std::filesystem;

namespace {

// The first and last cells are the white and black guards, which leaves 14 bits. Frame numbers
// therefore repeat after 16383: frame 16384 reads back as 0.
constexpr int kCells = 16;
constexpr int kBits = kCells - 2;

// A code of 0 means there is no FFmpeg error to quote, so only the text is reported.
[[noreturn]] void fail(const std::string& what, int code = 0) {
    throw std::runtime_error("media fixture: " + what + (code ? " - " + ff::errorText(code) : std::string()));
}

// Only negative codes are errors in FFmpeg. Zero and positive results pass, as some calls return
// them on success.
void check(int code, const std::string& what) {
    if (code < 0)
        fail(what, code);
}

// The length check matters beyond the packing: retagDataTracks later writes exactly four bytes of
// the tag over an existing one.
uint32_t tagOf(const std::string& text) {
    if (text.size() != 4)
        fail("a codec tag has four characters: " + text);
    return MKTAG(text[0], text[1], text[2], text[3]);
}

// The stream belongs to the output's format context and is only borrowed here, so it must not be
// used once that context is gone. The codec context is owned.
struct Encoder {
    AVStream* stream = nullptr;
    ff::CodecContext context;
};

// Sends one frame, then drains every packet that is ready, so the encoder can always take the next
// frame. A null frame starts the flush, after which the loop runs until the encoder reports the
// end of the stream.
void writePackets(AVFormatContext* output, Encoder& encoder, const AVFrame* frame) {
    check(avcodec_send_frame(encoder.context.get(), frame), "encoding");
    auto packet = ff::makePacket();
    for (;;) {
        const int code = avcodec_receive_packet(encoder.context.get(), packet.get());
        // EAGAIN means the encoder wants more input first, which is normal while it looks ahead or
        // reorders B-frames. EOF comes only after a flush.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return;
        check(code, "encoding");
        // The muxer may replace the stream's time base when it writes the header, so it is read
        // here for each packet. From 1/30 to 1/15360, for example, pts 1 becomes 512.
        av_packet_rescale_ts(packet.get(), encoder.context->time_base, encoder.stream->time_base);
        packet->stream_index = encoder.stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the same packet
        // can be filled again in the next round.
        check(av_interleaved_write_frame(output, packet.get()), "writing a sample");
    }
}

// A new stream of the output with an encoder context for the codec, both still to be set up.
Encoder newEncoder(AVFormatContext* output, const AVCodec* codec) {
    Encoder encoder;
    encoder.stream = avformat_new_stream(output, nullptr);
    encoder.context.reset(avcodec_alloc_context3(codec));
    if (!encoder.stream || !encoder.context)
        fail("out of memory");
    return encoder;
}

// Chooses and opens the encoder, then describes the stream. Everything set on the stream here has
// to be in place before the header is written.
Encoder openVideo(AVFormatContext* output, const MediaFixtureSpec& spec) {
    const char* name = spec.codec == FixtureCodec::h264   ? "libx264"
                       : spec.codec == FixtureCodec::hevc ? "libx265"
                                                          : "mpeg4";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    // After this fallback the codec differs from the one in the spec, so the code below tests
    // codec->id and not spec.codec.
    if (!codec && spec.codec == FixtureCodec::h264)
        codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4); // no x264 here: still a valid MP4
    if (!codec)
        fail(std::string("no encoder ") + name);
    Encoder encoder = newEncoder(output, codec);
    AVCodecContext* c = encoder.context.get();
    c->width = spec.width;
    c->height = spec.height;
    // One tick is one frame, which lets writeVideo use the frame number as the pts.
    c->time_base = AVRational{spec.frameRateDen, spec.frameRateNum};
    c->framerate = AVRational{spec.frameRateNum, spec.frameRateDen};
    c->pix_fmt = spec.bitDepth > 8 ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    // One second of frames, rounded: 30000/1001 gives 30. Rates below one frame in two seconds
    // would round to 0, so the result is held at 1 or more.
    const int keyInterval = spec.keyFrameInterval > 0
                                ? spec.keyFrameInterval
                                : std::max(1, static_cast<int>(std::lround(double(spec.frameRateNum) / spec.frameRateDen)));
    c->gop_size = keyInterval;
    c->max_b_frames = spec.bFrames ? 2 : 0;
    // These tags must agree with the conversion set up in writeVideo, which produces limited-range
    // BT.709. If only one side changes, players show shifted colours.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    // MP4 keeps the codec's parameter sets in the sample description and not in the stream. The
    // flag has to be set before the encoder is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (spec.bitRate > 0 && codec->id != AV_CODEC_ID_MPEG4) {
        // Near-constant rate with a tenth of a second of buffer, as cameras record: every frame gets its share.
        // The peak is a quarter above the average, or the encoders stay well below the average.
        c->bit_rate = spec.bitRate;
        // For 60,000,000 bits/s the peak is 75,000,000 and the buffer 7,500,000 bits. The buffer
        // size is an int, hence the limit on the 64-bit value.
        c->rc_max_rate = spec.bitRate * 5 / 4;
        c->rc_buffer_size = static_cast<int>(std::min<int64_t>(c->rc_max_rate / 10, INT32_MAX));
    }
    const bool constantQuality = spec.bitRate <= 0;
    if (codec->id == AV_CODEC_ID_H264) {
        av_dict_set(&options, "preset", spec.preset.c_str(), 0);
        if (constantQuality)
            av_dict_set(&options, "crf", "20", 0);
        // Equal maximum and minimum intervals without scene cuts put key frames at fixed places
        // whatever the picture shows: with an interval of 30 at frames 0, 30, 60 and so on.
        av_dict_set(&options, "x264-params",
                    ("keyint=" + std::to_string(keyInterval) + ":min-keyint=" + std::to_string(keyInterval) +
                     ":scenecut=0:bframes=" + std::to_string(spec.bFrames ? 2 : 0) +
                     (spec.steadyBFrames ? ":b-adapt=0" : ""))
                        .c_str(),
                    0);
    } else if (codec->id == AV_CODEC_ID_HEVC) {
        av_dict_set(&options, "preset", spec.preset.c_str(), 0);
        if (constantQuality)
            av_dict_set(&options, "crf", "22", 0);
        // The same fixed key frame spacing as for H.264, through x265's own parameter string.
        av_dict_set(&options, "x265-params",
                    ("log-level=error:keyint=" + std::to_string(keyInterval) + ":min-keyint=" +
                     std::to_string(keyInterval) + ":scenecut=0:bframes=" + std::to_string(spec.bFrames ? 2 : 0))
                        .c_str(),
                    0);
    } else {
        // MPEG-4 Part 2 runs at a fixed quantizer of 3, given in lambda units. A bit rate in the
        // spec has no effect on this branch.
        c->bit_rate = 0;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 3;
    }
    // The call leaves options it did not use in the dictionary, so that is freed before the result
    // is checked. Otherwise a throw would leak it.
    const int code = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    check(code, std::string("opening ") + codec->name);
    // Copied only after opening, because the encoder fills in its extradata at that point and the
    // muxer needs it.
    check(avcodec_parameters_from_context(encoder.stream->codecpar, c), "video parameters");
    encoder.stream->time_base = c->time_base;
    encoder.stream->avg_frame_rate = c->framerate;
    if (codec->id == AV_CODEC_ID_HEVC)
        encoder.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1'); // the tag players expect in MP4

    // Full turns such as 0 or 360 write no matrix at all.
    if (spec.rotationDegrees % 360 != 0) {
        auto* matrix = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(encoder.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        if (!matrix)
            fail("out of memory");
        // The matrix as QuickTime stores it: a b u / c d v / tx ty w, 16.16 fixed point (w 2.30).
        const int turn = ((spec.rotationDegrees % 360) + 360) % 360;
        // A stored point maps to x' = a*x + cc*y + tx and y' = b*x + d*y + ty. The offsets move
        // the turned picture back to non-negative coordinates. For 320x180 turned by 90, the
        // top-left corner (0, 0) lands at (180, 0), the top right of the 180x320 picture.
        int a = 1, b = 0, cc = 0, d = 1, tx = 0, ty = 0;
        if (turn == 90) {
            a = 0, b = 1, cc = -1, d = 0, tx = spec.height;
        } else if (turn == 180) {
            a = -1, d = -1, tx = spec.width, ty = spec.height;
        } else if (turn == 270) {
            a = 0, b = -1, cc = 1, d = 0, ty = spec.width;
        } else {
            fail("rotation must be a multiple of 90 degrees");
        }
        const int32_t values[9] = {a * 65536, b * 65536, 0, cc * 65536, d * 65536, 0, tx * 65536, ty * 65536, 1 << 30};
        std::memcpy(matrix, values, sizeof values);
    }
    // The MP4 muxer makes a timecode track from this stream entry when it writes the header.
    if (spec.timecode)
        av_dict_set(&encoder.stream->metadata, "timecode", spec.timecode->c_str(), 0);
    return encoder;
}

Encoder openAudio(AVFormatContext* output, const FixtureAudio& audio) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        fail("no AAC encoder");
    Encoder encoder = newEncoder(output, codec);
    AVCodecContext* c = encoder.context.get();
    // FFmpeg's AAC encoder takes planar float, so writeMediaFixture fills one plane for each
    // channel.
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = audio.sampleRate;
    av_channel_layout_default(&c->ch_layout, static_cast<int>(audio.channelAmplitudes.size()));
    // 64 kbit/s for each channel, so stereo gets 128 kbit/s.
    c->bit_rate = 64000 * static_cast<int64_t>(audio.channelAmplitudes.size());
    // One tick is one sample, so the pts of an audio block is the index of its first sample.
    c->time_base = AVRational{1, audio.sampleRate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(c, codec, nullptr), "opening aac");
    check(avcodec_parameters_from_context(encoder.stream->codecpar, c), "audio parameters");
    encoder.stream->time_base = c->time_base;
    return encoder;
}

// Box walking for the few fix-ups FFmpeg's muxer cannot do itself.
struct Box {
    // Offsets count from the start of the file, and the size includes the header. The content
    // therefore runs from offset + header to offset + size.
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t header = 8;
    std::string type;
};

// Lists the boxes lying side by side in [begin, end) without going into them. It stops at the
// first box that does not fit and returns those found so far, so the caller has to check for what
// it needs.
std::vector<Box> childBoxes(std::fstream& file, uint64_t begin, uint64_t end) {
    std::vector<Box> boxes;
    uint64_t at = begin;
    while (at + 8 <= end) {
        unsigned char head[16];
        file.seekg(static_cast<std::streamoff>(at));
        // A failed read also leaves the stream in its failed state, which the last check in
        // retagDataTracks picks up.
        if (!file.read(reinterpret_cast<char*>(head), 8))
            break;
        Box box;
        box.offset = at;
        // Box sizes are big-endian.
        box.size = (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        box.type.assign(reinterpret_cast<char*>(head) + 4, 4);
        // A size of 1 means the real size follows the type as 64 bits, which makes the header 16
        // bytes long. A size of 0 means the box runs to the end of the range.
        if (box.size == 1) {
            if (!file.read(reinterpret_cast<char*>(head) + 8, 8))
                break;
            box.size = 0;
            for (int i = 8; i < 16; ++i)
                box.size = (box.size << 8) | head[i];
            box.header = 16;
        } else if (box.size == 0) {
            box.size = end - at;
        }
        // A box smaller than its own header could keep the walk from moving on, and one reaching
        // past the range would lead outside the parent.
        if (box.size < box.header || at + box.size > end)
            break;
        boxes.push_back(box);
        at += box.size;
    }
    return boxes;
}

// Returns the first match, or null. The pointer goes into the given vector, which has to outlive
// it and stay unchanged.
const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const auto& box : boxes)
        if (box.type == type)
            return &box;
    return nullptr;
}

// Renames the sample entries written as "gpmd" to the tags the fixture asked for, in track order.
void retagDataTracks(const fs::path& path, const std::vector<std::string>& wanted) {
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // empty the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        fail("cannot reopen " + path.string());
    file.seekg(0, std::ios::end);
    const auto size = static_cast<uint64_t>(file.tellg());
    const auto top = childBoxes(file, 0, size);
    const Box* moov = find(top, "moov");
    if (!moov)
        fail("no moov box in " + path.string());
    size_t next = 0;
    for (const auto& trak : childBoxes(file, moov->offset + moov->header, moov->offset + moov->size)) {
        if (trak.type != "trak")
            continue;
        const Box* box = &trak;
        // Holds the boxes that box points to while the loop goes down one level at a time. The new
        // list is read completely before it replaces the old one, so box is still valid while its
        // range is being used.
        std::vector<Box> level;
        for (const char* name : {"mdia", "minf", "stbl", "stsd"}) {
            level = childBoxes(file, box->offset + box->header, box->offset + box->size);
            box = find(level, name);
            if (!box)
                break;
        }
        if (!box)
            continue;
        // stsd: version and flags, entry count, then the entries.
        const auto entries = childBoxes(file, box->offset + box->header + 8, box->offset + box->size);
        if (entries.empty() || entries.front().type != "gpmd")
            continue;
        // Only the four type characters after the 32-bit size are replaced. The length stays the
        // same, so no box size or sample offset has to change.
        if (next < wanted.size() && wanted[next] != "gpmd") {
            file.seekp(static_cast<std::streamoff>(entries.front().offset + 4));
            file.write(wanted[next].data(), 4);
        }
        // Counts tracks that keep "gpmd" too, to stay in step with the wanted list. With "gpmd"
        // then "djmd", the first track is left alone and the second is renamed.
        ++next;
    }
    if (!file)
        fail("cannot retag data tracks in " + path.string());
}

// Adds +/- `levels` of noise to every sample of a planar 8- or 10-bit frame (xorshift: fast enough for 2.7K).
void addGrain(AVFrame* frame, int levels, uint64_t& state) {
    const bool wide = frame->format == AV_PIX_FMT_YUV420P10LE;
    const int maximum = wide ? 1023 : 255;
    // Levels are given on the 8-bit scale, so 10-bit samples get four times as much. A grain of 3
    // becomes 12 there, with a span of 25 and noise from -12 to 12.
    const int scaled = wide ? levels * 4 : levels;
    const int span = 2 * scaled + 1;
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes of 4:2:0 have half the size, rounded up: a height of 175 gives 88
        // rows.
        const int w = plane ? (frame->width + 1) / 2 : frame->width;
        const int h = plane ? (frame->height + 1) / 2 : frame->height;
        for (int y = 0; y < h; ++y) {
            // Rows are linesize bytes apart, which can be more than the picture's width because of
            // padding.
            uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
            for (int x = 0; x < w; ++x) {
                // The state must not be zero, as xorshift would then yield zeros forever. It
                // carries over to the next call, so each frame gets different grain.
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                const int delta = static_cast<int>((state >> 32) % static_cast<uint64_t>(span)) - scaled;
                if (wide) {
                    auto* sample = reinterpret_cast<uint16_t*>(row) + x;
                    *sample = static_cast<uint16_t>(std::clamp(*sample + delta, 0, maximum));
                } else {
                    row[x] = static_cast<uint8_t>(std::clamp(row[x] + delta, 0, maximum));
                }
            }
        }
    }
}

// Paints, converts and encodes the frames one after another, reusing one canvas and one frame,
// then flushes the encoder.
void writeVideo(AVFormatContext* output, Encoder& video, const MediaFixtureSpec& spec, int64_t frames) {
    auto frame = ff::makeFrame();
    frame->format = video.context->pix_fmt;
    frame->width = spec.width;
    frame->height = spec.height;
    check(av_frame_get_buffer(frame.get(), 0), "frame buffer");
    ff::ScaleContext toYuv(sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGBA, spec.width, spec.height,
                                          video.context->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!toYuv)
        fail("no converter to the encoder's format");
    // Full-range RGB in, limited-range BT.709 out, with neutral brightness, contrast and
    // saturation (1 << 16 is 1.0).
    sws_setColorspaceDetails(toYuv.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709),
                             0, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> canvas;
    // A fixed start value makes the grain the same on every run.
    uint64_t grainState = 0x9e3779b97f4a7c15ull;
    for (int64_t n = 0; n < frames; ++n) {
        // The encoder may still hold a reference to the previous picture for lookahead or
        // B-frames. This gives the frame a buffer of its own in that case, so drawing cannot
        // change a picture that is waiting.
        check(av_frame_make_writable(frame.get()), "frame buffer");
        // The painter has to leave width * height * 4 bytes with no padding between rows, since
        // the converter reads with that stride. The canvas still holds the previous frame when it
        // is called.
        if (spec.drawFrame)
            spec.drawFrame(canvas, spec.width, spec.height, n);
        else
            drawFrameStamp(canvas, spec.width, spec.height, n);
        const uint8_t* src[1] = {canvas.data()};
        const int srcStride[1] = {spec.width * 4};
        sws_scale(toYuv.get(), src, srcStride, 0, spec.height, frame->data, frame->linesize);
        if (spec.grain > 0)
            addGrain(frame.get(), spec.grain, grainState);
        frame->pts = n;
        writePackets(output, video, frame.get());
    }
    // Without this flush the frames still held in the encoder would be missing at the end of the
    // file.
    writePackets(output, video, nullptr);
}

} // namespace

// A given count is used as it is. Otherwise 2 s at 30000/1001 is 59.94, rounded to 60, and very
// short durations still give one frame.
int64_t fixtureFrameCount(const MediaFixtureSpec& spec) {
    if (spec.frameCount)
        return *spec.frameCount;
    return std::max<int64_t>(1, std::llround(spec.durationSeconds * spec.frameRateNum / spec.frameRateDen));
}

double fixtureFrameSeconds(const MediaFixtureSpec& spec, int64_t frame) {
    return double(frame) * spec.frameRateDen / spec.frameRateNum;
}

void drawFrameStamp(std::vector<uint8_t>& rgba, int width, int height, int64_t number) {
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    // Fills a rectangle whose right and bottom edges are excluded, clipped to the canvas.
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
                uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
    };
    fill(0, 0, width, height, 128, 128, 128);
    fill(0, 0, width / 6, height / 5, 230, 20, 20);
    fill(width - width / 6, 0, width, height / 5, 20, 200, 20);
    // The band spans the middle quarter of the height, rows 67 to 111 of 180, so the reader's line
    // at half height is well inside it.
    const int top = height * 3 / 8, bottom = height * 5 / 8;
    for (int cell = 0; cell < kCells; ++cell) {
        // The highest bit comes first: cell 1 holds bit 13 and cell 14 holds bit 0. For number 5,
        // bits 2 and 0 turn cells 12 and 14 white.
        bool white;
        if (cell == 0)
            white = true;
        else if (cell == kCells - 1)
            white = false;
        else
            white = (number >> (kBits - cell)) & 1;
        const uint8_t v = white ? 240 : 16;
        // Multiplying before dividing makes each cell end where the next begins, even when the
        // width is not a multiple of 16. At width 100, cell 1 covers 6 to 11 and cell 2 starts at
        // 12.
        fill(cell * width / kCells, top, (cell + 1) * width / kCells, bottom, v, v, v);
    }
}

namespace {

// The luma around a point given in the stored frame's unit square, read from the turned picture.
double lumaAt(const VideoImage& image, double sx, double sy, int clockwiseDegrees) {
    // Follows the same turn as the display matrix in openVideo. At 90 degrees the stored top-left
    // (0, 0) is looked up at (1, 0), the picture's top right.
    double u = sx, v = sy;
    switch (((clockwiseDegrees % 360) + 360) % 360) {
    case 90:
        u = 1 - sy, v = sx;
        break;
    case 180:
        u = 1 - sx, v = 1 - sy;
        break;
    case 270:
        u = sy, v = 1 - sx;
        break;
    default:
        break;
    }
    // A coordinate of exactly 1 would land one pixel outside, so it is clamped to the last one.
    const int cx = std::clamp(static_cast<int>(u * image.width), 0, image.width - 1);
    const int cy = std::clamp(static_cast<int>(v * image.height), 0, image.height - 1);
    double sum = 0;
    int n = 0;
    // Averages a 3x3 patch, cut at the picture's edges, to even out noise and compression errors.
    // The centre pixel is always included, so n is never 0.
    for (int y = std::max(0, cy - 1); y <= std::min(image.height - 1, cy + 1); ++y)
        for (int x = std::max(0, cx - 1); x <= std::min(image.width - 1, cx + 1); ++x) {
            const uint8_t* p = image.pixel(x, y);
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            ++n;
        }
    return sum / n;
}

} // namespace

int64_t readFrameStamp(const VideoImage& image, int clockwiseDegrees) {
    // An empty picture or a pixel buffer too short for its size counts as unreadable, which keeps
    // the sampling below within the buffer.
    if (image.isEmpty() || image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4)
        return -1;
    // Samples the centre of a cell, away from the blurred edges to its neighbours.
    auto cellLuma = [&](int cell) { return lumaAt(image, (cell + 0.5) / kCells, 0.5, clockwiseDegrees); };
    const double white = cellLuma(0), black = cellLuma(kCells - 1);
    // The guards are drawn at 240 and 16, a difference of 224. Less than 100, or a reversed order,
    // means there is no stamp here or the turn given is wrong.
    if (white - black < 100)
        return -1;
    // The threshold comes from this picture's own guards, so a general shift in brightness does
    // not flip bits.
    const double threshold = (white + black) / 2;
    int64_t number = 0;
    for (int cell = 1; cell <= kBits; ++cell)
        number = (number << 1) | (cellLuma(cell) > threshold ? 1 : 0);
    return number;
}

std::optional<StampCorner> redCorner(const VideoImage& image) {
    if (image.isEmpty())
        return std::nullopt;
    // The block is drawn as 230, 20, 20; the wide limits leave room for colour changes from
    // encoding and scaling.
    auto isRed = [&](double u, double v) {
        const int x = std::clamp(static_cast<int>(u * image.width), 0, image.width - 1);
        const int y = std::clamp(static_cast<int>(v * image.height), 0, image.height - 1);
        const uint8_t* p = image.pixel(x, y);
        return p[0] > 160 && p[1] < 90 && p[2] < 90;
    };
    // The block covers a sixth by a fifth of the stored frame, so probe close to each corner.
    std::optional<StampCorner> found;
    int hits = 0;
    const std::pair<StampCorner, std::pair<double, double>> probes[] = {
        {StampCorner::topLeft, {0.04, 0.04}},
        {StampCorner::topRight, {0.96, 0.04}},
        {StampCorner::bottomLeft, {0.04, 0.96}},
        {StampCorner::bottomRight, {0.96, 0.96}},
    };
    for (const auto& [corner, at] : probes)
        if (isRed(at.first, at.second)) {
            found = corner;
            ++hits;
        }
    // Several red corners are as ambiguous as none, for example in a picture that is red all over.
    return hits == 1 ? found : std::nullopt;
}

void writeMediaFixture(const fs::path& path, const MediaFixtureSpec& spec) {
    ff::installLogBridge();
    // Checked before anything else because both frame rate numbers are used as divisors.
    if (spec.width <= 0 || spec.height <= 0 || spec.frameRateNum <= 0 || spec.frameRateDen <= 0)
        fail("size and frame rate must be positive");
    AVFormatContext* raw = nullptr;
    // The format is named outright, so the file's extension does not decide the container.
    check(avformat_alloc_output_context2(&raw, nullptr, "mp4", path.string().c_str()), "creating the output");
    ff::OutputContext output(raw);

    std::optional<Encoder> video;
    if (spec.withVideo)
        video = openVideo(output.get(), spec);
    std::optional<Encoder> audio;
    if (spec.audio) {
        if (spec.audio->channelAmplitudes.empty())
            fail("audio needs at least one channel");
        audio = openAudio(output.get(), *spec.audio);
    }
    std::vector<AVStream*> dataStreams;
    std::vector<std::string> dataTags;
    for (const auto& track : spec.dataTracks) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream)
            fail("out of memory");
        stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        stream->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
        stream->codecpar->codec_tag = MKTAG('g', 'p', 'm', 'd'); // the one free-form data entry the muxer writes
        stream->time_base = AVRational{1, track.timescale};
        // Called only for its length check, so a bad tag throws before the output file is opened.
        // The tag itself is written later by retagDataTracks.
        tagOf(track.codecTag);
        dataStreams.push_back(stream);
        dataTags.push_back(track.codecTag);
    }

    // Metadata has to be set before the header call, and the muxer writes it with the index.
    if (spec.creationTime)
        av_dict_set(&output->metadata, "creation_time", spec.creationTime->c_str(), 0);
    if (spec.make)
        av_dict_set(&output->metadata, "com.apple.quicktime.make", spec.make->c_str(), 0);
    if (spec.model)
        av_dict_set(&output->metadata, "com.apple.quicktime.model", spec.model->c_str(), 0);

    check(avio_open(&output->pb, path.string().c_str(), AVIO_FLAG_WRITE), "opening " + path.string());
    AVDictionary* options = nullptr;
    std::string flags = spec.fastStart ? "+faststart" : "";
    // The MP4 muxer leaves out keys it does not know, such as the make and model above, unless
    // this flag is set. With both options the string is "+faststart+use_metadata_tags".
    if (spec.make || spec.model)
        flags += "+use_metadata_tags";
    if (!flags.empty())
        av_dict_set(&options, "movflags", flags.c_str(), 0);
    // From here on stream time bases may differ from those requested, so packets are rescaled
    // before writing.
    const int headerCode = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    check(headerCode, "writing the header");

    // Data samples go in first; the muxer interleaves by time.
    for (size_t t = 0; t < spec.dataTracks.size(); ++t) {
        const auto& track = spec.dataTracks[t];
        for (const auto& sample : track.samples) {
            auto packet = ff::makePacket();
            check(av_new_packet(packet.get(), static_cast<int>(sample.bytes.size())), "data sample");
            if (!sample.bytes.empty())
                std::memcpy(packet->data, sample.bytes.data(), sample.bytes.size());
            packet->stream_index = dataStreams[t]->index;
            const AVRational base{1, track.timescale};
            // Seconds are rounded to ticks of the track's timescale: 0.5 s at 1000 becomes 500.
            packet->pts = packet->dts = std::llround(sample.time * track.timescale);
            packet->duration = std::llround(sample.duration * track.timescale);
            packet->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(packet.get(), base, dataStreams[t]->time_base);
            check(av_interleaved_write_frame(output.get(), packet.get()), "writing a data sample");
        }
    }

    // Video frames, each stamped with its number.
    const int64_t frames = fixtureFrameCount(spec);
    if (video)
        writeVideo(output.get(), *video, spec, frames);

    if (audio) {
        const FixtureAudio& tone = *spec.audio;
        // With video, the tone is as long as the frames really written, not the requested
        // duration. 60 frames at 30 fps give 2 s, or 96000 samples at 48 kHz.
        const double seconds = video ? fixtureFrameSeconds(spec, frames) : spec.durationSeconds;
        const int64_t total = std::llround(seconds * tone.sampleRate);
        // An encoder that reports 0 accepts blocks of any size, so 1024 serves as the default.
        const int frameSize = audio->context->frame_size > 0 ? audio->context->frame_size : 1024;
        auto block = ff::makeFrame();
        block->format = AV_SAMPLE_FMT_FLTP;
        block->sample_rate = tone.sampleRate;
        check(av_channel_layout_copy(&block->ch_layout, &audio->context->ch_layout), "channel layout");
        block->nb_samples = frameSize;
        check(av_frame_get_buffer(block.get(), 0), "audio buffer");
        for (int64_t at = 0; at < total; at += frameSize) {
            check(av_frame_make_writable(block.get()), "audio buffer");
            // Only the last block may be short: 96000 samples make 93 blocks of 1024 and one of
            // 768.
            const int count = static_cast<int>(std::min<int64_t>(frameSize, total - at));
            block->nb_samples = count;
            for (size_t c = 0; c < tone.channelAmplitudes.size(); ++c) {
                auto* samples = reinterpret_cast<float*>(block->extended_data[c]);
                // The phase is computed from the sample's index in the whole track, so the tone
                // continues without clicks from block to block.
                for (int i = 0; i < count; ++i)
                    samples[i] = static_cast<float>(tone.channelAmplitudes[c] *
                                                    std::sin(2 * M_PI * tone.toneHz * double(at + i) / tone.sampleRate));
            }
            block->pts = at;
            writePackets(output.get(), *audio, block.get());
        }
        writePackets(output.get(), *audio, nullptr);
    }

    // All encoders have been flushed by now, which matters because the index describes every
    // sample written.
    check(av_write_trailer(output.get()), "writing the index");
    // The output is released before the steps below open the same path again.
    output.reset();

    if (std::any_of(dataTags.begin(), dataTags.end(), [](const std::string& tag) { return tag != "gpmd"; }))
        retagDataTracks(path, dataTags);
    if (!spec.trailer.empty()) {
        // Append mode puts the bytes after the last box, where no box size covers them.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(spec.trailer.data()), static_cast<std::streamsize>(spec.trailer.size()));
        if (!out)
            fail("cannot write the trailer of " + path.string());
    }
}

void writeTruncatedCopy(const fs::path& source, const fs::path& destination, double keepFraction) {
    std::ifstream in(source, std::ios::binary);
    if (!in)
        fail("cannot read " + source.string());
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fraction is held between 0 and 1 and the byte count rounds down: half of 1001 bytes
    // keeps 500.
    const auto keep = static_cast<size_t>(std::clamp(keepFraction, 0.0, 1.0) * static_cast<double>(bytes.size()));
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(keep));
    if (!out)
        fail("cannot write " + destination.string());
}

// Uses the demuxer only to learn where samples lie, then overwrites those bytes in a plain copy of
// the file. Sizes and offsets stay as they were, so the index still fits.
std::vector<double> writeCorruptedCopy(const fs::path& source, const fs::path& destination, double fromSeconds,
                                       int count, uint32_t seed, FixtureTrackKind kind) {
    int code = 0;
    auto input = ff::openInput(source.string(), code);
    if (!input)
        fail("cannot open " + source.string(), code);
    const AVMediaType type = kind == FixtureTrackKind::audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
    const int trackIndex = av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
    if (trackIndex < 0)
        fail("no such track in " + source.string());
    const AVStream* stream = input->streams[trackIndex];
    // Leave the start of each sample alone so it still parses as one (NAL header, AAC frame header).
    const int keep = kind == FixtureTrackKind::audio ? 2 : 16;
    struct Target {
        int64_t pos;
        int size;
        double seconds;
    };
    std::vector<Target> targets;
    auto packet = ff::makePacket();
    while (static_cast<int>(targets.size()) < count && av_read_frame(input.get(), packet.get()) >= 0) {
        // Skips packets without a known file position and those too small to have much left to
        // damage: video samples need at least 33 bytes, audio samples 5.
        if (packet->stream_index == trackIndex && packet->pos >= 0 && packet->size > 2 * keep) {
            // Packets arrive in decoding order, so with B-frames the collected and returned times
            // may not be ascending.
            const double seconds = packet->pts * av_q2d(stream->time_base);
            // The small tolerance keeps a sample that starts exactly at fromSeconds from being
            // lost to rounding.
            if (seconds + 1e-9 >= fromSeconds)
                targets.push_back({packet->pos, packet->size, seconds});
        }
        av_packet_unref(packet.get());
    }
    input.reset();
    // Finding fewer samples than asked for is accepted, and the result shows how many there were.
    // Finding none is an error.
    if (targets.empty())
        fail("no samples after " + std::to_string(fromSeconds) + " s in " + source.string());

    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The standard fixes this generator's sequence, so the same seed and source give the same
    // damage on every platform.
    std::mt19937 random(seed);
    std::vector<double> damaged;
    for (const auto& target : targets) {
        // A video sample of 500 bytes at position 1000 is overwritten from 1016 up to, but not
        // including, 1500. The end is also limited to the file's length, as a cut source may stop
        // inside a sample.
        const int64_t begin = target.pos + keep;
        const int64_t end = std::min<int64_t>(target.pos + target.size, static_cast<int64_t>(bytes.size()));
        for (int64_t at = begin; at < end; ++at)
            bytes[static_cast<size_t>(at)] = static_cast<char>(random() & 0xff);
        damaged.push_back(target.seconds);
    }
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("cannot write " + destination.string());
    return damaged;
}

} // namespace vlm::test
