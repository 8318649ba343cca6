// One render: a composition built for rendering becomes one MP4 file. Decides whether colour adjustment runs,
// checks the output path, runs the mixing export (MixingExporter: the export session under the progress, stall
// and cancel handling of SDExporter; the writer's hidden temporary file is renamed over the output path only when
// complete, so a failed, cancelled or killed render leaves there what was there before, an earlier movie
// included), checks that the export's own file is there and logs a failure report before passing an error on.
// Output paths may be confined to a folder: a path outside it, or a directory at the path, is refused and never
// removed.
//
// render() blocks its caller. The exporter's steps resume on the main thread: called on the main thread, render()
// runs a nested event loop; called on a worker (the service's requests), it needs the main thread's event loop
// running until it returns. cancel() may come from any thread, also before the export has started.
#pragma once

#include "ImageProcessing/ImageProcessorProtocol.h"
#include "Rendering/CIFrameFilter.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/RegularFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

class ImageProcessor;

class Composition;
class Exporter;
struct ImageRenderConfig;

class Renderer {
public:
    using Progress = std::function<void(float)>;
    // Makes the exporter of one render from the composition, the colour step (none: frames pass unchanged) and
    // the label.
    using MakeExporter = std::function<std::shared_ptr<Exporter>(
        std::shared_ptr<Composition> composition, std::shared_ptr<const ImageProcessorProtocol> processor,
        const std::string& label)>;

    // A refused output path (outside the allowed folder, or a directory).
    class OutputRefused : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // `makeExporter` empty: mixingExporter.
    Renderer(std::string label, std::shared_ptr<Composition> composition, MakeExporter makeExporter = {});

    // Output paths must lie inside `folder`; missing parent folders are created only then.
    void confineOutputTo(std::filesystem::path folder) { m_allowedFolder = std::move(folder); }

    // Throws CancellationError, OutputRefused, the export's errors or RendererFail::outputRenderNotCreated.
    // `progress` runs on the main thread; after the file is checked it hears 1 once more if it had not yet.
    void render(const std::filesystem::path& output, const Progress& progress, CancellationToken token = {});
    void cancel();

    const std::string& label() const { return m_label; }
    bool hasActiveExporter() const;

    static bool hasColourAdjustment(const ImageRenderConfig& config);
    // The render's exporter: a MixingExporter whose frame filter runs `processor` on each frame.
    static std::shared_ptr<Exporter> mixingExporter(std::shared_ptr<Composition> composition,
                                                    std::shared_ptr<const ImageProcessorProtocol> processor,
                                                    const std::string& label);
    // An image processor as the frame filter's step (RGBA pictures in and out).
    static FrameImageFilter frameProcessor(std::shared_ptr<const ImageProcessorProtocol> processor);
    // The colour adjustment as the frame filter's step on 4:2:0 frames, the same as frameProcessor() gives
    // through the frame's RGBA picture.
    static FramePlaneFilter framePlaneProcessor(std::shared_ptr<const ImageProcessor> processor);
    // Lines of the log report of a failed render.
    static std::string failureReport(const std::string& label, const std::filesystem::path& output, bool colourAdjustment);

private:
    // Checks the path; the identity of what is there already, which the export's file replaces.
    std::optional<FileIdentity> prepareOutput(const std::filesystem::path& output) const;
    void doMixingExport(const std::filesystem::path& output, std::shared_ptr<const ImageProcessorProtocol> processor,
                        const Progress& progress);

    std::string m_label;
    std::shared_ptr<Composition> m_composition;
    MakeExporter m_makeExporter;
    std::optional<std::filesystem::path> m_allowedFolder;
    CancellationSource m_cancel;
    mutable std::mutex m_lock;
    std::shared_ptr<Exporter> m_activeExporter; // guarded by m_lock; present while the export runs
};

} // namespace vlm
