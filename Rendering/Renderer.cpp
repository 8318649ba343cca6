#include "Rendering/Renderer.h"

#include "ImageProcessing/ImageProcessor.h"
#include "Platform/Log/Log.h"
#include "Platform/Media/AudioMixer.h"
#include "Platform/Media/ColourConversion.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoCompositor.h"
#include "RenderComposition/Composition.h"
#include "Rendering/CompressionSettings.h"
#include "Rendering/FramePlanes.h"
#include "Rendering/RendererFail.h"
#include "TYHelpers/FileManager.h"
#include "TYHelpers/PathContainment.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// The compositor's frames, run through the colour processor inside the processable range.
class ColourAdjustedSource : public VideoFrameSource {
public:
    ColourAdjustedSource(VideoFrameSource& source, const ImageProcessorProtocol& processor, std::optional<MediaTimeRange> range)
        : m_source(source), m_processor(processor), m_range(std::move(range)) {}

    const AVFrame* frame(int64_t n, const MediaTime& time) override {
        const AVFrame* in = m_source.frame(n, time);
        if (!in || in->format != AV_PIX_FMT_YUV420P || (m_range && !m_range->contains(time)))
            return in;
        AVFrame* out = media::writableOutputFrame(m_out, in->width, in->height);
        YuvPlanes target = framePlanes(out);
        m_processor.processFrame(framePlanes(in), target);
        return out;
    }

private:
    VideoFrameSource& m_source;
    const ImageProcessorProtocol& m_processor;
    std::optional<MediaTimeRange> m_range;
    ff::Frame m_out;
};

bool differs(double value, double neutral) {
    return std::isnan(value) || value != neutral;
}

} // namespace

Renderer::Renderer(std::string label, std::shared_ptr<Composition> composition, Export exporter)
    : m_label(std::move(label)), m_composition(std::move(composition)),
      m_export(exporter ? std::move(exporter) : Export(&Renderer::compositionExport)) {}

bool Renderer::hasColourAdjustment(const ImageRenderConfig& config) {
    return differs(config.vidVibrance, 0) || differs(config.vidBrightness, 0) || differs(config.vidContrast, 1) ||
           differs(config.vidSaturation, 1);
}

void Renderer::cancel() { m_cancel.cancel(); }

void Renderer::prepareOutput(const fs::path& output) const {
    std::error_code error;
    if (m_allowedFolder) {
        if (!isInsideFolder(output, *m_allowedFolder))
            throw OutputRefused("Renders may only be written inside the data folder: " + output.string());
    }
    const auto status = fs::symlink_status(output, error);
    if (fs::is_directory(status))
        throw OutputRefused("A folder is in the way of the render: " + output.string());
    if (fs::exists(status))
        fs::remove(output, error); // a failed removal shows up when the writer renames over it
    const auto parent = output.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error)) {
        // Parents are made only inside the allowed folder; elsewhere the writer fails on the missing folder.
        if (m_allowedFolder)
            fs::create_directories(parent);
    }
}

void Renderer::render(const fs::path& output, const Progress& progress, CancellationToken token) {
    token.throwIfCancelled();
    m_cancel.token().throwIfCancelled();
    const bool colour = hasColourAdjustment(m_composition->imageRenderConfig());
    std::shared_ptr<const ImageProcessorProtocol> processor;
    if (colour)
        processor = std::make_shared<ImageProcessor>(ImageProcessor::vid(m_composition->imageRenderConfig()));
    prepareOutput(output);
    VLM_LOGI("doMixingExport " + m_label);
    try {
        // Either the caller's token or cancel() stops the export.
        const auto forward = token.onCancel([this] { m_cancel.cancel(); });
        m_export(*m_composition, processor, output, progress, m_cancel.token());
        std::error_code error;
        if (!fs::is_regular_file(output, error))
            throw RendererFail(RendererFail::Case::outputRenderNotCreated);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        VLM_LOGE(failureReport(m_label, output, colour));
        throw;
    }
}

void Renderer::compositionExport(Composition& composition, std::shared_ptr<const ImageProcessorProtocol> processor,
                                 const fs::path& output, const Progress& progress, CancellationToken token) {
    const auto details = composition.build();
    VideoCompositor compositor(*details.composition, details.videoComposition);
    const AudioEncoding audioEncoding = renderAudioEncoding();
    AudioMixer mixer(*details.composition, details.audioMix, audioEncoding.sampleRate, audioEncoding.channelCount);
    std::optional<ColourAdjustedSource> adjusted;
    VideoFrameSource* video = &compositor;
    if (processor) {
        adjusted.emplace(compositor, *processor, composition.colourProcessableRange());
        video = &*adjusted;
    }
    exportMovie({output, details.composition->duration(), video, renderVideoEncoding(composition.renderFormat()), &mixer,
                 audioEncoding, progress, std::move(token)});
}

std::string Renderer::failureReport(const std::string& label, const fs::path& output, bool colourAdjustment) {
    std::error_code error;
    const auto parent = output.parent_path();
    const bool parentExists = fs::is_directory(parent, error);
    std::vector<fs::path> entries;
    if (parentExists)
        for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error))
            if (it->path().filename().string().rfind('.', 0) != 0)
                entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    std::string report = "Render Failed " + label + "\npath: " + output.string() +
                         "\nhasColourAdjustment: " + (colourAdjustment ? "true" : "false") +
                         "\nparentExists: " + (parentExists ? "true" : "false") +
                         "\nfiles in folder: " + std::to_string(entries.size()) + "\nPaths:";
    for (const auto& entry : entries) {
        const auto size = FileManager::sizeOfFile(entry);
        report += "\n" + entry.string() + " - " + (size ? std::to_string(*size) : std::string("unknown size"));
    }
    return report;
}

} // namespace vlm
