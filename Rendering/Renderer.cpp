#include "Rendering/Renderer.h"

#include "ImageProcessing/ImageProcessor.h"
#include "Platform/Log/Log.h"
#include "RenderComposition/Composition.h"
#include "Rendering/MixingExporter.h"
#include "Rendering/RendererFail.h"
#include "TYHelpers/FileManager.h"
#include "TYHelpers/MainTaskWait.h"
#include "TYHelpers/PathContainment.h"
#include "TYHelpers/Signposter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vlm {

namespace fs = std::filesystem;

namespace {

bool differs(double value, double neutral) {
    return std::isnan(value) || value != neutral;
}

// On the main thread: the export, then a last 1 for a caller that has not heard it (the session's own progress
// stops at its last frame's start).
QCoro::Task<void> exportToEnd(std::shared_ptr<Exporter> exporter, fs::path output, Renderer::Progress progress) {
    auto highest = std::make_shared<float>(0);
    Renderer::Progress tracked;
    if (progress)
        tracked = [progress, highest](float value) {
            *highest = std::max(*highest, value);
            progress(value);
        };
    auto exporting = exporter->exportTo(output, std::move(tracked));
    co_await std::move(exporting);
    std::error_code error;
    if (progress && *highest < 1 && fs::is_regular_file(output, error))
        progress(1);
}

} // namespace

Renderer::Renderer(std::string label, std::shared_ptr<Composition> composition, MakeExporter makeExporter)
    : m_label(std::move(label)), m_composition(std::move(composition)),
      m_makeExporter(makeExporter ? std::move(makeExporter) : MakeExporter(&Renderer::mixingExporter)) {}

bool Renderer::hasColourAdjustment(const ImageRenderConfig& config) {
    return differs(config.vidVibrance, 0) || differs(config.vidBrightness, 0) || differs(config.vidContrast, 1) ||
           differs(config.vidSaturation, 1);
}

void Renderer::cancel() { m_cancel.cancel(); }

bool Renderer::hasActiveExporter() const {
    std::lock_guard guard(m_lock);
    return m_activeExporter != nullptr;
}

std::shared_ptr<Exporter> Renderer::mixingExporter(std::shared_ptr<Composition> composition,
                                                   std::shared_ptr<const ImageProcessorProtocol> processor,
                                                   const std::string& label) {
    // The colour adjustment works on the frames' own planes: turning each frame into RGBA and back took more
    // than the adjustment itself.
    if (auto colour = std::dynamic_pointer_cast<const ImageProcessor>(processor)) {
        // The four values are all the step depends on.
        std::string key = fmt::format("colour {:a} {:a} {:a} {:a}", colour->vibrance, colour->brightness,
                                      colour->contrast, colour->saturation);
        return std::make_shared<MixingExporter>(std::move(composition), framePlaneProcessor(std::move(colour)), label,
                                                std::move(key));
    }
    return std::make_shared<MixingExporter>(std::move(composition), frameProcessor(std::move(processor)), label);
}

FrameImageFilter Renderer::frameProcessor(std::shared_ptr<const ImageProcessorProtocol> processor) {
    if (!processor)
        return {};
    // Straight from the decoded frame into the encoder's: this runs for every frame on the encoder's input
    // thread, where copies and fresh frame-sized buffers held the whole render back.
    return [processor](const cv::Mat& from, cv::Mat& into) { processor->processInto(Image(from), into); };
}

FramePlaneFilter Renderer::framePlaneProcessor(std::shared_ptr<const ImageProcessor> processor) {
    return [processor](const YuvPlanes& from, YuvPlanes& into) { processor->processFrameAsPicture(from, into); };
}

std::optional<FileIdentity> Renderer::prepareOutput(const fs::path& output) const {
    std::error_code error;
    if (m_allowedFolder) {
        if (!isInsideFolder(output, *m_allowedFolder))
            throw OutputRefused("Renders may only be written inside the data folder: " + output.string());
    }
    const auto status = fs::symlink_status(output, error);
    if (fs::is_directory(status))
        throw OutputRefused("A folder is in the way of the render: " + output.string());
    // A movie already there (the one staff reviewed, made again for its music) stays until the new one is
    // whole: the writer renames its finished file over it, so a render that fails or is killed leaves it.
    const auto before = fileIdentity(output);
    const auto parent = output.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error)) {
        // Parents are made only inside the allowed folder; elsewhere the writer fails on the missing folder.
        if (m_allowedFolder)
            fs::create_directories(parent);
    }
    return before;
}

void Renderer::doMixingExport(const fs::path& output, std::shared_ptr<const ImageProcessorProtocol> processor,
                              const Progress& progress) {
    auto exporter = m_makeExporter(m_composition, std::move(processor), m_label);
    {
        std::lock_guard guard(m_lock);
        m_activeExporter = exporter;
    }
    try {
        // cancel() reaches the exporter from now on (at once when it came earlier; the exporter remembers it).
        const auto stop = m_cancel.token().onCancel([exporter] { exporter->cancel(); });
        waitForMainTask([exporter, output, progress] { return exportToEnd(exporter, output, progress); });
    } catch (...) {
        std::lock_guard guard(m_lock);
        m_activeExporter = nullptr;
        throw;
    }
    std::lock_guard guard(m_lock);
    m_activeExporter = nullptr;
}

void Renderer::render(const fs::path& output, const Progress& progress, CancellationToken token) {
    token.throwIfCancelled();
    m_cancel.token().throwIfCancelled();
    const auto endInterval = Signposter::start("Render", "Investigating", "PointsOfInterest");
    const bool colour = hasColourAdjustment(m_composition->imageRenderConfig());
    std::shared_ptr<const ImageProcessorProtocol> processor;
    if (colour)
        processor = std::make_shared<ImageProcessor>(ImageProcessor::vid(m_composition->imageRenderConfig()));
    std::optional<FileIdentity> before;
    try {
        before = prepareOutput(output);
    } catch (...) {
        endInterval();
        throw;
    }
    VLM_LOGI("doMixingExport " + m_label);
    try {
        // Either the caller's token or cancel() stops the export.
        const auto forward = token.onCancel([this] { m_cancel.cancel(); });
        doMixingExport(output, processor, progress);
        // The file this export wrote, not the one it was to replace.
        std::error_code error;
        if (!fs::is_regular_file(output, error) || (before && fileIdentity(output) == before))
            throw RendererFail(RendererFail::Case::outputRenderNotCreated);
    } catch (const CancellationError&) {
        endInterval();
        throw;
    } catch (...) {
        VLM_LOGE(failureReport(m_label, output, colour));
        endInterval();
        throw;
    }
    endInterval();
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
        report += '\n' + entry.string() + " - " + (size ? std::to_string(*size) : std::string("unknown size"));
    }
    return report;
}

} // namespace vlm
