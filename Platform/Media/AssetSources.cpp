#include "Platform/Media/AssetSources.h"

#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

int even(double v) { return std::max(2, static_cast<int>(std::lround(v / 2)) * 2); }

} // namespace

struct AssetVideoSource::Impl {
    std::filesystem::path path;
    VideoFrameReader reader;
    int width, height;
    Rect rect;
    ff::Frame out = ff::makeFrame();
    ff::ScaleContext scaler;
    int scalerFormat = -1, scalerWidth = 0, scalerHeight = 0;

    Impl(const std::filesystem::path& file, int w, int h) : path(file), reader(file), width(w), height(h) {}

    void place(int sourceWidth, int sourceHeight) {
        const double scale = std::min(double(width) / sourceWidth, double(height) / sourceHeight);
        rect.width = std::min(width, even(sourceWidth * scale));
        rect.height = std::min(height, even(sourceHeight * scale));
        rect.x = (width - rect.width) / 4 * 2;
        rect.y = (height - rect.height) / 4 * 2;
    }

    const AVFrame* fit(const AVFrame* frame) {
        if (!scaler || scalerFormat != frame->format || scalerWidth != frame->width || scalerHeight != frame->height) {
            place(frame->width, frame->height);
            scaler.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        rect.width, rect.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                        nullptr));
            if (!scaler)
                throw MediaError(MediaError::Case::decodeFailed,
                                 MediaError::describe(MediaError::Case::decodeFailed) + " (" +
                                     path.filename().string() + ": no conversion from its pixel format)");
            media::setColourConversion(scaler.get(), frame);
            scalerFormat = frame->format, scalerWidth = frame->width, scalerHeight = frame->height;
        }
        if (!out->buf[0]) {
            out->format = AV_PIX_FMT_YUV420P;
            out->width = width;
            out->height = height;
            if (av_frame_get_buffer(out.get(), 0) < 0)
                throw std::bad_alloc();
        }
        // The encoder may still hold the last frame; a fresh buffer then needs its borders again.
        if (av_frame_make_writable(out.get()) < 0)
            throw std::bad_alloc();
        out->color_range = AVCOL_RANGE_MPEG;
        out->colorspace = AVCOL_SPC_BT709;
        out->color_primaries = AVCOL_PRI_BT709;
        out->color_trc = AVCOL_TRC_BT709;
        if (rect.width != width || rect.height != height) {
            const ptrdiff_t lines[4] = {out->linesize[0], out->linesize[1], out->linesize[2], 0};
            av_image_fill_black(out->data, lines, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, width, height);
        }
        uint8_t* planes[3] = {out->data[0] + static_cast<ptrdiff_t>(rect.y) * out->linesize[0] + rect.x,
                              out->data[1] + static_cast<ptrdiff_t>(rect.y / 2) * out->linesize[1] + rect.x / 2,
                              out->data[2] + static_cast<ptrdiff_t>(rect.y / 2) * out->linesize[2] + rect.x / 2};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, out->linesize);
        return out.get();
    }
};

AssetVideoSource::AssetVideoSource(const std::filesystem::path& path, int width, int height)
    : d(std::make_unique<Impl>(path, width, height)) {}

AssetVideoSource::~AssetVideoSource() = default;

const AVFrame* AssetVideoSource::frame(int64_t, const MediaTime& time) { return d->fit(d->reader.frameAt(time)); }

const VideoFrameReader& AssetVideoSource::reader() const { return d->reader; }

AssetVideoSource::Rect AssetVideoSource::placement() const { return d->rect; }

AssetAudioSource::AssetAudioSource(const std::filesystem::path& path, int sampleRate, int channelCount)
    : m_reader(path, AudioSampleReader::Options{std::nullopt, sampleRate, MediaTimeRange::invalid()}),
      m_channelCount(channelCount) {}

AudioBuffer AssetAudioSource::read(int64_t maxFrames) {
    AudioBuffer buffer = m_reader.read(maxFrames);
    if (buffer.frameCount() == 0 || buffer.channelCount() == m_channelCount)
        return buffer;
    if (buffer.channelCount() > m_channelCount) {
        buffer.channels.resize(static_cast<size_t>(m_channelCount));
    } else {
        const size_t have = buffer.channels.size();
        for (size_t c = have; c < static_cast<size_t>(m_channelCount); ++c)
            buffer.channels.push_back(buffer.channels[c % have]);
    }
    return buffer;
}

} // namespace vlm
