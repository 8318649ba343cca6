/*
 * Decodes, processes and encodes one movie on the calling thread. exportTo() reads the video
 * track's size, wraps the file in a ProcessedVideoSource and hands that to exportMovie, which gets
 * its pictures through frame(). Each picture is decoded by the inner source, then either passed on
 * as it is or processed into a pooled output frame. Both ways of cancelling meet in m_cancel,
 * whose token is the one given to the export.
 */
#include "Rendering/ImageProcessorExporter.h"

#include "Platform/Media/AssetSources.h"
#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MovieExport.h"
#include "Rendering/CompressionSettings.h"
#include "Rendering/FramePlanes.h"
#include "Rendering/RendererFail.h"
#include "TYHelpers/LogTime.h"

namespace vlm {

namespace fs = std::filesystem;

namespace {

// The file's frames at their own size in BT.709 4:2:0, run through the processor.
class ProcessedVideoSource : public VideoFrameSource {
public:
    ProcessedVideoSource(const fs::path& path, cv::Size size, const ImageProcessorProtocol& processor,
                         std::optional<MediaTimeRange> range)
        : m_source(path, size.width, size.height), m_processor(processor), m_range(std::move(range)),
          m_outputSize(processor.outputSize(size)) {}

    const AVFrame* frame(int64_t n, const MediaTime& time) override {
        const AVFrame* in = m_source.frame(n, time);
        // Outside the range the decoder's own picture goes out, with no buffer taken and no
        // processing; without a range every frame is processed.
        if (m_range && !m_range->contains(time))
            return in;
        AVFrame* out = writable();
        // The planes are views over the output frame's buffers, so what the processor writes into
        // them is already in the frame returned below.
        YuvPlanes target = framePlanes(out);
        m_processor.processFrame(framePlanes(in), target);
        return out;
    }

private:
    // Another buffer of the pool when the encoder still holds the last picture.
    AVFrame* writable() {
        return media::writableOutputFrame(m_out, m_buffers, m_outputSize.width, m_outputSize.height);
    }

    AssetVideoSource m_source;
    // Only a reference: the processor has to outlive this source. exportTo() keeps to that because
    // the exporter's shared pointer holds it.
    const ImageProcessorProtocol& m_processor;
    std::optional<MediaTimeRange> m_range;
    cv::Size m_outputSize;
    ff::Frame m_out;
    media::PictureBuffers m_buffers;
};

} // namespace

ImageProcessorExporter::ImageProcessorExporter(fs::path source, std::shared_ptr<const ImageProcessorProtocol> processor,
                                               std::optional<MediaTimeRange> range, RenderFormat format)
    : m_source(std::move(source)), m_processor(std::move(processor)), m_range(std::move(range)), m_format(format) {}

std::string ImageProcessorExporter::watchdogLabel(const fs::path& output) {
    return output.filename().string() + " colour";
}

void ImageProcessorExporter::cancel() { m_cancel.cancel(); }

void ImageProcessorExporter::exportTo(const fs::path& output, const std::function<void(float)>& progress,
                                      CancellationToken token) {
    const VideoEncoding video = renderVideoEncoding(m_format);
    const MediaAsset asset = MediaAsset::load(m_source);
    const auto track = asset.firstTrack(MediaType::video);
    // A track without a known size is treated like a missing one, since the decoder and the
    // processor's output size are both set up from it.
    if (!track || !track->naturalSize)
        throw RendererFail(RendererFail::Case::noVideoTrackForAsset);
    const cv::Size size(static_cast<int>(track->naturalSize->width), static_cast<int>(track->naturalSize->height));
    ProcessedVideoSource frames(m_source, size, *m_processor, m_range);
    std::optional<AssetAudioSource> sound;
    const AudioEncoding audioEncoding = renderAudioEncoding();
    if (asset.firstTrack(MediaType::audio))
        sound.emplace(m_source, audioEncoding.sampleRate, audioEncoding.channelCount);

    // Either the caller's token or cancel() stops the export.
    const auto forward = token.onCancel([this] { m_cancel.cancel(); });
    logTime("PostProcessing", [&] {
        exportMovie({output, asset.duration(), &frames, video, sound ? &*sound : nullptr,
                     sound ? std::optional(audioEncoding) : std::nullopt, progress, m_cancel.token()});
    });
    std::error_code error;
    // An empty file counts as no movie, and a path that cannot be looked at makes is_regular_file
    // false, so it ends in the same error.
    if (!fs::is_regular_file(output, error) || fs::file_size(output, error) == 0)
        throw RendererFail(RendererFail::Case::outputRenderNotCreated);
}

} // namespace vlm
