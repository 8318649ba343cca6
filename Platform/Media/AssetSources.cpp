/*
 * Fits decoded pictures and sound to the size, rate and channel count an export asks for. A
 * picture request goes to the video reader by time, and the decoded frame is then scaled into a
 * centred rectangle of a reused output frame. The scaler and that rectangle are worked out from
 * the first frame and again when the source's format or size changes. Sound comes resampled from
 * the audio reader, and only its channel count is adjusted here.
 */
#include "Platform/Media/AssetSources.h"

#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

// Rounds to the nearest even number, at least 2: 607.5 gives 608.
int even(double v) { return std::max(2, static_cast<int>(std::lround(v / 2)) * 2); }

} // namespace

struct AssetVideoSource::Impl {
    std::filesystem::path path;
    VideoFrameReader reader;
    int width, height;
    Rect rect;
    ff::Frame out = ff::makeFrame();
    media::PictureBuffers buffers;
    ff::ScaleContext scaler;
    int scalerFormat = -1, scalerWidth = 0, scalerHeight = 0;

    Impl(const std::filesystem::path& file, int w, int h) : path(file), reader(file), width(w), height(h) {}

    // A 1080x1920 source in a 1920x1080 output scales by 0.5625 to 608x1080. The min keeps a
    // rounded-up side from passing the output's edge.
    void place(int sourceWidth, int sourceHeight) {
        const double scale = std::min(double(width) / sourceWidth, double(height) / sourceHeight);
        rect.width = std::min(width, even(sourceWidth * scale));
        rect.height = std::min(height, even(sourceHeight * scale));
        // Dividing by 4 before doubling keeps the offset even, so it halves exactly for the chroma
        // planes: 1312 spare columns give x = 656, and 6 give 2, not 3.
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
        AVFrame* target = media::writableOutputFrame(out, buffers, width, height);
        // The scaler writes only inside rect, so the bars must be painted first, on each frame.
        if (rect.width != width || rect.height != height)
            media::fillBlack(target);
        uint8_t* planes[3] = {target->data[0] + static_cast<ptrdiff_t>(rect.y) * target->linesize[0] + rect.x,
                              target->data[1] + static_cast<ptrdiff_t>(rect.y / 2) * target->linesize[1] + rect.x / 2,
                              target->data[2] + static_cast<ptrdiff_t>(rect.y / 2) * target->linesize[2] + rect.x / 2};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, target->linesize);
        return target;
    }
};

AssetVideoSource::AssetVideoSource(const std::filesystem::path& path, int width, int height)
    : d(std::make_unique<Impl>(path, width, height)) {}

AssetVideoSource::~AssetVideoSource() = default;

const AVFrame* AssetVideoSource::frame(int64_t, const MediaTime& time) { return d->fit(d->reader.frameAt(time)); }

const VideoFrameReader& AssetVideoSource::reader() const { return d->reader; }

// All zeros until the first frame has been fitted.
AssetVideoSource::Rect AssetVideoSource::placement() const { return d->rect; }

// No track index and an invalid range: the reader picks the track and plays it whole.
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
        // The count is taken before the vector grows, so the source channels repeat in order: 2
        // into 6 gives 0, 1, 0, 1, 0, 1.
        const size_t have = buffer.channels.size();
        for (size_t c = have; c < static_cast<size_t>(m_channelCount); ++c)
            buffer.channels.push_back(buffer.channels[c % have]);
    }
    return buffer;
}

} // namespace vlm
